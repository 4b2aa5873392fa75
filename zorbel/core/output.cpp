// The output routines: bytes, strings and decimal numbers written straight
// to a DOS handle, so they land wherever the handle points at that moment
// (a redirected built-in writes into its file). Write errors are ignored:
// there is nowhere left to report them.
#include "zorbel/core/output.h"

#include <cstring>

#include "machine/dos.h"

namespace zorbel::core {

void put_char(char c, int handle) { (void)dos::write(handle, &c, 1); }

void put_str(const char* s, int handle) {
  if (s == nullptr) return;
  size_t left = std::strlen(s);
  // A handle may take fewer bytes than offered; go on with the rest until
  // it takes none.
  while (left > 0) {
    auto r = dos::write(handle, s, left);
    if (!r.ok() || r.value == 0) return;
    s += r.value;
    left -= r.value;
  }
}

char* format_num(int32_t n, char (&buffer)[number_text_size]) {
  char* p = buffer + number_text_size;
  *--p = 0;
  // Work in unsigned so that the most negative number has a magnitude.
  uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  do {
    *--p = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *--p = '-';
  return p;
}

void put_num(int32_t n, int handle) {
  char digits[number_text_size];
  put_str(format_num(n, digits), handle);
}

}  // namespace zorbel::core
