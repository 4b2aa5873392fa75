// String routines on zero-terminated strings (see strings.h). Everything
// works in place; the callers own the buffers and guarantee the room for
// what they insert. Case conversion knows the umlauts of code page 437 and
// nothing else above 127, so names typed in German survive a round trip.
#include "common/strings.h"

#include <cstring>

namespace common {

char* copy_max(char* dest, const char* source, size_t n) {
  size_t i = 0;
  for (; i < n && source[i] != 0; ++i) dest[i] = source[i];
  for (; i < n; ++i) dest[i] = 0;
  dest[n] = 0;
  return dest;
}

void cut_chars(char* position, size_t n) {
  if (n == 0) return;
  const size_t rest = std::strlen(position);
  if (rest <= n) {
    *position = 0;
    return;
  }
  std::memmove(position, position + n, rest - n + 1);
}

void insert_char(char* position, char c) {
  std::memmove(position + 1, position, std::strlen(position) + 1);
  *position = c;
}

void insert_text(char* position, const char* text) {
  const size_t length = std::strlen(text);
  std::memmove(position + length, position, std::strlen(position) + 1);
  std::memcpy(position, text, length);
}

namespace {

// The three umlauts in their small and capital code page 437 forms. Sharp s
// (0xE1) has no capital and is in neither column.
struct CasePair {
  unsigned char small, capital;
};
constexpr CasePair umlauts[] = {
    {0x84, 0x8E},  // a umlaut
    {0x94, 0x99},  // o umlaut
    {0x81, 0x9A},  // u umlaut
};

}  // namespace

char upcase_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
  for (const CasePair& p : umlauts)
    if (b == p.small) return static_cast<char>(p.capital);
  return c;
}

char downcase_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b - 'A' + 'a');
  for (const CasePair& p : umlauts)
    if (b == p.capital) return static_cast<char>(p.small);
  return c;
}

char* upcase(char* s) {
  for (char* p = s; *p != 0; ++p) *p = upcase_char(*p);
  return s;
}

char* downcase(char* s) {
  for (char* p = s; *p != 0; ++p) *p = downcase_char(*p);
  return s;
}

}  // namespace common
