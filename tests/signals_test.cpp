// The host's signals at moments the test chooses: Ctrl-C (INT) and the
// requests to end (TERM, HUP, QUIT) while a copy, a move, a decryption or
// a pipeline of the command processor is half done. The program reads
// from a FIFO that the test feeds, so it is caught waiting with its
// temporary file half written. After each: the original data whole, no
// temporary left, and the status saying what ended the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/live_session.h"

namespace {

namespace fs = std::filesystem;

// A FIFO on the drive that the test writes into, a part at a time.
class Feed {
 public:
  Feed(const harness::Drive& drive, const std::string& name) : path_(drive.host(name)) {
    if (mkfifo(path_.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
  }
  ~Feed() {
    if (fd_ >= 0) close(fd_);
  }
  // Opens the writing end once the program has opened the reading one.
  bool open_writer(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (fd_ < 0 && std::chrono::steady_clock::now() < until) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd_ < 0) usleep(2000);
    }
    return fd_ >= 0;
  }
  // Writes all of the data while the program reads it.
  bool write(const std::string& data, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    size_t done = 0;
    while (done < data.size() && std::chrono::steady_clock::now() < until) {
      const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd p = {fd_, POLLOUT, 0};
      poll(&p, 1, 20);
    }
    return done == data.size();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

// The temporary files in a host directory.
std::vector<std::string> temporaries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(directory)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("_zrb", 0) == 0 || name.rfind("zpipe", 0) == 0) names.push_back(name);
  }
  return names;
}

// Waits until a file of a directory (a temporary one when `temporary`)
// holds at least `size` bytes: what the program has written so far, under
// whatever name it writes it. Its host path.
std::optional<std::string> wait_for_written(const std::string& directory, size_t size, int ms,
                                            bool temporary = false) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const std::vector<std::string> names = temporaries(directory);
    for (const auto& e : fs::directory_iterator(directory)) {
      const std::string name = e.path().filename().string();
      if (temporary && std::find(names.begin(), names.end(), name) == names.end()) continue;
      std::error_code ec;
      if (e.is_regular_file(ec) && fs::file_size(e.path(), ec) >= size && !ec) return e.path().string();
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    usleep(5000);
  }
}

// A file's content, compared without printing a large one whole.
::testing::AssertionResult holds(const harness::Drive& drive, const std::string& path, const std::string& text) {
  const std::string content = drive.read(path);
  if (content == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << path << " holds " << content.size() << " bytes beginning \""
                                       << content.substr(0, 16) << "\"";
}

struct Ending {
  int signal;
  int status;
};
constexpr Ending endings[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}};

live::Options utility(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}) {
  live::Options options;
  options.program = harness::program(program);
  options.args = args;
  options.env = env;
  return options;
}

// cp and mv caught half way by each signal: the target keeps what it held
// (or is not there), the source is where it was, nothing else is left.
TEST(Signals, AnInterruptedCopyOrMoveLeavesTheTargetAsItWas) {
  const std::string part = random_bytes(100000, 1);
  for (const Ending& e : endings) {
    for (const bool move : {false, true}) {
      SCOPED_TRACE(std::string(move ? "mv" : "cp") + " and signal " + std::to_string(e.signal));
      harness::Drive drive;
      drive.mkdir("d");
      drive.write("d/copy.bin", "previous");
      Feed feed(drive, "feed");
      live::Session program(drive, utility(move ? "mv.exe" : "cp.exe", {"feed", move ? "d:copy.bin" : "d\\copy.bin"},
                                           {{"ZORBEL_DRIVES", "C=" + drive.root() + ";D=" + drive.root() + "/d"}}));
      ASSERT_TRUE(feed.open_writer(10000));
      ASSERT_TRUE(feed.write(part, 10000));
      ASSERT_TRUE(wait_for_written(drive.host("d"), part.size(), 10000));
      kill(program.pid(), e.signal);
      EXPECT_EQ(program.wait_exit(10000), std::optional<int>(e.status)) << program.err;
      EXPECT_EQ(program.err, "");
      EXPECT_TRUE(holds(drive, "d/copy.bin", "previous"));
      EXPECT_TRUE(temporaries(drive.host("d")).empty());
      EXPECT_TRUE(fs::is_fifo(drive.host("feed")));
    }
  }
}

