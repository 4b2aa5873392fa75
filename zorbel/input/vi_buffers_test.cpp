// The named buffers of the vi-mode editor in "vi_named.$$$", byte for byte:
// the count and the 132-byte records a yank writes, buffer numbers and
// lengths that are line feeds or ^Z, the folded buffer names, and files
// that are short, claim too many records or too long a text.
#include <gtest/gtest.h>

#include <string>

#include "machine/dos.h"
#include "zorbel/input/vi_fixture.h"

namespace zorbel::input::vi_test {
namespace {

const char* const file = "vi_named.$$$";

std::string record(int number, const std::string& text) {
  std::string r(132, '\0');
  r[0] = static_cast<char>(number);
  r[1] = static_cast<char>(text.size());
  r.replace(2, text.size(), text);
  return r;
}

std::string named_file(const std::vector<std::string>& records) {
  return std::string(1, static_cast<char>(records.size())) + [&] {
    std::string all;
    for (const std::string& r : records) all += r;
    return all;
  }();
}

class ViBufferTest : public ViTest {
 protected:
  std::string file_bytes() const { return shell.read_file(file); }
};

TEST_F(ViBufferTest, YanksWriteRecordsInOrderOfFirstUse) {
  start_at("ls -l", 0);
  feed("\"ayw");
  EXPECT_EQ(file_bytes(), named_file({record(1, "ls ")}));
  // The same buffer again: its record is overwritten, the count stays.
  feed("w\"Ayw");
  EXPECT_EQ(file_bytes(), named_file({record(1, "-")}));
  feed("0\"byw");
  EXPECT_EQ(file_bytes(), named_file({record(1, "-"), record(2, "ls ")}));
  // Nothing of this went to the unnamed buffer.
  EXPECT_STREQ(ed().unnamed, "");
}

// j is buffer 10 and z is 26: a text-mode file would turn the line feed
// into a carriage return and a line feed, and stop reading at the ^Z.
TEST_F(ViBufferTest, FileIsBinary) {
  const std::string ten = "012345678 ", ctrl_z_long(26, 'q');
  start_at(ten + ctrl_z_long, 0);
  feed("\"jyw");
  feed("w\"zyw");
  EXPECT_EQ(file_bytes(), named_file({record(10, ten), record(26, ctrl_z_long)}));
  start("");
  feed("\"zp");
  EXPECT_EQ(text(), ctrl_z_long);
  start("");
  feed("\"jp");
  EXPECT_EQ(text(), ten);
  EXPECT_EQ(bells(), 0);
}

TEST_F(ViBufferTest, LettersAndTheirNumbers) {
  const std::vector<std::pair<std::string, int>> names = {
      {"A", 1}, {"z", 26}, {"\x81", 33}, {"\x9A", 33}, {"\x84", 36}, {"\x8E", 36},
      {"\x94", 52}, {"\x99", 52}, {"\xE1", 129},
  };
  std::vector<std::string> expected;
  for (const auto& [name, number] : names) {
    SCOPED_TRACE(number);
    start_at("x", 0);
    feed("\"" + name + "yl");
    const std::string bytes = file_bytes();
    ASSERT_GE(bytes.size(), 133u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[bytes.size() - 132]), number);
  }
  // Eight names, six buffers.
  EXPECT_EQ(static_cast<uint8_t>(file_bytes()[0]), 6);
}

TEST_F(ViBufferTest, PutFromNamedBuffers) {
  start_at("abc", 0);
  feed("\"ap");  // no file yet
  EXPECT_EQ(bells(), 1);
  feed("\"ayl\"bp");  // a file, but no record for b
  EXPECT_EQ(bells(), 2);
  feed("$\"ap");
  EXPECT_EQ(text(), "abca");
  EXPECT_EQ(bells(), 2);
  // d and c into a named buffer leave the unnamed one alone.
  std::strcpy(ed().unnamed, "keep");
  feed("0\"bx\"cs-");
  feed(Keys{esc});
  EXPECT_EQ(text(), "-ca");
  EXPECT_STREQ(ed().unnamed, "keep");
  feed("\"bp\"cp");
  EXPECT_EQ(text(), "-abca");
}

// A prefix before . puts from that buffer now and in later repeats.
TEST_F(ViBufferTest, RepeatWithABufferPrefix) {
  start_at("ab", 0);
  feed("\"ayl$\"byl0\"aP");
  EXPECT_EQ(text(), "aab");
  feed("\"b.");
  EXPECT_EQ(text(), "baab");
  feed(".");
  EXPECT_EQ(text(), "bbaab");
  EXPECT_EQ(ed().change.buffer, 2);
}

TEST_F(ViBufferTest, EmptyRangeIsStoredEmptyAndPutsNothing) {
  start_at("   ", 0);
  feed("\"acc");
  feed(Keys{esc});
  EXPECT_EQ(file_bytes(), named_file({record(1, "")}));
  start_at("xyz", 0);
  feed("\"ap");
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(text(), "xyz");
}

// A file cut short, one whose count claims more records than it holds, and
// records that claim more than 130 characters: what cannot be read whole
// is missing, nothing is read past the file, and a save still works.
TEST_F(ViBufferTest, DamagedFilesAreReadWithoutOverrun) {
  struct Damaged {
    const char* name;
    std::string bytes;
    int fetch;           // buffer number to put
    bool found;
    std::string after;   // the file after saving "s" into buffer 3
  };
  const std::string r1 = record(1, "one"), r3 = record(3, "old");
  std::string too_long = record(2, "two");
  too_long[1] = static_cast<char>(131);
  const std::vector<Damaged> cases = {
      {"an empty file", "", 1, false, named_file({record(3, "s")})},
      {"a count and nothing else", std::string(1, '\2'), 1, false, named_file({record(3, "s")})},
      {"a record cut short", "\2" + r1 + r3.substr(0, 40), 3, false,
       named_file({r1, record(3, "s")})},
      {"a whole record before the cut", "\2" + r1 + r3.substr(0, 40), 1, true,
       named_file({r1, record(3, "s")})},
      {"a count larger than the records", "\x09" + r1, 1, true, named_file({r1, record(3, "s")})},
      {"a length above 130", "\2" + too_long + r3, 2, false, "\2" + too_long + record(3, "s")},
      {"a record found behind it", "\2" + too_long + r3, 3, true, "\2" + too_long + record(3, "s")},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.name);
    shell.write_file(file, c.bytes);
    start("");
    feed("\"" + std::string(1, static_cast<char>('a' + c.fetch - 1)) + "P");
    EXPECT_EQ(bells(), c.found ? 0 : 1);
    EXPECT_LE(text().size(), 130u);
    start_at("s", 0);
    feed("\"cyl");
    EXPECT_EQ(file_bytes(), c.after);
  }
}

// A file that is there but cannot be opened for writing keeps its records:
// the save stores nothing rather than make the file anew.
TEST_F(ViBufferTest, ReadOnlyFileIsLeftAlone) {
  const std::string bytes = named_file({record(1, "one")});
  shell.write_file(file, bytes);
  ASSERT_TRUE(dos::set_attributes(file, dos::attr_read_only).ok());
  start_at("xyz", 0);
  feed("\"byl");
  EXPECT_EQ(file_bytes(), bytes);
  feed("\"ap");
  EXPECT_EQ(text(), "xoneyz");
  (void)dos::set_attributes(file, 0);
}

}  // namespace
}  // namespace zorbel::input::vi_test
