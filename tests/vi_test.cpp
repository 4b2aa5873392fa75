// End-to-end tests of the vi-mode editor: zorbel.exe with EDITOR=vi and
// keys on standard input (Enter is 13, Esc 27, an extended key the byte 0
// and its scan code). Each case checks the lines that ran, the bells and,
// where it matters, the screen the editor left when the input ended:
// the field on row 0 (handle 2 is a pipe, so the prompt is not drawn) and
// the status texts on row 24.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

std::string ext(int scan) { return std::string(1, '\0') + char(scan); }
const std::string up = ext(72), down = ext(80), home = ext(71), end = ext(79), left = ext(75);
const std::string esc = "\x1b";

using harness::lf;
using harness::parse_screen;
using harness::Screen;

struct ViCase {
  const char* name;
  std::string keys;  // after the login question, which Enter answers
  std::string out;   // handle 1, "\r\n" read as "\n"
  long bells = 0;
  std::optional<std::string> row0 = std::nullopt;   // the field as the input ended
  int column = -1;                                  // and the cursor's column
  std::optional<std::string> row24 = std::nullopt;  // the status row
  bool edshow = false;
};

void run_cases(const std::vector<ViCase>& cases) {
  for (const ViCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Drive drive;
    drive.install_system();
    std::map<std::string, std::string> env = {{"EDITOR", "vi"}};
    if (c.edshow) env["EDSHOW"] = "";
    const harness::Outcome r = harness::zorbel(drive, "\n" + c.keys, env);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);  // the input ends while a key is awaited
    EXPECT_EQ(lf(r.out), c.out) << "stderr: " << r.err;
    const Screen screen = parse_screen(r.screen);
    EXPECT_EQ(screen.bells, c.bells);
    ASSERT_EQ(screen.rows.size(), 25u);
    if (c.row0) {
      EXPECT_EQ(screen.rows[0], *c.row0);
      EXPECT_EQ(screen.row, 0);
      EXPECT_EQ(screen.column, c.column);
    }
    if (c.row24) {
      EXPECT_EQ(screen.rows[24], *c.row24);
    }
  }
}

TEST(ViEditor, LinesStartInInputModeAndFinishWithEnter) {
  run_cases({
      {"typing and Enter", "echo hello\r", "hello\n"},
      {"two lines", "echo a\recho b\r", "a\nb\n"},
      {"Esc, a motion and a change", "echo hxllo" + esc + "0fxrE\r", "hEllo\n"},
      {"Ctrl-J stores without running", "echo no\n" + esc + "k\r", "no\n"},
      {"the field as typing stops", "echo abc", "", 0, std::string("echo abc"), 8},
      {"Esc steps back onto the last character", "echo abc" + esc, "", 0, std::string("echo abc"), 7},
  });
}

TEST(ViEditor, FetchedLineOpensInCommandModeOnItsFirstNonBlank) {
  run_cases({
      // In command mode w and x edit; typed into the line they would be text.
      {"w and x on a fetched line", "   echo abc\r" + esc + "kwx\r", "abc\nbc\n"},
      {"the cursor on its first non-blank", "   echo abc\r" + esc + "k", "abc\n", 0, std::string("   echo abc"),
       3},
      {"Up from input mode's Esc", "echo 1\r" + esc + up + "\r", "1\n1\n"},
  });
}

TEST(ViEditor, HistoryKeysWithCounts) {
  const std::string three = "echo 1\recho 2\recho 3\r";
  run_cases({
      {"k", three + esc + "k\r", "1\n2\n3\n3\n"},
      {"2k", three + esc + "2k\r", "1\n2\n3\n2\n"},
      {"- and Up", three + esc + "-" + up + "\r", "1\n2\n3\n2\n"},
      {"j comes back", three + esc + "3kj\r", "1\n2\n3\n2\n"},
      {"+ and Down", three + esc + "3k+" + down + "\r", "1\n2\n3\n3\n"},
      {"3k with two entries stops at the oldest and rings",
       "echo 1\recho 2\r" + esc + "3k" + "j\r", "1\n2\n2\n", 1},
      {"1G is the oldest", three + esc + "1G\r", "1\n2\n3\n1\n"},
      {"2G", three + esc + "2G\r", "1\n2\n3\n2\n"},
      {"G without a count is the empty newest line", three + esc + "kGiecho x\r", "1\n2\n3\nx\n"},
      {"G past the newest line rings", three + esc + "5Giecho y\r", "1\n2\n3\ny\n", 1},
      {"G with an empty history rings", esc + "Giecho z\r", "z\n", 1},
      {"Home is the oldest", three + esc + home + "\r", "1\n2\n3\n1\n"},
      {"Home with a count", three + esc + "3" + home + "\r", "1\n2\n3\n3\n"},
      {"End is the empty newest line", three + esc + "k" + end + "iecho e\r", "1\n2\n3\ne\n"},
      {"k with an empty history rings and keeps the line", "echo q" + esc + "k" + "\r", "q\n", 1},
  });
}

TEST(ViEditor, StatusTexts) {
  const std::string status = std::string(59, ' ');
  run_cases({
      {"input mode with EDSHOW", "echo", "", 0, std::nullopt, -1, status + "INPUT MODE", true},
      {"cleared by Esc", "echo" + esc, "", 0, std::nullopt, -1, std::string(""), true},
      {"replace mode", "echo" + esc + "R", "", 0, std::nullopt, -1, status + "REPLACE MODE", true},
      {"r waits", "echo" + esc + "r", "", 0, std::nullopt, -1, status + "REPLACE 1 CHARACTER", true},
      {"a new line shows input mode again", "echo a\r", "a\n", 0, std::nullopt, -1, status + "INPUT MODE", true},
      {"nothing without EDSHOW", "echo" + esc + "R", "", 0, std::nullopt, -1, std::string("")},
  });
}

TEST(ViEditor, NamedBuffersLiveInTheCurrentDirectory) {
  harness::Drive drive;
  drive.install_system();
  const std::map<std::string, std::string> env = {{"EDITOR", "vi"}};
  // Yank "hello" into buffer a on one run, put it on the next.
  harness::Outcome r = harness::zorbel(drive, "\necho hello" + esc + "0w\"ayw" + "\r", env);
  EXPECT_EQ(lf(r.out), "hello\n") << r.err;
  std::string record(132, '\0');
  record[0] = 1;
  record[1] = 5;
  record.replace(2, 5, "hello");
  EXPECT_EQ(drive.read("vi_named.$$$"), std::string(1, '\1') + record);
  r = harness::zorbel(drive, "\necho " + esc + "\"ap\r", env);
  EXPECT_EQ(lf(r.out), "hello\n") << r.err;
}

}  // namespace
