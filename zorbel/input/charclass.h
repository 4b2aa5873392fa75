// The interpreter's character class table: one entry per code page 437
// code, with the umlauts and sharp s counted as letters.
#pragma once

#include <cstdint>

namespace zorbel::input {

enum CharClass : uint8_t {
  cc_upper = 0x01,
  cc_lower = 0x02,
  cc_digit = 0x04,
  cc_punct = 0x08,
  cc_blank = 0x10,
};

extern const uint8_t char_class_table[256];

inline bool is_letter(uint8_t c) { return char_class_table[c] & (cc_upper | cc_lower); }
inline bool is_digit(uint8_t c) { return char_class_table[c] & cc_digit; }
inline bool is_punct(uint8_t c) { return char_class_table[c] & cc_punct; }
inline bool is_blank(uint8_t c) { return char_class_table[c] & cc_blank; }

}  // namespace zorbel::input
