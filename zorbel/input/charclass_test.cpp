// The character classes: which codes are letters, digits, punctuation and
// blanks, the German letters of code page 437 included.
#include "zorbel/input/charclass.h"

#include <gtest/gtest.h>

namespace zorbel::input {
namespace {

TEST(CharClassTest, EveryCodeHasItsClass) {
  const uint8_t letters_lower[] = {0x84, 0x94, 0x81};  // a, o, u umlaut
  const uint8_t letters_upper[] = {0x8E, 0x99, 0x9A};
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    for (uint8_t u : letters_upper) upper |= c == u;
    for (uint8_t l : letters_lower) lower |= c == l;
    if (c == 0xE1) upper = lower = true;  // sharp s is both
    const bool digit = c >= '0' && c <= '9';
    const bool blank = c == ' ' || c == '\t' || (c >= 10 && c <= 13);
    const bool punct = !upper && !lower && !digit && ((c > ' ' && c < 127) || c >= 128);
    SCOPED_TRACE(code);
    EXPECT_EQ(bool(char_class_table[c] & cc_upper), upper);
    EXPECT_EQ(bool(char_class_table[c] & cc_lower), lower);
    EXPECT_EQ(is_digit(c), digit);
    EXPECT_EQ(is_blank(c), blank);
    EXPECT_EQ(is_punct(c), punct);
  }
  // The editor's indentation placeholder (20) and DEL are in no class.
  EXPECT_EQ(char_class_table[20], 0);
  EXPECT_EQ(char_class_table[127], 0);
  EXPECT_TRUE(is_punct('_'));
}

}  // namespace
}  // namespace zorbel::input
