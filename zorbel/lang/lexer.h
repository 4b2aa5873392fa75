// The lexer: the characters of the current input line become tokens for the
// parser. It asks for the next line when one is used up, joins lines that
// end in a backslash, lets quoted text run over several lines, marks quoted
// characters with the quote mark for word expansion, and recognises the
// twenty reserved words.
#pragma once

#include <cstdint>

#include "common/guards.h"
#include "zorbel/lang/lang_state.h"

namespace zorbel::lang {

// Put before a quoted character that word expansion would otherwise treat
// specially; removed by word expansion.
constexpr char quote_mark = 0x01;

// Raises the continuation depth for as long as the guard lives: the input
// loop then prompts with PS2, the script reader treats the end of the file
// as an error, and a closing reserved word knows that an enclosing
// compound is open.
common::Restore<int16_t> raise_continuation();
// No pushed-back character, a fresh line needed.
void lexer_reset();
// Reads the next token into sh().lexer.
void next_token();
// True for the separators: tab, carriage return, Ctrl-Z and ";&|<>() ".
bool is_separator(int c);

}  // namespace zorbel::lang
