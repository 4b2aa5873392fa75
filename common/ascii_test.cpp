// The classes the whole system shares beyond the editors' ones: which
// codes are blanks of which kind, ASCII letters, name characters, path
// and word separators; the case of every code; and the walk along a ";"
// list.
#include "common/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

TEST(AsciiTest, EveryCodeHasItsClasses) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<unsigned char>(code);
    const bool ascii_letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    SCOPED_TRACE(code);
    EXPECT_EQ(is_ascii_letter(c), ascii_letter);
    EXPECT_EQ(is_name_char(c), ascii_letter || digit || c == '_');
    EXPECT_EQ(is_name_start(c), ascii_letter || c == '_');
    EXPECT_EQ(is_space_or_tab(c), c == ' ' || c == '\t');
    EXPECT_EQ(is_blank_or_placeholder(c), is_blank(c) || c == 20);
    EXPECT_EQ(is_path_separator(c), c == '\\' || c == '/');
    // A char holding a code above 127 is negative; it names the same code.
    const char signed_form = static_cast<char>(c);
    EXPECT_EQ(is_letter(signed_form), is_letter(c));
    EXPECT_EQ(is_punct(signed_form), is_punct(c));
  }
  // The German letters are letters to the editors, but no ASCII letters:
  // they begin no name and are no drive letter.
  for (unsigned char c : {0x84, 0x8E, 0x94, 0x99, 0x81, 0x9A, 0xE1}) {
    EXPECT_TRUE(is_letter(c)) << int(c);
    EXPECT_FALSE(is_ascii_letter(c) || is_name_char(c)) << int(c);
  }
  EXPECT_TRUE(is_blank('\v') && is_blank('\r') && !is_blank(placeholder_char) && !is_blank('\0'));
}

TEST(AsciiTest, OnlyLettersWithAnOtherCaseChangeIt) {
  const unsigned char small[] = {0x84, 0x94, 0x81}, capital[] = {0x8E, 0x99, 0x9A};
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    char up = c, down = c;
    if (code >= 'a' && code <= 'z') up = static_cast<char>(code - 'a' + 'A');
    if (code >= 'A' && code <= 'Z') down = static_cast<char>(code - 'A' + 'a');
    for (int i = 0; i < 3; ++i) {
      if (code == small[i]) up = static_cast<char>(capital[i]);
      if (code == capital[i]) down = static_cast<char>(small[i]);
    }
    EXPECT_EQ(upcase_char(c), up) << code;
    EXPECT_EQ(downcase_char(c), down) << code;
  }
}

TEST(AsciiTest, ListWalkGivesEveryElementEmptyOnesIncluded) {
  const struct {
    const char* list;
    std::vector<std::string> elements;
  } cases[] = {
      {"c:\\bin;d:\\tools", {"c:\\bin", "d:\\tools"}},
      {"", {""}},
      {";", {"", ""}},
      {"a;;b;", {"a", "", "b", ""}},
      {"one", {"one"}},
  };
  for (const auto& c : cases) {
    ListWalk walk(c.list);
    std::vector<std::string> got;
    for (std::string_view element; walk.next(element);) got.emplace_back(element);
    EXPECT_EQ(got, c.elements) << c.list;
    std::string_view after;
    EXPECT_FALSE(walk.next(after)) << "the walk stays at its end";
  }
  ListWalk plus("a+b", '+');
  std::string_view first, second;
  ASSERT_TRUE(plus.next(first) && plus.next(second));
  EXPECT_EQ(first, "a");
  EXPECT_EQ(second, "b");
}

}  // namespace
}  // namespace common
