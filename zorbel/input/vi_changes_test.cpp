// The vi-mode changes fed as keys: the "$" marker of a change, the replace
// loop of R with Backspace and Ctrl-W, r growing the line, ~ over letters
// with and without case, the shifts, put, undo and undo-all, and every
// replay of the repeat command, with the 130-character limit throughout.
#include <gtest/gtest.h>

#include "zorbel/input/vi_fixture.h"

namespace zorbel::input::vi_test {
namespace {

class ViChangeTest : public ViTest {
 protected:
  void run_cases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
      SCOPED_TRACE(c.name);
      check_edit(c);
      EXPECT_EQ(ed().mode, ViMode::command);
    }
  }
};

TEST_F(ViChangeTest, ChangeMarksTheEndWithDollar) {
  start("hello world");
  feed("cw");
  EXPECT_EQ(text(), "hell$ world");
  EXPECT_EQ(row_text(row), "  hell$ world");
  EXPECT_EQ(ed().cursor, 0);
  feed("ab");
  EXPECT_EQ(text(), "abll$ world");
  feed(Keys{esc});
  EXPECT_EQ(text(), "ab world");
  EXPECT_EQ(ed().cursor, 1);

  run_cases({
      {"six characters over five: nothing is left to remove", "hello world", 0,
       keys("cwabcdef") + Keys{esc}, "abcdef world", 5},
      {"exactly five", "hello world", 0, keys("cwabcde") + Keys{esc}, "abcde world", 4},
      {"Backspace puts the marker back", "hello world", 0, keys("cwabcde") + Keys{8, esc}, "abcd world", 3},
      {"nothing typed removes the range", "abc hello", 4, keys("cw") + Keys{esc}, "abc ", 3},
      {"nothing typed at the line start", "hello world", 0, keys("cw") + Keys{esc}, " world", 0},
      {"Ctrl-W inside a change", "abc def", 0, keys("cwxy") + Keys{ctrl_w, esc}, " def", 0},
      {"typing past the range inserts up to 130", std::string(129, 'a'), 128,
       keys("cwxyz") + Keys{esc}, std::string(128, 'a') + "xy", 129, 1},
  });
}

TEST_F(ViChangeTest, ReplaceMode) {
  start("abc");
  feed("Rwxyz");
  EXPECT_EQ(text(), "wxyz");
  feed(Keys{8});
  EXPECT_EQ(text(), "wxy");  // the appended character goes
  feed(Keys{8});
  EXPECT_EQ(text(), "wxc");  // the overwritten one comes back
  feed(Keys{esc});
  EXPECT_EQ(ed().cursor, 1);
  EXPECT_STREQ(ed().unnamed, "ab");

  run_cases({
      {"Backspace at the replace start rings", "abc", 1, keys("R") + Keys{8, esc}, "abc", 0, 1},
      {"Ctrl-W back to the replace start puts the characters back", "abc def", 2,
       keys("RXY") + Keys{ctrl_w, esc}, "abc def", 1},
      {"Ctrl-W over typed-in and overwritten text", "ab", 0, keys("Rxyz w") + Keys{ctrl_w, ctrl_w, esc}, "ab",
       0},
      {"R on an empty line types in", "", 0, keys("Rab") + Keys{esc}, "ab", 1},
      {"R stops at 130", std::string(130, 'a'), 129, keys("Rxy") + Keys{esc}, std::string(129, 'a') + "x",
       129, 1},
  });
}

TEST_F(ViChangeTest, ReplaceCharacters) {
  const std::string l110(110, 'a');
  run_cases({
      {"r", "abcd", 1, keys("rx"), "axcd", 1},
      {"r with a count", "abcd", 0, keys("3rx"), "xxxd", 2},
      {"r runs past the end and the line grows", "abcd", 2, keys("5rx"), "abxxxxx", 6},
      {"r on an empty line", "", 0, keys("rx"), "x", 0},
      {"r up to 130", l110, 100, keys("30rx"), l110.substr(0, 100) + std::string(30, 'x'), 129},
      {"r past 130 rings", l110, 100, keys("31r"), l110, 100, 1},
      {"Esc gives up quietly", "abcd", 0, Keys{'r', esc}, "abcd", 0},
      {"a control key rings", "abcd", 0, Keys{'r', 1}, "abcd", 0, 1},
      {"an extended key gives its scan code", "abcd", 0, Keys{'r', key_left}, "Kbcd", 0},
  });
  // The replaced characters and the typed one are kept for the repeat.
  start_at("abcd", 2);
  feed("5rx");
  EXPECT_STREQ(ed().replaced, "cd");
}

