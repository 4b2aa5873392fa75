// The vi-mode motions, fed as keys in command mode: first as cursor moves
// (where the cursor lands, or the bell and no move), then as the ranges the
// operators act on (what is left of the line and what the unnamed buffer
// got), with the find record that ; and , repeat.
#include <gtest/gtest.h>

#include "zorbel/input/vi_fixture.h"

namespace zorbel::input::vi_test {
namespace {

// Eleven characters: abc, a full stop, def, a blank, ghi.
const std::string example = "abc.def ghi";

// One row of the cursor-motion table: the keys are fed in command mode with the cursor at `from`,
// and the line itself must come out unchanged.
struct MoveCase {
  const char* name;
  std::string line;
  int from;
  Keys keys;
  // Equals `from` in the rows that ring, since a motion answered with -1 leaves the cursor alone.
  // It can also equal the line length: w from offset 3 of "abc" plus two blanks counts the blanks
  // as its one step and stops at 5, while W runs into the end and is put back on 4.
  int to;
  // Counted over the whole row, so several failing keys add up: on the line "a", WeEbB gives 5,
  // because w and e need a character after the cursor and b needs one before it.
  long bells = 0;
};

// Checks motion_target through the keys. A count shows the scan at work: from offset 0 of the
// example, w stops at 3, 4 and 8, so 5w runs out of line and lands on the last character, 10,
// without a bell.
TEST_F(ViTest, CursorMotions) {
  // Two of the strings are split after a hex escape because the escape would otherwise swallow the
  // letters behind it: c, d and b are hex digits too.
  const std::vector<MoveCase> cases = {
      {"w onto the full stop", example, 0, keys("w"), 3},
      {"w over a word and a blank", example, 4, keys("w"), 8},
      {"2w", example, 0, keys("2w"), 4},
      {"w into the end stops on the last character", example, 9, keys("w"), 10},
      {"5w runs into the end", example, 0, keys("5w"), 10},
      {"w on the last character rings", example, 10, keys("w"), 10, 1},
      {"W over the full stop", example, 0, keys("W"), 8},
      {"e to the full stop", example, 2, keys("e"), 3},
      {"e from the full stop", example, 3, keys("e"), 6},
      {"2e", example, 0, keys("2e"), 3},
      {"E", example, 0, keys("E"), 6},
      {"e on the last character rings", example, 10, keys("e"), 10, 1},
      {"b to the full stop", example, 4, keys("b"), 3},
      {"b to the word start", example, 5, keys("b"), 4},
      {"B over the full stop", example, 5, keys("B"), 0},
      {"3b", example, 10, keys("3b"), 3},
      {"b at offset 0 rings", example, 0, keys("b"), 0, 1},
      {"w to the end position over trailing blanks", "abc  ", 3, keys("w"), 5},
      {"W over trailing blanks stops on the last", "abc  ", 3, keys("W"), 4},
      {"_ is part of a word", "a_b c", 0, keys("w"), 4},
      {"b from offset 1 over leading blanks", "  ab", 1, keys("b"), 0},
      {"b from offset 2 over leading blanks", "  ab", 2, keys("b"), 0},
      {"a tab is a blank", "a\tb", 0, keys("w"), 2},
      {"the placeholder is a blank", "ab\x14" "cd", 0, keys("w"), 3},
      {"umlauts and sharp s are letters", "\x84\xE1x y", 0, keys("w"), 4},
      {"codes above 127 that are not letters are punctuation", "a\xB3" "b", 0, keys("w"), 1},
      {"a control character is a run of its own", "a\x7f\x7f" "b", 1, keys("w"), 2},
      {"one character: w", "a", 0, keys("w"), 0, 1},
      {"one character: W, e, E, b, B", "a", 0, keys("WeEbB"), 0, 5},
      {"h", example, 5, keys("2h"), 3},
      {"h past the start rings", example, 2, keys("3h"), 2, 1},
      {"backspace and left are h", example, 5, Keys{8, key_left}, 3},
      {"l", example, 0, keys("10l"), 10},
      {"l never reaches the end", example, 0, keys("11l"), 0, 1},
      {"space and right are l", example, 0, Keys{' ', key_right}, 2},
      {"12l moves twelve", std::string(20, 'x'), 0, keys("12l"), 12},
      {"0 after a count digit is part of the count", std::string(20, 'x'), 0, keys("10l"), 10},
      {"0 alone goes to the start", example, 7, keys("0"), 0},
      {"^ to the first non-blank", "   ab", 4, keys("^"), 3},
      {"^ on blanks only goes to the last", "   ", 0, keys("^"), 2},
      {"$", example, 2, keys("$"), 10},
      {"$ on an empty line rings", "", 0, keys("$"), 0, 1},
      {"l on an empty line rings", "", 0, keys("l"), 0, 1},
      {"bar to column n", example, 0, keys("5|"), 4},
      {"bar with the line length rings", example, 0, keys("11|"), 0, 1},
      {"f", example, 0, keys("fd"), 4},
      {"2f", "axbxcx", 0, keys("2fx"), 3},
      {"f without the n-th rings", example, 0, keys("2fd"), 0, 1},
      {"f on the last character rings", example, 10, keys("fi"), 10, 1},
      {"t lands before", example, 0, keys("tg"), 7},
      {"t onto the next character does not move", example, 0, keys("tb"), 0},
      {"F", example, 10, keys("Fa"), 0},
      {"T lands after", example, 10, keys("Tc"), 3},
      {"F at offset 0 rings", example, 0, keys("Fa"), 0, 1},
      {"Esc cancels a find without a bell", example, 0, Keys{'f', esc}, 0},
      {"; repeats forward", "axbxcx", 0, keys("fx;"), 3},
      {", goes the other way", "axbxcx", 0, keys("fx;,"), 1},
      {"; after F goes backward", "axbxcx", 5, keys("Fx;"), 1},
      {", after t is T", "abcabc", 0, keys("tc$,"), 3},
      {"; with nothing found yet rings", example, 0, keys(";"), 0, 1},
  };
  for (const MoveCase& c : cases) {
    // The rows share the same expectations, so the name is what tells which row failed; it also
    // labels failures that check_screen reports while keys are fed.
    SCOPED_TRACE(c.name);
    // One shell and editor serve the whole table, so each row sets up its own line and cursor
    // here; this also restarts the bell count.
    start_at(c.line, c.from);
    // The row for ; with nothing found needs an empty record, for which resolve_repeat answers 0
    // and the find fails. With t and c still recorded from the row before it, ; would move to
    // offset 1 instead of ringing.
    ed().last_find_key = 0;
    // False would mean that a key ended editing and the rest of the row was not fed.
    EXPECT_TRUE(feed(c.keys));
    EXPECT_EQ(ed().cursor, c.to);
    EXPECT_EQ(bells(), c.bells);
    EXPECT_EQ(text(), c.line);
  }
}

// remember_find runs after the search has succeeded, both for a cursor move and for an operator's
// range, so a failed find must leave the previous key and character in place.
TEST_F(ViTest, FindRecordKeepsTheLastSuccessfulFind) {
  start_at("axbycx", 0);
  feed("fy");
  EXPECT_EQ(ed().cursor, 3);
  feed("fq");  // not found: the record stays f y
  EXPECT_EQ(bells(), 1);
  // The 0 is needed because ; searches from behind the cursor: from offset 3 there is no further
  // y, from offset 0 it finds the one at 3 again.
  feed("0;");
  EXPECT_EQ(ed().cursor, 3);
  // Still f after a ; as well, since a repeat does not write the record.
  EXPECT_EQ(ed().last_find_key, 'f');
  EXPECT_EQ(ed().last_find_char, 'y');
  // A find under an operator that fails leaves it too.
  feed("0dfq;");
  // find_range gave up on q before recording it, so the ; that follows still looks for y.
  EXPECT_EQ(ed().cursor, 3);
  // Without a range the d has nothing to delete.
  EXPECT_EQ(text(), "axbycx");
}

// One row for an operator with its motion, used by both the d and y table and the c table.
struct RangeCase {
  const char* name;
  std::string line;
  int from;
  Keys keys;
  std::string after;  // the line afterwards
  // A delete that reaches the end of the line leaves the cursor on the new last character: d$ from
  // offset 4 of the example leaves four characters and the cursor at 3.
  int cursor;
  // Empty when the command rang, and also when c worked on an empty range.
  std::string unnamed;  // what d and y saved
  long bells = 0;
};

// Ranges reach where cursor moves ring: on the last character of "abc", w has nowhere to go, but
// for dw scan_forward returns the length 3 and the range is 2 to 2, the c. Counts before and after
// the operator multiply, so 2d2w scans four words.
TEST_F(ViTest, OperatorRanges) {
  // For the bar the target column itself is left out when going right and taken when going left:
  // 6d| from offset 1 removes offsets 1 to 4, 2d| from offset 4 removes 1 to 3.
  const std::vector<RangeCase> cases = {
      {"dw at the line start", "ls -l", 0, keys("dw"), "-l", 0, "ls "},
      {"dw takes trailing blanks", example, 4, keys("dw"), "abc.ghi", 4, "def "},
      {"d2w", example, 0, keys("d2w"), "def ghi", 0, "abc."},
      {"counts multiply: 2d2w", "a b c d e f", 0, keys("2d2w"), "e f", 0, "a b c d "},
      {"dw on the last word takes it to the end", example, 8, keys("dw"), "abc.def ", 7, "ghi"},
      {"dw on the last character", "abc", 2, keys("dw"), "ab", 1, "c"},
      {"de on the last character", "abc", 2, keys("de"), "ab", 1, "c"},
      {"dE on the last character", "abc", 2, keys("dE"), "ab", 1, "c"},
      {"dw on a one-character line", "a", 0, keys("dw"), "", 0, "a"},
      {"de on a one-character line", "a", 0, keys("de"), "", 0, "a"},
      {"dW", example, 0, keys("dW"), "ghi", 0, "abc.def "},
      {"de", example, 0, keys("de"), ".def ghi", 0, "abc"},
      {"dE", example, 0, keys("dE"), " ghi", 0, "abc.def"},
      {"db", example, 8, keys("db"), "abc.ghi", 4, "def "},
      {"dB", example, 8, keys("dB"), "ghi", 0, "abc.def "},
      {"db at offset 0 rings", example, 0, keys("db"), example, 0, "", 1},
      {"dl and x", example, 0, keys("d2l"), "c.def ghi", 0, "ab"},
      {"dh", example, 3, keys("d2h"), "a.def ghi", 1, "bc"},
      {"dh past the start rings", example, 1, keys("d2h"), example, 1, "", 1},
      {"d$", example, 4, keys("d$"), "abc.", 3, "def ghi"},
      {"d0", example, 4, keys("d0"), "def ghi", 0, "abc."},
      {"d0 at offset 0 rings", example, 0, keys("d0"), example, 0, "", 1},
      {"d^ from inside the leading blanks", "    ab", 1, keys("d^"), " ab", 1, "   "},
      {"d^ from the first non-blank rings", "    ab", 4, keys("d^"), "    ab", 4, "", 1},
      {"d^ from behind the first non-blank", "  abc", 4, keys("d^"), "  c", 2, "ab"},
      {"d| up to the column", "abcdef", 1, keys("6d|"), "af", 1, "bcde"},
      {"d| backward", "abcdef", 4, keys("2d|"), "aef", 1, "bcd"},
      {"d| past the line rings", "abcdef", 1, keys("7d|"), "abcdef", 1, "", 1},
      {"df", "abxcdx", 0, keys("dfx"), "cdx", 0, "abx"},
      {"d2f", "abxcdx", 0, keys("d2fx"), "", 0, "abxcdx"},
      {"dt", "abxcdx", 0, keys("dtx"), "xcdx", 0, "ab"},
      {"dF", "abxcdx", 4, keys("dFx"), "abdx", 2, "xc"},
      {"dT", "abxcdx", 4, keys("dTx"), "abxdx", 3, "c"},
      {"dT right after its character rings", "abcd", 2, keys("dTb"), "abcd", 2, "", 1},
      {"df not found rings", "abcd", 0, keys("dfx"), "abcd", 0, "", 1},
      {"df with Esc rings", "abcd", 0, Keys{'d', 'f', esc}, "abcd", 0, "", 1},
      {"d; after a find", "axbxcx", 0, keys("fxd;"), "acx", 1, "xbx"},
      {"d, after a find", "axbxcx", 0, keys("2fxd,"), "axcx", 1, "xb"},
      {"x with a count", "abcdef", 1, keys("3x"), "aef", 1, "bcd"},
      {"x at the last character", "abc", 2, keys("x"), "ab", 1, "c"},
      {"x with more than is left rings", "abcdef", 3, keys("5x"), "abcdef", 3, "", 1},
      {"Del is x", "abc", 0, Keys{key_delete}, "bc", 0, "a"},
      {"X", "abcdef", 3, keys("2X"), "adef", 1, "bc"},
      {"D", example, 4, keys("D"), "abc.", 3, "def ghi"},
      {"yw keeps the line and the cursor", example, 4, keys("yw"), example, 4, "def "},
      {"yy and Y yank to the end", example, 4, keys("yy"), example, 4, "def ghi"},
      {"Y", example, 8, keys("Y"), example, 8, "ghi"},
      {"y$", example, 8, keys("y$"), example, 8, "ghi"},
      {"dd rings", example, 4, keys("dd"), example, 4, "", 1},
      {"dj rings", example, 4, keys("dj"), example, 4, "", 1},
      {"dG rings", example, 4, keys("dG"), example, 4, "", 1},
      {"yc rings", example, 4, keys("yc"), example, 4, "", 1},
      {"dy rings", example, 4, keys("dy"), example, 4, "", 1},
      {"d Esc rings", example, 4, Keys{'d', esc}, example, 4, "", 1},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A command that rings saves nothing, so text left by the previous row would otherwise show up
    // where an empty buffer is expected.
    ed().unnamed[0] = 0;
    // The find record is not reset in this loop; the rows with ; or , make their own find first.
    start_at(c.line, c.from);
    EXPECT_TRUE(feed(c.keys));
    EXPECT_EQ(text(), c.after);
    EXPECT_EQ(ed().cursor, c.cursor);
    EXPECT_EQ(std::string(ed().unnamed), c.unnamed);
    // A refused operator rings once, however many keys it took: motion_range has no range for dd,
    // dj or dG, and takes c and y as motions just for their own operator.
    EXPECT_EQ(bells(), c.bells);
  }
}

// The change operator's own range rules, seen in what c removes and types
// over: cw stops at the end of the word, cW and ce reach on from a word's
// last character, and cc keeps nothing.
TEST_F(ViTest, ChangeRanges) {
  // On the last c of "abc def", scan_change_word counts the word under the cursor and gives 2 to
  // 2, while scan_word_end starts one place further right and gives 2 to 6. For cc on three blanks
  // the first non-blank is 3 and the last character 2, an empty range, so nothing is saved
  // although the line is replaced. Rows that type finish with Esc; the one that rings never starts
  // typing.
  const std::vector<RangeCase> cases = {
      {"cw changes to the end of the word", "hello world", 0, keys("cwXY") + Keys{esc}, "XY world", 1,
       "hello"},
      {"cw on a word's last character changes that character", "abc def", 2, keys("cwX") + Keys{esc},
       "abX def", 2, "c"},
      {"ce there reaches the end of the next word", "abc def", 2, keys("ceX") + Keys{esc}, "abX", 2,
       "c def"},
      {"cW on a big word's last character", "a.b c.d e", 2, keys("cWX") + Keys{esc}, "a.X e", 2,
       "b c.d"},
      {"cw on a blank changes the blanks", "ab   cd", 2, keys("cwX") + Keys{esc}, "abXcd", 2, "   "},
      {"c2w", "ab cd ef", 0, keys("c2wX") + Keys{esc}, "X ef", 0, "ab cd"},
      {"cw on a one-character line", "a", 0, keys("cwX") + Keys{esc}, "X", 0, "a"},
      {"cc on blanks only empties the line", "   ", 1, keys("ccX") + Keys{esc}, "X", 0, ""},
      {"cc saves from the first non-blank", "  ab cd", 4, keys("ccX") + Keys{esc}, "X", 0, "ab cd"},
      {"S is cc", "  ab", 3, keys("SX") + Keys{esc}, "X", 0, "ab"},
      {"C", "ab cd", 1, keys("CX") + Keys{esc}, "aX", 1, "b cd"},
      {"s with a count", "abcd", 0, keys("2sX") + Keys{esc}, "Xcd", 0, "ab"},
      {"cl on an empty line rings", "", 0, keys("cl"), "", 0, "", 1},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ed().unnamed[0] = 0;
    start_at(c.line, c.from);
    // Esc here ends input mode, not editing, so the feed must still report true.
    EXPECT_TRUE(feed(c.keys));
    EXPECT_EQ(text(), c.after);
    // Esc puts the cursor on the last character typed: XY typed at offset 0 leaves it at 1.
    EXPECT_EQ(ed().cursor, c.cursor);
    // Holds the text that was replaced, not what was typed over it.
    EXPECT_EQ(std::string(ed().unnamed), c.unnamed);
    EXPECT_EQ(bells(), c.bells);
    // Shows that the Esc was taken by input mode, and that the change refused on the empty line
    // did not enter it.
    EXPECT_EQ(ed().mode, ViMode::command);
  }
}

}  // namespace
}  // namespace zorbel::input::vi_test
