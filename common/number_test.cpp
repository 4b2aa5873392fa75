// Tests of the number syntax shared by let and test.
#include "common/number.h"

#include <gtest/gtest.h>

#include <cstring>

namespace common {
namespace {

// The scan ends at the first character that cannot continue the number, so "123+4" gives 123 and
// leaves "+4" unread.
TEST(ScanNumber, ReadsDecimalAndBases) {
  struct Case {
    const char* text;
    int32_t value;
    // The base and the "#" count too: "16#1f)" takes 5 and stops at the ")".
    size_t length;  // characters taken
  } cases[] = {
      {"0", 0, 1},
      {"007", 7, 3},
      {"123+4", 123, 3},
      {"16#ff", 255, 5},
      {"16#FF", 255, 5},
      {"16#1f)", 31, 5},
      {"2#101", 5, 5},
      {"36#z", 35, 4},
      {"36#Zz", 35 * 36 + 35, 5},
      {"10#99 ", 99, 5},
      {"1#0", 0, 3},
      {"1#000", 0, 5},
      {"2147483647", 2147483647, 10},
      {"2147483648", INT32_MIN, 10},     // wraps as 32 bits do
      {"4294967297", 1, 10},
      {"16#ffffffff", -1, 11},
      {"65552#f", 15, 7},  // the base counts in 16 bits: 65552 is 16
      {"8#7-", 7, 3},
  };
  for (const Case& c : cases) {
    NumberScan s = scan_number(c.text);
    EXPECT_EQ(s.error, NumberError::none) << c.text;
    EXPECT_EQ(s.value, c.value) << c.text;
    // scan_number returns a pointer into the text it was given, so this compares addresses, not
    // characters.
    EXPECT_EQ(s.end, c.text + c.length) << c.text;
  }
}

// The base is checked before the digits, so "37#1" fails on its base alone. In "2#102" the digits
// 1 and 0 pass, then 2 is refused because it is not below the base.
TEST(ScanNumber, RefusesBadBasesAndDigits) {
  struct Case {
    const char* text;
    NumberError error;
  } cases[] = {
      {"37#1", NumberError::base_too_big},
      {"100#0", NumberError::base_too_big},
      {"65535#0", NumberError::digit_too_big},  // -1 as a 16-bit base
      {"40000#0", NumberError::digit_too_big},  // negative as well
      {"16#", NumberError::malformed},
      {"16# 1", NumberError::malformed},
      {"16#_", NumberError::malformed},
      {"36#\x84", NumberError::malformed},  // only ASCII letters are digits
      {"8#9", NumberError::digit_too_big},
      {"2#102", NumberError::digit_too_big},
      {"16#fg", NumberError::digit_too_big},
      {"0#0", NumberError::digit_too_big},
      {"1#1", NumberError::digit_too_big},
  };
  // Only the error is compared; after a refusal value is still 0 and end marks where the scan
  // stopped.
  for (const Case& c : cases)
    EXPECT_EQ(scan_number(c.text).error, c.error) << c.text;
}

// The wording is compared exactly, so a changed text in number_error_text must change here too.
TEST(ScanNumber, ErrorTexts) {
  EXPECT_STREQ(number_error_text(NumberError::base_too_big), "base must not be greater than 36");
  EXPECT_STREQ(number_error_text(NumberError::malformed), "malformed integer");
  EXPECT_STREQ(number_error_text(NumberError::digit_too_big), "digit greater than base");
}

}  // namespace
}  // namespace common
