// Receiving a utility's words: the handover through this program's own
// data segment, a block that cannot be read, and the ordinary command tail
// with its quoting and the expansion of unquoted patterns on a temporary
// drive.
#include "utilities/args.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "machine/dos.h"
#include "machine/machine_fixture.h"

namespace util {
namespace {

using Words = std::vector<std::string>;

TEST(Args, ReadHexStopsAtTheFirstOtherCharacter) {
  const struct {
    const char* text;
    size_t value;
  } cases[] = {{"0", 0}, {"ff", 255}, {"FF", 255}, {"1a2g3", 0x1a2}, {"", 0}, {"x1", 0}, {"10000", 0x10000}};
  for (const auto& c : cases) EXPECT_EQ(read_hex(c.text), c.value) << c.text;
}

TEST(Args, SplitTailKeepsQuotedBlanksAndMarksQuotedWords) {
  const std::vector<TailWord> words = split_tail(" a \"b c\"\td\\\"e \"\" x\"*\"y ");
  const struct {
    const char* text;
    bool quoted;
  } expected[] = {{"a", false}, {"b c", true}, {"d\"e", false}, {"", true}, {"x*y", true}};
  ASSERT_EQ(words.size(), std::size(expected));
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].text, expected[i].text) << i;
    EXPECT_EQ(words[i].quoted, expected[i].quoted) << i;
  }
}

class ReceiveTest : public machine_testing::MachineTest {
 protected:
  static std::string hex(size_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%zx", v);
    return buffer;
  }

  // Lays the block into this program's data segment and hands it over as
  // the interpreter does.
  Received handover(const std::string& block, Words& words) {
    void* p = dos::segment_alloc(block.size() + 1);
    std::memcpy(p, block.data(), block.size());
    const std::string seg = hex(dos::data_segment()), off = hex(dos::segment_offset(p)), len = hex(block.size());
    const char* argv[] = {"c:/bin/shell/ls.exe", ")(_)(", seg.c_str(), off.c_str(), len.c_str(), nullptr};
    return receive_words(5, argv, "", words);
  }

  Words ordinary(const Words& argv_words, const char* tail) {
    std::vector<const char*> argv;
    for (const std::string& w : argv_words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    Words words;
    EXPECT_EQ(receive_words(static_cast<int>(argv_words.size()), argv.data(), tail, words), Received::ok);
    return words;
  }
};

TEST_F(ReceiveTest, TheHandoverBlockBecomesTheWords) {
  const std::string long_word(400, 'L');
  // Patterns, blanks and empty words travel as they are: the interpreter
  // has expanded what it meant to.
  const std::string block = std::string("ls\0-l\0", 6) + long_word + '\0' + std::string("*.c\0a b\0\0", 9);
  Words words;
  ASSERT_EQ(handover(block, words), Received::ok);
  EXPECT_EQ(words, (Words{"ls", "-l", long_word, "*.c", "a b", ""}));
}

TEST_F(ReceiveTest, AHandoverThatCannotBeReadIsRefused) {
  Words words;
  const char* argv[] = {"ls", ")(_)(", "0", "0", "4", nullptr};  // handle 0 is no memory object
  EXPECT_EQ(receive_words(5, argv, "", words), Received::unreadable);
}

TEST_F(ReceiveTest, OrdinaryTailsExpandUnquotedPatterns) {
  write("b.txt", "b");
  write("a.txt", "a");
  write(".hidden.txt", "h");
  write("sub/c.txt", "c");
  mkdir("sub/inner");
  const struct {
    Words argv;
    const char* tail;
    Words expected;
  } cases[] = {
      {{"rm", "*.txt"}, "*.txt", {"rm", "A.TXT", "B.TXT"}},
      // The directory part stays in front; "." and ".." are never names.
      {{"ls", "sub/*.*"}, "sub/*.*", {"ls", "sub/C.TXT", "sub/INNER"}},
      {{"ls", "c:\\sub\\?.txt"}, "c:\\sub\\?.txt", {"ls", "c:\\sub\\C.TXT"}},
      // Quoted, or matching nothing, a pattern stays as written.
      {{"ls", "*.txt"}, "\"*.txt\"", {"ls", "*.txt"}},
      {{"ls", "*.none"}, "*.none", {"ls", "*.none"}},
      // Five words without the marker are ordinary words.
      {{"cp", "a", "b", "c", "d"}, "a b c d", {"cp", "a", "b", "c", "d"}},
      // Words that no tail gave (a host start with a blank in a word) are
      // taken as they came.
      {{"ls", "x y", "*.txt"}, "x y *.txt", {"ls", "x y", "*.txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ordinary(c.argv, c.tail), c.expected) << c.tail;
}

}  // namespace
}  // namespace util
