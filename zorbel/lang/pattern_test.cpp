// Filename patterns: the matcher and its character sets as tables, and
// expansion against real directories on the test drive.
#include "zorbel/lang/pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/dos.h"
#include "zorbel/core/test_shell.h"

namespace zorbel::lang {
namespace {

struct MatchCase {
  const char* name;
  const char* component;
  bool matches;
};

TEST(MatchName, FollowsTheDosRules) {
  const MatchCase cases[] = {
      // "*" alone: names without an extension only; "*.*" everything.
      {"FOO", "*", true},
      {"FOO.C", "*", false},
      {"FOO", "*.*", true},
      {"FOO.C", "*.*", true},
      {"ABC", "A*.*", false},
      {"ABC.D", "A*.*", true},
      // "*" and "?" never pass a ".".
      {"FOO.C", "*.C", true},
      {"FOO.CC", "*.C", false},
      {"FOO.C", "F?O.C", true},
      {"F.O", "F?O", false},
      {"FO", "F?O", false},
      {"FOO.C", "F*", false},
      {"A.B.C", "*.C", true},  // the "." after "*" may take any dot
      {"A.B.C", "*.*", true},
      // Dot names are only reached by their exact text.
      {".", "*", false},
      {"..", "*.*", false},
      {".PROFILE", "*.*", false},
      {".PROFILE", "?PROFILE", false},
      {"..", "..", true},
      {".", ".", true},
      // A name with pattern characters in it matches itself.
      {"A*B", "A*B", true},
      // Brackets.
      {"BAR.C", "[A-C]*.*", true},
      {"DOG.C", "[A-C]*.*", false},
      {"BAR.C", "[!A]*.*", true},
      {"ABC.C", "[!A]*.*", false},
      {"ABC", "*[!C]", false},
      {"ABD", "*[!C]", true},
      {"[X", "[X", true},
      {"[Y", "[X*", false},
      {"[XY", "[X*", true},
      // Plain text and the ends of both.
      {"FOO", "FOO", true},
      {"FOO", "FO", false},
      {"FO", "FOO", false},
      {"FOO", "", false},
      {"", "*", true},
      {"X", "**", true},
      {"AXB", "A**B", true},
      {"AXX.B", "A*X.B", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(match_name(c.name, c.component), c.matches) << c.name << " against " << c.component;
}

TEST(MatchName, ManyStarsAgainstALongNameAnswerAtOnce) {
  const std::string name(255, 'A');
  EXPECT_FALSE(match_name(name.c_str(), "*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*B"));
  EXPECT_TRUE(match_name(name.c_str(), "*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A"));
}

struct SetCase {
  const char* element;
  const char* members;      // codes in the set
  const char* non_members;  // codes not in it
  int consumed;
};

TEST(CharSet, BuiltFromOneElement) {
  const SetCase cases[] = {
      {"A", "A", "B.a", 1},
      {"?", "AZ9~\x80\xff", ".", 1},
      {"[ABC]", "ABC", "D[]", 5},
      {"[A-C]", "ABC", "D@", 5},
      {"[C-A]", "C", "AB", 5},            // a falling range adds nothing
      {"[A-C-E]", "ABCDE", "F", 7},       // the second range starts at A again
      {"[-A]", "-A", "B", 4},             // "-" first
      {"[A-]", "A-", "B", 4},             // "-" right before "]"
      {"[!A]", "B.[", "A", 4},
      {"[]", "", "A]", 2},
      {"[!]", "A]", "", 3},
      {"[AB", "[", "AB", 1},              // no "]": the "[" alone
      {"]", "]", "[", 1},
  };
  for (const auto& c : cases) {
    CharSet set;
    const char* after = build_charset(c.element, set);
    EXPECT_EQ(after - c.element, c.consumed) << c.element;
    for (const char* m = c.members; *m != 0; ++m)
      EXPECT_TRUE(set.has(uint8_t(*m))) << c.element << " should hold " << *m;
    for (const char* m = c.non_members; *m != 0; ++m)
      EXPECT_FALSE(set.has(uint8_t(*m))) << c.element << " should not hold " << *m;
    EXPECT_FALSE(set.has(0)) << c.element << ": the end of a name is in no element's set";
  }
}

TEST(CharSet, EndOfComponentHoldsOnlyTheEndAndStaysPut) {
  const char* empty = "";
  CharSet set;
  EXPECT_EQ(build_charset(empty, set), empty);
  EXPECT_TRUE(set.has(0));
  for (int c = 1; c < 256; ++c) EXPECT_FALSE(set.has(uint8_t(c)));
}

TEST(CharSet, NegatedSetCoversEveryHighCode) {
  CharSet set;
  build_charset("[!A]", set);
  for (int c = 1; c < 256; ++c) EXPECT_EQ(set.has(uint8_t(c)), c != 'A') << c;
}

using Words = std::vector<std::string>;

// Handles 1 and 2 are captured while a TestShell lives, and a failing
// expectation would be written into the capture; so each test expands its
// patterns first, lets the shell go, and then compares.
class ExpandPattern : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"foo", "foo.c", "foo.cc", "bar.c", "abc", "dog.c", ".hidden", "src/foo.c",
                          "src/main.c", "src/readme", "usr/bin/x", "usr/lib/x", "usr/tmp/y", "sub/z.c"})
      shell_->write_file(f, "");
  }

