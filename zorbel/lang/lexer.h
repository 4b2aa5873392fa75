// The lexer: the characters of the current input line become tokens for the
// parser. It asks for the next line when one is used up, joins lines that
// end in a backslash, lets quoted text run over several lines, marks quoted
// characters with the quote mark for word expansion, and recognises the
// twenty reserved words.
#pragma once

#include <cstdint>

#include "common/guards.h"

namespace zorbel::lang {

// Put before a quoted character that word expansion would otherwise treat
// specially; removed by word expansion.
constexpr char quote_mark = 0x01;

// Token kinds are distinct bits: the parser tests them as sets.
enum TokenKind : uint16_t {
  tk_semicolon = 0x0001,
  tk_double_semicolon = 0x0002,
  tk_ampersand = 0x0004,
  tk_and_if = 0x0008,
  tk_bar = 0x0010,
  tk_or_if = 0x0020,
  tk_output = 0x0040,
  tk_append = 0x0080,
  tk_input = 0x0100,
  tk_word = 0x0800,
  tk_end_of_line = 0x1000,
  tk_end_of_input = 0x2000,
};

// Reserved words, numbered 1 to 20 (0: not reserved).
enum Keyword : uint8_t {
  kw_none = 0,
  kw_case, kw_do, kw_done, kw_elif, kw_else, kw_esac, kw_fi, kw_if, kw_in, kw_for,
  kw_function, kw_select, kw_then, kw_tim, kw_until, kw_while, kw_lbrace, kw_rbrace,
  kw_break, kw_continue,
};

constexpr int token_text_size = 202;

struct Lexer {
  // Input state, one for all runs: the read position in CommandLine, the
  // flag that a fresh line is needed, one pushed-back character (-1: none).
  uint16_t position = 0;
  bool need_line = true;
  int pushed_back = -1;
  // Raised while a quoted text or a continued line is read, and by the
  // parser while a compound command is read.
  int16_t continuation = 0;
  // Set by the runner before each list it asks for; the parser takes it
  // when it starts the first command of that list.
  bool list_start = false;
  // True while the parser skips the line ends before the first command of
  // a run's list: the end of a script there ends the run just as an
  // unwind would, so it comes as the end-of-input token instead (an unwind
  // costs far more than the whole one-line script of a substitution).
  bool quiet_end = false;
  // The current token.
  uint16_t kind = tk_end_of_line;
  char text[token_text_size] = {};
  uint8_t keyword = kw_none;
};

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
