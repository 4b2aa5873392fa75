// How test gets its words: from the interpreter's handover block (five
// arguments, the marker ")(_)(" and the block's segment, offset and length
// in hexadecimal), or from an ordinary DOS command tail, where an unquoted
// argument with "*" or "?" stands for the names it matches.
#pragma once

#include <string>
#include <vector>

namespace condition {

struct Arguments {
  std::vector<std::string> words;  // argument 0 first

  // The words as a vector of pointers, ending with a null entry; valid
  // while `words` is unchanged.
  std::vector<const char*> vector() const;
};

enum class Received {
  ok,
  out_of_memory,  // no room for the handover block or its vector
  unreadable,     // the handover block could not be copied
};

// The arguments as the program should use them.
Received receive_arguments(int argc, const char* const* argv, const char* command_tail, Arguments& result);

// The digits 0-9 and A-F (either case) at the start of text, as a number.
unsigned read_hex(const char* text);

// Splits a handover block at its zero bytes; a last word without its zero
// counts too.
std::vector<std::string> split_block(const char* block, size_t length);

// One argument of a DOS command tail: its text, and whether any of it
// stood in double quotes.
struct TailWord {
  std::string text;
  bool quoted = false;
};
// Splits a tail as the DOS C run time does: blanks and tabs separate,
// double quotes group (and are dropped), a backslash before a double quote
// makes that quote literal.
std::vector<TailWord> split_tail(const char* tail);

// The names a pattern matches, each with the pattern's directory part in
// front; empty when none does. "." and ".." are never listed.
std::vector<std::string> matching_names(const char* pattern);

}  // namespace condition
