// let: the statuses, printed values, assignments and every failure text,
// as a table of argument lists.
#include "zorbel/lang/arith.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zorbel/core/names.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/lang/exec.h"

namespace zorbel::lang {
namespace {

// Drops every carriage return, so the expected texts can be written with a bare "\n" whichever
// line end the output uses.
std::string lf(std::string s) {
  std::string r;
  for (char c : s)
    if (c != '\r') r += c;
  return r;
}

// Handles 1 and 2 are captured while a TestShell lives, and a failing
// expectation would be written into the capture; so each test runs its
// commands first, lets the shell go, and then compares.
class Let : public ::testing::Test {
 protected:
  // What one let leaves behind, held as copies so it can still be compared once the shell is gone.
  struct Result {
    int status;
    std::string out, err;
  };

  // Takes the words by value because "let" is put in front of them: let() counts the command word
  // and starts reading at index 1.
  Result let_with(std::vector<std::string> words) {
    testing::TestShell& shell = *shell_;
    words.insert(words.begin(), "let");
    std::vector<const char*> argv;
    // The pointers lead into the strings of words, so they are collected only after the insert,
    // which may move those strings, and words must stay unchanged until let() returns.
    for (const auto& w : words) argv.push_back(w.c_str());
    const core::Near mark = shell.shell().buffers.command.fill;
    set_program_args(int(argv.size()), argv.data());
    const int status = let();
    // Putting the fill position back gives up whatever the call added to the command buffer, so a
    // long table of cases does not pile up there.
    shell.shell().buffers.command.fill = mark;
    return {status, lf(shell.take_out()), lf(shell.take_err())};
  }

  // The value of a variable now, "(unset)" when there is none.
  std::string var(const char* name) {
    // The text is returned as a string of its own, so a later assignment or the end of the shell
    // cannot change a value already read.
    const char* value = core::nt_get(shell_->shell().names.env, name);
    return value ? value : "(unset)";
  }
  // Call it after the last let_with or var of a test, since both use the shell through shell_,
  // which is null from here on.
  void done() { shell_.reset(); }

