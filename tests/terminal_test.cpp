// The interpreter in a real terminal (tmux), as a user meets it: Ctrl-Z
// and Enter at the keyboard, Ctrl-C in fast output and in a loop of
// built-ins, resizing, terminals smaller than the screen, Alt keys, and a
// character the code page cannot show. The pane is compared with the
// machine's screen dump and with the rows expected.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/tmux_session.h"

namespace {

using tmux::Rows;
using tmux::Session;

void log_in(Session& s) {
  ASSERT_TRUE(s.wait_for_text("login:")) << s.pane_text();
  s.keys({"Enter"});
  ASSERT_TRUE(s.wait_for_last_row("C:\\>")) << s.pane_text();
}

// Runs a command that marks the end of what came before: once its output
// shows, everything typed before it has been dealt with.
void mark(Session& s, const std::string& marker) {
  s.line("echo " + marker);
  ASSERT_TRUE(s.wait_for([&](const Rows& rows) {
    for (const auto& r : rows)
      if (r == marker) return true;
    return false;
  })) << s.pane_text();
}

// Leaves the interpreter and compares the pane (`height` rows) with the
// machine's screen.
void exit_and_compare(Session& s, int height = 25) {
  s.line("exit");
  ASSERT_TRUE(s.wait_end()) << s.pane_text();
  const harness::Screen screen = s.screen();
  ASSERT_EQ(screen.rows.size(), 25u);
  EXPECT_EQ(s.pane(), tmux::expected_pane(screen, height)) << "cursor " << screen.row << " " << screen.column;
}

TEST(RealTerminal, CtrlZThenEnterEndsKeyboardInputAndSuspendsNothing) {
  harness::Drive d;
  d.install_system();
  Session s(d);
  log_in(s);

  // At the interpreter's own prompt Ctrl-Z is a key, not the host's suspend.
  s.keys({"C-z"});
  mark(s, "still-here");

  s.line("copy con memo.txt");
  s.line("first line");
  s.keys({"C-z", "Enter"});
  ASSERT_TRUE(s.wait_for_text("1 file(s) copied")) << s.pane_text();
  mark(s, "copied");

  s.line("cat >new.txt");
  s.line("abc");
  s.keys({"C-z", "Enter"});
  mark(s, "catted");

  s.line("mail anna");
  s.line("hello anna");
  s.keys({"C-z", "Enter"});
  mark(s, "mailed");
  // The message is followed by another one that `mail` still finds.
  s.line("mail anna");
  s.line("second");
  s.keys({"C-z", "Enter"});
  mark(s, "mailed-again");
  EXPECT_FALSE(s.ended());

  EXPECT_EQ(d.read("memo.txt"), "first line\n");
  EXPECT_EQ(d.read("new.txt"), "abc\n");
  const std::string box = d.read("etc/mail/anna");
  EXPECT_EQ(box.find('\x1a'), std::string::npos) << box;
  EXPECT_NE(box.find("mail from: gast\r\n hello anna\r\n"), std::string::npos) << box;
  EXPECT_NE(box.find(" second\r\n"), std::string::npos) << box;
  // Ctrl-Z and Enter show as the terminal echoes them, in the screen too.
  exit_and_compare(s);
}

// The number of the highest "line N" row on the pane.
long highest_line(const Rows& rows) {
  static const std::regex line("^line ([0-9]+) of the big file$");
  long highest = 0;
  std::smatch m;
  for (const auto& r : rows)
    if (std::regex_match(r, m, line)) highest = std::max(highest, std::stol(m[1]));
  return highest;
}

// Ctrl-C while a 200,000-line file pours out, then a resize and back: the
// terminal shows exactly the machine's screen (merged rows, lost lines or a
// cut escape sequence would show in the comparison).
TEST(RealTerminal, CtrlCInFastOutputAndResizingLeaveTheTerminalAsTheScreen) {
  harness::Drive d;
  d.install_system();
  {
    std::ofstream big(d.host("big.txt"), std::ios::binary);
    char line[40];
    for (int i = 1; i <= 200000; ++i) {
      std::snprintf(line, sizeof line, "line %06d of the big file\r\n", i);
      big << line;
    }
  }
  const struct {
    const char* command;
    int width, height;
  } rounds[] = {{"type big.txt", 100, 40}, {"cat big.txt", 60, 20}, {"type big.txt", 120, 50}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(std::string(round.command) + " then " + std::to_string(round.width) + "x" +
                 std::to_string(round.height));
    Session s(d);
    log_in(s);
    EXPECT_FALSE(Session::holds(s.pane(), "this terminal shows"));
    s.line(round.command);
    ASSERT_TRUE(s.wait_for([](const Rows& rows) { return highest_line(rows) > 2000; })) << s.pane_text();
    s.keys({"C-c"});
    ASSERT_TRUE(s.wait_for_last_row("C:\\>")) << s.pane_text();
    s.resize(round.width, round.height);
    const std::string size = std::to_string(round.width) + "x" + std::to_string(round.height);
    ASSERT_TRUE(s.wait_for([&](const Rows&) { return s.show("#{window_width}x#{window_height}") == size; }));
    mark(s, "resized");
    s.resize(80, 25);
    ASSERT_TRUE(s.wait_for([&](const Rows&) { return s.show("#{window_width}x#{window_height}") == "80x25"; }));
    mark(s, "back");
    exit_and_compare(s);
  }
}

// While a started program writes, the terminal neither echoes typed keys
// (the screen does not hold them) nor turns Enter into Ctrl-J: a command
// typed ahead waits unseen and runs at the next prompt, and Ctrl-C in the
// program's output shows no "^C" the screen does not hold.
TEST(RealTerminal, KeysTypedWhileAProgramRunsWaitUnseenForThePrompt) {
  harness::Drive d;
  d.install_system();
  {
    std::ofstream big(d.host("big.txt"), std::ios::binary);
    for (int i = 1; i <= 100000; ++i) big << "line " << i << " of the big file\r\n";
  }
  Session s(d);
  log_in(s);
  s.line("type big.txt");
  ASSERT_TRUE(s.wait_for([](const Rows& rows) { return highest_line(rows) > 0; })) << s.pane_text();
  s.line("echo typed-ahead");
  ASSERT_TRUE(s.wait_for([](const Rows& rows) {
    for (const auto& r : rows)
      if (r == "typed-ahead") return true;
    return false;
  })) << s.pane_text();
  s.line("cls");
  s.line("type big.txt");
  ASSERT_TRUE(s.wait_for([](const Rows& rows) { return highest_line(rows) > 2000; })) << s.pane_text();
  s.keys({"C-c"});
  ASSERT_TRUE(s.wait_for_last_row("C:\\>")) << s.pane_text();
  exit_and_compare(s);
}

// In terminals smaller than the screen the prompt, the typed text, the
// vi-mode status and the pager's status are in view when in use.
TEST(RealTerminal, SmallTerminalsShowWhatIsInUse) {
  harness::Drive d;
  d.install_system();
  for (const auto& [width, height] : {std::pair{80, 24}, std::pair{60, 20}}) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    SCOPED_TRACE(size);
    Session s(d, {.width = width, .height = height});
    ASSERT_TRUE(s.wait_for([&](const Rows& rows) {
      return rows.size() > 1 && rows[0] == "machine: this terminal shows " + size + " of" &&
             rows[1] == "the 80 x 25 screen, following the cursor";
    })) << s.pane_text();
    log_in(s);
    // Enough output to bring the prompt to the bottom.
    s.line("for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25; do echo row $i; done");
    ASSERT_TRUE(s.wait_for_last_row("C:\\>")) << s.pane_text();
    s.type("echo typed");
    ASSERT_TRUE(s.wait_for_last_row("C:\\>echo typed")) << s.pane_text();
    // A line longer than the terminal is wide: its end, where the cursor
    // is, stays in view.
    s.type(" 1234567890 1234567890 1234567890 1234567890 1234567890 1234567890 end");
    ASSERT_TRUE(s.wait_for([](const Rows& rows) {
      const std::string last = Session::last_row(rows);
      return last.size() >= 3 && last.substr(last.size() - 3) == "end";
    })) << s.pane_text();
    s.keys({"Enter"});
    mark(s, "long-line-done");

    // The vi-mode editor's status on row 24, with the prompt at the top.
    s.line("EDITOR=vi");
    mark(s, "vi-chosen");
    s.line("EDSHOW=1");
    s.line("cls");
    ASSERT_TRUE(s.wait_for([](const Rows& rows) { return rows.back().find("INPUT MODE") != std::string::npos; }))
        << s.pane_text();
    ASSERT_TRUE(s.wait_for_text("C:\\>")) << s.pane_text();

    // The pager's status line while it waits for a key.
    // Its pages are as high as the terminal shows: the entry's title, where
    // man starts, is on the first row, and the page ends above the status.
    s.line("man ls");
    ASSERT_TRUE(s.wait_for([](const Rows& rows) { return rows.back().find("/etc/manual lines") == 0; }))
        << s.pane_text();
    {
      const Rows rows = s.pane();
      EXPECT_NE(rows.front().find("ls - list files"), std::string::npos) << s.pane_text();
      std::smatch m;
      ASSERT_TRUE(std::regex_search(rows.back(), m, std::regex("lines ([0-9]+)-([0-9]+)/"))) << rows.back();
      EXPECT_EQ(std::stoi(m[2]) - std::stoi(m[1]) + 1, height - 1) << rows.back();
    }
    s.keys({"q"});
    ASSERT_TRUE(s.wait_for([](const Rows& rows) { return rows.back().find("INPUT MODE") != std::string::npos; }))
        << s.pane_text();
    s.keys({"Escape"});
    ASSERT_TRUE(s.wait_for([](const Rows& rows) { return rows.back().find("INPUT MODE") == std::string::npos; }))
        << s.pane_text();
  }
}

