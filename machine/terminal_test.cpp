// The screen on a real terminal: a child process runs the machine on the
// slave side of a pseudo-terminal while the test plays the terminal on the
// master side, reading what is drawn, typing keys, answering cursor
// position requests and watching the terminal's modes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/internal.h"
#include "machine/program.h"

namespace {

long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The master side, and the child's report lines.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    struct winsize w = {};
    w.ws_row = 30;
    w.ws_col = 100;
    ioctl(master_, TIOCSWINSZ, &w);
    slave_name_ = ptsname(master_);
    if (pipe(reports_) != 0 || pipe(go_) != 0) reports_[0] = reports_[1] = -1;
  }
  ~Terminal() {
    if (master_ >= 0) close(master_);
    if (reports_[0] >= 0) close(reports_[0]);
  }
  bool ok() const { return master_ >= 0 && reports_[0] >= 0; }

  // In the child: the slave becomes the controlling terminal and handles 0
  // and 1; handle 2 stays where the test's output goes.
  void become_child() {
    close(master_);
    close(reports_[0]);
    close(go_[1]);
    setsid();
    int slave = open(slave_name_.c_str(), O_RDWR);
    dup2(slave, 0);
    dup2(slave, 1);
    if (slave > 1) close(slave);
  }
  void report(const std::string& line) {
    std::string l = line + "\n";
    (void)!write(reports_[1], l.data(), l.size());
  }
  void parent_side() {
    close(reports_[1]);
    close(go_[0]);
  }
  // The child waits until the test lets it go on.
  void wait_go() {
    char c;
    (void)!read(go_[0], &c, 1);
  }
  void go() { (void)!write(go_[1], "g", 1); }

  void type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
  // Bytes to answer the next requests for the cursor position with.
  void answer_cursor_with(const std::string& reply) { reply_ = reply; }

  // Everything drawn so far, and what was drawn since the last call.
  const std::string& drawn() const { return out_; }
  std::string take_new() {
    std::string s = out_.substr(taken_);
    taken_ = out_.size();
    return s;
  }

  // The next report line of the child ("" after the timeout).
  std::string next_report(int timeout_ms = 5000) {
    long long end = now_ms() + timeout_ms;
    for (;;) {
      size_t nl = lines_.find('\n');
      if (nl != std::string::npos) {
        std::string line = lines_.substr(0, nl);
        lines_.erase(0, nl + 1);
        return line;
      }
      if (now_ms() > end || !pump(static_cast<int>(end - now_ms()))) return "";
    }
  }
  // Reads until the child has drawn nothing more for a moment.
  void drain() {
    size_t before;
    do {
      before = out_.size();
      pump(50);
    } while (out_.size() != before);
  }
  // Waits until the terminal is in the mode asked for.
  bool wait_mode(bool canonical, bool signals, int timeout_ms = 5000) {
    long long end = now_ms() + timeout_ms;
    while (now_ms() < end) {
      struct termios t;
      if (tcgetattr(master_, &t) == 0 && ((t.c_lflag & ICANON) != 0) == canonical &&
          ((t.c_lflag & ISIG) != 0) == signals && ((t.c_lflag & ECHO) != 0) == canonical)
        return true;
      pump(5);
    }
    return false;
  }

 private:
  // Reads what is there from both sides; false when the child's side closed.
  bool pump(int timeout_ms) {
    struct pollfd p[2] = {{master_, POLLIN, 0}, {reports_[0], POLLIN, 0}};
    if (poll(p, 2, timeout_ms) <= 0) return true;
    char buffer[4096];
    if (p[0].revents & POLLIN) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        out_.append(buffer, n);
        // Answer each new request for the cursor position.
        for (size_t at; (at = out_.find("\x1b[6n", asked_)) != std::string::npos;) {
          asked_ = at + 4;
          type(reply_);
        }
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(reports_[0], buffer, sizeof buffer);
      if (n <= 0) return false;
      lines_.append(buffer, n);
    }
    return true;
  }

  int master_ = -1;
  int reports_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  std::string slave_name_;
  std::string out_, lines_, reply_;
  size_t taken_ = 0, asked_ = 0;
};

std::string key_list(std::initializer_list<int> keys) {
  std::string s;
  for (int k : keys) s += (s.empty() ? "" : " ") + std::to_string(k);
  return s;
}

