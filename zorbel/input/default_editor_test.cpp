// The default editor fed key by key on the in-memory screen: after every
// key the row must show exactly the visible part of the line and the screen
// cursor must stand on the editing position, so a stale or misplaced
// character is caught wherever it happens.
#include "zorbel/input/default_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/bios.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/input/console.h"
#include "zorbel/input/input_loop.h"
#include "zorbel/input/test_screen.h"

namespace zorbel::input {
namespace {

// Short names for the control keys keep the case tables readable.
constexpr int ctrl_a = key_ctrl_a, ctrl_b = key_ctrl_b, ctrl_d = key_ctrl_d, ctrl_e = key_ctrl_e;
constexpr int ctrl_f = key_ctrl_f, ctrl_g = key_ctrl_g, ctrl_q = key_ctrl_q, ctrl_s = key_ctrl_s;
constexpr int ctrl_t = key_ctrl_t, ctrl_v = key_ctrl_v, ctrl_x = key_ctrl_x, ctrl_y = key_ctrl_y;

std::vector<int> typed(const std::string& text) { return std::vector<int>(text.begin(), text.end()); }

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<int> repeat(int key, int times) { return std::vector<int>(static_cast<size_t>(times), key); }

class DefaultEditorTest : public ::testing::Test {
 protected:
  static constexpr int row = 5;

  void SetUp() override {
    con_clear_screen();
    std::memset(line, 0, sizeof line);
  }

  DefaultEditor& editor() { return shell.shell().default_editor; }

  // Enters the editor on `initial` with the field at `column` of row 5 (the
  // prompt's part of the row is left blank).
  void start(const std::string& initial, int column) {
    std::strcpy(line, initial.c_str());
    con_set_cursor(row, static_cast<int16_t>(column));
    default_editor_start(editor(), line);
    check_screen("start");
  }

  // Feeds keys; false when one of them ended editing.
  bool feed(const std::vector<int>& keys) {
    for (int key : keys) {
      if (!default_editor_key(editor(), key)) return false;
      check_screen("after key " + std::to_string(key));
    }
    return true;
  }

  // The row shows the line from scroll_offset on, clipped at column 79,
  // and the screen cursor stands at the cursor's column.
  void check_screen(const std::string& when) {
    const DefaultEditor& e = editor();
    ASSERT_GE(e.scroll_offset, 0) << when;
    const int column = e.field_column + e.cursor - e.scroll_offset;
    ASSERT_GE(column, e.field_column) << when;
    ASSERT_LE(column, 79) << when;
    std::string expected = std::string(static_cast<size_t>(e.field_column), ' ') +
                           std::string(line).substr(static_cast<size_t>(e.scroll_offset));
    expected = expected.substr(0, 80);
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(row_text(row), expected) << when;
    int r = 0, c = 0;
    bios::get_cursor(r, c);
    EXPECT_EQ(r, row) << when;
    EXPECT_EQ(c, column) << when;
  }

