// The classes the line editors build their words from, as the editors
// name them: letters (the German ones of code page 437 included), digits,
// punctuation and blanks, from the system's one class table.
#pragma once

#include <cstdint>

#include "common/ascii.h"

namespace zorbel::input {

using common::cc_blank;
using common::cc_digit;
using common::cc_lower;
using common::cc_punct;
using common::cc_upper;
using common::char_class_table;
using common::is_blank;
using common::is_digit;
using common::is_letter;
using common::is_punct;

}  // namespace zorbel::input
