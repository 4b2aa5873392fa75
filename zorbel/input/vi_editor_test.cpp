// The vi-mode editor's entry, command loop, display and input mode, fed
// key by key on the in-memory screen: which mode a line opens in, the keys
// that hand the line back to the input loop, the window that scrolls in
// steps of eight columns, the status row, and typing with its limits.
#include <gtest/gtest.h>

#include "zorbel/core/runner.h"
#include "zorbel/input/vi_fixture.h"

namespace zorbel::input::vi_test {
namespace {

TEST_F(ViTest, FreshLineStartsInInputModeAndEnterFinishesIt) {
  start("", true);
  EXPECT_EQ(ed().mode, ViMode::input);
  EXPECT_FALSE(feed(keys("ls -l") + Keys{enter}));
  EXPECT_EQ(text(), "ls -l");
  EXPECT_EQ(shell.shell().input.exit_key, 13);
  EXPECT_EQ(shell.shell().input.exit_count, 1);
  EXPECT_EQ(bells(), 0);
}

TEST_F(ViTest, FetchedLineOpensInCommandModeOnItsFirstNonBlank) {
  start("   echo x");
  EXPECT_EQ(ed().mode, ViMode::command);
  EXPECT_EQ(ed().cursor, 3);
  EXPECT_EQ(row_text(row), "     echo x");
  // A line of blanks only: the cursor goes past them.
  start("   ");
  EXPECT_EQ(ed().cursor, 3);
}

TEST_F(ViTest, IndentWidthComesFromEdtabs) {
  const std::vector<std::pair<const char*, int>> cases = {
      {nullptr, 4}, {"0", 4}, {"13", 4}, {"word", 4}, {"-3", 4}, {"1", 1}, {"8", 8}, {"12", 12},
  };
  for (const auto& [value, width] : cases) {
    SCOPED_TRACE(value != nullptr ? value : "(unset)");
    if (value == nullptr) {
      core::nt_unset(shell.shell().names.env, "EDTABS");
    } else {
      set_env("EDTABS", value);
    }
    start("");
    EXPECT_EQ(ed().indent_width, width);
  }
}

TEST_F(ViTest, FinishingAndHistoryKeysAreHandedBack) {
  struct Exit {
    const char* name;
    Keys keys;
    int exit_key, exit_count;
  };
  const std::vector<Exit> exits = {
      {"Enter", Keys{enter}, 13, 1},
      {"Enter after a count", keys("3") + Keys{enter}, 13, 3},
      {"Ctrl-J", Keys{ctrl_j}, 10, 1},
      {"k", keys("k"), 328, 1},
      {"3k", keys("3k"), 328, 3},
      {"-", keys("2-"), 328, 2},
      {"Up", Keys{key_up}, 328, 1},
      {"j", keys("4j"), 336, 4},
      {"+", keys("+"), 336, 1},
      {"Down", Keys{key_down}, 336, 1},
      {"G without a count is the newest line", keys("G"), 'G', 0},
      {"G with a count", keys("5G"), 'G', 5},
      {"1G", keys("1G"), 'G', 1},
      {"Home is the oldest entry", Keys{key_home}, 'G', 1},
      {"Home with a count", keys("3") + Keys{key_home}, 'G', 3},
      {"End is the newest line", keys("3") + Keys{key_end}, 'G', 0},
      {"a buffer prefix before a count", keys("\"a3k"), 328, 3},
      {"Enter in input mode", keys("iab") + Keys{enter}, 13, 1},
      {"Ctrl-J in input mode", keys("A") + Keys{ctrl_j}, 10, 1},
      {"Enter in replace mode", keys("Rx") + Keys{enter}, 13, 1},
      {"Enter for the character of r", keys("r") + Keys{enter}, 13, 1},
  };
  for (const Exit& x : exits) {
    SCOPED_TRACE(x.name);
    start("ls");
    shell.shell().input.exit_key = -1;
    Keys ks = x.keys;
    const int last = ks.back();
    ks.pop_back();
    EXPECT_TRUE(feed(ks));
    EXPECT_FALSE(vi_editor_key(ed(), last));
    EXPECT_EQ(shell.shell().input.exit_key, x.exit_key);
    EXPECT_EQ(shell.shell().input.exit_count, x.exit_count);
    EXPECT_EQ(bells(), 0);
  }
}

TEST_F(ViTest, KeysWithoutABindingRing) {
  const Keys unbound = {esc, 'g', 'm', 'n', 'o', 'q', '_', '`', 'v', 'z', '#', '@',
                        key_page_up, key_page_down, key_f1, 1, 2, 3, 5, 6, 7, 9, 11, 12};
  start_at("abc def", 4);
  EXPECT_TRUE(feed(unbound));
  EXPECT_EQ(bells(), static_cast<long>(unbound.size()));
  EXPECT_EQ(text(), "abc def");
  EXPECT_EQ(ed().cursor, 4);
}

TEST_F(ViTest, BufferPrefix) {
  start_at("abc", 0);
  std::strcpy(ed().unnamed, "X");
  // A digit is no buffer name: the bell, and p is an ordinary put.
  feed("\"1p");
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(text(), "aXbc");
  // Esc after the quote gives up quietly.
  feed(Keys{'"', esc});
  EXPECT_EQ(bells(), 1);
  // The prefix is read only before the count.
  feed("2\"");
  EXPECT_EQ(bells(), 2);
}

TEST_F(ViTest, WindowScrollsInStepsOfEight) {
  std::string digits;
  for (int i = 0; i < 100; ++i) digits += static_cast<char>('0' + i % 10);
  start(digits);  // field at column 2: 78 columns show
  feed("77l");
  EXPECT_EQ(ed().window_start, 0);
  feed("l");  // column 80 would be needed: the window starts at 8
  EXPECT_EQ(ed().window_start, 8);
  EXPECT_EQ(row_text(row), "  " + digits.substr(8, 78));
  feed("$");
  EXPECT_EQ(ed().window_start, 24);
  feed("0");
  EXPECT_EQ(ed().window_start, 0);
  feed("$20h");  // cursor 79, still inside the window from 24
  EXPECT_EQ(ed().window_start, 24);
  feed("57h");  // cursor 22: back to the multiple of 8 below it
  EXPECT_EQ(ed().window_start, 16);
  // Deleting in a scrolled window blanks what moved out of the row.
  feed("$D");
  EXPECT_EQ(text(), digits.substr(0, 99));
}

TEST_F(ViTest, TabsShowUpToTheirStop) {
  start("", true);
  feed(Keys{'a', tab, 'b', esc});
  EXPECT_EQ(text(), "a\tb");
  EXPECT_EQ(row_text(row), "  a       b");
  EXPECT_EQ(ed().cursor, 2);
  // Tabs count to the stop for the window too.
  std::string tabs(12, '\t');
  start(tabs + "x");
  feed("$");
  EXPECT_EQ(ed().window_start, 3);  // 96 columns in: it starts at column 24
  EXPECT_EQ(row_text(row), std::string(2 + 72, ' ') + "x");
}

TEST_F(ViTest, InputModeKeys) {
  const std::string full(130, 'a');
  const std::vector<EditCase> cases = {
      {"i inserts at the cursor", "ac", 1, keys("ib") + Keys{esc}, "abc", 1},
      {"a inserts after the cursor", "ac", 0, keys("ab") + Keys{esc}, "abc", 1},
      {"I inserts at the first non-blank", "  bc", 3, keys("Ia") + Keys{esc}, "  abc", 2},
      {"A appends", "ab", 0, keys("Acd") + Keys{esc}, "abcd", 3},
      {"Ins is i", "ac", 1, Keys{key_insert, 'b', esc}, "abc", 1},
      {"Esc at the line start stays there", "ab", 0, Keys{'i', esc}, "ab", 0},
      {"Backspace removes what was typed", "ab", 2, keys("Axy") + Keys{8, 8}, "ab", 2},
      {"Backspace stops at the insertion start", "ab", 1, keys("iX") + Keys{8, 8, esc}, "ab", 0, 1},
      {"Ctrl-W removes the word typed", "ab", 1, keys("A cd") + Keys{ctrl_w}, "ab ", 3},
      {"Ctrl-W stops at the insertion start", "ab", 1, keys("A cd") + Keys{ctrl_w, ctrl_w, ctrl_w, esc},
       "ab", 1, 1},
      {"Ctrl-W from inside a word typed after the start", "xab", 2, keys("acd") + Keys{ctrl_w, esc}, "xab",
       2},
      {"Ctrl-T indents an empty line", "", 0, Keys{'i', ctrl_t} + keys("word") + Keys{esc}, "    word", 7},
      {"Ctrl-T twice", "", 0, Keys{'i', ctrl_t, ctrl_t, 'x', esc}, "        x", 8},
      {"Ctrl-T after text at the end", "ab", 1, Keys{'A', ctrl_t, 'x', esc}, "ab    x", 6},
      {"Ctrl-T inside the line rings", "ab", 0, Keys{'i', ctrl_t, esc}, "ab", 0, 1},
      {"Ctrl-T after typing rings", "", 0, Keys{'i', 'x', ctrl_t, esc}, "x", 0, 1},
      {"Ctrl-D takes one step back", "", 0, Keys{'i', ctrl_t, ctrl_t, ctrl_d, 'x', esc}, "    x", 4},
      {"0 Ctrl-D drops all indentation", "", 0, Keys{'i', ctrl_t, ctrl_t, '0', ctrl_d, 'x', esc}, "x", 0},
      {"Ctrl-D without indentation rings", "ab", 1, Keys{'A', ctrl_d, esc}, "ab", 1, 1},
      {"extended keys ring", "ab", 0, Keys{'i', key_left, key_f1, esc}, "ab", 0, 2},
      {"a full line takes no more", full, 0, keys("ib") + Keys{esc}, full, 0, 1},
      {"but moving and deleting work", full, 0, keys("$x"), full.substr(1), 128},
      {"Ctrl-T fills the line to 130 only", std::string(128, 'a'), 0, Keys{'A', ctrl_t, 'x', esc},
       std::string(128, 'a') + "  ", 129, 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    check_edit(c);
  }
}

TEST_F(ViTest, TypingStopsAt130Characters) {
  start("", true);
  feed(std::string(131, 'z'));
  EXPECT_EQ(text(), std::string(130, 'z'));
  EXPECT_EQ(bells(), 1);
}

TEST_F(ViTest, StatusTextsWithEdshow) {
  set_env("EDSHOW", "");  // an empty value counts
  start("abc");
  const struct {
    Keys keys;
    std::string status;
  } steps[] = {
      {keys("i"), "INPUT MODE"},      {Keys{esc}, ""},
      {keys("R"), "REPLACE MODE"},    {Keys{esc}, ""},
      {keys("r"), "REPLACE 1 CHARACTER"}, {keys("x"), ""},
      {keys("cw"), "INPUT MODE"},     {Keys{esc}, ""},
      {keys("S"), "INPUT MODE"},      {Keys{esc}, ""},
      {keys("A"), "INPUT MODE"},      {keys("xy") + Keys{esc}, ""},
      {keys("."), ""},  // a repeat shows nothing
  };
  for (const auto& step : steps) {
    feed(step.keys);
    EXPECT_EQ(row_text(24), step.status.empty() ? "" : std::string(59, ' ') + step.status);
  }
}

TEST_F(ViTest, NoStatusWithoutEdshow) {
  start("abc", true);
  feed(Keys{'x', esc, 'R', 'y', esc, 'r', 'z'});
  EXPECT_EQ(row_text(24), "");
}

// Ctrl-C reaches the break hook inside the key read and unwinds through
// the editor: the text stays, but no placeholder and no status outlive it.
TEST_F(ViTest, CtrlCInInputModeLeavesCleanText) {
  set_env("EDSHOW", "1");
  con_set_break_hook([] { throw core::Abandon{}; });
  shell.set_input(std::string("\x14" "ab\x03"));
  con_set_cursor(row, 2);
  std::memset(line, 0, sizeof line);
  EXPECT_THROW(vi_edit(line, true, 0), core::Abandon);
  con_set_break_hook(nullptr);
  EXPECT_EQ(text(), "    ab");
  EXPECT_EQ(row_text(24), "");
  EXPECT_EQ(ed().mode, ViMode::command);

  // In a change, what was typed stays and the rest of the range goes with
  // its marker.
  con_set_break_hook([] { throw core::Abandon{}; });
  shell.set_input(std::string("cwab\x03"));
  std::strcpy(line, "hello world");
  EXPECT_THROW(vi_edit(line, false, 0), core::Abandon);
  con_set_break_hook(nullptr);
  EXPECT_EQ(text(), "ab world");
}

// The input loop always passes 0; a caller that asks for indentation gets
// it as placeholders on an empty line.
TEST_F(ViTest, IndentCountOnEntry) {
  std::memset(line, 0, sizeof line);
  con_set_cursor(row, 2);
  vi_editor_start(ed(), line, true, 2);
  EXPECT_EQ(ed().cursor, 8);
  feed(Keys{'x', esc});
  EXPECT_EQ(text(), "        x");
}

// Keys come through the console: an extended key is 0 and its scan code.
TEST_F(ViTest, EditReadsKeysFromTheKeyboard) {
  shell.set_input(std::string("xyz\x1b") + '\0' + char(75) + "x\r");
  con_set_cursor(row, 2);
  std::memset(line, 0, sizeof line);
  EXPECT_EQ(vi_edit(line, true, 0), 13);
  EXPECT_EQ(text(), "xz");
  EXPECT_EQ(row_text(row), "  xz");
}

}  // namespace
}  // namespace zorbel::input::vi_test
