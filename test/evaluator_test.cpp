// The grammar and the run from argument vector to status, with a file
// lookup that knows a few names: one table of conditions, their status and
// the error text when there is one.
#include "test/evaluator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace condition {
namespace {

// dir: a directory; empty: an empty file; ro: a read-only file of 5 bytes;
// data: an ordinary file of 12 bytes.
bool fake_files(const char* name, FileFacts& facts) {
  struct Entry {
    const char* name;
    FileFacts facts;
  };
  static constexpr Entry entries[] = {
      {"dir", {0x10, 0}}, {"empty", {0x20, 0}}, {"ro", {0x21, 5}}, {"data", {0x20, 12}}};
  for (const Entry& e : entries) {
    if (std::strcmp(e.name, name) != 0) continue;
    facts = e.facts;
    return true;
  }
  return false;
}

Outcome run(const std::vector<std::string>& args) {
  std::vector<const char*> words = {"test"};
  for (const std::string& a : args) words.push_back(a.c_str());
  words.push_back(nullptr);
  auto expression = std::make_unique<Expression>();
  return evaluate(static_cast<int>(words.size()) - 1, words.data(), *expression, fake_files);
}

struct Case {
  std::vector<std::string> args;
  int status;
  const char* error = nullptr;
};

void check(const Case& c) {
  std::string shown;
  for (const std::string& a : c.args) shown += "[" + a + "]";
  const Outcome outcome = run(c.args);
  EXPECT_EQ(outcome.status, c.status) << shown;
  EXPECT_STREQ(outcome.error, c.error) << shown;
}

TEST(Evaluator, WordsNumbersAndStrings) {
  const Case cases[] = {
      {{}, 0},
      {{"abc"}, 0},
      {{"0"}, 1},
      {{"16#10", "=", "16"}, 0},
      {{"007", "=", "7"}, 0},
      {{"007", "!=", "7"}, 1},
      {{"abc", "!=", "abd"}, 0},
      {{"-z", "x"}, 1},
      {{"-n", "abc"}, 0},
      {{"-n", "abc", ">", "2"}, 0},
      {{"-n", "abc", ">", "3"}, 1},
      {{"3", "<", "10", "-a", "2", ">", "1"}, 0},
      {{"3", "<", "10", "-a", "2", "<", "1"}, 1},
      {{"0", "-o", "0", "-o", "1"}, 0},
      {{"0", "-o", "1", "-a", "0"}, 1},  // -a binds tighter
      {{"!", "1", "=", "1"}, 0},
      {{"!", "0"}, 0},
      {{"!", "!", "0"}, 1},
      {{"!", "abc"}, 1},
      {{"-1"}, 1, "illegal operator"},
      {{"-5", "=", "-5"}, 1, "illegal operator"},
      // Signed comparison; a word counts 1.
      {{"4294967295", "<", "0"}, 0},
      {{"word", "<=", "1"}, 0},
      {{"2147483647", ">=", "-n", "x"}, 0},
      {{"36#Zz", "=", "1295"}, 0},
      {{"37#1"}, 1, "base must not be greater than 36"},
      // Tokens after the expression are not evaluated: "]" and worse.
      {{"-n", "abc", "]"}, 0},
      {{"1", "2", "-5"}, 0},
  };
  for (const Case& c : cases) check(c);
}

TEST(Evaluator, ArgumentsStayWhole) {
  const Case cases[] = {
      {{"x y", "=", "x z"}, 1},
      {{"x y", "=", "x y"}, 0},
      {{"x y", "!=", "x"}, 0},
      {{"-z", ""}, 0},
      {{"-n", ""}, 1},
      {{"", "=", ""}, 0},
      {{"-n", " "}, 0},
      {{"-n", "ab c", "=", "ab c"}, 0},
      {{"1 < 2"}, 0},
  };
  for (const Case& c : cases) check(c);
}

TEST(Evaluator, FileTests) {
  const Case cases[] = {
      {{"-f", "dir"}, 1},   {{"-d", "dir"}, 0},   {{"-r", "dir"}, 0},   {{"-s", "dir"}, 1},
      {{"-f", "empty"}, 0}, {{"-s", "empty"}, 1}, {{"-w", "empty"}, 0}, {{"-d", "empty"}, 1},
      {{"-w", "ro"}, 1},    {{"-r", "ro"}, 0},    {{"-s", "ro"}, 0},    {{"-s", "data"}, 0},
      {{"-r", "none"}, 1},  {{"-f", "none"}, 1},  {{"!", "-f", "none"}, 0},
      // Only one letter follows "-": the rest of the argument is the operand.
      {{"-fdata"}, 0},      {{"-ddata"}, 1},
      // The operand's text is what "=" compares after a unary operator.
      {{"-f", "data", "=", "data"}, 0},
      {{"-f", "data", "-a", "-d", "dir", "-a", "!", "-w", "ro"}, 0},
  };
  for (const Case& c : cases) check(c);
}

TEST(Evaluator, MissingOperandsAreSyntaxErrors) {
  const Case cases[] = {
      {{"-a"}, 1, "operand expected"},
      {{"-o", "x"}, 1, "operand expected"},
      {{"("}, 1, "operand expected"},
      {{")"}, 1, "operand expected"},
      {{"="}, 1, "operand expected"},
      {{"<", "1"}, 1, "operand expected"},
      {{"!"}, 1, "operand expected"},
      {{"x", "-a"}, 1, "operand expected"},
      {{"1", "<"}, 1, "operand expected"},
      // Without an operand these would test the text of an earlier word.
      {{"x", "="}, 1, "operand expected"},
      {{"data", "-a", "-f"}, 1, "operand expected"},
      {{"abc", "-a", "-n"}, 1, "operand expected"},
  };
  for (const Case& c : cases) check(c);
}

TEST(Evaluator, OperatorsAsOperandsAreTheirOwnText) {
  const Case cases[] = {
      {{"-n", "="}, 0},
      {{"-z", "-a"}, 1},
      {{"a", "=", "="}, 1},
      {{"x", "-a", "-n", "="}, 0},
      {{"-n", "(", "=", "("}, 0},
  };
  for (const Case& c : cases) check(c);
}

TEST(Evaluator, WordLengthAndExpressionLimits) {
  check({{std::string(199, 'w')}, 0});
  check({{std::string(200, 'w')}, 1, "identifier too long"});
  // Arguments that are long only together are fine up to the buffer.
  std::vector<std::string> many(1000, std::string(20, 'a'));
  check({many, 0});
  std::vector<std::string> too_many(2000, std::string(20, 'a'));
  check({too_many, 1, "expression too long"});
}

}  // namespace
}  // namespace condition
