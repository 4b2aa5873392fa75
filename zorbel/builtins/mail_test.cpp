// The option parser of mail: words split into operands and options by an
// option string, as a table of word lists and the split each gives (or
// null when the words break the rules).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorbel/builtins/mail.h"

namespace zorbel::builtins {
namespace {

// "op op | letter letter=argument", or "null".
std::string render(const ParsedArgs* parsed) {
  // A refused list has no bar in its text, so it cannot be confused with a split that has no
  // operands, which gives " |".
  if (parsed == nullptr) return "null";
  std::string text;
  for (int i = 0; i < parsed->operand_count; ++i) text += (i ? " " : "") + std::string(parsed->operands[i]);
  text += " |";
  int seen = 0;
  // The walk stops at the entry with letter 0 and ignores option_count, so the end entry is tested
  // as well; without it the loop would run past the array.
  for (const ParsedArgs::Option* o = parsed->options; o->letter != 0; ++o, ++seen) {
    text += ' ';
    text += o->letter;
    // A missing argument and an empty one stay apart: -d gives "d", while -f followed by an empty
    // word gives "f=".
    if (o->argument != nullptr) text += "=" + std::string(o->argument);
  }
  // The count is added only when it disagrees with the entries walked, so a wrong count fails a
  // table row without every row having to spell it out.
  if (seen != parsed->option_count) text += " (count " + std::to_string(parsed->option_count) + ")";
  return text;
}

std::string parse(const std::vector<std::string>& words, const char* option_string = "def+") {
  std::vector<const char*> pointers;
  for (const auto& w : words) pointers.push_back(w.c_str());
  ParsedArgs* parsed = parse_options(int(pointers.size()), pointers.data(), option_string);
  std::string text = render(parsed);
  // The text already owns copies of everything it shows, so the result can go. For refused words
  // this passes null.
  free_parsed_args(parsed);
  return text;
}

TEST(ParseOptions, Table) {
  struct Case {
    std::vector<std::string> words;
    std::string expected;
    const char* option_string = "def+";
  } cases[] = {
      {{}, "null"},
      {{"mail"}, "mail |"},
      {{"mail", "anna"}, "mail anna |"},
      {{"mail", "anna", "gast"}, "mail anna gast |"},
      {{"mail", ""}, "mail  |"},
      {{"mail", "-d", "anna"}, "mail anna | d"},
      {{"mail", "-de"}, "mail | d e"},
      {{"mail", "-ed", "-d"}, "mail | e d d"},
      {{"mail", "anna", "-e"}, "mail anna | e"},
      {{"mail", "-f", "notes.txt", "anna"}, "mail anna | f=notes.txt"},
      {{"mail", "-fnotes.txt", "anna"}, "mail anna | f=notes.txt"},
      {{"mail", "-df", "x", "anna"}, "mail anna | d f=x"},
      // What follows the letter in its word is the argument, letters or not.
      {{"mail", "-fd", "anna"}, "mail anna | f=d"},
      {{"mail", "-f", "", "anna"}, "mail anna | f="},
      {{"mail", "-f", "a", "-f", "b", "anna"}, "mail anna | f=a f=b"},
      {{"mail", "-f"}, "null"},
      {{"mail", "-df"}, "null"},
      {{"mail", "-f", "-d", "anna"}, "null"},
      {{"mail", "-f", "-"}, "null"},
      {{"mail", "-x"}, "null"},
      {{"mail", "-dx"}, "null"},
      {{"mail", "-"}, "null"},
      {{"mail", "--"}, "null"},
      {{"mail", "-+"}, "null"},
      {{"mail", "-d+"}, "null"},
      {{"mail", "-D"}, "null"},
      // Another option string: a takes an argument, b and c do not.
      {{"x", "-ba1", "y", "-c"}, "x y | b a=1 c", "a+bc"},
      {{"x", "-a", "-b"}, "null", "a+bc"},
      {{"x", "-c"}, "x | c", "a+bc"},
      {{"x", "-d"}, "null", "a+bc"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const auto& w : c.words) words += "[" + w + "]";
    // The brackets make an empty word visible in a failure message, as [].
    EXPECT_EQ(parse(c.words, c.option_string), c.expected) << words;
  }
}

TEST(ParseOptions, AtMostAHundredOperands) {
  std::vector<std::string> words = {"mail"};
  // The command word is operand 0, so u1 to u99 bring the operands to exactly 100; the -d added
  // after them does not count toward that limit.
  for (int i = 1; i < 100; ++i) words.push_back("u" + std::to_string(i));
  words.push_back("-d");
  ParsedArgs* parsed = nullptr;
  {
    // The pointer array is gone before the result is read, so the parser must hold its operands in
    // an array of its own; the texts themselves live on in words.
    std::vector<const char*> pointers;
    for (const auto& w : words) pointers.push_back(w.c_str());
    parsed = parse_options(int(pointers.size()), pointers.data(), "def+");
  }
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->operand_count, 100);
  EXPECT_EQ(std::string(parsed->operands[99]), "u99");
  EXPECT_EQ(parsed->option_count, 1);
  free_parsed_args(parsed);

  // Growing the vector may move the strings that the first result points to, so that result is
  // freed beforehand. The new word is operand 101, and the whole list is refused rather than cut
  // short.
  words.push_back("u100");
  EXPECT_EQ(parse(words), "null");
}

TEST(ParseOptions, KeepsTheWordsThemselves) {
  const char* words[] = {"mail", "-fnotes.txt", "anna", "-e"};
  ParsedArgs* parsed = parse_options(4, words, "def+");
  ASSERT_NE(parsed, nullptr);
  // These compare addresses, not texts: the operands must be the caller's own pointers.
  EXPECT_EQ(parsed->operands[0], words[0]);
  EXPECT_EQ(parsed->operands[1], words[2]);
  // An attached argument points into its word just behind "-f", with no copy made.
  EXPECT_EQ(parsed->options[0].argument, words[1] + 2);
  EXPECT_EQ(parsed->options[1].letter, 'e');
  EXPECT_EQ(parsed->options[1].argument, nullptr);
  EXPECT_EQ(parsed->options[2].letter, 0);
  EXPECT_EQ(parsed->options[2].argument, nullptr);
  free_parsed_args(parsed);
}

}  // namespace
}  // namespace zorbel::builtins
