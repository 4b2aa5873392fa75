// Code page 437 and Unicode (see cp437.h): the glyph each byte shows (the
// control range included, as the screen draws it), the way back for text
// that arrives from the host as UTF-8, and the reading of UTF-8 itself.
#include "machine/cp437.h"

#include <algorithm>
#include <array>

namespace machine {

namespace {

// The glyphs of 1 to 31; 0 shows as a blank.
constexpr char32_t low_glyphs[32] = {
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

// The glyphs of 128 to 255.
constexpr char32_t high_glyphs[128] = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

struct Back {
  char32_t unicode;
  uint8_t byte;
};

// Characters that look the same as a glyph of the code page and that text
// from the host may use for it (Greek beta for sharp s, micro, ohm).
constexpr Back look_alikes[] = {
    {U'\u03B2', 0xE1}, {U'\u03BC', 0xE6}, {U'\u2126', 0xEA}, {U'\u2205', 0xED},
};

constexpr size_t back_size = 31 + 1 + 128 + std::size(look_alikes);

// Every non-ASCII character the code page can show, sorted for a binary
// search. Built once by the compiler.
constexpr std::array<Back, back_size> make_back_table() {
  std::array<Back, back_size> t{};
  size_t n = 0;
  for (int b = 1; b < 32; ++b) t[n++] = {low_glyphs[b], static_cast<uint8_t>(b)};
  t[n++] = {U'\u2302', 0x7F};
  for (int b = 0; b < 128; ++b) t[n++] = {high_glyphs[b], static_cast<uint8_t>(128 + b)};
  for (const Back& a : look_alikes) t[n++] = a;
  std::sort(t.begin(), t.end(), [](const Back& x, const Back& y) { return x.unicode < y.unicode; });
  return t;
}

constexpr auto back_table = make_back_table();

constexpr bool back_table_unique() {
  for (size_t i = 1; i < back_table.size(); ++i)
    if (back_table[i - 1].unicode == back_table[i].unicode) return false;
  return true;
}
static_assert(back_table_unique(), "a Unicode character may stand for one byte only");

}  // namespace

char32_t cp437_to_unicode(uint8_t c) {
  if (c < 32) return low_glyphs[c];
  if (c == 0x7F) return U'\u2302';
  if (c < 0x80) return c;
  return high_glyphs[c - 0x80];
}

int unicode_to_cp437(char32_t u) {
  // The ASCII range is itself, control characters included: they are the
  // bytes a keyboard or a file sends, not the glyphs drawn for them.
  if (u < 0x80) return static_cast<int>(u);
  auto it = std::lower_bound(back_table.begin(), back_table.end(), u,
                             [](const Back& b, char32_t v) { return b.unicode < v; });
  if (it != back_table.end() && it->unicode == u) return it->byte;
  return -1;
}

int decode_utf8(const unsigned char* text, size_t length, char32_t& u) {
  const unsigned char lead = text[0];
  if (lead < 0x80) {
    u = lead;
    return 1;
  }
  // The second byte's range rules out the longer forms of shorter
  // characters (after E0 and F0), the surrogates (after ED) and what lies
  // beyond U+10FFFF (after F4), so a character is whole once it is long
  // enough.
  int extra;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    if (static_cast<size_t>(k) >= length) return 0;
    const unsigned char c = text[k];
    if (c < low || c > high) return -k;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (c & 0x3F);
  }
  u = value;
  return extra + 1;
}

}  // namespace machine
