// Scanning test's condition language (see scanner.h): numbers in the shared
// number syntax, the comparison operators, "-" and one option letter, and
// words. Everything but a word stops at a blank anyway, so the blank after
// each argument keeps numbers and operators inside their argument; words are
// the one token that has to look for the argument's end.
#include "test/scanner.h"

#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "common/number.h"

namespace condition {

namespace {

void set_token(Token& token, TokenKind kind, const char* text) {
  token.kind = kind;
  token.value = 0;
  std::snprintf(token.text, sizeof token.text, "%s", text);
}

// The option letters that may follow "-", and what they make.
struct OptionLetter {
  char letter;
  TokenKind kind;
};
constexpr OptionLetter option_letters[] = {
    {'r', t_readable}, {'w', t_writable}, {'f', t_file},     {'d', t_directory}, {'s', t_size},
    {'z', t_empty},    {'n', t_nonempty}, {'a', t_and},      {'o', t_or},
};

// "!", "<" and ">", alone or followed by "=".
struct PairedOperator {
  char first;
  TokenKind alone, with_equal;
  const char* alone_text;
  const char* with_equal_text;
};
constexpr PairedOperator paired_operators[] = {
    {'!', t_not, t_not_equal, "!", "!="},
    {'<', t_less, t_less_equal, "<", "<="},
    {'>', t_greater, t_greater_equal, ">", ">="},
};

// A word: the rest of the argument from `start`, inner blanks included.
// White space at its end falls away, as it does between tokens (the line
// feed that ends a command substitution's output, for one), unless the
// argument holds nothing else and the word is that white space.
void scan_word(Scanner& s, size_t start, bool keep_blanks) {
  const Expression& e = *s.expression;
  size_t end = start;
  while (!e.closes_argument[end]) ++end;
  size_t last = end;
  if (!keep_blanks)
    while (last > start && common::is_blank(e.text[last - 1])) --last;
  // The 200th character would not fit in the token text.
  if (last - start >= token_text_size) throw SyntaxError{"identifier too long"};
  s.token.kind = t_word;
  s.token.value = 0;
  std::memcpy(s.token.text, e.text + start, last - start);
  s.token.text[last - start] = 0;
  s.position = end;
}

}  // namespace

bool join_arguments(Expression& expression, int count, const char* const* words) {
  size_t used = 0;
  for (int i = 0; i < count; ++i) {
    const size_t n = std::strlen(words[i]);
    // Room for the word, its blank and the final zero.
    if (n + 2 > expression_size - used) return false;
    std::memcpy(expression.text + used, words[i], n);
    std::memset(expression.closes_argument + used, 0, n);
    used += n;
    expression.text[used] = ' ';
    expression.closes_argument[used] = true;
    ++used;
  }
  expression.text[used] = 0;
  expression.closes_argument[used] = false;
  expression.length = used;
  return true;
}

void start_scan(Scanner& scanner, const Expression& expression) {
  scanner.expression = &expression;
  scanner.position = 0;
  scanner.argument_start = 0;
  scanner.argument_has_token = false;
  scanner.token = Token{};
}

void next_token(Scanner& s) {
  const Expression& e = *s.expression;
  const char* text = e.text;
  for (;;) {
    if (s.position >= e.length) {
      set_token(s.token, t_end, "");
      return;
    }
    if (e.closes_argument[s.position]) {
      // An argument that held nothing but white space (or nothing at all)
      // would otherwise vanish; it stands as a word of what it holds.
      if (!s.argument_has_token) {
        s.argument_has_token = true;
        scan_word(s, s.argument_start, true);
        return;
      }
      ++s.position;
      s.argument_start = s.position;
      s.argument_has_token = false;
      continue;
    }
    if (!common::is_blank(text[s.position])) break;
    ++s.position;
  }
  s.argument_has_token = true;

  const char* p = text + s.position;
  if (common::is_digit(*p)) {
    const common::NumberScan number = common::scan_number(p);
    if (number.error != common::NumberError::none) throw SyntaxError{common::number_error_text(number.error)};
    s.token.kind = t_number;
    s.token.value = number.value;
    // The text is the value, so 007 and 7, or 16#ff and 255, compare equal.
    std::snprintf(s.token.text, sizeof s.token.text, "%ld", static_cast<long>(number.value));
    s.position = static_cast<size_t>(number.end - text);
    return;
  }
  switch (*p) {
    case '!':
    case '<':
    case '>': {
      // The "=" must follow at once: "!" and "=" as two arguments are two tokens.
      const bool with_equal = p[1] == '=';
      for (const PairedOperator& op : paired_operators) {
        if (op.first != *p) continue;
        if (with_equal)
          set_token(s.token, op.with_equal, op.with_equal_text);
        else
          set_token(s.token, op.alone, op.alone_text);
      }
      s.position += with_equal ? 2 : 1;
      return;
    }
    case '=':
      set_token(s.token, t_equal, "=");
      ++s.position;
      return;
    case '(':
      set_token(s.token, t_open, "(");
      ++s.position;
      return;
    case ')':
      set_token(s.token, t_close, ")");
      ++s.position;
      return;
    case '-':
      // Only the one letter counts: "-fx" is -f followed by the word x.
      for (const OptionLetter& option : option_letters) {
        if (option.letter != p[1]) continue;
        const char spelling[3] = {'-', option.letter, 0};
        set_token(s.token, option.kind, spelling);
        s.position += 2;
        return;
      }
      throw SyntaxError{"illegal operator"};
    default:
      scan_word(s, s.position, false);
      return;
  }
}

}  // namespace condition