  std::unique_ptr<testing::TestShell> shell_ = std::make_unique<testing::TestShell>();
};

// One row of the table: the words after "let", then the status and the exact texts expected on
// handles 1 and 2.
struct LetCase {
  std::vector<std::string> words;
  int status;
  const char* out;
  const char* err;
};

TEST_F(Let, EvaluatesAndReports) {
  // The status is 0 when the last statement's value is not zero: "3 < 4" then "4 <= 3" prints 1
  // and 0 and gives 1. Words are joined with blanks before scanning, so a word starting with "-"
  // continues the statement before it; parentheses keep "(-5%2)" separate. The 200-letter name
  // still fits the expression text and so reaches the identifier limit.
  const LetCase cases[] = {
      {{"-v", "10-2-3"}, 0, "5\n", ""},
      {{"-v", "2*3-4*5-6"}, 0, "-20\n", ""},
      {{"1"}, 0, "", ""},
      {{"0"}, 1, "", ""},
      {{"-v", "7"}, 0, "7\n", ""},
      {{"-v", "36#Zz"}, 0, "1295\n", ""},
      {{"-v", "16#ff", "16#FF", "2#101", "36#z"}, 0, "255\n255\n5\n35\n", ""},
      {{"-v", "3 < 4", "4 <= 3"}, 1, "1\n0\n", ""},
      {{"-v", "1==1", "1!=1", "2>1", "2>=3"}, 1, "1\n0\n1\n0\n", ""},
      {{"-v", "!0", "!5"}, 1, "1\n0\n", ""},
      {{"-v", "-5/2", "(-5%2)", "(7%-3)"}, 0, "-2\n-1\n1\n", ""},
      {{"-v", "-5/2", "-5%2"}, 0, "-3\n", ""},  // one statement: -5/2 - 5%2
      {{"-v", "(1+2)*3"}, 0, "9\n", ""},
      {{"-v", "1 2"}, 0, "1\n2\n", ""},
      {{"-v", "2147483647+1"}, 0, "-2147483648\n", ""},
      {{"-v", "-2147483648/-1", "(-2147483648%-1)"}, 1, "-2147483648\n0\n", ""},
      {{"-v", "65536*65536"}, 1, "0\n", ""},
      {{"-v", "4294967297"}, 0, "1\n", ""},
      {{"-v", "-2147483648"}, 0, "-2147483648\n", ""},
      {{"-v"}, 0, "", ""},
      {{}, 0, "", ""},
      // Failures: the message, then status 1.
      {{"5 / 0"}, 1, "", "shell: m_ediv0\n"},
      {{"5 % 0"}, 1, "", "shell: m_ediv0\n"},
      {{"-v", "x=2#102"}, 1, "", "shell: digit greater than base\n"},
      {{"8#9"}, 1, "", "shell: digit greater than base\n"},
      {{"37#1"}, 1, "", "shell: base must not be greater than 36\n"},
      {{"16#"}, 1, "", "shell: malformed integer\n"},
      {{"0#1"}, 1, "", "shell: digit greater than base\n"},
      {{"-v", "1#0"}, 1, "0\n", ""},
      {{"!x"}, 1, "", "shell: integer value expected\n"},
      {{"-(1)"}, 1, "", "shell: integer value expected\n"},
      {{"--1"}, 1, "", "shell: integer value expected\n"},
      {{"(1+2"}, 1, "", "shell: ')' expected\n"},
      {{"x"}, 1, "", "shell: '=' expected\n"},
      {{"x==1"}, 1, "", "shell: '=' expected\n"},
      {{"1+"}, 1, "", "shell: m_esyntax\n"},
      {{")"}, 1, "", "shell: m_esyntax\n"},
      {{"1+x"}, 1, "", "shell: m_esyntax\n"},
      {{"1 & 2"}, 1, "", "shell: illegal character\n"},
      {{"\x84"}, 1, "", "shell: illegal character\n"},
      {{std::string(199, 'a')}, 1, "", "shell: '=' expected\n"},
      {{std::string(200, 'a')}, 1, "", "shell: identifier too long\n"},
  };
  // All cases share one shell; none of them completes an assignment, so no case depends on an
  // earlier one.
  std::vector<Result> results;
  for (const auto& c : cases) results.push_back(let_with(c.words));
  done();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const LetCase& c = cases[i];
    std::string label;
    // Each word is cut to 20 characters to keep the label of the 199- and 200-letter names short.
    for (const auto& w : c.words) label += "[" + w.substr(0, 20) + "]";
    EXPECT_EQ(results[i].status, c.status) << label;
    EXPECT_EQ(results[i].out, c.out) << label;
    EXPECT_EQ(results[i].err, c.err) << label;
  }
}

TEST_F(Let, AssignsVariables) {
  const int hex = let_with({"x=16#1f"}).status;
  const std::string x = var("x");
  const std::string printed = let_with({"-v", "y = 3 * 2", "z=0"}).out;
  const std::string y = var("y"), z = var("z");
  // The first minus belongs to the number and the second subtracts: -5 - 5 gives -10.
  let_with({"n=-5-5"});
  const std::string n = var("n");
  // Statements run one after another: the first assignment stays when the
  // second fails.
  const Result failed = let_with({"a=1", "b=a"});
  const std::string a = var("a"), b = var("b");
  // One name is the beginning of the other, and each must keep its own value; "abcdefc" is never
  // assigned.
  let_with({"abcdef=1", "abc=2"});
  const std::string longer = var("abcdef"), shorter = var("abc"), neither = var("abcdefc");
  done();

  EXPECT_EQ(hex, 0);
  EXPECT_EQ(x, "31");
  EXPECT_EQ(printed, "6\n0\n");
  EXPECT_EQ(y, "6");
  EXPECT_EQ(z, "0");
  EXPECT_EQ(n, "-10");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "shell: m_esyntax\n");
  EXPECT_EQ(a, "1");
  // A name is no operand, so "b=a" fails while its value is being evaluated, before anything is
  // stored in b.
  EXPECT_EQ(b, "(unset)");
  EXPECT_EQ(longer, "1");
  EXPECT_EQ(shorter, "2");
  EXPECT_EQ(neither, "(unset)");
}

TEST_F(Let, OverlongExpressionIsRefused) {
  // 200 characters and the blank after them fill the 201 of the text.
  const Result fits = let_with({"1+" + std::string(198, '0')});
  // One character more: 201 and the blank leave no room for the closing zero in the 202 bytes.
  const Result refused = let_with({"1+" + std::string(199, '0')});
  // Blanks count as well: 100 + 1 + 100 + 1 is 202, so two words that fit singly are refused
  // together.
  const Result split = let_with({std::string(100, '1'), std::string(100, '1')});
  done();
  // The value is 1 + 0, hence status 0; the error text is shown if the expression was refused
  // after all.
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "shell: expression too long\n");
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.err, "shell: expression too long\n");
}

}  // namespace
}  // namespace zorbel::lang
