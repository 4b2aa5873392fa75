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

char* upcase(char* s) {
  for (char* p = s; *p != 0; ++p) *p = upcase_char(*p);
  return s;
}

char* downcase(char* s) {
  for (char* p = s; *p != 0; ++p) *p = downcase_char(*p);
  return s;
}

}  // namespace common
