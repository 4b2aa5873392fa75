// The number syntax of let and test (see number.h): decimal digits, and
// after a "#" digits in the base those decimal digits name. Arithmetic is
// done unsigned so that long numbers wrap as 32-bit values do instead of
// overflowing.
#include "common/number.h"

#include "common/ascii.h"

namespace common {

namespace {

// 0-9 for the digits, 10-35 for the letters of either case.
int digit_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

const char* number_error_text(NumberError error) {
  switch (error) {
    case NumberError::base_too_big: return "base must not be greater than 36";
    case NumberError::malformed: return "malformed integer";
    case NumberError::digit_too_big: return "digit greater than base";
    case NumberError::none: break;
  }
  return "";
}

NumberScan scan_number(const char* text) {
  NumberScan scan;
  const char* p = text;
  uint32_t value = 0;
  while (is_digit(*p)) value = value * 10u + static_cast<uint32_t>(*p++ - '0');
  if (*p != '#') {
    scan.value = static_cast<int32_t>(value);
    scan.end = p;
    return scan;
  }
  ++p;
  // The base is a 16-bit quantity: only its low 16 bits count, read as a
  // signed number, so a "base" of 65552 is 16 and one of 40000 is negative
  // (and then no digit is below it).
  const auto base = static_cast<int16_t>(value & 0xFFFFu);
  if (base > 36) {
    scan.error = NumberError::base_too_big;
    scan.end = p;
    return scan;
  }
  if (!is_digit(*p) && !is_ascii_letter(*p)) {
    scan.error = NumberError::malformed;
    scan.end = p;
    return scan;
  }
  value = 0;
  for (; is_digit(*p) || is_ascii_letter(*p); ++p) {
    const int digit = digit_value(*p);
    if (digit >= base) {
      scan.error = NumberError::digit_too_big;
      scan.end = p;
      return scan;
    }
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  scan.value = static_cast<int32_t>(value);
  scan.end = p;
  return scan;
}

}  // namespace common
