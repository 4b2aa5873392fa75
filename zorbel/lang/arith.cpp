// The built-in let: its arguments are joined into one expression text,
// scanned into tokens and evaluated statement by statement with signed
// 32-bit values that wrap. An error ends the let command alone (status 1),
// never the command line it stands in.
#include "zorbel/lang/arith.h"

#include <cstring>

#include "common/ascii.h"
#include "common/number.h"
#include "zorbel/core/names.h"
#include "zorbel/core/output.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "machine/runtime.h"

namespace zorbel::lang {

namespace {

constexpr size_t expression_size = 202;  // 201 characters and the zero
constexpr size_t identifier_size = 200;  // 199 characters and the zero

enum TokenClass : uint8_t { tc_other = 0, tc_identifier = 1, tc_end = 2 };

enum Token : uint16_t {
  t_not_equal = 1,
  t_less_equal = 2,
  t_greater_equal = 4,
  t_equal_equal = 8,
  t_not = 16,
  t_percent = 32,
  t_open = 64,
  t_close = 128,
  t_plus = 256,
  t_minus = 512,
  t_times = 1024,
  t_divide = 2048,
  t_less = 4096,
  t_assign = 8192,
  t_greater = 16384,
  t_number = 32768,
};

// What ends a let: a fixed text, or a message of the table.
struct LetError {
  const char* text;
  bool from_table;
  common::MsgId id;
};

[[noreturn]] void fail(const char* text) { throw LetError{text, false, common::m_esyntax}; }
[[noreturn]] void fail(common::MsgId id) { throw LetError{nullptr, true, id}; }

// The arithmetic wraps as the 32-bit registers it imitates do: computed
// unsigned, so nothing overflows.
int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
int32_t add(int32_t a, int32_t b) { return wrap(uint32_t(a) + uint32_t(b)); }
int32_t subtract(int32_t a, int32_t b) { return wrap(uint32_t(a) - uint32_t(b)); }
int32_t multiply(int32_t a, int32_t b) { return wrap(uint32_t(a) * uint32_t(b)); }
int32_t negate(int32_t a) { return wrap(0u - uint32_t(a)); }
// The one quotient that does not fit, INT32_MIN / -1, wraps to itself; its
// remainder is 0.
int32_t divide(int32_t a, int32_t b) { return b == -1 ? negate(a) : a / b; }
int32_t remainder(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

class Evaluator {
 public:
  explicit Evaluator(const char* text) : p_(text) { next(); }

  bool at_end() const { return class_ == tc_end; }

  // statement: identifier "=" equality | equality
  int32_t statement() {
    if (class_ == tc_identifier) {
      char name[identifier_size];
      std::strcpy(name, identifier_);
      next();
      if (!is(t_assign)) fail("'=' expected");
      next();
      const int32_t value = equality();
      core::nt_set_num(sh().names.env, name, value);
      return value;
    }
    return equality();
  }

 private:
  bool is(uint16_t kinds) const { return class_ == tc_other && (kind_ & kinds) != 0; }

  int32_t equality() {
    int32_t v = relational();
    while (is(t_equal_equal | t_not_equal)) {
      const uint16_t op = kind_;
      next();
      const int32_t r = relational();
      v = op == t_equal_equal ? v == r : v != r;
    }
    return v;
  }

  int32_t relational() {
    int32_t v = additive();
    while (is(t_less | t_less_equal | t_greater | t_greater_equal)) {
      const uint16_t op = kind_;
      next();
      const int32_t r = additive();
      switch (op) {
        case t_less: v = v < r; break;
        case t_less_equal: v = v <= r; break;
        case t_greater: v = v > r; break;
        default: v = v >= r; break;
      }
    }
    return v;
  }

  int32_t additive() {
    int32_t v = term();
    while (is(t_plus | t_minus)) {
      const uint16_t op = kind_;
      next();
      const int32_t r = term();
      v = op == t_plus ? add(v, r) : subtract(v, r);
    }
    return v;
  }

  int32_t term() {
    int32_t v = primary();
    while (is(t_times | t_divide | t_percent)) {
      const uint16_t op = kind_;
      next();
      const int32_t r = primary();
      if (op == t_times) {
        v = multiply(v, r);
      } else {
        if (r == 0) fail(common::m_ediv0);
        v = op == t_divide ? divide(v, r) : remainder(v, r);
      }
    }
    return v;
  }

  // primary: number | "!" number | "-" number | "(" equality ")"
  int32_t primary() {
    if (is(t_number)) {
      const int32_t v = number_;
      next();
      return v;
    }
    if (is(t_not | t_minus)) {
      const uint16_t op = kind_;
      next();
      if (!is(t_number)) fail("integer value expected");
      const int32_t v = op == t_not ? number_ == 0 : negate(number_);
      next();
      return v;
    }
    if (is(t_open)) {
      next();
      const int32_t v = equality();
      if (!is(t_close)) fail("')' expected");
      next();
      return v;
    }
    fail(common::m_esyntax);
  }

  void token(uint16_t kind) {
    class_ = tc_other;
    kind_ = kind;
  }

  // Reads the next token; the character that ends a number, a name or a
  // one-character operator is left in place for the next token.
  void next() {
    while (common::is_blank(*p_)) ++p_;
    const char c = *p_;
    if (c == 0) {
      class_ = tc_end;
      kind_ = 0;
      return;
    }
    if (common::is_digit(c)) {
      const common::NumberScan scan = common::scan_number(p_);
      if (scan.error != common::NumberError::none) fail(common::number_error_text(scan.error));
      number_ = scan.value;
      p_ = scan.end;
      token(t_number);
      return;
    }
    if (common::is_name_start(c)) {
      size_t length = 0;
      while (common::is_name_char(*p_)) {
        if (length + 1 >= identifier_size) fail("identifier too long");
        identifier_[length++] = *p_++;
      }
      identifier_[length] = 0;
      class_ = tc_identifier;
      kind_ = 0;
      return;
    }
    ++p_;
    const bool then_equal = *p_ == '=';
    switch (c) {
      case '!': return two(then_equal, t_not_equal, t_not);
      case '<': return two(then_equal, t_less_equal, t_less);
      case '>': return two(then_equal, t_greater_equal, t_greater);
      case '=': return two(then_equal, t_equal_equal, t_assign);
      case '%': return token(t_percent);
      case '(': return token(t_open);
      case ')': return token(t_close);
      case '*': return token(t_times);
      case '+': return token(t_plus);
      case '-': return token(t_minus);
      case '/': return token(t_divide);
      default: fail("illegal character");
    }
  }

  void two(bool then_equal, uint16_t double_kind, uint16_t single_kind) {
    if (then_equal) {
      ++p_;
      token(double_kind);
    } else {
      token(single_kind);
    }
  }

  const char* p_;
  TokenClass class_ = tc_end;
  uint16_t kind_ = 0;
  int32_t number_ = 0;
  char identifier_[identifier_size] = {};
};

void report(const LetError& error) {
  if (error.from_table) {
    core::report_error(error.id);
    return;
  }
  core::put_str("shell: ", 2);
  core::put_str(error.text, 2);
  core::put_str("\n", 2);
}

}  // namespace

int16_t let() {
  const ArgList& args = sh().exec.args;
  int first = 1;
  bool print = false;
  // The words counted are the ArgList's, the command word among them, so
  // "let -v" alone drops its "-v" and has nothing left to evaluate.
  if (args.count >= 2 && std::strcmp(args[1], "-v") == 0) {
    print = true;
    first = 2;
  }
  if (first >= args.count) return 0;

  char text[expression_size];
  size_t length = 0;
  for (int i = first; i < args.count; ++i) {
    const size_t n = std::strlen(args[i]);
    if (length + n + 1 >= expression_size) {
      report(LetError{"expression too long", false, common::m_esyntax});
      return 1;
    }
    std::memcpy(text + length, args[i], n);
    length += n;
    text[length++] = ' ';
  }
  text[length] = 0;

  try {
    Evaluator evaluator(text);
    int32_t value = 0;
    do {
      value = evaluator.statement();
      if (print) rt::out_printf("%ld\n", static_cast<long>(value));
    } while (!evaluator.at_end());
    return value != 0 ? 0 : 1;
  } catch (const LetError& error) {
    report(error);
    return 1;
  }
}

}  // namespace zorbel::lang
