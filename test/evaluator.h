// The condition evaluator: the grammar of test over the scanner's tokens,
// the file tests, and the whole run from the argument vector to the exit
// status. Errors come back as message texts; printing them is the
// program's business, so the grammar can be tested and fuzzed quietly.
#pragma once

#include <cstdint>

#include "test/scanner.h"

namespace condition {

// What a file test needs to know of a name.
struct FileFacts {
  uint8_t attribute = 0;  // 01h read-only, 10h directory
  uint32_t size = 0;
};
// Looks a name up; false when there is no such file or directory.
using FileProbe = bool (*)(const char* name, FileFacts& facts);

// The real lookup, through find-first (files.cpp).
bool find_file(const char* name, FileFacts& facts);

struct Outcome {
  int status = 0;               // 0 true, 1 false or an error
  const char* error = nullptr;  // the text for "SYNTAX ERROR: %s", or null
};

// Evaluates the condition of words[1 .. count-1] (words[0] is the command
// word). `expression` is the caller's scratch buffer for the joined text.
Outcome evaluate(int count, const char* const* words, Expression& expression, FileProbe probe);

}  // namespace condition