  testing::TestShell shell;
  char line[max_line_length + 2];
};

struct KeyCase {
  const char* name;
  std::string initial;
  int field_column;
  std::vector<int> keys;
  std::string line;
  int cursor;
  int scroll_offset;
  int bells;
};

const std::string hundred = [] {
  std::string s;
  for (int i = 0; i < 10; ++i) s += "word" + std::to_string(i) + "abcd ";  // 10 characters each
  return s;
}();

TEST_F(DefaultEditorTest, KeysOfTheTable) {
  const std::string a99(99, 'a');
  const std::vector<KeyCase> cases = {
      {"typing inserts", "", 2, typed("ls -l"), "ls -l", 5, 0, 0},
      {"typing in the middle", "ac", 2, std::vector<int>{key_right} + typed("b"), "abc", 2, 0, 0},
      {"left at the start rings", "ab", 2, {key_left}, "ab", 0, 0, 1},
      {"Ctrl-S is left", "ab", 2, {key_end, ctrl_s}, "ab", 1, 0, 0},
      {"right at the end rings", "ab", 2, {key_end, key_right}, "ab", 2, 0, 1},
      {"Ctrl-D is right", "ab", 2, {ctrl_d}, "ab", 1, 0, 0},
      {"home", "abc", 2, {key_end, key_home}, "abc", 0, 0, 0},
      {"end", "abc", 2, {key_end}, "abc", 3, 0, 0},
      {"Ctrl-Q D is end", "abc", 2, {ctrl_q, 'D'}, "abc", 3, 0, 0},
      {"Ctrl-Q d is end", "abc", 2, {ctrl_q, 'd'}, "abc", 3, 0, 0},
      {"Ctrl-Q Ctrl-D is end", "abc", 2, {ctrl_q, ctrl_d}, "abc", 3, 0, 0},
      {"Ctrl-Q S is home", "abc", 2, {key_end, ctrl_q, 'S'}, "abc", 0, 0, 0},
      {"Ctrl-Q s is home", "abc", 2, {key_end, ctrl_q, 's'}, "abc", 0, 0, 0},
      {"Ctrl-Q Ctrl-S is home", "abc", 2, {key_end, ctrl_q, ctrl_s}, "abc", 0, 0, 0},
      {"Ctrl-Q then another key rings", "abc", 2, {ctrl_q, 'x'}, "abc", 0, 0, 1},
      {"word left to the word start", "ls foo", 2, {key_end, ctrl_a}, "ls foo", 3, 0, 0},
      {"word left twice", "ls foo", 2, {key_end, ctrl_a, key_ctrl_left}, "ls foo", 0, 0, 0},
      {"word left over several blanks", "ab   cd", 2, {key_end, key_left, ctrl_a, ctrl_a}, "ab   cd", 0, 0, 0},
      {"word left stops on a leading blank", " ab", 2, {key_right, ctrl_a}, " ab", 0, 0, 0},
      {"word left from offset 1", "ab", 2, {key_right, ctrl_a}, "ab", 0, 0, 0},
      {"word left at the start rings", "ab", 2, {ctrl_a}, "ab", 0, 0, 1},
      {"word right", "ls  foo bar", 2, {ctrl_f}, "ls  foo bar", 4, 0, 0},
      {"word right to the end", "ls  foo", 2, {ctrl_f, key_ctrl_right}, "ls  foo", 7, 0, 0},
      {"word right at the end rings", "ab", 2, {key_end, ctrl_f}, "ab", 2, 0, 1},
      {"del", "abc", 2, {key_right, key_delete}, "ac", 1, 0, 0},
      {"Ctrl-G is del", "abc", 2, {ctrl_g}, "bc", 0, 0, 0},
      {"del at the end is silent", "abc", 2, {key_end, key_delete}, "abc", 3, 0, 0},
      {"backspace", "abc", 2, {key_end, key_backspace}, "ab", 2, 0, 0},
      {"backspace in the middle", "abc", 2, {key_end, key_left, key_backspace}, "ac", 1, 0, 0},
      {"backspace at the start is silent", "abc", 2, {key_backspace}, "abc", 0, 0, 0},
      {"Ctrl-T deletes to the next word", "ls  foo bar", 2, {ctrl_t}, "foo bar", 0, 0, 0},
      {"Ctrl-Del from inside a word", "ls  foo bar", 2, {key_right, key_ctrl_delete}, "lfoo bar", 1, 0, 0},
      {"Ctrl-T at the end rings", "ab", 2, {key_end, ctrl_t}, "ab", 2, 0, 1},
      {"Ctrl-Y clears", "abc", 2, {key_end, ctrl_y}, "", 0, 0, 0},
      {"Esc clears a scrolled line", a99, 2, {key_end, key_escape}, "", 0, 0, 0},
      {"tab rings", "ab", 2, {key_tab}, "ab", 0, 0, 1},
      {"unbound control keys ring", "ab", 2, {ctrl_b, 11, 12, 14, 15, 16, 18, 21, 23}, "ab", 0, 0, 9},
      {"127 and codes above ring", "ab", 2, {127, 128, 0x84, 0xE1, 255}, "ab", 0, 0, 5},
      {"unbound extended keys ring", "ab", 2, {key_f1, key_page_up, key_page_down}, "ab", 0, 0, 3},
      // Scrolling: the field runs from field_column to column 79.
      {"typing in column 79 scrolls", "", 0, typed(std::string(80, 'x')), std::string(80, 'x'), 80, 1, 0},
      {"end of a long line", hundred, 2, {key_end}, hundred, 100, 23, 0},
      {"home after scrolling", hundred, 2, {key_end, key_home}, hundred, 0, 0, 0},
      {"right in column 79 scrolls", hundred, 2, repeat(key_right, 78), hundred, 78, 1, 0},
      {"left in the first visible column scrolls back", hundred, 2,
       std::vector<int>{key_end} + repeat(key_left, 78), hundred, 22, 22, 0},
      {"word right beyond column 79 lands in column 78", hundred, 2,
       repeat(ctrl_f, 8), hundred, 80, 4, 0},
      {"word left before the field start scrolls to it", hundred, 2,
       std::vector<int>{key_end, ctrl_a, ctrl_a, ctrl_a, ctrl_a, ctrl_a, ctrl_a, ctrl_a, ctrl_a, ctrl_a}, hundred, 10, 10, 0},
      {"backspace at the first visible column", hundred, 2,
       std::vector<int>{key_end} + repeat(key_left, 77) + std::vector<int>{key_backspace},
       hundred.substr(0, 22) + hundred.substr(23), 22, 22, 0},
      {"del in a scrolled line", hundred, 2, std::vector<int>{key_end, key_left, key_delete},
       hundred.substr(0, 99), 99, 23, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    start(c.initial, c.field_column);
    const long bells = bios::bell_count();
    EXPECT_TRUE(feed(c.keys));
    EXPECT_EQ(std::string(line), c.line);
    EXPECT_EQ(editor().cursor, c.cursor);
    EXPECT_EQ(editor().scroll_offset, c.scroll_offset);
    EXPECT_EQ(bios::bell_count() - bells, c.bells);
    // The Ctrl-Q marker is gone once its second key has been read.
    EXPECT_EQ(row_text(0), "");
  }
}

TEST_F(DefaultEditorTest, FinishingAndHistoryKeysSetTheExitKey) {
  struct Exit {
    int key, exit_key, exit_count;
  };
  const Exit exits[] = {
      {key_enter, 13, 1},      {key_ctrl_j, 10, 1},          {ctrl_e, 328, 1}, {key_up, 328, 1},
      {ctrl_x, 336, 1},        {key_down, 336, 1},           {key_ctrl_page_up, 'G', 1},
      {key_ctrl_page_down, 'G', 0},
  };
  for (const Exit& e : exits) {
    SCOPED_TRACE(e.key);
    start("ls", 2);
    shell.shell().input.exit_key = -1;
    shell.shell().input.exit_count = -1;
    EXPECT_FALSE(default_editor_key(editor(), e.key));
    EXPECT_EQ(shell.shell().input.exit_key, e.exit_key);
    EXPECT_EQ(shell.shell().input.exit_count, e.exit_count);
    EXPECT_STREQ(line, "ls");
  }
}

TEST_F(DefaultEditorTest, LineOf130Characters) {
  const std::string full(130, 'a');
  // Insert mode: the 131st character rings and changes nothing.
  start(full, 2);
  long bells = bios::bell_count();
  feed({key_home, 'b'});
  EXPECT_EQ(std::string(line), full);
  EXPECT_EQ(bios::bell_count() - bells, 1);

  // Overwrite mode replaces inside the full line but cannot append.
  feed({key_insert, 'b', 'c'});
  EXPECT_EQ(std::string(line), "bc" + full.substr(2));
  bells = bios::bell_count();
  feed({key_end, 'd'});
  EXPECT_EQ(std::string(line), "bc" + full.substr(2));
  EXPECT_EQ(bios::bell_count() - bells, 1);
  feed({key_insert});

  // Typing up to the limit from empty: 130 characters are taken.
  start("", 2);
  feed(typed(std::string(131, 'z')));
  EXPECT_EQ(std::string(line), std::string(130, 'z'));
  EXPECT_EQ(editor().field_column + editor().cursor - editor().scroll_offset, 79);
}

TEST_F(DefaultEditorTest, OverwriteModeShowsAndCarriesOver) {
  start("abc", 2);
  feed({ctrl_v});
  EXPECT_EQ(row_text(0).substr(35), "overwrite");
  feed({'X'});
  EXPECT_STREQ(line, "Xbc");
  // The next line starts in overwrite mode too, and the marker stays.
  start("abc", 2);
  EXPECT_FALSE(editor().insert_mode);
  EXPECT_EQ(row_text(0).substr(35), "overwrite");
  feed({key_end, 'd'});  // at the end a character is appended
  EXPECT_STREQ(line, "abcd");
  feed({key_insert});
  EXPECT_EQ(row_text(0), "");
  feed({key_home, 'Y'});
  EXPECT_STREQ(line, "Yabcd");
}

// start() checks that the row shows the line from its first character.
TEST_F(DefaultEditorTest, FetchedLineIsShownFromItsStart) {
  start(hundred, 10);
  EXPECT_EQ(editor().cursor, 0);
  EXPECT_EQ(editor().scroll_offset, 0);
  EXPECT_EQ(row_text(row).substr(10, 9), "word0abcd");
}

TEST_F(DefaultEditorTest, StartBlanksWhatWasOnTheRowBehindTheField) {
  con_write_at(row, 0, "$ old text that was here");
  std::strcpy(line, "ls");
  con_set_cursor(row, 2);
  default_editor_start(editor(), line);
  EXPECT_EQ(row_text(row), "$ ls");
}

// Ctrl-C reaches the break hook inside the key read and unwinds through
// the editor: the text stays where it was and the Ctrl-Q marker goes.
TEST_F(DefaultEditorTest, CtrlCUnwindsAndKeepsTheText) {
  con_set_break_hook([] { throw core::Abandon{}; });
  shell.set_input(std::string("echo hi") + char(ctrl_q) + char(3));
  std::strcpy(line, "");
  con_set_cursor(row, 2);
  EXPECT_THROW(default_edit(line), core::Abandon);
  EXPECT_STREQ(line, "echo hi");
  EXPECT_FALSE(editor().after_ctrl_q);
  EXPECT_EQ(row_text(0), "");
  con_set_break_hook(nullptr);
}

// Keys read through the console: extended keys arrive as 0 and the scan
// code, and the edit ends at Enter with the line in place.
TEST_F(DefaultEditorTest, EditReadsKeysFromTheKeyboard) {
  shell.set_input(std::string("lsx") + '\0' + char(75) + '\0' + char(83) + " -l\r");
  con_set_cursor(row, 2);
  default_edit(line);
  EXPECT_STREQ(line, "ls -l");
  EXPECT_EQ(shell.shell().input.exit_key, 13);
  EXPECT_EQ(row_text(row), "  ls -l");
}

}  // namespace
}  // namespace zorbel::input
