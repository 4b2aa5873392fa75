// End-to-end tests of the interactive input: keys typed into zorbel.exe
// through standard input (Enter is 13, Ctrl-J 10, an extended key the byte
// 0 and its scan code) and what comes of them: the line that runs, the
// bells rung and, where it matters, the screen the editor left when the
// input ended in the middle of a line.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

// Extended keys: the byte 0 and the scan code.
std::string ext(int scan) { return std::string(1, '\0') + char(scan); }
const std::string left = ext(75), right = ext(77), home = ext(71), end = ext(79);
const std::string up = ext(72), down = ext(80), ins = ext(82), del = ext(83);
const std::string ctrl_left = ext(115), ctrl_right = ext(116), ctrl_del = ext(147);
const std::string ctrl_pgup = ext(132), ctrl_pgdn = ext(118), f1 = ext(59);

std::string times(const std::string& keys, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += keys;
  return s;
}

using harness::lf;
using harness::parse_screen;
using harness::Screen;

struct KeyCase {
  const char* name;
  std::string keys;  // after the login question, which Enter answers
  std::string out;   // handle 1, "\r\n" read as "\n"
  long bells = 0;
  // When set: row 0 (where every line is edited while handle 2 is a pipe)
  // and the cursor column, as the input ended.
  std::optional<std::string> row0 = std::nullopt;
  int column = -1;
};

void run_cases(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Drive drive;
    drive.install_system();
    const harness::Outcome r = harness::zorbel(drive, "\n" + c.keys);
    EXPECT_FALSE(r.timed_out);
    // The input ends while a key is awaited: the interpreter ends with 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lf(r.out), c.out) << "stderr: " << r.err;
    const Screen screen = parse_screen(r.screen);
    EXPECT_EQ(screen.bells, c.bells);
    if (c.row0) {
      ASSERT_EQ(screen.rows.size(), 25u);
      EXPECT_EQ(screen.rows[0], *c.row0);
      EXPECT_EQ(screen.row, 0);
      EXPECT_EQ(screen.column, c.column);
    }
  }
}

TEST(Input, KeysOfTheDefaultEditor) {
  run_cases({
      {"typing", "echo hello\r", "hello\n"},
      {"left", "echo ac" + left + "b\r", "abc\n"},
      {"ctrl-s is left", "echo ac\x13" "b\r", "abc\n"},
      {"right", "echo ac" + home + times(right, 6) + "b\r", "abc\n"},
      {"ctrl-d is right", "echo ac" + home + times("\x04", 6) + "b\r", "abc\n"},
      {"home and end", "cho x" + home + "e" + end + "y\r", "xy\n"},
      {"ctrl-q s and ctrl-q d", "cho x\x11se\x11" "dy\r", "xy\n"},
      {"ctrl-q with capitals and ctrl keys", "cho x\x11\x13" "e\x11" "Dy\x11S\x11\x04z\r", "xyz\n"},
      {"ctrl-a is word left", "echo b c\x01\x01" "a\r", "ab c\n"},
      {"ctrl-left is word left", "echo b c" + ctrl_left + ctrl_left + "a\r", "ab c\n"},
      {"ctrl-f is word right", "echo a c" + home + "\x06\x06" "b\r", "a bc\n"},
      {"ctrl-right is word right", "echo a c" + home + ctrl_right + ctrl_right + "b\r", "a bc\n"},
      {"del", "echo abxc" + left + left + del + "\r", "abc\n"},
      {"ctrl-g is del", "echo abxc" + left + left + "\x07\r", "abc\n"},
      {"backspace", "echo abxc" + left + "\b\r", "abc\n"},
      {"ctrl-t deletes to the next word", "echo junk abc\x01\x01\x14\r", "abc\n"},
      {"ctrl-del deletes to the next word", "echo junk abc\x01\x01" + ctrl_del + "\r", "abc\n"},
      {"ctrl-y clears the line", "garbage\x19" "echo abc\r", "abc\n"},
      {"esc clears the line", "garbage\x1b" "echo abc\r", "abc\n"},
      {"ins toggles overwrite", "echo xbc" + home + "\x06" + ins + "a" + ins + "\r", "abc\n"},
      {"ctrl-v toggles overwrite", "echo xbc" + home + "\x06\x16" "a\x16\r", "abc\n"},
      {"overwrite mode carries over to the next line",
       "echo abc" + ins + "\r" + "echo xyz" + home + "\x06" + "Q\r", "abc\nQyz\n"},
      {"keys without a binding ring", "echo a\t\x02\x7f\x84" + f1 + "\x11x\r", "a\n", 6},
      {"moving past either end rings, deleting there does not",
       home + left + "\b" + "echo a" + right + del + "\r", "a\n", 2},
  });
}