// A copier holds the file it copies onto while it copies: another copy
// onto it meanwhile is refused and changes nothing. Killed with SIGKILL
// half way, it puts nothing away, but the next copy onto the same file
// takes over what it left, goes ahead and leaves no temporary.
TEST(Signals, ACopierKilledHalfWayLeavesTheTargetToTheNextCopy) {
  const std::string part = random_bytes(50000, 3);
  const struct {
    const char* name;
    const char* previous;  // what the target holds before, if anything
    std::string program;
    std::vector<std::string> holder, next;  // the killed copy, the next one (from other.bin)
    std::string refusal;                    // what the next says while the first holds the target
  } cases[] = {
      {"cp onto a new file", nullptr, "cp.exe", {"feed", "d\\t.bin"}, {"other.bin", "d\\t.bin"},
       "cp: cannot create d\\t.bin: sharing violation\n"},
      {"mv between drives", "previous", "mv.exe", {"feed", "d:t.bin"}, {"other.bin", "d:t.bin"},
       "mv: cannot create d:t.bin: sharing violation\n"},
      {"the command processor's copy", "previous", "command.com", {"/c", "copy", "con", "d\\t.bin"},
       {"/c", "copy", "other.bin", "d\\t.bin"}, "Sharing violation\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Drive drive;
    drive.mkdir("d");
    if (c.previous != nullptr) drive.write("d/t.bin", c.previous);
    drive.write("other.bin", "other");
    const std::map<std::string, std::string> env = {{"ZORBEL_DRIVES", "C=" + drive.root() + ";D=" + drive.root() + "/d"}};
    Feed feed(drive, "feed");
    live::Session holder(drive, utility(c.program, c.holder, env));
    if (c.holder[0] == "feed") {
      ASSERT_TRUE(feed.open_writer(10000));
      ASSERT_TRUE(feed.write(part, 10000));
    } else {
      // Typed lines: no Ctrl-Z among them to end the copy.
      for (int line = 0; line < 400; ++line) holder.send(std::string(60, char('a' + line % 26)) + "\n");
    }
    ASSERT_TRUE(wait_for_written(drive.host("d"), 20000, 10000, true)) << holder.err;

    harness::Invocation next;
    next.program = harness::program(c.program);
    next.args = c.next;
    next.env = env;
    const harness::Outcome refused = harness::run(drive, next);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(harness::lf(refused.err).find(c.refusal), std::string::npos) << refused.err;
    if (c.previous != nullptr)
      EXPECT_TRUE(holds(drive, "d/t.bin", c.previous));
    else
      EXPECT_FALSE(drive.exists("d/t.bin"));
    EXPECT_TRUE(drive.exists("other.bin"));

    kill(holder.pid(), SIGKILL);
    EXPECT_EQ(holder.wait_exit(10000), std::optional<int>(128 + SIGKILL));
    EXPECT_EQ(temporaries(drive.host("d")).size(), 1u) << "the killed copier's copy is left";
    const harness::Outcome after = harness::run(drive, next);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_TRUE(holds(drive, "d/t.bin", "other"));
    EXPECT_TRUE(temporaries(drive.host("d")).empty());
    EXPECT_TRUE(temporaries(drive.root()).empty());
  }
}

// crypt -d writes the plaintext to a temporary that only its owner may
// read; TERM while it is half written removes it, and no output appears.
TEST(Signals, AnEndedDecryptionLeavesNoPlaintext) {
  harness::Drive drive;
  const std::string plain = random_bytes(3 * 65536 + 100, 2);
  drive.write("plain.bin", plain);
  harness::Invocation encrypt;
  encrypt.program = harness::program("crypt.exe");
  encrypt.args = {"-e", "plain.bin", "sealed.bin"};
  encrypt.input = "pw\rpw\r";
  encrypt.timeout_seconds = 60;
  ASSERT_EQ(harness::run(drive, encrypt).status, 0);
  const std::string sealed = drive.read("sealed.bin");
  fs::remove(drive.host("plain.bin"));

  Feed feed(drive, "feed");
  live::Session program(drive, utility("crypt.exe", {"-d", "feed", "out.bin"}));
  ASSERT_TRUE(feed.open_writer(10000));
  program.send("pw\r");
  // The header and two whole chunks: both are decrypted and written, then
  // crypt waits for the third.
  const size_t two_chunks = 66 + 2 * (65536 + 17);
  ASSERT_TRUE(feed.write(sealed.substr(0, two_chunks), 60000));
  const std::optional<std::string> temporary = wait_for_written(drive.root(), 2 * 65536, 60000, true);
  ASSERT_TRUE(temporary) << program.err;
  EXPECT_EQ(fs::status(*temporary).permissions() & fs::perms::mask, fs::perms(0600));
  kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait_exit(10000), std::optional<int>(143)) << program.err;
  EXPECT_TRUE(temporaries(drive.root()).empty());
  EXPECT_FALSE(drive.exists("out.bin"));
}

