// Receiving a program's words: the pieces (hexadecimal, block and tail
// splitting) as tables, the handover through this program's own data
// segment and the blocks that cannot be read, and the ordinary command
// tail with its quoting and the expansion of unquoted patterns on a
// temporary drive.
#include "common/arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/dos.h"
#include "machine/machine_fixture.h"

namespace common {
namespace {

using Words = std::vector<std::string>;

TEST(Arguments, ReadHexStopsAtTheFirstOtherCharacter) {
  const struct {
    const char* text;
    size_t value;
  } cases[] = {{"0", 0},   {"ff", 255},         {"FF", 255},          {"1a2g3", 0x1a2},
               {"", 0},    {"x1", 0},           {"7fff", 0x7fff},     {"10000", 0x10000}};
  for (const auto& c : cases) EXPECT_EQ(read_hex(c.text), c.value) << c.text;
}

TEST(Arguments, SplitBlock) {
  EXPECT_EQ(split_block("a\0\0bc\0", 6), (Words{"a", "", "bc"}));
  EXPECT_EQ(split_block("a\0bc", 4), (Words{"a", "bc"}));  // the last zero missing
  EXPECT_EQ(split_block("", 0), Words{});
}

TEST(Arguments, SplitTailKeepsQuotedBlanksAndMarksQuotedWords) {
  const struct {
    const char* text;
    bool quoted;
  } expected[] = {{"a", false}, {"b c", true}, {"d\"e", false}, {"", true}, {"x*y", true}};
  // Leading blanks, one or several, are no word.
  for (const char* tail : {" a \"b c\"\td\\\"e \"\" x\"*\"y ", "  a \"b c\"\td\\\"e \"\" x\"*\"y "}) {
    const std::vector<TailWord> words = split_tail(tail);
    ASSERT_EQ(words.size(), std::size(expected)) << tail;
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(words[i].text, expected[i].text) << tail << " " << i;
      EXPECT_EQ(words[i].quoted, expected[i].quoted) << tail << " " << i;
    }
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
    if (p == nullptr) {
      ADD_FAILURE() << "no room in the data segment";
      return Received::out_of_memory;
    }
    std::memcpy(p, block.data(), block.size());
    const std::string seg = hex(dos::data_segment()), off = hex(dos::segment_offset(p)), len = hex(block.size());
    const char* argv[] = {"c:/bin/shell/ls.exe", ")(_)(", seg.c_str(), off.c_str(), len.c_str(), nullptr};
    return receive_arguments(5, argv, "", words);
  }

  Words ordinary(const Words& argv_words, const char* tail) {
    std::vector<const char*> argv;
    for (const std::string& w : argv_words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    Words words;
    EXPECT_EQ(receive_arguments(static_cast<int>(argv_words.size()), argv.data(), tail, words), Received::ok);
    return words;
  }
};

TEST_F(ReceiveTest, TheHandoverBlockBecomesTheWords) {
  const std::string long_word(300, 'L'), longer_word(400, 'L');
  // Patterns, blanks and empty words travel as they are: the interpreter
  // has expanded what it meant to.
  const struct {
    std::string block;
    Words expected;
  } cases[] = {
      {std::string("[\0-n\0", 5) + long_word + '\0' + std::string("x y\0\0]\0", 7),
       {"[", "-n", long_word, "x y", "", "]"}},
      {std::string("ls\0-l\0", 6) + longer_word + '\0' + std::string("*.c\0a b\0\0", 9),
       {"ls", "-l", longer_word, "*.c", "a b", ""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    Words words{"left over"};
    ASSERT_EQ(handover(c.block, words), Received::ok) << c.block.size();
    EXPECT_EQ(words, c.expected) << c.block.size();
  }
}

TEST_F(ReceiveTest, AHandoverThatCannotBeReadIsRefused) {
  const std::string seg = hex(dos::data_segment());
  // 2^32 more than this program's segment: cut to 32 bits it would be
  // that segment.
  const std::string wide_seg = "1" + std::string(8 - seg.size(), '0') + seg;
  const struct {
    const char* segment;
    const char* length;
  } cases[] = {
      {"0", "4"},               // handle 0 is no memory object
      {seg.c_str(), "ffffff"},  // more than the segment holds
      {wide_seg.c_str(), "4"},
  };
  for (const auto& c : cases) {
    Words words;
    const char* argv[] = {"test", ")(_)(", c.segment, "0", c.length, nullptr};
    EXPECT_EQ(receive_arguments(5, argv, "", words), Received::unreadable) << c.segment << " " << c.length;
  }
}

TEST_F(ReceiveTest, OrdinaryTailsExpandUnquotedPatterns) {
  write("b.txt", "b");
  write("a.txt", "a");
  write(".h.txt", "hidden");
  write(".hidden.txt", "h");
  write("sub/c.txt", "c");
  mkdir("sub/inner");
  const struct {
    Words argv;
    const char* tail;
    Words expected;
  } cases[] = {
      {{"rm", "*.txt"}, "*.txt", {"rm", "A.TXT", "B.TXT"}},
      {{"test", "-f", "*.txt"}, "-f *.txt", {"test", "-f", "A.TXT", "B.TXT"}},
      // The directory part stays in front; "." and ".." are never names.
      {{"ls", "sub/*.*"}, "sub/*.*", {"ls", "sub/C.TXT", "sub/INNER"}},
      {{"ls", "c:\\sub\\?.txt"}, "c:\\sub\\?.txt", {"ls", "c:\\sub\\C.TXT"}},
      {{"ls", "c:sub/?.txt"}, "c:sub/?.txt", {"ls", "c:sub/C.TXT"}},
      // Quoted, or matching nothing, a pattern stays as written.
      {{"ls", "*.txt"}, "\"*.txt\"", {"ls", "*.txt"}},
      {{"test", "-f", "*.txt"}, "-f \"*.txt\"", {"test", "-f", "*.txt"}},
      {{"ls", "*.none"}, "*.none", {"ls", "*.none"}},
      // Five words without the marker are ordinary words.
      {{"cp", "a", "b", "c", "d"}, "a b c d", {"cp", "a", "b", "c", "d"}},
      // Words that no tail gave (a host start with a blank in a word) are
      // taken as they came.
      {{"ls", "x y", "*.txt"}, "x y *.txt", {"ls", "x y", "*.txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ordinary(c.argv, c.tail), c.expected) << c.tail;
}

TEST_F(ReceiveTest, MatchingLeavesTheCallersSearchAlone) {
  write("a.txt", "a");
  write("b.txt", "b");
  dos::FindRecord mine{};
  dos::set_transfer_area(&mine);
  ASSERT_TRUE(dos::find_first("*.txt", 0).ok());
  EXPECT_EQ(matching_names("*.txt"), (Words{"A.TXT", "B.TXT"}));
  EXPECT_EQ(dos::get_transfer_area(), &mine);
  // The caller's search goes on where it was.
  EXPECT_STREQ(mine.name, "A.TXT");
  ASSERT_TRUE(dos::find_next().ok());
  EXPECT_STREQ(mine.name, "B.TXT");
  dos::set_transfer_area(nullptr);
}

}  // namespace
}  // namespace common
