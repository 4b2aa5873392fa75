// Fuzz target: any bytes as a login file, cut into lines and pieces of at
// most 100 characters as the login reads them. Every piece is ignored,
// refused, or cut into a name and a home that lie inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "zorbel/builtins/login.h"

namespace {

void check_piece(const uint8_t* data, size_t length) {
  // Exactly the piece and its zero on the heap.
  char* line = static_cast<char*>(std::malloc(length + 1));
  std::memcpy(line, data, length);
  line[length] = 0;
  char* name = nullptr;
  char* home = nullptr;
  using zorbel::builtins::LoginLine;
  if (zorbel::builtins::scan_login_line(line, &name, &home) == LoginLine::entry) {
    if (name < line || name > line + length || home < line || home > line + length) std::abort();
    const size_t name_length = std::strlen(name);
    const size_t home_length = std::strlen(home);
    if (name_length == 0 || home_length == 0 || home <= name) std::abort();
    if (common::is_blank(home[0]) || common::is_blank(home[home_length - 1])) std::abort();
    for (size_t i = 0; i < name_length; ++i)
      if (!common::is_name_char(name[i])) std::abort();
  }
  std::free(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    // A read takes up to 100 characters, through the line feed.
    size_t length = 0;
    while (at + length < size && length < 100) {
      if (data[at + length++] == '\n') break;
    }
    check_piece(data + at, length);
    at += length;
  }
  return 0;
}