TEST(Input, HistoryMoves) {
  run_cases({
      {"up fetches the line just entered", "echo 1\r" + up + "\r", "1\n1\n"},
      {"up and ctrl-e go further back", "echo 1\recho 2\recho 3\r" + up + "\x05\r", "1\n2\n3\n2\n"},
      {"down comes forward again", "echo 1\recho 2\r" + up + up + down + "\r", "1\n2\n2\n"},
      {"ctrl-x is down", "echo 1\recho 2\r" + up + up + "\x18\r", "1\n2\n2\n"},
      {"up at the oldest rings and keeps the line", "echo 1\r" + up + up + "\r", "1\n1\n", 1},
      {"down at the newest rings and keeps the line", "echo 1\recho 2" + down + "\r", "1\n2\n", 1},
      {"the typed line is not kept when browsing", "echo 1\rtyped" + up + down + "echo 3\r", "1\n3\n"},
      {"ctrl-pgup fetches the oldest", "echo 1\recho 2\recho 3\r" + ctrl_pgup + "\r", "1\n2\n3\n1\n"},
      {"ctrl-pgdn gives the empty newest line", "echo 1\r" + up + ctrl_pgdn + "echo 2\r", "1\n2\n"},
      {"an empty history rings for up, down and ctrl-pgdn", up + down + ctrl_pgdn + "echo x\r", "x\n", 3},
      {"ctrl-pgup with an empty history keeps the line", "echo x" + ctrl_pgup + "\r", "x\n"},
      // Two Ups without a bell: the empty line is an entry of its own.
      {"enter on an empty line stores an empty entry", "echo a\r\r" + up + up + "\r", "a\na\n"},
      {"ctrl-j stores without running", "echo no\n" + up + "\r", "no\n"},
      {"ctrl-j on an empty line stores nothing", "echo a\r\n" + up + "\r", "a\na\n"},
      {"a fetched line is edited from its first character", "echo b\r" + up + "\x06" "a\r", "b\nab\n"},
  });
}

// Lines of 125 characters take 126 bytes: six of them fill 756 of the 869
// bytes the stored lines may use, and each further line drops the oldest.
TEST(Input, HistoryKeepsItsReserve) {
  std::string keys, out;
  for (int i = 0; i < 10; ++i) {
    const std::string word(120, char('a' + i));
    keys += "echo " + word + "\r";
    out += word + "\n";
  }
  const std::string oldest_kept(120, 'e');
  const std::string full(125, 'z');  // with "echo " a line of 130 characters
  run_cases({
      {"the oldest whole entries are dropped", keys + ctrl_pgup + up + "\r", out + oldest_kept + "\n", 1},
      {"a 130-character line is stored with a full history", keys + "echo " + full + "\r" + up + "\r",
       out + full + "\n" + full + "\n"},
      {"the 131st character rings", "echo " + full + "y\r", full + "\n", 1},
  });
}

TEST(Input, ScrollingTheField) {
  std::string digits;
  for (int i = 0; i < 100; ++i) digits += char('0' + i % 10);
  const std::string line85 = "echo " + digits.substr(0, 80);
  const std::string line100 = "echo " + digits.substr(0, 95);
  std::string words = "echo";
  for (int i = 0; i < 19; ++i) words += " word";
  run_cases({
      {"typing in column 79 scrolls by one", line85, "", 0, line85.substr(6), 79},
      {"end shows the end of the line", line100 + home + end, "", 0, line100.substr(21), 79},
      {"home shows the start again", line100 + home, "", 0, line100.substr(0, 80), 0},
      {"left in the first visible column scrolls back", line100 + times(left, 80), "", 0,
       line100.substr(20, 80), 0},
      {"word right beyond column 79 lands in column 78", words + home + times("\x06", 16), "", 0,
       words.substr(2, 80), 78},
      {"the field and its cursor", "echo abc" + left + left, "", 0, "echo abc", 6},
      {"overwrite is shown at row 0, column 35", "echo abc" + ins, "", 0,
       "echo abc" + std::string(27, ' ') + "overwrite", 8},
  });
}

TEST(Input, CtrlCWhileEditingOffersTheTextAgain) {
  harness::Drive drive;
  drive.install_system();
  const harness::Outcome r = harness::zorbel(drive, "\necho hi\x03" "\r");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lf(r.out), "hi\n");
  EXPECT_NE(r.err.find("\r\nshell: interrupted\r\n"), std::string::npos) << r.err;
}

// A program ended by the interrupt counts as a Ctrl-C while it ran: the
// rest of the command is abandoned without a word, and the next one runs.
TEST(Input, CtrlCWhileAProgramRunsAbandonsSilently) {
  harness::Drive drive;
  drive.install_system();
  drive.write("int.exe", "#!/bin/sh\nkill -INT $$\n");
  std::filesystem::permissions(drive.host("int.exe"), std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  const harness::Outcome r = harness::zorbel(drive, "\nint; echo after\recho next\r");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lf(r.out), "next\n");
  EXPECT_EQ(r.err.find("shell:"), std::string::npos) << r.err;
}

}  // namespace
