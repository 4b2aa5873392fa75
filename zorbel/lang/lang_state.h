// The language layer's state as plain structs: the lexer's input and
// token state, and what command execution keeps between the lookup and
// the run of a command (the ArgList among it). Shell gathers them; the
// operations are in lexer.h and exec.h.
#pragma once

#include <cstdint>

#include "zorbel/core/core_state.h"

namespace zorbel::lang {

using core::Near;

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

using BuiltinHandler = int16_t (*)();

// The argument count and vector of the command being run: the words live in
// the CommandBuffer (the program's own arguments in the data segment), the
// vector is `count` 16-bit positions followed by a 0 slot. Element 0 is the
// command word as it stood after expansion.
struct ArgList {
  int16_t count = 0;
  Near vector = 0;
  const char* operator[](int i) const {
    return core::near_ptr(core::near_as<Near>(vector)[i]);
  }
};

constexpr int name_buffer_size = 68;  // 66 characters and the zero
constexpr int dos_line_size = 128;

// A file kept open between uses: its handle (-1: none) and the host's
// identity of the file it was opened on, which tells whether its name
// still leads to it.
struct HeldFile {
  int handle = -1;
  uint64_t volume = 0, index = 0;
};

struct ExecState {
  ArgList args;
  char name[name_buffer_size] = {};   // the command-name buffer
  // What the last lookup found, read by the execute_command that follows.
  BuiltinHandler handler = nullptr;
  Near function_body = 0;
  char dos_line[dos_line_size] = {};  // DosCommandLine
  int function_depth = 0;             // nested function calls in progress
  int substitution_depth = 0;         // nested command substitutions in progress
  // The script and output file of command substitution, by nesting
  // level, kept open for the next substitution of that level.
  static constexpr int held_levels = 8;
  HeldFile held_script[held_levels];
  HeldFile held_output[held_levels];
  // A duplicate of handle 1 made for an outermost substitution (-1: none),
  // kept for the next one while no handle has changed since it was put
  // back (the count of changes then).
  int kept_stdout = -1;
  uint64_t kept_stdout_changes = 0;
};

}  // namespace zorbel::lang
