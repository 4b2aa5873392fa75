// The output routines of the interpreter: bytes, strings and numbers written
// straight to a DOS handle, unbuffered, so they follow the handle's current
// redirection. Write errors are ignored.
#pragma once

#include <cstdint>

namespace zorbel::core {

void put_char(char c, int handle);
void put_str(const char* s, int handle);
void put_num(int32_t n, int handle);

// A 32-bit number in decimal as put_num writes it, into `buffer`; returns
// where the text starts inside it.
constexpr int number_text_size = 12;
char* format_num(int32_t n, char (&buffer)[number_text_size]);

}  // namespace zorbel::core
