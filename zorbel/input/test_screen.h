// What the unit tests of the input read back from the in-memory screen:
// a row as text, so that an expectation reads as the user would see it.
#pragma once

#include <string>

#include "machine/bios.h"

namespace zorbel::input {

// A row of the screen without its trailing blanks.
inline std::string row_text(int row) {
  std::string s;
  for (int c = 0; c < bios::columns; ++c) s += static_cast<char>(bios::char_at(row, c));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace zorbel::input
