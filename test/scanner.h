// The scanner of test's condition language. The arguments are joined into
// one expression text, each followed by one blank, and the scanner remembers
// which blanks close an argument: a word never runs past the end of its
// argument (blanks inside it included, white space at its ends skipped as
// between tokens), and an argument with nothing in it but white space
// still stands as a word of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace condition {

// Holds the joined text of every argument the interpreter can hand over
// (its command buffer never exceeds 32,000 bytes).
constexpr size_t expression_size = 32 * 1024;

struct Expression {
  char text[expression_size];            // the arguments, each followed by one blank
  bool closes_argument[expression_size]; // true at the blank that ends an argument
  size_t length = 0;                     // bytes of text, without the terminating zero
};

// Joins words[0 .. count-1]. False when they do not fit (nothing is
// written past the buffer then).
bool join_arguments(Expression& expression, int count, const char* const* words);

// The token kinds; the numbers are the language's own.
enum TokenKind : uint8_t {
  t_number = 0,
  t_not_equal = 1,
  t_less_equal = 2,
  t_greater_equal = 3,
  t_equal = 4,
  t_not = 5,
  t_open = 6,
  t_close = 7,
  t_less = 8,
  t_greater = 9,
  t_word = 10,
  t_readable = 11,   // -r
  t_writable = 12,   // -w
  t_file = 13,       // -f
  t_directory = 14,  // -d
  t_size = 15,       // -s
  t_empty = 16,      // -z
  t_nonempty = 17,   // -n
  t_and = 18,        // -a
  t_or = 19,         // -o
  t_end = 20,
};

// The longest word: 199 characters and the terminating zero.
constexpr size_t token_text_size = 200;

struct Token {
  TokenKind kind = t_end;
  int32_t value = 0;               // a number's value
  char text[token_text_size] = {}; // a word, a number in decimal, an operator as written
};

// A scanning failure: the message that test prints after "SYNTAX ERROR: ".
struct SyntaxError {
  const char* message;
};

struct Scanner {
  const Expression* expression = nullptr;
  size_t position = 0;          // read position in the text
  size_t argument_start = 0;    // where the argument being read begins
  bool argument_has_token = false;
  Token token;                  // the current token
};

// Points the scanner at the start of the text; no token is read yet.
void start_scan(Scanner& scanner, const Expression& expression);
// Reads the next token into scanner.token. Throws SyntaxError.
void next_token(Scanner& scanner);

}  // namespace condition
