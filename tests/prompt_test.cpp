// End-to-end tests of the prompt: every code of both dialects on the
// machine's clock, the continuation prompt, read's prompt, and the clock
// fields of a Unix prompt ticking on a real terminal (a pseudo-terminal
// here) while the user types, without a digit reaching a redirected
// handle 2.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::crlf;

// gast lives in c:\usr\gast; the settings of a case go in gast's profile.
void lay_out(const harness::Drive& drive, const std::string& profile) {
  drive.install_system();
  drive.write("etc/login", "gast : c:\\usr\\gast\n");
  drive.write("usr/gast/profile", profile);
}

struct PromptCase {
  const char* name;
  std::string profile;  // gast's profile
  std::string keys;     // after the login question
  std::string err;      // what handle 2 must contain ("\n" as "\r\n")
  std::string out = "";  // handle 1, exactly ("\n" as "\r\n")
};

void run_cases(const std::vector<PromptCase>& cases) {
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Drive drive;
    lay_out(drive, c.profile);
    const harness::Outcome r = harness::zorbel(drive, "\n" + c.keys);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(crlf(c.err)), std::string::npos) << r.err;
    EXPECT_EQ(r.out, crlf(c.out));
  }
}

// Each line the user finishes: the blank line, the prompt's own newline,
// the prompt, and the newline after Enter (the typed text is drawn by the
// editor, not written to handle 2).
std::string prompted(const std::string& prompt) { return "\n\n" + prompt + "\n"; }

TEST(Prompt, DosCodes) {
  run_cases({
      {"$p$g", "PROMPT='$p$g'\n", "\r", prompted("C:\\USR\\GAST>")},
      {"$P$G", "PROMPT='$P$G'\n", "\r", prompted("C:\\USR\\GAST>")},
      {"the other codes", "PROMPT='[$$$b$l$g$s$n$e]'\n", "\r", prompted("[$|<> C\x1b]")},
      {"$_ starts a new line", "PROMPT='a$_b'\n", "\r", prompted("a\nb")},
      {"undefined codes and a final $ write nothing", "PROMPT='a$xb$q$'\n", "\r", prompted("ab")},
      {"no PROMPT, no prompt", "", "\r", prompted("")},
      {"PWD keeps its case", "PROMPT='$p'\n", "\recho $PWD\r", prompted("C:\\USR\\GAST"), "c:\\usr\\gast\n"},
  });
}

TEST(Prompt, UnixCodes) {
  run_cases({
      {"date, names, hour and minute",
       "zPROMPT=unix\nPS1='^d.^m.^y ^Y ^D ^M ^h:^i ^p ^P ^N ^e^^^x^'\n", "\r",
       prompted("05.03.24 2024 Tue Mar 14:07 c:\\usr\\gast C:\\USR\\GAST C \x1b^")},
      {"zPROMPT in capitals", "zPROMPT=UNIX\nPS1='^h:^i> '\n", "\r", prompted("14:07> ")},
      // One prompt for the line typed, one at which the input ends.
      {"^n goes to standard output", "zPROMPT=unix\nPS1='^n> '\n", "\r", prompted("> "), "c:c:"},
      {"PS1 unset", "zPROMPT=unix\n", "\r", prompted("$ ")},
      {"PS1 empty", "zPROMPT=unix\nPS1=\n", "\r", prompted("$ ")},
      {"DOS codes are text", "zPROMPT=unix\nPS1='$p$g'\n", "\r", prompted("$p$g")},
  });
}

// The second may turn between start-up and the prompt.
TEST(Prompt, SecondsShowTheClock) {
  harness::Drive drive;
  lay_out(drive, "zPROMPT=unix\nPS1='^h:^i:^s^s $ '\n");
  const harness::Outcome r = harness::zorbel(drive, "\n\r");
  const bool shown = r.err.find("\r\n14:07:0909 $ \r\n") != std::string::npos ||
                     r.err.find("\r\n14:07:1010 $ \r\n") != std::string::npos;
  EXPECT_TRUE(shown) << r.err;
}

