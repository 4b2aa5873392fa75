// What every companion utility says when something goes wrong, and how it
// starts: a one-line usage message for bad words, "NAME: text" for an
// error, both on standard error; exit code 0 for success and 1 for failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace util {

constexpr int success = 0;
constexpr int failure = 1;

// A utility's name in its messages and the words of its usage line.
struct Tool {
  const char* name;   // "cp"
  const char* usage;  // "source... target"
};

// Writes "usage: NAME WORDS" and returns failure.
int usage(const Tool& tool);
// Writes "NAME: " and the formatted text; always returns failure, so that
// an error can end a function in one statement.
int error(const Tool& tool, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A DOS error number as a short text ("file not found").
std::string dos_error_text(uint16_t error);

// A utility's body: its words after the command word, its exit code back.
using Body = int (*)(const Tool& tool, std::vector<std::string>& words);
// Receives the words (handover or command tail) and runs the body on the
// words after the command word.
int run(const Tool& tool, int argc, char** argv, Body body);

}  // namespace util
