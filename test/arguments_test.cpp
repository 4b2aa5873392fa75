// Receiving the arguments: the pieces (hexadecimal, block and tail
// splitting) as tables, the handover through this program's own data
// segment, and the matching of unquoted patterns on a temporary drive.
#include "test/arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/dos.h"
#include "machine/machine_fixture.h"

namespace condition {
namespace {

using Words = std::vector<std::string>;

TEST(Arguments, ReadHex) {
  const struct {
    const char* text;
    unsigned value;
  } cases[] = {{"0", 0}, {"ff", 255}, {"FF", 255}, {"1a2g3", 0x1a2}, {"", 0}, {"x1", 0}, {"7fff", 0x7fff}};
  for (const auto& c : cases) EXPECT_EQ(read_hex(c.text), c.value) << c.text;
}

TEST(Arguments, SplitBlock) {
  EXPECT_EQ(split_block("a\0\0bc\0", 6), (Words{"a", "", "bc"}));
  EXPECT_EQ(split_block("a\0bc", 4), (Words{"a", "bc"}));  // the last zero missing
  EXPECT_EQ(split_block("", 0), Words{});
}

TEST(Arguments, SplitTail) {
  const std::vector<TailWord> words = split_tail("  a \"b c\"\td\\\"e \"\" x\"*\"y ");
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
  static std::string hex(unsigned v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", v);
    return buffer;
  }

  // Lays the block into this program's data segment and receives it as
  // the interpreter would hand it over.
  Received handover(const std::string& block, Arguments& args, unsigned segment_override = 0) {
    void* p = dos::segment_alloc(block.size());
    if (p == nullptr) return Received::unreadable;
    std::memcpy(p, block.data(), block.size());
    const std::string seg = hex(segment_override != 0 ? segment_override : dos::data_segment());
    const std::string off = hex(dos::segment_offset(p));
    const std::string len = hex(static_cast<unsigned>(block.size()));
    const char* argv[] = {"c:/bin/shell/test.exe", ")(_)(", seg.c_str(), off.c_str(), len.c_str(), nullptr};
    return receive_arguments(5, argv, "", args);
  }

  Words ordinary(const Words& argv_words, const char* tail) {
    std::vector<const char*> argv;
    for (const std::string& w : argv_words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    Arguments args;
    EXPECT_EQ(receive_arguments(static_cast<int>(argv_words.size()), argv.data(), tail, args), Received::ok);
    return args.words;
  }
};

TEST_F(ReceiveTest, HandoverBlockBecomesTheArguments) {
  const std::string long_word(300, 'L');
  const std::string block = std::string("[\0-n\0", 5) + long_word + '\0' + std::string("x y\0\0]\0", 7);
  Arguments args;
  ASSERT_EQ(handover(block, args), Received::ok);
  EXPECT_EQ(args.words, (Words{"[", "-n", long_word, "x y", "", "]"}));
}

TEST_F(ReceiveTest, EmptyHandoverBlockHasNoArguments) {
  Arguments args;
  ASSERT_EQ(handover("", args), Received::ok);
  EXPECT_TRUE(args.words.empty());
}

TEST_F(ReceiveTest, HandoverFromNoSegmentIsRefused) {
  Arguments args;
  // Handle 0 is no memory object: nothing may be read through it.
  const char* argv[] = {"test", ")(_)(", "0", "0", "4", nullptr};
  EXPECT_EQ(receive_arguments(5, argv, "", args), Received::unreadable);
}

TEST_F(ReceiveTest, FiveArgumentsWithoutTheMarkerAreOrdinary) {
  EXPECT_EQ(ordinary({"test", "a", "b", "c", "d"}, "a b c d"), (Words{"test", "a", "b", "c", "d"}));
}

TEST_F(ReceiveTest, UnquotedPatternsStandForTheNamesTheyMatch) {
  write("b.txt", "b");
  write("a.txt", "a");
  write(".h.txt", "hidden");
  write("sub/c.txt", "c");
  mkdir("sub/inner");
  EXPECT_EQ(ordinary({"test", "-f", "*.txt"}, "-f *.txt"), (Words{"test", "-f", "A.TXT", "B.TXT"}));
  // "." and ".." are never among the names.
  EXPECT_EQ(ordinary({"test", "sub/*.*"}, "sub/*.*"), (Words{"test", "sub/C.TXT", "sub/INNER"}));
  EXPECT_EQ(ordinary({"test", "c:\\sub\\?.txt"}, "c:\\sub\\?.txt"), (Words{"test", "c:\\sub\\C.TXT"}));
  // Quoted, or matching nothing, a pattern stays as written.
  EXPECT_EQ(ordinary({"test", "-f", "*.txt"}, "-f \"*.txt\""), (Words{"test", "-f", "*.txt"}));
  EXPECT_EQ(ordinary({"test", "*.none"}, "*.none"), (Words{"test", "*.none"}));
  // Arguments that no DOS tail gave (a host start with a blank inside an
  // argument) are taken as they are.
  EXPECT_EQ(ordinary({"test", "x y", "*.txt"}, "x y *.txt"), (Words{"test", "x y", "*.txt"}));
}

}  // namespace
}  // namespace condition