TEST(Prompt, ContinuationAndReadPrompts) {
  run_cases({
      // A continued line gets the secondary prompt and no blank line first.
      {"PS2 unset", "zPROMPT=unix\n", "echo \"a\rb\"\r", "\n\n$ \n\n> \n", "a\nb\n"},
      {"PS2 set", "zPROMPT=unix\nPS2='more> '\n", "echo \"a\rb\"\r", "\n\n$ \n\nmore> \n", "a\nb\n"},
      {"DOS prompting uses PROMPT", "PROMPT='$g'\n", "echo \"a\rb\"\r", "\n\n>\n\n>\n", "a\nb\n"},
      // read prompts with PS3 and takes its line through the stream.
      {"read with PS3 unset", "zPROMPT=unix\n", "read x\rhello\necho $x\r", "\n\n$ \n\n? \n\n$ ", "hello\n"},
      {"read with PS3 set", "zPROMPT=unix\nPS3='name? '\n", "read x\rhello\necho $x\r", "\nname? \n", "hello\n"},
      {"read under DOS prompting", "PROMPT='$g'\n", "read x\rhello\necho $x\r", "\n>\n\n>\n\n>", "hello\n"},
  });
}

// ------------------------------------------------------- on a terminal

// zorbel.exe with a pseudo-terminal as handles 0 and 1 (and 2, unless
// err_file names a file for it), so the machine shows its screen there.
// Each step waits, draining what the program draws, then types its keys.
struct Step {
  int wait_ms;
  std::string keys;
};

struct TerminalRun {
  std::vector<std::string> rows;  // the screen dump
  std::vector<std::string> drawn;  // what reached the terminal in each step's wait
  int status = -1;
  bool timed_out = false;
};

// Returns what the program drew meanwhile.
std::string drain(int master, int ms) {
  std::string drawn;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    if (left <= 0) return drawn;
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return drawn;
    drawn.append(buffer, size_t(n));
    // A terminal answers the question for its cursor.
    if (std::string(buffer, size_t(n)).find("\x1b[6n") != std::string::npos)
      (void)!write(master, "\x1b[1;1R", 6);
  }
}

TerminalRun run_on_terminal(const harness::Drive& drive, const std::vector<Step>& steps,
                            const std::string& err_file = "") {
  TerminalRun result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return result;
  }
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  const std::string slave_name = ptsname(master);
  const std::string screen_file = drive.root() + ".screen";
  std::vector<std::string> env_strings = {
      "ZORBEL_DRIVES=C=" + drive.root(), "ZORBEL_CLOCK=2024-03-05T14:07:09", "ZORBEL_SCREEN=" + screen_file,
      "TZ=UTC", "TERM=xterm"};
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = drive.host("bin/shell/zorbel.exe");
  char* argv[] = {program.data(), nullptr};

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    if (err_file.empty()) {
      dup2(slave, 2);
    } else {
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
    }
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (chdir(drive.root().c_str()) != 0) _exit(126);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  for (const Step& step : steps) {
    result.drawn.push_back(drain(master, step.wait_ms));
    for (char c : step.keys) {
      // Typed one key at a time, as a user would.
      (void)!write(master, &c, 1);
      drain(master, 5);
    }
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    drain(master, 50);
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    usleep(10000);  // the terminal may already be closed: drain returns at once
  }
  if (result.status < 0) {
    result.timed_out = true;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  std::ifstream dump(screen_file, std::ios::binary);
  for (std::string line; std::getline(dump, line);) result.rows.push_back(line);
  std::remove(screen_file.c_str());
  return result;
}

// The row of the screen that holds `text`, or "".
std::string row_with(const TerminalRun& run, const std::string& text) {
  for (const auto& row : run.rows)
    if (row.find(text) != std::string::npos) return row;
  return "";
}

