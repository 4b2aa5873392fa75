// The end-to-end test driver: a temporary drive on the host, the built
// programs, and one way to run a program of the system on that drive
// through pipes, with the machine's variables, bytes on standard input, and
// its outputs, exit code and screen dump collected.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace harness {

// The build tree the tests belong to (ZORBEL_TEST_BUILD, set by CTest).
std::string build_dir();
// A built program of the delivery, by file name: program("zorbel.exe").
std::string program(const std::string& name);

// A temporary directory that stands for a drive; removed at the end.
class Drive {
 public:
  Drive();
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  const std::string& root() const { return root_; }
  std::string host(const std::string& relative) const;  // root + "/" + relative

  // Writes a file (parent directories created), in binary.
  void write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void mkdir(const std::string& relative) const;
  // Lays the drive out as an installed system: bin/shell with links to the
  // built programs, etc/sysdefs, etc/login and etc/profile from the
  // delivery (each overridable afterwards with write), etc/mail.
  void install_system() const;
  // Replaces the links in bin/shell by copies of the programs, and puts a
  // copy of the command processor in "z" (for a Z= entry), so that a child
  // that cannot reach the build tree (run as another user, the checkout
  // in a private directory) still finds everything it runs on the drive.
  void copy_programs() const;

 private:
  std::string root_;
};

struct Outcome {
  std::string out;     // handle 1, as bytes
  std::string err;     // handle 2, as bytes
  int status = -1;     // exit code (128 + signal when killed)
  std::string screen;  // the ZORBEL_SCREEN dump
  bool timed_out = false;
};

// The value that removes one of run()'s default variables from the environment.
inline const std::string unset_variable = "\x7f(unset)";

struct Invocation {
  std::string program;                       // host path of the program
  std::vector<std::string> args;             // arguments after argument 0
  std::string input;                         // bytes on standard input
  std::map<std::string, std::string> env;    // host environment (nothing else is passed)
  std::string cwd;                           // host working directory ("" = drive root)
  int timeout_seconds = 20;
  // Runs in the child just before the program starts: limits, another
  // standard input.
  std::function<void()> in_child;
};

// Runs a program on `drive`. Unless the invocation sets them, the
// environment holds ZORBEL_DRIVES=C=<drive root>, ZORBEL_SCREEN (a file
// read back into Outcome::screen) and ZORBEL_CLOCK=2024-03-05T14:07:09.
Outcome run(const Drive& drive, const Invocation& invocation);

// The interpreter on an installed drive with `input` on standard input.
Outcome zorbel(const Drive& drive, const std::string& input,
               std::map<std::string, std::string> env = {});

// "\n" written as "\r\n", for comparing text-mode output.
std::string crlf(const std::string& text);
// The other way round: "\r\n" read as "\n", a lone "\r" kept.
std::string lf(const std::string& text);

// The bytes of a host file; "" when it cannot be read.
std::string slurp(const std::string& host_path);

// A ZORBEL_SCREEN dump read back: the 25 rows, then the cursor and the
// count of bells (-1 where the dump does not say).
struct Screen {
  std::vector<std::string> rows;
  int row = -1, column = -1;
  long bells = -1;
};
Screen parse_screen(const std::string& dump);

// A system definitions file written out from its format by hand: the
// length of the text block, the texts each ended by a zero, the sizes;
// every number two bytes, low byte first.
std::string sysdefs_bytes(const std::vector<std::string>& texts, const std::vector<unsigned>& sizes);

}  // namespace harness
