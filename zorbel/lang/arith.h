// Integer arithmetic and the built-in let: signed 32-bit expressions with
// the number syntax of common/number.h, assignments to variables, and a
// status that makes let usable as a condition.
#pragma once

#include <cstdint>

namespace zorbel::lang {

// The built-in let [-v] argument...
int16_t let();

}  // namespace zorbel::lang