TEST_F(ViChangeTest, SwitchCase) {
  run_cases({
      {"a, A umlaut, sharp s and 1", "a\x8E\xE1" "1", 0, keys("4~"), "A\x84\xE1" "1", 3},
      {"umlauts both ways", "\x84\x99\x81", 0, keys("3~"), "\x8E\x94\x9A", 2},
      {"the cursor moves past", "abcd", 0, keys("2~"), "ABcd", 2},
      {"more than is left rings", "abcd", 2, keys("3~"), "abcd", 2, 1},
  });
}

TEST_F(ViChangeTest, Shifts) {
  set_env("EDTABS", "8");
  run_cases({
      {">> with EDTABS 8", "ls", 0, keys(">>"), "        ls", 8},
      {"<< takes it back", "        ls", 0, keys("<<"), "ls", 0},
      {"<< removes what there is", "  ab", 3, keys("<<"), "ab", 0},
      {"a tab counts as one", "\tab", 2, keys("<<"), "ab", 0},
      {"<< without leading blanks goes to offset 0 and rings", "abc", 2, keys("<<"), "abc", 0, 1},
      {">> on an empty line rings", "", 0, keys(">>"), "", 0, 1},
      {">> past 130 rings", std::string(123, 'a'), 5, keys(">>"), std::string(123, 'a'), 5, 1},
      {">> up to 130", std::string(122, 'a'), 5, keys(">>"), std::string(8, ' ') + std::string(122, 'a'), 8},
      {"a different second key rings", "ab", 0, keys("<>"), "ab", 0, 1},
      {"Esc as the second key does nothing", "ab", 0, Keys{'>', esc}, "ab", 0},
  });
}

TEST_F(ViChangeTest, Put) {
  run_cases({
      {"p after the cursor", "abc", 0, keys("ylp"), "aabc", 1},
      {"P at the cursor", "abc", 1, keys("ylP"), "abbc", 1},
      {"p at the end of the line", "abc", 2, keys("ylp"), "abcc", 3},
      {"a count puts once", "abc", 0, keys("yl3p"), "aabc", 1},
      {"x then p swaps", "abc", 0, keys("xp"), "bac", 1},
  });
  // p on an empty line: the cursor ends on the last character put.
  std::strcpy(ed().unnamed, "xyz");
  start("");
  feed("p");
  EXPECT_EQ(text(), "xyz");
  EXPECT_EQ(ed().cursor, 2);
  // An empty buffer, and a line that would pass 130, ring.
  ed().unnamed[0] = 0;
  start_at("abc", 0);
  feed("p");
  EXPECT_EQ(bells(), 1);
  std::strcpy(ed().unnamed, "xyz");
  start_at(std::string(128, 'a'), 0);
  feed("p");
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(text(), std::string(128, 'a'));
}

TEST_F(ViChangeTest, UndoAndUndoAll) {
  start_at("abc", 0);
  feed("x");
  feed("u");
  EXPECT_EQ(text(), "abc");
  EXPECT_EQ(ed().cursor, 0);
  feed("u");  // the second u redoes
  EXPECT_EQ(text(), "bc");

  start_at("abc def", 0);
  feed(keys("xwD") + keys("Axy") + Keys{esc});
  EXPECT_EQ(text(), "bc xy");
  feed("U");
  EXPECT_EQ(text(), "abc def");
  EXPECT_EQ(ed().cursor, 0);
  feed("u");
  EXPECT_EQ(text(), "bc xy");

  // After << the line is shorter than the place the undo remembers: a
  // redo leaves the cursor on the line.
  start_at("        ab", 9);
  feed("<<uu");
  EXPECT_EQ(text(), "    ab");
  EXPECT_LT(ed().cursor, 6);

  // cc runs input mode, but u still brings back the line before the change.
  start_at("  abc", 2);
  feed(keys("ccxy") + Keys{esc, 'u'});
  EXPECT_EQ(text(), "  abc");
}

