// The number syntax shared by let and test: decimal digits, or a base from
// 2 to 36 written in decimal, "#", and digits in that base (16#ff, 2#101,
// 36#z). Letters stand for the digits 10 to 35 in either case. Values are
// signed 32-bit and wrap.
#pragma once

#include <cstdint>

namespace common {

enum class NumberError {
  none,
  base_too_big,   // "base must not be greater than 36"
  malformed,      // "malformed integer"
  digit_too_big,  // "digit greater than base"
};
// The message text of a number error.
const char* number_error_text(NumberError error);

struct NumberScan {
  int32_t value = 0;
  const char* end = nullptr;  // the first character after the number
  NumberError error = NumberError::none;
};

// Reads the number that starts at text (a decimal digit). The base is taken
// as a signed 16-bit number, so bases 0 and 1 pass the check and then
// refuse every digit (base 1 takes the digit 0).
NumberScan scan_number(const char* text);

}  // namespace common
