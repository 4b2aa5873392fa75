// The lexer: turns the characters of CommandLine into tokens, one at a
// time, for the parser. It asks the input loop for a new line when the
// current one is used up, joins lines that end in a backslash, lets quoted
// text run on over line ends, and marks quoted characters with the quote
// mark so that word expansion leaves them alone.
#include "zorbel/lang/lexer.h"

#include <cstring>
#include <iterator>
#include <string>

#include "common/ascii.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/input/input_loop.h"

namespace zorbel::lang {

namespace {

constexpr int line_feed = 10;
constexpr int carriage_return = 13;
constexpr int ctrl_z = 26;
// A word stops taking characters at this length; one last quote mark and
// character may take it to 201, and the zero still fits.
constexpr int max_text = 200;
static_assert(max_text + 2 == token_text_size);

constexpr const char* reserved_words[] = {
    "case", "do",       "done",   "elif", "else", "esac",  "fi",    "if", "in",    "for",
    "function", "select", "then", "tim",  "until", "while", "{",    "}",  "break", "continue",
};
static_assert(std::size(reserved_words) == kw_continue);

// The reserved words grouped by length, so that a word is compared only
// with the few of its own length, and with those only when the first
// letter matches: order[start[n]] up to order[start[n + 1]] are the
// keyword numbers less one of the words of n characters.
constexpr size_t longest_reserved = 8;
struct ReservedByLength {
  uint8_t start[longest_reserved + 2] = {};
  uint8_t order[std::size(reserved_words)] = {};
};
constexpr ReservedByLength group_reserved() {
  ReservedByLength g;
  uint8_t n = 0;
  for (size_t length = 0; length <= longest_reserved; ++length) {
    g.start[length] = n;
    for (size_t i = 0; i < std::size(reserved_words); ++i)
      if (std::char_traits<char>::length(reserved_words[i]) == length) g.order[n++] = uint8_t(i);
  }
  g.start[longest_reserved + 1] = n;
  return g;
}
constexpr ReservedByLength reserved_by_length = group_reserved();
static_assert(reserved_by_length.start[longest_reserved + 1] == std::size(reserved_words));

// The keyword a word is (kw_none when it is none).
uint8_t reserved_word(const char* text) {
  const size_t length = std::strlen(text);
  if (length == 0 || length > longest_reserved) return kw_none;
  const ReservedByLength& g = reserved_by_length;
  for (int k = g.start[length]; k < g.start[length + 1]; ++k) {
    const char* word = reserved_words[g.order[k]];
    if (word[0] == text[0] && std::memcmp(word + 1, text + 1, length - 1) == 0) return uint8_t(g.order[k] + 1);
  }
  return kw_none;
}

// Quoting keeps these characters from word expansion: inside double quotes
// "$" and the backquote keep their meaning, inside single quotes nothing
// does, and a backquoted command is not looked at here at all.
constexpr const char double_quote_specials[] = " \t*[?";
constexpr const char single_quote_specials[] = " \t$*[?";
constexpr const char no_specials[] = "";
constexpr const char escapable[] = "\"'`\\";

// The last index of CommandLine that can hold a character: a line that is
// somehow not terminated within the buffer still ends here.
constexpr uint16_t last_index = input::command_line_size - 1;

bool in_set(const char* set, int c) { return c > 0 && std::strchr(set, c) != nullptr; }

// The token text being built.
struct Text {
  char* bytes = sh().lexer.text;
  int length = 0;
  void add(int c) {
    // The callers stop at max_text, so this never refuses a byte; it only
    // makes sure that nothing could ever be written past the buffer.
    if (length < token_text_size - 1) bytes[length++] = char(c);
  }
  void finish() { bytes[length] = 0; }
};

// The next character of the input (0 to 255).
int next_char() {
  Lexer& lexer = sh().lexer;
  if (lexer.pushed_back >= 0) {
    int c = lexer.pushed_back;
    lexer.pushed_back = -1;
    return c;
  }
  if (lexer.need_line) {
    input::read_command_line();
    lexer.need_line = false;
    lexer.position = 0;
  }
  const char* line = sh().input.command_line;
  for (;;) {
    const int c = lexer.position < last_index ? (unsigned char)line[lexer.position] : 0;
    if (c == 0) {
      lexer.need_line = true;
      return carriage_return;
    }
    const bool last = lexer.position + 1 >= last_index || line[lexer.position + 1] == 0;
    if (c == '\\' && last) {
      // The backslash is dropped and the next line follows without a
      // separator, so a word may go on there.
      {
        const auto more = raise_continuation();
        input::read_command_line();
      }
      lexer.need_line = false;
      lexer.position = 0;
      continue;
    }
    ++lexer.position;
    return c;
  }
}

void push_back(int c) { sh().lexer.pushed_back = c; }

// The rest of a comment, as next_char would give it one character at a
// time (up to a carriage return or the end of the line, where a backslash
// joins the next line), without handing over each character on the way.
void skip_comment() {
  Lexer& lexer = sh().lexer;
  const char* line = sh().input.command_line;
  for (;;) {
    if (lexer.pushed_back < 0 && !lexer.need_line) {
      uint16_t end = lexer.position;
      while (end < last_index && line[end] != 0 && line[end] != carriage_return) ++end;
      // next_char takes it from the character that ends the comment, or
      // from the line's last one, which may join the next line.
      if (end < last_index && line[end] == carriage_return)
        lexer.position = end;
      else if (end > lexer.position)
        lexer.position = uint16_t(end - 1);
    }
    if (next_char() == carriage_return) return;
  }
}

// Appends a quoted text up to its closing quote, which is not stored.
void read_quoted(Text& text, const char* specials, int closing) {
  const auto open = raise_continuation();
  for (;;) {
    if (text.length >= max_text) core::raise_error(common::m_ew2long);
    const int c = next_char();
    if (in_set(specials, c)) text.add(quote_mark);
    if (c == closing) return;
    // A quoted text that goes on over the end of its line keeps the line
    // end as a line feed.
    text.add(c == carriage_return ? line_feed : c);
  }
}

// The plain characters that follow in the line, taken at once, as next_char
// and the loop of read_word would take them one at a time: none of them a
// quote, a backslash, a separator or the line's end, and no more than a
// word holds.
void take_plain_run(Text& text) {
  Lexer& lexer = sh().lexer;
  if (lexer.pushed_back >= 0 || lexer.need_line) return;
  const char* line = sh().input.command_line;
  uint16_t at = lexer.position;
  while (at < last_index && text.length < max_text) {
    const auto c = static_cast<unsigned char>(line[at]);
    if (c == 0 || c == '"' || c == '\'' || c == '`' || c == '\\' || is_separator(c)) break;
    text.add(c);
    ++at;
  }
  lexer.position = at;
}

void read_word() {
  Text text;
  for (;;) {
    const int c = next_char();
    if (text.length >= max_text || is_separator(c)) {
      push_back(c);
      break;
    }
    switch (c) {
      case '"':
        read_quoted(text, double_quote_specials, '"');
        break;
      case '\'':
        read_quoted(text, single_quote_specials, '\'');
        break;
      case '`':
        // The opening backquote stays: it is what tells word expansion
        // that the word is a command substitution.
        text.add('`');
        read_quoted(text, no_specials, '`');
        break;
      case '\\': {
        // Only quotes, backslashes, separators and "$" are escaped, so DOS
        // paths such as \bin\shell keep their backslashes.
        const int next = next_char();
        if (in_set(escapable, next) || is_separator(next)) {
          text.add(next);
        } else if (next == '$') {
          text.add(quote_mark);
          text.add('$');
        } else {
          text.add('\\');
          text.add(next);
        }
        break;
      }
      default:
        text.add(c);
        take_plain_run(text);
    }
  }
  text.finish();
}

void operator_word(const char* word) {
  Lexer& lexer = sh().lexer;
  lexer.kind = tk_word;
  std::strcpy(lexer.text, word);
}

// One of two tokens, by whether the next character is `second`.
void pair(int second, uint16_t both, uint16_t single) {
  const int c = next_char();
  if (c == second) {
    sh().lexer.kind = both;
  } else {
    push_back(c);
    sh().lexer.kind = single;
  }
}

}  // namespace

bool is_separator(int c) { return c >= 0 && c < 256 && common::has_class(static_cast<unsigned char>(c), common::cc_separator); }

common::Restore<int16_t> raise_continuation() {
  int16_t& depth = sh().lexer.continuation;
  return common::Restore<int16_t>(depth, int16_t(depth + 1));
}

void lexer_reset() {
  Lexer& lexer = sh().lexer;
  lexer.pushed_back = -1;
  lexer.need_line = true;
}

void next_token() {
  Lexer& lexer = sh().lexer;
  lexer.keyword = kw_none;
  lexer.text[0] = 0;
  int c;
  do c = next_char();
  while (common::is_space_or_tab(static_cast<unsigned char>(c)));

  switch (c) {
    case carriage_return:
      lexer.kind = tk_end_of_line;
      return;
    case ctrl_z:
      lexer.kind = tk_end_of_input;
      return;
    case '#':
      // Only here, at the start of a token, does "#" begin a comment.
      skip_comment();
      lexer.kind = tk_end_of_line;
      return;
    case '&':
      pair('&', tk_and_if, tk_ampersand);
      return;
    case ';':
      pair(';', tk_double_semicolon, tk_semicolon);
      return;
    case '|':
      pair('|', tk_or_if, tk_bar);
      return;
    case '>':
      // A redirection must touch its file: "[ $a > 3 ]" and "[ $a >= 3 ]"
      // reach their command with ">" and ">=" as words.
      c = next_char();
      if (common::is_space_or_tab(static_cast<unsigned char>(c))) {
        operator_word(">");
      } else if (c == '=') {
        operator_word(">=");
      } else if (c == '>') {
        lexer.kind = tk_append;
      } else {
        push_back(c);
        lexer.kind = tk_output;
      }
      return;
    case '<':
      c = next_char();
      if (common::is_space_or_tab(static_cast<unsigned char>(c))) {
        operator_word("<");
      } else if (c == '=') {
        operator_word("<=");
      } else {
        push_back(c);
        lexer.kind = tk_input;
      }
      return;
    case '(':
      operator_word("(");
      return;
    case ')':
      operator_word(")");
      return;
    default:
      push_back(c);
      read_word();
      lexer.kind = tk_word;
      // Quoting does not hide a reserved word: the quote characters leave
      // no mark in a word made only of letters. Whether the word may stand
      // where it stands is the parser's business.
      if (const uint8_t keyword = reserved_word(lexer.text)) lexer.keyword = keyword;
      return;
  }
}

}  // namespace zorbel::lang
