// Faults of the host under a running interpreter: a full disk (a file-size
// limit) while a redirection or "tmp.tmp" is written, a current directory
// without write permission for "cmdsubst.s", programs that die by a
// signal, and the terminal going away. Each must give a message or a
// status, keep what was already written, and leave the interpreter usable
// (or, without a terminal, ended rather than spinning).
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/live_session.h"
#include "tests/shell_cases.h"

namespace {

namespace fs = std::filesystem;

struct Typed {
  std::string out, err;
  std::optional<int> status;
};

// Logs in as gast, types the lines, then exit.
Typed run_lines(const harness::Drive& drive, const std::vector<std::string>& lines, const live::Options& options = {}) {
  live::Session shell(drive, options);
  shell.send("\n");
  for (const std::string& line : lines) shell.send(line + "\r");
  shell.send("exit\r");
  Typed run;
  run.status = shell.wait_exit(20000);
  run.out = shell_cases::lf(shell.out);
  run.err = shell_cases::lf(shell.err);
  return run;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr rlim_t size_limit = 131072;

// The host lets no file grow past the limit; the write that would cross
// it is cut short, and the signal it would raise is ignored, as a full
// disk gives a short count.
void limit_file_size() {
  const struct rlimit limit = {size_limit, size_limit};
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, SIG_IGN);
}

TEST(HostFaults, FullDiskGivesAMessageAndKeepsWhatWasWritten) {
  harness::Drive drive;
  drive.install_system();
  std::string big;
  for (int i = 0; big.size() < size_limit + 60000; ++i) big += "line " + std::to_string(i) + " of a big file\n";
  drive.write("big.txt", big);
  const std::string full(size_limit, 'x');
  drive.write("full.txt", full);

  live::Options options;
  options.in_child = limit_file_size;
  const Typed r = run_lines(drive,
                          {
                              "cat big.txt >out.txt",
                              "echo 'cat' $ECODE",
                              "echo more >>full.txt",
                              "echo 'append' $ECODE",
                              // The substitution's output file reaches the limit.
                              "echo `cat big.txt` >nul",
                              "echo small >small.txt",
                              "echo 'still' `echo here`",
                          },
                          options);
  EXPECT_EQ(r.status, std::optional<int>(0)) << r.err;
  // Failures are failures, with the message of a full disk.
  EXPECT_TRUE(has(r.out, "cat 1\n")) << r.out;
  EXPECT_TRUE(has(r.out, "append 1\n")) << r.out;
  EXPECT_GE(count(r.err, "shell: no space left on disk\n"), 3u) << r.err;
  // What fitted is there, byte for byte; what was there stays.
  EXPECT_EQ(drive.read("out.txt"), big.substr(0, size_limit));
  EXPECT_EQ(drive.read("full.txt"), full);
  // And the interpreter goes on.
  EXPECT_EQ(drive.read("small.txt"), "small\r\n");
  EXPECT_TRUE(has(r.out, "still here\n")) << r.out;
}

// The current directory cannot be written: as root the host would let us
// write anyway, so the interpreter then runs as the user "nobody". That
// user may not reach the build tree (a checkout in a private directory),
// so it runs copies of the programs that lie on the drive itself.
TEST(HostFaults, ReadOnlyDirectoryRefusesCommandSubstitutionAndRedirection) {
  harness::Drive drive;
  drive.install_system();
  drive.copy_programs();
  drive.mkdir("w");
  const bool root = geteuid() == 0;
  fs::permissions(drive.root(), root ? fs::perms(0755) : fs::perms(0555));
  fs::permissions(drive.host("w"), root ? fs::perms(0777) : fs::perms(0755));
  live::Options options;
  options.env["ZORBEL_DRIVES"] = "C=" + drive.root() + ";Z=" + drive.host("z");
  if (root) {
    options.in_child = [] {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    };
  }
  const Typed r = run_lines(drive, {
                                     "echo 'got' `echo sub`",
                                     "echo x >f.txt",
                                     "echo 'status' $?",
                                     "chdir w",
                                     "echo 'then' `echo sub`",
                                 },
                          options);
  EXPECT_EQ(r.status, std::optional<int>(0)) << r.err;
  // The substitution could not create its script: a message, and nothing
  // substituted.
  EXPECT_GE(count(r.err, "shell: can't open or create file\n"), 2u) << r.err;
  EXPECT_TRUE(has(r.out, "got\n")) << r.out;
  EXPECT_FALSE(has(r.out, "got sub")) << r.out;
  EXPECT_TRUE(has(r.out, "status 99\n")) << r.out;
  EXPECT_FALSE(drive.exists("f.txt"));
  EXPECT_FALSE(drive.exists("cmdsubst.s"));
  // Where it may write, everything works again.
  EXPECT_TRUE(has(r.out, "then sub\n")) << r.out << r.err;
}

TEST(HostFaults, ProgramsDyingBySignalsGiveTheirStatus) {
  harness::Drive drive;
  drive.install_system();
  fs::copy_file(harness::build_dir() + "/machine/machine_probe", drive.host("die.exe"));
  const Typed r = run_lines(drive, {
                                     "die signal 11 >d.txt",
                                     "echo 'segv' $ECODE",
                                     "die signal 9",
                                     "echo 'kill' $ECODE",
                                     // The interrupt ends the program and, as Ctrl-C does,
                                     // the rest of the line.
                                     "die signal 2; echo 'not shown'",
                                     "echo 'after' `echo it`",
                                 });
  EXPECT_EQ(r.status, std::optional<int>(0)) << r.err;
  EXPECT_TRUE(has(r.out, "segv 139\n")) << r.out;
  EXPECT_TRUE(has(r.out, "kill 137\n")) << r.out;
  EXPECT_FALSE(has(r.out, "not shown")) << r.out;
  EXPECT_TRUE(has(r.out, "after it\n")) << r.out;
  EXPECT_EQ(drive.read("d.txt"), "");
}

// The interpreter on a pseudo-terminal whose other side is closed: at the
// prompt, and while a command writes to it. It must end, not spin.
TEST(HostFaults, TerminalThatGoesAwayEndsTheInterpreter) {
  struct Case {
    const char* name;
    bool controlling;
    const char* running;  // typed before the terminal goes away, or null
  } cases[] = {
      {"idle, controlling terminal", true, nullptr},
      {"idle, no controlling terminal", false, nullptr},
      {"writing, controlling terminal", true, "while echo 'x'y; do echo 'x'y; done"},
      {"writing, no controlling terminal", false, "while echo 'x'y; do echo 'x'y; done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Drive drive;
    drive.install_system();
    live::Options options;
    options.terminal = true;
    options.controlling = c.controlling;
    live::Session shell(drive, options);
    ASSERT_TRUE(shell.wait_for("login: ", 10000)) << shell.out;
    shell.send("\r");
    // The answer to "login: " is read by the terminal's own line editing;
    // the keys for the prompt must come after the editor has taken over.
    shell.pump(500);
    shell.send("echo 'ali've\r");
    ASSERT_TRUE(shell.wait_for("alive", 10000)) << shell.out;
    if (c.running != nullptr) {
      shell.send(std::string(c.running) + "\r");
      ASSERT_TRUE(shell.wait_for("xy", 10000)) << shell.out;
    }
    shell.close_terminal();
    const std::optional<int> status = shell.wait_exit(5000);
    EXPECT_TRUE(status.has_value()) << "still running, " << shell.cpu_ticks() << " ticks of CPU";
  }
}

}  // namespace