// The seconds advance in every field of the prompt while a line is edited,
// and the typed text lands behind the prompt however often they change.
TEST(PromptOnTerminal, ClockFieldsTickInPlace) {
  harness::Drive drive;
  lay_out(drive, "zPROMPT=unix\nPS1='^h:^i:^s ^s $ '\n");
  const TerminalRun run = run_on_terminal(drive, {{400, "\r"}, {400, "echo "}, {2600, "ticked\r"}, {300, "exit\r"}});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  const std::string row = row_with(run, "$ echo ticked");
  ASSERT_EQ(row.size(), std::string("14:07:ss ss $ echo ticked").size()) << row;
  EXPECT_EQ(row.substr(0, 6), "14:07:");
  const std::string first = row.substr(6, 2), second = row.substr(9, 2);
  EXPECT_EQ(first, second);
  EXPECT_GE(first, "12");
  EXPECT_LE(first, "19");
  EXPECT_NE(row_with(run, "ticked"), "");
}

// While the user pauses, the seconds change on the terminal, and after
// each change the terminal's cursor goes back behind the typed text.
TEST(PromptOnTerminal, CursorStaysWhereTheUserTypes) {
  harness::Drive drive;
  lay_out(drive, "zPROMPT=unix\nPS1='^h:^i:^s $ '\n");
  const TerminalRun run =
      run_on_terminal(drive, {{400, "\r"}, {400, "echo waiting"}, {2600, "\r"}, {300, "exit\r"}});
  ASSERT_FALSE(run.timed_out);
  const std::string row = row_with(run, "$ echo waiting");
  ASSERT_EQ(row.size(), std::string("14:07:ss $ echo waiting").size()) << row;
  EXPECT_GE(row.substr(6, 2), "11");
  // The last cursor position sent while the user paused (1-based).
  ASSERT_EQ(run.drawn.size(), 4u);
  const std::regex position("\x1b\\[([0-9]+);([0-9]+)H");
  std::string column;
  for (auto it = std::sregex_iterator(run.drawn[2].begin(), run.drawn[2].end(), position);
       it != std::sregex_iterator(); ++it)
    column = (*it)[2];
  EXPECT_EQ(column, std::to_string(row.size() + 1)) << run.drawn[2];
}

// Only ten occurrences of a code are recorded; an eleventh shows the time
// of the prompt and stays as it was.
TEST(PromptOnTerminal, EleventhOccurrenceDoesNotTick) {
  harness::Drive drive;
  lay_out(drive, "zPROMPT=unix\nPS1='^s^s^s^s^s^s^s^s^s^s-^s $ '\n");
  const TerminalRun run = run_on_terminal(drive, {{400, "\r"}, {2600, "echo eleven\r"}, {300, "exit\r"}});
  ASSERT_FALSE(run.timed_out);
  const std::string row = row_with(run, "$ echo eleven");
  ASSERT_EQ(row.size(), std::string("ssssssssssssssssssss-ss $ echo eleven").size()) << row;
  const std::string ticked = row.substr(0, 2), eleventh = row.substr(21, 2);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(row.substr(size_t(i) * 2, 2), ticked);
  EXPECT_GE(ticked, "12");
  EXPECT_LE(eleventh, "10");
}

// With handle 2 in a file the prompt is text there: the clock fields are
// written once and no digits follow them while the line is edited.
TEST(PromptOnTerminal, RedirectedPromptGetsNoStreamOfDigits) {
  harness::Drive drive;
  lay_out(drive, "zPROMPT=unix\nPS1='^h:^i:^s $ '\n");
  const std::string err_file = drive.host("err.txt");
  const TerminalRun run = run_on_terminal(drive, {{400, "\r"}, {2600, "echo quiet\r"}, {300, "exit\r"}}, err_file);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  // login's question, then each prompt once, as text, with nothing after
  // it but the newline of Enter.
  const std::regex expected("login: \r\n(\r\n\r\n14:07:[0-9][0-9] \\$ \r\n){2}");
  const std::string err = drive.read("err.txt");
  EXPECT_TRUE(std::regex_match(err, expected)) << err;
  // The editor still draws on the screen, from the row's first column.
  EXPECT_NE(row_with(run, "echo quiet"), "");
}

}  // namespace