// TERM to the interpreter while cp runs reaches cp too: both put their
// things away, and the interpreter ends by it. At the prompt it ends at
// once.
TEST(Signals, TheInterpreterPassesARequestToEndOnAndEndsByIt) {
  for (const bool while_copying : {true, false}) {
    SCOPED_TRACE(while_copying ? "while cp runs" : "at the prompt");
    harness::Drive drive;
    drive.install_system();
    drive.write("copy.bin", "previous");
    Feed feed(drive, "feed");
    live::Session shell(drive);
    shell.send("\necho 'logged' in\r");
    ASSERT_TRUE(shell.wait_for("logged in", 10000)) << shell.err;
    if (while_copying) {
      shell.send("cp feed copy.bin\r");
      ASSERT_TRUE(feed.open_writer(10000));
      ASSERT_TRUE(feed.write(std::string(5000, 'x'), 10000));
      ASSERT_TRUE(wait_for_written(drive.root(), 5000, 10000));
    }
    kill(shell.pid(), SIGTERM);
    EXPECT_EQ(shell.wait_exit(10000), std::optional<int>(143)) << shell.err;
    EXPECT_TRUE(holds(drive, "copy.bin", "previous"));
    EXPECT_TRUE(temporaries(drive.root()).empty());
  }
}

// A request to end that the host told the interpreter to ignore (as
// nohup does) stays ignored; one it did not is still acted on.
TEST(Signals, AnInheritedIgnoreOfARequestToEndIsKept) {
  harness::Drive drive;
  drive.install_system();
  live::Options options;
  options.in_child = [] {
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
  };
  live::Session shell(drive, options);
  shell.send("\necho 'logged' in\r");
  ASSERT_TRUE(shell.wait_for("logged in", 10000)) << shell.err;
  // Requests keep coming while the keys of two lines are awaited and
  // typed, one at a time.
  std::atomic<bool> typing = true;
  std::thread requests([&] {
    while (typing) {
      kill(shell.pid(), SIGTERM);
      kill(shell.pid(), SIGHUP);
    }
  });
  for (const char key : std::string("echo 'still' here\recho 'and' here\r")) {
    shell.send(std::string(1, key));
    usleep(1000);
  }
  typing = false;
  requests.join();
  ASSERT_TRUE(shell.wait_for("still here\r\nand here", 10000)) << shell.err;
  EXPECT_EQ(shell.wait_exit(0), std::nullopt);
  kill(shell.pid(), SIGQUIT);
  EXPECT_EQ(shell.wait_exit(10000), std::optional<int>(131)) << shell.err;
}

// The command processor run for one line: its pipe file, and a copy it
// is making, are removed when an interrupt or a request to end comes.
TEST(Signals, CommandProcessorLinesPutTheirFilesAway) {
  for (const Ending& e : {endings[0], endings[1]}) {
    SCOPED_TRACE(e.signal);
    {
      harness::Drive drive;
      Feed feed(drive, "feed");
      live::Session processor(drive, utility("command.com", {"/c", "type", "feed", "|", "ver"}));
      ASSERT_TRUE(feed.open_writer(10000));
      ASSERT_TRUE(feed.write(std::string(20000, 'y'), 10000));
      ASSERT_TRUE(wait_for_written(drive.root(), 4096, 10000, true));
      kill(processor.pid(), e.signal);
      EXPECT_EQ(processor.wait_exit(10000), std::optional<int>(e.status)) << processor.err;
      EXPECT_TRUE(temporaries(drive.root()).empty());
    }
    {
      harness::Drive drive;
      drive.write("copy.txt", "previous");
      live::Session processor(drive, utility("command.com", {"/c", "copy", "con", "copy.txt"}));
      processor.send("typed text\n");
      ASSERT_TRUE(wait_for_written(drive.root(), 10, 10000));
      kill(processor.pid(), e.signal);
      EXPECT_EQ(processor.wait_exit(10000), std::optional<int>(e.status)) << processor.err;
      EXPECT_TRUE(holds(drive, "copy.txt", "previous"));
      EXPECT_TRUE(temporaries(drive.root()).empty());
    }
  }
}

}  // namespace
