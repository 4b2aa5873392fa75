// Mail between the users of one machine: a message is appended to the
// recipient's mailbox \etc\mail\USER with a dated header; the own mailbox
// is shown with the pager, removed with -d (what was shown of it), tested
// with -e. Sessions on one drive share the mailboxes: each of these holds
// the mailbox for itself while it reads or changes it.
#pragma once

#include <cstdint>

#include "zorbel/builtins/builtins_state.h"

namespace zorbel::builtins {

// The words of a command split into operands and options.
struct ParsedArgs {
  int16_t operand_count = 0;
  const char** operands = nullptr;
  int16_t option_count = 0;
  struct Option {
    char letter;
    const char* argument;
  };
  Option* options = nullptr;  // ended by an entry with letter 0
};

// Splits words by the option string ("def+": d, e and f, f taking an
// argument); null when the words break the option rules.
ParsedArgs* parse_options(int count, const char* const* words, const char* option_string);
void free_parsed_args(ParsedArgs* parsed);

// The built-in mail.
int16_t mail();

}  // namespace zorbel::builtins