// Alt with a letter is the PC's extended key (the default editor rings and
// leaves the line alone); a lone Esc still clears the line.
TEST(RealTerminal, AltLettersAreExtendedKeysAndEscStaysEsc) {
  harness::Drive d;
  d.install_system();
  Session s(d);
  log_in(s);
  s.type("echo abc");
  ASSERT_TRUE(s.wait_for_last_row("C:\\>echo abc")) << s.pane_text();
  s.keys({"M-b", "M-1", "S-F1", "M-F2"});
  s.keys({"Enter"});
  mark(s, "abc");
  EXPECT_FALSE(Session::holds(s.pane(), "echo abcb"));

  s.type("echo wrong");
  ASSERT_TRUE(s.wait_for_last_row("C:\\>echo wrong")) << s.pane_text();
  s.keys({"Escape"});
  ASSERT_TRUE(s.wait_for_last_row("C:\\>")) << s.pane_text();
  mark(s, "right");
  EXPECT_FALSE(Session::holds(s.pane(), "wrong\n"));
  s.line("exit");
  ASSERT_TRUE(s.wait_end());
  EXPECT_EQ(s.screen().bells, 4);
}

// The CPU time the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

TEST(RealTerminal, CtrlCEndsALoopOfBuiltIns) {
  harness::Drive d;
  d.install_system();
  Session s(d);
  log_in(s);
  const pid_t pid = s.pid();
  ASSERT_GT(pid, 0);
  const long before = cpu_ticks(pid);
  s.line("while let 1; do let x=1; done");
  // The loop is running once it has used a tenth of a second of CPU.
  ASSERT_TRUE(s.wait_for([&](const Rows&) { return cpu_ticks(pid) - before >= 10; })) << s.pane_text();
  s.keys({"C-c"});
  mark(s, "next");
  EXPECT_FALSE(s.ended());
  exit_and_compare(s);
}

