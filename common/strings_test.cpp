// Tests of the string routines: the in-place edits at their boundaries and
// the code page 437 case mapping.
#include "common/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace common {
namespace {

TEST(CopyMax, StopsAtNAndPadsWithZeros) {
  char dest[8];
  std::memset(dest, 'x', sizeof dest);
  EXPECT_EQ(copy_max(dest, "abcdefgh", 5), dest);
  EXPECT_STREQ(dest, "abcde");
  EXPECT_EQ(dest[6], 'x');  // n + 1 bytes and no more

  std::memset(dest, 'x', sizeof dest);
  copy_max(dest, "ab", 5);
  EXPECT_EQ(std::string(dest, 6), std::string("ab\0\0\0\0", 6));
  EXPECT_EQ(dest[6], 'x');

  copy_max(dest, "abc", 0);
  EXPECT_STREQ(dest, "");
}

TEST(CutChars, RemovesOrEndsTheString) {
  struct Case {
    const char* text;
    size_t at, n;
    const char* expect;
  } cases[] = {
      {"abcdef", 1, 2, "adef"},
      {"abcdef", 0, 6, ""},
      {"abcdef", 4, 2, "abcd"},
      {"abcdef", 4, 9, "abcd"},  // more than remain
      {"abcdef", 2, 0, "abcdef"},
      {"", 0, 3, ""},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::strcpy(buf, c.text);
    cut_chars(buf + c.at, c.n);
    EXPECT_STREQ(buf, c.expect) << c.text << " at " << c.at << " n " << c.n;
  }
}

TEST(Insert, MovesTheRestWithItsTerminator) {
  char buf[16] = "acd";
  insert_char(buf + 1, 'b');
  EXPECT_STREQ(buf, "abcd");
  insert_char(buf + 4, 'e');
  EXPECT_STREQ(buf, "abcde");
  insert_text(buf, "<<");
  EXPECT_STREQ(buf, "<<abcde");
  insert_text(buf + 7, ">");
  EXPECT_STREQ(buf, "<<abcde>");
  insert_text(buf + 3, "");
  EXPECT_STREQ(buf, "<<abcde>");
}

TEST(Case, KnowsTheUmlautsOnly) {
  // a-z, the three umlauts, sharp s, and bytes that must stay as they are.
  char text[] = "az AZ 09 \x84\x94\x81 \x8E\x99\x9A \xE1 \x80\xFF\x85 [`{@";
  char up[sizeof text], down[sizeof text];
  std::strcpy(up, text);
  std::strcpy(down, text);
  EXPECT_EQ(upcase(up), up);
  EXPECT_EQ(downcase(down), down);
  EXPECT_STREQ(up, "AZ AZ 09 \x8E\x99\x9A \x8E\x99\x9A \xE1 \x80\xFF\x85 [`{@");
  EXPECT_STREQ(down, "az az 09 \x84\x94\x81 \x84\x94\x81 \xE1 \x80\xFF\x85 [`{@");
  EXPECT_EQ(upcase_char('q'), 'Q');
  EXPECT_EQ(downcase_char('\x9A'), '\x81');
  EXPECT_EQ(downcase_char('\xE1'), '\xE1');
}

}  // namespace
}  // namespace common
