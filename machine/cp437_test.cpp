// The machine's one UTF-8 reader and writer: what counts as a character,
// where a broken one ends, and that every character comes back as itself.
#include "machine/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace machine {
namespace {

struct Decoded {
  int used;
  char32_t u;
};

Decoded decode(const std::string& text) {
  char32_t u = 0;
  const int used = decode_utf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), u);
  return {used, used > 0 ? u : 0};
}

TEST(Utf8, DecodeTellsWholeUnfinishedAndBroken) {
  const struct {
    const char* text;
    int used;
    char32_t u;
  } cases[] = {
      {"A", 1, U'A'},
      {"\xc3\xa4x", 2, U'\u00e4'},
      {"\xe2\x94\x80", 3, U'\u2500'},
      {"\xf0\x9f\x98\x80", 4, U'\U0001F600'},
      {"\xf4\x8f\xbf\xbf", 4, U'\U0010FFFF'},
      {"\xed\x9f\xbf", 3, U'\uD7FF'},
      // The true beginning of a character: more must come.
      {"\xc3", 0, 0},
      {"\xe2\x94", 0, 0},
      {"\xf0\x9f\x98", 0, 0},
      // Bytes that begin no character.
      {"\x80", -1, 0},
      {"\xc0\xa4", -1, 0},  // the longer form of "$"
      {"\xc1\xbf", -1, 0},
      {"\xf5\x80\x80\x80", -1, 0},
      {"\xff", -1, 0},
      // Longer forms, surrogates and what lies beyond U+10FFFF break at
      // their second byte, which is looked at afresh.
      {"\xe0\x80\xa4", -1, 0},
      {"\xe0\x9f", -1, 0},
      {"\xed\xa0\x80", -1, 0},
      {"\xf0\x8f\xbf\xbf", -1, 0},
      {"\xf4\x90\x80\x80", -1, 0},
      // A character broken off by another byte costs only its own bytes.
      {"\xc3" "A", -1, 0},
      {"\xe2\x94" "A", -2, 0},
      {"\xf0\x9f\x98\xc3\xa4", -3, 0},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.text);
    EXPECT_EQ(d.used, c.used) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(d.u, c.u) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Utf8, EveryCharacterComesBackAsItself) {
  for (char32_t u = 0; u <= 0x10FFFF; u += (u < 0x1000 ? 1 : 61)) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    char bytes[utf8_max];
    const size_t n = encode_utf8(u, bytes);
    ASSERT_EQ(n, u < 0x80 ? 1u : u < 0x800 ? 2u : u < 0x10000 ? 3u : 4u) << long(u);
    const Decoded d = decode(std::string(bytes, n));
    ASSERT_EQ(d.used, static_cast<int>(n)) << long(u);
    ASSERT_EQ(d.u, u);
    // Every shorter piece of it is an unfinished character.
    for (size_t k = 1; k < n; ++k) ASSERT_EQ(decode(std::string(bytes, k)).used, 0) << long(u);
  }
}

}  // namespace
}  // namespace machine
