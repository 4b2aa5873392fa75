// How a program the interpreter starts gets its words: from the
// interpreter's handover block (five arguments: the marker ")(_)(", then
// the segment, offset and length of the block in hexadecimal), or from an
// ordinary DOS command tail, where an unquoted word holding "*" or "?"
// stands for the names it matches, as the DOS C run time expands them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/tail_words.h"

namespace common {

enum class Received {
  ok,
  out_of_memory,  // no room for the copy of the handover block or the words
  unreadable,     // the far copy of the block failed
};

// The words as the program should use them, the command word first. What
// the words mean when something fails, and what is said, is the caller's.
Received receive_arguments(int argc, const char* const* argv, const char* command_tail,
                           std::vector<std::string>& words);

// The hexadecimal digits (either case) at the start of text, as a number;
// the first other character ends it.
size_t read_hex(const char* text);

// A handover block cut at its zero bytes; a last word without its zero
// still counts.
std::vector<std::string> split_block(const char* block, size_t length);

// The names a pattern matches, in directory order, each behind the
// pattern's drive and directory part; empty when none does. Hidden names,
// "." and ".." are left out.
std::vector<std::string> matching_names(const char* pattern);

}  // namespace common
