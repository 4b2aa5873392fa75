// The system definitions: the checks over the bytes of the file (every
// kind of short or garbled file is refused), and loading the file from the
// drive into the running interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorbel/core/runner.h"
#include "zorbel/core/sysdefs.h"
#include "zorbel/core/test_shell.h"

namespace zorbel::core {
namespace {

// A file as quolm writes it: the length, the texts, the four sizes, then
// `extra` inside the block and `after` behind the sizes.
std::string sysdefs_file(const std::vector<std::string>& texts, const std::string& extra = "",
                         const std::string& after = "",
                         std::vector<uint16_t> sizes = {160, 170, 3000, 40000}) {
  std::string block;
  for (const auto& t : texts) block += t + '\0';
  block += extra;
  std::string file;
  file += char(block.size() & 0xff);
  file += char(block.size() >> 8);
  file += block;
  for (uint16_t s : sizes) {
    file += char(s & 0xff);
    file += char(s >> 8);
  }
  return file + after;
}

std::vector<std::string> numbered_texts(int count = common::message_count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back("text " + std::to_string(i));
  return texts;
}

bool parses(const std::string& file, MessageTable& table) {
  return parse_sysdefs(reinterpret_cast<const uint8_t*>(file.data()), file.size(), table);
}

TEST(Sysdefs, AWellFormedFileGivesEveryTextAndSize) {
  MessageTable table;
  ASSERT_TRUE(parses(sysdefs_file(numbered_texts()), table));
  for (int i = 0; i < common::message_count; ++i) EXPECT_EQ(table.text[i], "text " + std::to_string(i));
  EXPECT_EQ(table.sizes[common::n_envbuf], 160);
  EXPECT_EQ(table.sizes[common::n_alibuf], 170);
  EXPECT_EQ(table.sizes[common::n_funbuf], 3000);
  EXPECT_EQ(table.sizes[common::n_cmibuf], 40000);
}

TEST(Sysdefs, WhatTheReaderAcceptsAndRefuses) {
  const std::string good = sysdefs_file(numbered_texts());
  struct Case {
    const char* what;
    std::string file;
    bool accepted;
  } cases[] = {
      {"empty file", "", false},
      {"one byte", "\x05", false},
      {"length 0, no texts", sysdefs_file({}), false},
      {"65 texts", sysdefs_file(numbered_texts(65)), false},
      {"last text not terminated", sysdefs_file(numbered_texts(65), "unterminated"), false},
      {"negative length", std::string("\xff\xff") + good.substr(2), false},
      {"length beyond the file", std::string("\xff\x7f") + good.substr(2), false},
      {"extra bytes in the block", sysdefs_file(numbered_texts(), std::string("junk\0more", 9), ""), true},
      {"bytes after the sizes", sysdefs_file(numbered_texts(), "", "trailing bytes"), true},
      {"all texts empty", sysdefs_file(std::vector<std::string>(common::message_count)), true},
  };
  for (const auto& c : cases) {
    MessageTable table;
    EXPECT_EQ(parses(c.file, table), c.accepted) << c.what;
  }
  // Cut anywhere, inside the texts or inside the sizes, it is refused.
  for (size_t length = 0; length < good.size(); ++length) {
    MessageTable table;
    EXPECT_FALSE(parses(good.substr(0, length), table)) << "cut to " << length;
  }
}

TEST(Sysdefs, ExtraBlockBytesDoNotShiftTheSizes) {
  MessageTable table;
  ASSERT_TRUE(parses(sysdefs_file(numbered_texts(), std::string("x\0y", 3), "", {1, 2, 3, 4}), table));
  EXPECT_EQ(table.text[65], std::string("text 65"));
  EXPECT_EQ(table.sizes[common::n_cmibuf], 4);
}

TEST(Sysdefs, LoadReadsTheFileOfTheDrive) {
  testing::TestShell t;
  auto texts = numbered_texts();
  texts[common::m_enoent] = "";
  texts[common::m_enest] = "nested too deep";
  t.write_file("etc/sysdefs", sysdefs_file(texts, "", "ignored"));
  load_sysdefs();
  EXPECT_STREQ(message(common::m_enest), "nested too deep");
  EXPECT_EQ(size_of(common::n_alibuf), 170);
  // An empty text is a valid message: the report is "shell: " alone.
  report_error(common::m_enoent);
  EXPECT_EQ(t.take_err(), "shell: \r\n");
  EXPECT_STREQ(message(MsgId(200)), "");
}

}  // namespace
}  // namespace zorbel::core
