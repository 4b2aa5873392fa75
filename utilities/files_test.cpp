// The file helpers where a mistake would cost data: the full names that
// decide whether two names are one file, and replacing a file through a
// temporary one.
#include "utilities/files.h"

#include <gtest/gtest.h>

#include "machine/machine_fixture.h"

namespace util {
namespace {

namespace fs = std::filesystem;

class FilesTest : public machine_testing::MachineTest {};

TEST_F(FilesTest, FullNamesMeetWhereTheFilesAreTheSame) {
  mkdir("sub/inner");
  ASSERT_TRUE(dos::change_directory("\\sub").ok());
  const struct {
    const char* name;
    const char* full;
  } cases[] = {
      {"a.txt", "C:\\SUB\\A.TXT"},
      {"A.TXT", "C:\\SUB\\A.TXT"},
      {".\\inner\\..\\a.txt", "C:\\SUB\\A.TXT"},
      {"c:a.txt", "C:\\SUB\\A.TXT"},
      {"c:/sub/a.txt", "C:\\SUB\\A.TXT"},
      {"\\a.txt", "C:\\A.TXT"},
      {"..\\a.txt", "C:\\A.TXT"},
      {"..", "C:\\"},
      {"d:\\x", "D:\\X"},
      {"..\\..\\a.txt", ""},  // above the root
      {"e:x", ""},            // no current directory on an unknown drive
  };
  for (const auto& c : cases) EXPECT_EQ(full_name(c.name), c.full) << c.name;
}

TEST_F(FilesTest, NameParts) {
  EXPECT_EQ(base_name("c:\\sub\\a.txt"), "a.txt");
  EXPECT_EQ(base_name("c:a.txt"), "a.txt");
  EXPECT_EQ(directory_part("c:/sub/a.txt"), "c:/sub/");
  EXPECT_EQ(directory_part("a.txt"), "");
  EXPECT_EQ(join("", "a"), "a");
  EXPECT_EQ(join("c:", "a"), "c:a");
  EXPECT_EQ(join("sub\\", "a"), "sub\\a");
  EXPECT_EQ(join("sub", "a"), "sub\\a");
}

TEST_F(FilesTest, ReplaceFilePutsTheNewFileInPlaceAndLeavesNothingBehind) {
  write("target.txt", "old");
  write("new.tmp", "new");
  ASSERT_TRUE(replace_file("new.tmp", "target.txt").ok());
  EXPECT_EQ(read("target.txt"), "new");
  EXPECT_FALSE(fs::exists(host("new.tmp")));
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(root_)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);

  // A target that did not exist is simply the new name.
  write("fresh.tmp", "fresh");
  ASSERT_TRUE(replace_file("fresh.tmp", "fresh.txt").ok());
  EXPECT_EQ(read("fresh.txt"), "fresh");
}

TEST_F(FilesTest, AFailedReplacementKeepsTheOriginal) {
  write("target.txt", "old");
  // The replacement is missing: the original must come back under its name.
  EXPECT_FALSE(replace_file("missing.tmp", "target.txt").ok());
  EXPECT_EQ(read("target.txt"), "old");
  // A read-only original is not replaced at all.
  write("locked.txt", "locked");
  read_only("locked.txt");
  write("new.tmp", "new");
  EXPECT_FALSE(replace_file("new.tmp", "locked.txt").ok());
  EXPECT_EQ(read("locked.txt"), "locked");
  EXPECT_EQ(read("new.tmp"), "new");
}

TEST_F(FilesTest, ATemporaryFileGoesUnlessKept) {
  std::string name;
  {
    TemporaryFile t;
    ASSERT_TRUE(t.create("").ok());
    name = t.name();
    ASSERT_TRUE(t.write("x\ny", 3).ok());
    ASSERT_TRUE(t.close().ok());
    EXPECT_EQ(dos::get_attributes(name.c_str()).error, dos::e_ok);
  }
  EXPECT_EQ(dos::get_attributes(name.c_str()).error, dos::e_file_not_found);
  {
    TemporaryFile t;
    ASSERT_TRUE(t.create("").ok());
    ASSERT_TRUE(t.write("x\ny", 3).ok());
    name = t.name();
    t.keep();
  }
  // Binary: the line feed stays one byte.
  EXPECT_EQ(read(name), "x\ny");
}

}  // namespace
}  // namespace util