// What a line read shows on the terminal is what the screen holds: "€",
// which has no place in code page 437, is gone from the line and from the
// terminal alike; a line longer than the screen is wide (the terminal is
// wider), and one that Ctrl-C drops, look the same on both.
TEST(RealTerminal, LineReadsLeaveTheTerminalAsTheScreen) {
  harness::Drive d;
  d.install_system();
  Session s(d, {.width = 100, .height = 30});
  log_in(s);
  s.line("read x");
  s.type("a\u20acb");
  s.keys({"Enter"});
  mark(s, "read-done");
  s.line("echo [$x]");
  ASSERT_TRUE(s.wait_for_text("[ab]")) << s.pane_text();
  EXPECT_FALSE(Session::holds(s.pane(), "\u20ac"));

  s.line("read z");
  s.type("dropped");
  ASSERT_TRUE(s.wait_for_text("dropped")) << s.pane_text();
  s.keys({"C-c"});
  mark(s, "interrupted");
  s.line("echo [$z]");
  ASSERT_TRUE(s.wait_for_text("[]")) << s.pane_text();
  // Last: the interrupt above draws the whole screen again.
  s.line("read y");
  s.line(std::string(90, 'w'));
  mark(s, "wrapped");
  exit_and_compare(s, 30);
}

// Output of commands whose input is redirected, and output to CON, goes
// through the screen: a redraw after a resize keeps it.
TEST(RealTerminal, OutputWithInputRedirectedAndToConIsOnTheScreen) {
  harness::Drive d;
  d.install_system();
  d.write("note.txt", "first note line\r\nsecond note line\r\n");
  Session s(d);
  log_in(s);
  s.line("cat <note.txt");
  s.line("ls <note.txt");
  s.line("echo to the console >con");
  mark(s, "written");
  ASSERT_TRUE(s.wait_for_text("second note line")) << s.pane_text();
  ASSERT_TRUE(s.wait_for_text("to the console")) << s.pane_text();
  // Typed at CON through copy: Ctrl-Z inside a line ends the input there.
  s.line("copy con two.txt");
  s.line("one");
  s.type("two");
  s.keys({"C-z", "Enter"});
  ASSERT_TRUE(s.wait_for_text("1 file(s) copied")) << s.pane_text();
  EXPECT_EQ(d.read("two.txt"), "one\ntwo");
  s.resize(100, 40);
  ASSERT_TRUE(s.wait_for([&](const Rows&) { return s.show("#{window_width}x#{window_height}") == "100x40"; }));
  mark(s, "resized");
  s.resize(80, 25);
  ASSERT_TRUE(s.wait_for([&](const Rows&) { return s.show("#{window_width}x#{window_height}") == "80x25"; }));
  mark(s, "back");
  ASSERT_TRUE(Session::holds(s.pane(), "second note line")) << s.pane_text();
  ASSERT_TRUE(Session::holds(s.pane(), "NOTE.TXT")) << s.pane_text();
  exit_and_compare(s);
}

}  // namespace
