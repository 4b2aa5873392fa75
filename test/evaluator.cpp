// The grammar of test, one function per rule; every binary level combines
// from left to right and evaluates both operands:
//
//   or          := and { -o and }
//   and         := comparison { -a comparison }
//   comparison  := primary [ ("=" | "!=") operand
//                          | ("<" | "<=" | ">" | ">=") primary ]
//   primary     := { "!" } ( word | number | unary-operator operand )
//
// "=" and "!=" compare texts (a number by its decimal form), the others
// compare values (a word is 1, -n its length). Tokens after the expression
// are not evaluated, which is how the closing "]" of "[ ... ]" is passed by.
#include "test/evaluator.h"

#include <cstring>

#include "machine/dos.h"

namespace condition {

namespace {

struct Evaluation {
  Scanner scanner;
  FileProbe probe;
};

// A primary's value and the text that "=" and "!=" compare.
struct Primary {
  int32_t value = 0;
  char text[token_text_size] = {};
};

void advance(Evaluation& ev) { next_token(ev.scanner); }
const Token& current(const Evaluation& ev) { return ev.scanner.token; }

// The token after an operator must be there: an operator at the end of the
// expression has nothing to test or compare.
const Token& operand(Evaluation& ev) {
  advance(ev);
  if (current(ev).kind == t_end) throw SyntaxError{"operand expected"};
  return current(ev);
}

int32_t file_test(const Evaluation& ev, TokenKind test, const char* name) {
  FileFacts facts;
  if (!ev.probe(name, facts)) return 0;
  const bool directory = (facts.attribute & dos::attr_directory) != 0;
  switch (test) {
    case t_readable: return 1;
    case t_writable: return (facts.attribute & dos::attr_read_only) ? 0 : 1;
    case t_file: return directory ? 0 : 1;
    case t_directory: return directory ? 1 : 0;
    default: return facts.size != 0 ? 1 : 0;  // -s
  }
}

Primary eval_primary(Evaluation& ev) {
  bool negate = false;
  while (current(ev).kind == t_not) {
    negate = !negate;
    advance(ev);
  }
  Primary p;
  const Token& t = current(ev);
  switch (t.kind) {
    case t_word:
      p.value = 1;
      std::memcpy(p.text, t.text, sizeof p.text);
      break;
    case t_number:
      p.value = t.value;
      std::memcpy(p.text, t.text, sizeof p.text);
      break;
    case t_nonempty:
    case t_empty:
    case t_readable:
    case t_writable:
    case t_file:
    case t_directory:
    case t_size: {
      const TokenKind op = t.kind;
      const Token& arg = operand(ev);
      std::memcpy(p.text, arg.text, sizeof p.text);
      const size_t length = std::strlen(p.text);
      if (op == t_nonempty)
        p.value = static_cast<int32_t>(length);
      else if (op == t_empty)
        p.value = length == 0 ? 1 : 0;
      else
        p.value = file_test(ev, op, p.text);
      break;
    }
    default:
      // A parenthesis, a comparison, -a, -o or the end: nothing to evaluate.
      throw SyntaxError{"operand expected"};
  }
  advance(ev);
  if (negate) p.value = p.value == 0 ? 1 : 0;
  return p;
}

int32_t eval_comparison(Evaluation& ev) {
  const Primary left = eval_primary(ev);
  switch (current(ev).kind) {
    case t_equal:
    case t_not_equal: {
      const bool equal_wanted = current(ev).kind == t_equal;
      const bool equal = std::strcmp(operand(ev).text, left.text) == 0;
      advance(ev);
      return equal == equal_wanted ? 1 : 0;
    }
    case t_less:
    case t_less_equal:
    case t_greater:
    case t_greater_equal: {
      const TokenKind op = current(ev).kind;
      advance(ev);
      const int32_t right = eval_primary(ev).value;
      switch (op) {
        case t_less: return left.value < right ? 1 : 0;
        case t_less_equal: return left.value <= right ? 1 : 0;
        case t_greater: return left.value > right ? 1 : 0;
        default: return left.value >= right ? 1 : 0;
      }
    }
    default:
      return left.value;
  }
}

int32_t eval_and(Evaluation& ev) {
  int32_t value = eval_comparison(ev);
  while (current(ev).kind == t_and) {
    advance(ev);
    const int32_t right = eval_comparison(ev);
    value = (value != 0 && right != 0) ? 1 : 0;
  }
  return value;
}

int32_t eval_or(Evaluation& ev) {
  int32_t value = eval_and(ev);
  while (current(ev).kind == t_or) {
    advance(ev);
    const int32_t right = eval_and(ev);
    value = (value != 0 || right != 0) ? 1 : 0;
  }
  return value;
}

}  // namespace

Outcome evaluate(int count, const char* const* words, Expression& expression, FileProbe probe) {
  if (count <= 1) return {0, nullptr};
  if (!join_arguments(expression, count - 1, words + 1)) return {1, "expression too long"};
  Evaluation ev;
  ev.probe = probe;
  start_scan(ev.scanner, expression);
  try {
    advance(ev);
    return {eval_or(ev) != 0 ? 0 : 1, nullptr};
  } catch (const SyntaxError& error) {
    return {1, error.message};
  }
}

}  // namespace condition