  Words expand(const char* word) {
    char* after = expand_pattern(buffer_, word, buffer_ + sizeof buffer_);
    Words words;
    for (char* p = buffer_; p < after; p += words.back().size() + 1) words.emplace_back(p);
    return words;
  }

  struct Expected {
    const char* pattern;
    Words words;
  };
  // Expands every pattern (after `setup`, run in the shell), then compares.
  void check(const std::vector<Expected>& table, void (*setup)() = nullptr) {
    if (setup) setup();
    std::vector<Words> got;
    for (const auto& e : table) got.push_back(expand(e.pattern));
    shell_.reset();
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(got[i], table[i].words) << table[i].pattern;
  }

  std::unique_ptr<testing::TestShell> shell_ = std::make_unique<testing::TestShell>();
  char buffer_[4096] = {};
};

TEST_F(ExpandPattern, MatchesInDirectoryOrderAndUpperCase) {
  check({
      {"*", {"ABC", "FOO", "SRC", "SUB", "USR"}},
      {"*.c", {"BAR.C", "DOG.C", "FOO.C"}},
      {"*.*", {"ABC", "BAR.C", "DOG.C", "FOO", "FOO.C", "FOO.CC", "SRC", "SUB", "USR"}},
      {"[a-c]*.*", {"BAR.C"}},
      {"f?o.c", {"FOO.C"}},
  });
}

TEST_F(ExpandPattern, WalksComponents) {
  check({
      {"src/*.c", {"SRC/FOO.C", "SRC/MAIN.C"}},
      {"src\\*.c", {"SRC/FOO.C", "SRC/MAIN.C"}},
      {"/usr/*/x", {"/USR/BIN/X", "/USR/LIB/X"}},
      {"*/*.c", {"SRC/FOO.C", "SRC/MAIN.C", "SUB/Z.C"}},
      {"C:*.C", {"C:BAR.C", "C:DOG.C", "C:FOO.C"}},
      {"c:/s*/*.c", {"C:/SRC/FOO.C", "C:/SRC/MAIN.C", "C:/SUB/Z.C"}},
  });
}

// A component without wildcards is the one entry of its name, found in
// any case on the host; a file there leads nowhere below it.
TEST_F(ExpandPattern, PlainComponentsNameOneEntry) {
  shell_->write_file("Mixed/Case.c", "");
  shell_->write_file("Mixed/Other.h", "");
  check({
      {"mixed/*.c", {"MIXED/CASE.C"}},
      {"MIXED/*.*", {"MIXED/CASE.C", "MIXED/OTHER.H"}},
      {"foo.c/*.c", {"foo.c/*.c"}},
      {"src/main.c", {"SRC/MAIN.C"}},
      {"s*/main.c", {"SRC/MAIN.C"}},
  });
}

TEST_F(ExpandPattern, DotDotReachesTheParentButNotAboveTheRoot) {
  const Words at_root = expand("../*.c");
  check({{"../*.c", {"../BAR.C", "../DOG.C", "../FOO.C"}}}, [] { (void)dos::change_directory("src"); });
  EXPECT_EQ(at_root, (Words{"../*.c"}));
}

// A directory is asked only for the names that begin with the
// component's plain letters: nothing the component matches may be left
// out, whatever dots, other letters or non-ASCII names follow.
TEST_F(ExpandPattern, ComponentsBeginningWithLettersFindAllTheirNames) {
  for (const char* f : {"ab", "ab.c", "abx.y.z", "a-b.c", "ab_1", "abd/q.c", "a.b", "\xc3\xa4" "b.c", "b-ab.c"})
    shell_->write_file(f, "");
  check({
      {"ab*", {"AB", "ABC", "ABD", "AB_1"}},
      {"ab*.*", {"AB.C", "ABX.Y.Z"}},
      {"ab?", {"ABC", "ABD"}},
      {"ab[_d]*", {"ABD", "AB_1"}},
      {"a-*.c", {"A-B.C"}},
      {"abd/*.c", {"ABD/Q.C"}},
      {"a*/q.c", {"ABD/Q.C"}},
      {"a.*", {"A.B"}},
      {"a*.c", {"A-B.C", "AB.C"}},
      {"\x84*.c", {"\x8e" "B.C"}},
  });
}

TEST_F(ExpandPattern, NoMatchKeepsTheWordAsWritten) {
  check({
      {"*.xyz", {"*.xyz"}},
      {"q:*.c", {"q:*.c"}},
      {"nosuch/*.c", {"nosuch/*.c"}},
      {"src/", {"src/"}},
  });
}

TEST_F(ExpandPattern, OverlongPatternYieldsNoWord) {
  const std::string pattern62 = std::string(60, 'x') + "*c";
  const std::string pattern63 = std::string(61, 'x') + "*c";
  check({{pattern62.c_str(), {pattern62}}, {pattern63.c_str(), {}}});
}

TEST_F(ExpandPattern, NamesThatDoNotFitEndTheInterpreter) {
  EXPECT_EXIT(
      {
        char small[12];
        expand_pattern(small, "*.*", small + sizeof small);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(ExpandPattern, NeverWritesAtOrBeyondTheEnd) {
  char area[64];
  std::memset(area, '#', sizeof area);
  // Room for "BAR.C", "DOG.C" and "FOO.C" (18 bytes) and one byte more.
  char* after = expand_pattern(area, "*.c", area + 19);
  shell_.reset();
  EXPECT_EQ(after, area + 18);
  EXPECT_EQ(area[18], '#');
}

}  // namespace
}  // namespace zorbel::lang
