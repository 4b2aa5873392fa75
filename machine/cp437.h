// Code page 437, the character set of the PC screen, and the host's UTF-8:
// the glyph each byte shows, the byte each character comes back as, and
// the one UTF-8 encoder and decoder of the machine (terminal drawing, keys
// and lines typed, host file names). Only files in machine/ include this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

// The Unicode character that code page 437 shows for a byte (the glyphs of
// the PC screen, 1 to 31 and 127 included; 0 shows as a blank).
char32_t cp437_to_unicode(uint8_t c);
// The code page 437 byte for a Unicode character, or -1 when it has none.
int unicode_to_cp437(char32_t u);

// The longest UTF-8 form of a character.
constexpr size_t utf8_max = 4;

// Writes the UTF-8 form of a character (at most U+10FFFF) to `out`, which
// holds utf8_max bytes; the number of bytes written.
inline size_t encode_utf8(char32_t u, char* out) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (u >> 18));
  out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

// Reads the UTF-8 character at the start of `text` (`length` bytes, at
// least 1). Only the shortest form of a character is one, and surrogates
// and what lies beyond U+10FFFF are none. The answer:
//   n > 0: the character, in `u`, takes the first n bytes;
//   0:     the bytes are the true beginning of a character that goes on
//          past `length` (more must come before it can be read);
//   n < 0: the first -n bytes begin no character and are to be dropped;
//          what follows them is looked at afresh (so a broken character
//          costs only its own bytes, never the one that broke it).
int decode_utf8(const unsigned char* text, size_t length, char32_t& u);

}  // namespace machine
