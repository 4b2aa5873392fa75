// The scanner over argument vectors, shown as token lists: what stays
// inside one argument, the number forms, the option letters, and the
// scanning failures.
#include "test/scanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace condition {
namespace {

// The tokens of the arguments, "word(x)" for a word, "num(7)" for a number
// and the spelling for everything else, up to "end"; or "error: message".
std::string tokens(const std::vector<std::string>& args) {
  std::vector<const char*> words;
  for (const std::string& a : args) words.push_back(a.c_str());
  auto expression = std::make_unique<Expression>();
  if (!join_arguments(*expression, static_cast<int>(words.size()), words.data())) return "too long";
  Scanner s;
  start_scan(s, *expression);
  std::string out;
  try {
    for (;;) {
      next_token(s);
      if (!out.empty()) out += ' ';
      if (s.token.kind == t_end) return out + "end";
      if (s.token.kind == t_word)
        out += "word(" + std::string(s.token.text) + ")";
      else if (s.token.kind == t_number)
        out += "num(" + std::string(s.token.text) + ")";
      else
        out += s.token.text;
    }
  } catch (const SyntaxError& e) {
    return out + (out.empty() ? "" : " ") + "error: " + e.message;
  }
}

struct Case {
  std::vector<std::string> args;
  std::string expected;
};

TEST(Scanner, Tokens) {
  const Case cases[] = {
      {{}, "end"},
      {{"abc"}, "word(abc) end"},
      // A word is the rest of its argument, inner blanks included, and
      // never more; white space at its ends falls away.
      {{"x y", "=", "x z"}, "word(x y) = word(x z) end"},
      {{"x "}, "word(x) end"},
      {{"abc\n", "=", "\tabc \r\n"}, "word(abc) = word(abc) end"},
      {{" a  b \n"}, "word(a  b) end"},
      {{"a=b"}, "word(a=b) end"},
      // Empty and blank arguments are words of their own.
      {{"-z", ""}, "-z word() end"},
      {{"", ""}, "word() word() end"},
      {{"  "}, "word(  ) end"},
      {{" x"}, "word(x) end"},
      // Numbers and operators still split inside one argument.
      {{"1<2"}, "num(1) < num(2) end"},
      {{"3 <= 10"}, "num(3) <= num(10) end"},
      {{"12abc"}, "num(12) word(abc) end"},
      {{"007", "16#ff", "36#Zz", "2#101"}, "num(7) num(255) num(1295) num(5) end"},
      {{"4294967295"}, "num(-1) end"},
      {{"!=", "a!=b", "!", "!x"}, "!= word(a!=b) ! ! word(x) end"},
      {{"<", ">", ">=", "(", ")"}, "< > >= ( ) end"},
      {{"-fx"}, "-f word(x) end"},
      {{"-r", "-w", "-d", "-s", "-n", "-a", "-o"}, "-r -w -d -s -n -a -o end"},
      // "!" and "=" from different arguments are two tokens.
      {{"!", "="}, "! = end"},
      {{"-5"}, "error: illegal operator"},
      {{"-"}, "error: illegal operator"},
      {{"-x"}, "error: illegal operator"},
      {{"-N"}, "error: illegal operator"},
      {{"ok", "37#1"}, "word(ok) error: base must not be greater than 36"},
      {{"8#9"}, "error: digit greater than base"},
      {{"16#"}, "error: malformed integer"},
      {{"16#", "ff"}, "error: malformed integer"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(tokens(c.args), c.expected) << shown;
  }
}

TEST(Scanner, WordLengthLimit) {
  EXPECT_EQ(tokens({std::string(199, 'w')}), "word(" + std::string(199, 'w') + ") end");
  EXPECT_EQ(tokens({std::string(200, 'w')}), "error: identifier too long");
  // The limit is on the word, not on the argument that holds it.
  EXPECT_EQ(tokens({"1 " + std::string(199, 'w')}), "num(1) word(" + std::string(199, 'w') + ") end");
  EXPECT_EQ(tokens({std::string(199, 'w') + " \n"}), "word(" + std::string(199, 'w') + ") end");
}

TEST(Scanner, ExpressionBufferIsNeverOverrun) {
  auto expression = std::make_unique<Expression>();
  const std::string half(expression_size / 2, 'x');
  const char* fits[] = {half.c_str()};
  EXPECT_TRUE(join_arguments(*expression, 1, fits));
  EXPECT_EQ(expression->length, half.size() + 1);
  const char* too_long[] = {half.c_str(), half.c_str()};
  EXPECT_FALSE(join_arguments(*expression, 2, too_long));
  // The largest text that fits: one argument, its blank and the zero.
  const std::string largest(expression_size - 2, 'y');
  const char* exact[] = {largest.c_str()};
  EXPECT_TRUE(join_arguments(*expression, 1, exact));
}

}  // namespace
}  // namespace condition