void child_session(Terminal& term) {
  term.become_child();
  namespace fs = std::filesystem;
  setenv("ZORBEL_DRIVES", ("C=" + fs::temp_directory_path().string()).c_str(), 1);
  unsetenv("ZORBEL_MACHINE");
  unsetenv("ZORBEL_SCREEN");
  char name[] = "terminal_test";
  char* argv[] = {name, nullptr};
  machine::start(1, argv);

  machine::console_output("h\x84\x01\r\n", 5);
  (void)dos::direct_console_input();  // keys are awaited from here on
  term.report("ready");

  int a = dos::direct_console_input_wait(), b = dos::direct_console_input_wait();
  int c = dos::direct_console_input_wait(), d = dos::direct_console_input_wait();
  term.report("keys " + key_list({a, b, c, d}));
  term.wait_go();

  (void)dos::direct_console_input();
  term.report("waiting");
  term.report("esc " + std::to_string(dos::direct_console_input_wait()));

  machine::after_program();
  int row, column;
  bios::get_cursor(row, column);
  term.report("cursor " + key_list({row, column, dos::direct_console_input_wait()}));

  machine::console_output("AB", 2);
  term.report("drawn");
  term.wait_go();
  machine::after_program();
  term.report("typed ahead");

  char line[100];
  long n = machine::terminal_read_line(line, sizeof line);
  bios::get_cursor(row, column);
  std::string got(line, n > 0 ? n : 0);
  if (!got.empty() && got.back() == '\n') got.replace(got.size() - 1, 1, "<LF>");
  term.report("line " + got + " " + key_list({row, column}));
  n = machine::terminal_read_line(line, sizeof line);
  term.report("interrupted " + std::to_string(n));
  n = machine::terminal_read_line(line, sizeof line);
  term.report("ctrl-z " + std::to_string(n) + " " + std::to_string(n > 0 ? line[0] : -1));

  machine::screen_end();
  struct termios t;
  tcgetattr(0, &t);
  term.report("canonical " + std::to_string((t.c_lflag & ICANON) != 0));
  _exit(0);
}

TEST(Terminal, DrawsReadsKeysAndGivesTheTerminalBack) {
  Terminal term;
  ASSERT_TRUE(term.ok());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) child_session(term);
  term.parent_side();

  // The top-level program clears the terminal, limits scrolling to the
  // screen's 25 rows, and draws only the cells written, as UTF-8.
  ASSERT_EQ(term.next_report(), "ready");
  EXPECT_EQ(term.take_new(), "\x1b[H\x1b[2J\x1b[1;25r\x1b[1;1Hh\xc3\xa4\xe2\x98\xba\x1b[2;1H");

  // Raw mode: a PC key, UTF-8 and Ctrl-C all arrive as keys.
  ASSERT_TRUE(term.wait_mode(false, false));
  term.type("\x1b[A\xc3\xa4\x03");
  EXPECT_EQ(term.next_report(), "keys 0 72 132 3");
  // Between key reads Ctrl-C is the interrupt again, still without echo.
  EXPECT_TRUE(term.wait_mode(false, true));
  term.go();

  ASSERT_EQ(term.next_report(), "waiting");
  ASSERT_TRUE(term.wait_mode(false, false));
  // After a program the cursor is read back; a key typed meanwhile is kept.
  term.answer_cursor_with("q\x1b[7;12R");
  term.type("\x1b");
  EXPECT_EQ(term.next_report(), "esc 27");
  EXPECT_EQ(term.next_report(), "cursor 6 11 113");
  ASSERT_EQ(term.next_report(), "drawn");
  term.drain();
  EXPECT_NE(term.drawn().find("\x1b[7;12HAB"), std::string::npos);

  // A line with the terminal's own editing, in UTF-8, comes as code page
  // 437, after the keys typed ahead while the terminal was asked.
  term.answer_cursor_with("xy\x1b[9;1R");
  term.go();
  ASSERT_EQ(term.next_report(), "typed ahead");
  term.answer_cursor_with("\x1b[9;1R");
  ASSERT_TRUE(term.wait_mode(true, true));
  term.type("l\xc3\xa4ne\n");
  EXPECT_EQ(term.next_report(), "line xyl\x84ne<LF> 8 0");
  // Ctrl-C ends a line read.
  ASSERT_TRUE(term.wait_mode(true, true));
  term.type("ab\x03");
  EXPECT_EQ(term.next_report(), "interrupted -1");
  // Ctrl-Z is no suspend key here: it arrives in the line, as DOS's end of text.
  ASSERT_TRUE(term.wait_mode(true, true));
  term.type("\x1a\n");
  EXPECT_EQ(term.next_report(), "ctrl-z 2 26");

  // The end: scrolling for the whole terminal again, the cursor on the line
  // after the screen's cursor, the terminal's own mode back.
  EXPECT_EQ(term.next_report(), "canonical 1");
  term.drain();
  const std::string& all = term.drawn();
  size_t end = all.rfind("\x1b[r\x1b[9;1H\r");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(all.back(), '\n');

  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