TEST_F(ViChangeTest, RepeatReplaysTheLastChange) {
  // Nothing recorded yet: the bell.
  start_at("abc", 0);
  feed(".");
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(text(), "abc");

  run_cases({
      {"3x then .", "abcdefghij", 0, keys("3x."), "ghij", 0},
      {"2. deletes two", "abcdefghij", 0, keys("3x2."), "fghij", 0},
      {"and records 2", "abcdefghij", 0, keys("3x2.."), "hij", 0},
      {"after dfx forward to the next x", "axbxcxd", 0, keys("dfx."), "cxd", 0},
      {"after dFx backward to the previous x", "axbxcxd", 6, keys("dFx."), "axbd", 3},
      {"after dtx", "abxcdxe", 0, keys("dtx."), "xe", 0},
      {"after dw", "a b c d", 0, keys("dw2."), "d", 0},
      {"after cw", "aaa bbb ccc", 0, keys("cwXY") + Keys{esc} + keys("w."), "XY XY ccc", 4},
      {"after cw with nothing typed", "abc def ghi", 4, keys("cw") + Keys{esc, '.'}, "abcghi", 2},
      {"after cw with nothing typed at the start", "abc def", 0, keys("cw") + Keys{esc, '.'}, "def", 0},
      {"after i", "ab", 1, keys("iXY") + Keys{esc, '.'}, "aXXYYb", 3},
      {"after a", "ab", 0, keys("aX") + Keys{esc, '.'}, "aXXb", 2},
      {"after A", "ab", 0, keys("AX") + Keys{esc, '0', '.'}, "abXX", 3},
      {"after I", "  ab", 3, keys("IX") + Keys{esc, '$', '.'}, "  XXab", 2},
      {"after i with nothing typed", "abc", 2, Keys{'i', esc, '.'}, "abc", 0},
      {"after r", "abcdef", 0, keys("2rx$."), "xxcdexx", 6},
      {"after 3r with no count", "abcdefgh", 0, keys("3rx$h."), "xxxdefxxx", 8},
      {"after 3r with a count", "abcdefgh", 0, keys("3rx$5."), "xxxdefgxxxxx", 11},
      {"after R", "abcdef", 0, keys("RXY") + Keys{esc} + keys("4|."), "XYcXYf", 4},
      {"after ~", "abcd", 0, keys("~."), "ABcd", 2},
      {"after >>", "ab", 0, keys(">>."), "        ab", 8},
      {"after <<", "        ab", 8, keys("<<."), "ab", 0},
      {"after p", "abc", 0, keys("ylp."), "aaabc", 2},
      {"after P", "abc", 0, keys("ylP."), "aaabc", 0},
      {"after S", "  ab", 2, keys("Sxy") + Keys{esc, '.'}, "xy", 1},
      {"a refused repeat rings", "ab", 0, keys("x3."), "b", 0, 1},
  });
}

// The repeat rests on records that outlive the line: a change made on one
// line repeats on the next.
TEST_F(ViChangeTest, RepeatAcrossLines) {
  // cc runs input mode, yet . repeats the change (leading blanks stay).
  start_at("  abc", 2);
  feed(keys("ccxy") + Keys{esc});
  start_at("  foo", 2);
  feed(".");
  EXPECT_EQ(text(), "  xy");
  EXPECT_EQ(bells(), 0);
  // S on an empty line, then . on a line of text.
  start("");
  feed(keys("Sab") + Keys{esc});
  start_at("  zz", 2);
  feed(".");
  EXPECT_EQ(text(), "  ab");
  // R's repeat leaves the unnamed buffer alone.
  start_at("abcdef", 0);
  feed(keys("RXY") + Keys{esc});
  EXPECT_STREQ(ed().unnamed, "ab");
  start_at("uvwxyz", 3);
  feed(".");
  EXPECT_EQ(text(), "uvwXYz");
  EXPECT_STREQ(ed().unnamed, "ab");
}

TEST_F(ViChangeTest, RepeatedChangeMayFillTheLine) {
  // The second change makes the line shorter than 130 again, so it is done
  // even though line, range and typed text together exceed 130.
  const std::string word(10, 'w');
  const std::string filler(106, 'f');
  start_at(word + " " + word + " " + filler, 0);
  feed(keys("cwabcdefghijk") + Keys{esc});
  EXPECT_EQ(text().size(), 129u);
  feed("w.");
  EXPECT_EQ(bells(), 0);
  EXPECT_EQ(text(), "abcdefghijk abcdefghijk " + filler);
  // Growing past 130 still rings.
  feed("$.");
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(text(), "abcdefghijk abcdefghijk " + filler);
}

}  // namespace
}  // namespace zorbel::input::vi_test
