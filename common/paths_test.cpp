// Tests of the path routines on a machine of two temporary drives: C: with
// the current directory \DOS and D: with \SUB\DEEP, C: current.
#include "common/paths.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "machine/machine_fixture.h"

namespace common {
namespace {

namespace fs = std::filesystem;

class Paths : public machine_testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    mkdir("c/dos");
    mkdir("d/sub/deep");
    setenv("ZORBEL_DRIVES", ("C=" + host("c") + ";D=" + host("d")).c_str(), 1);
    fs::current_path(host("c"));
    restart();
    ASSERT_EQ(dos::get_current_drive(), 2);
    ASSERT_TRUE(dos::change_directory("c:\\dos").ok());
    ASSERT_TRUE(dos::change_directory("d:/sub/deep").ok());
  }

  // full_path of text, or "(refused)" when it returns null.
  static std::string full(const std::string& text) {
    char buf[full_path_size];
    EXPECT_LT(text.size(), sizeof buf);
    std::strcpy(buf, text.c_str());
    char* r = full_path(buf);
    if (r == nullptr) return "(refused)";
    EXPECT_EQ(r, buf);
    return buf;
  }

};

TEST_F(Paths, DriveCwd) {
  char buf[full_path_size];
  EXPECT_STREQ(drive_cwd(buf, 0), "/dos");
  EXPECT_STREQ(drive_cwd(buf, 3), "/dos");
  EXPECT_STREQ(drive_cwd(buf, 4), "/sub/deep");
  ASSERT_TRUE(dos::change_directory("c:\\").ok());
  EXPECT_STREQ(drive_cwd(buf, 3), "/");
  EXPECT_STREQ(drive_cwd(buf, 17), "");  // Q: is not mapped
}

TEST_F(Paths, FullPathResolves) {
  struct Case {
    const char* path;
    const char* expect;
  } cases[] = {
      {"x", "c:/dos/x"},
      {"A:\\FOO\\..\\BAR", "a:/bar"},
      {"..", "c:/"},
      {"./x", "c:/dos/x"},
      {"c:/..", ""},
      {"c:", "c:/dos"},
      {"/", "c:/"},
      {"", ""},
      {"d:x", "d:/sub/deep/x"},
      {"D:..\\Y", "d:/sub/y"},
      {"d:/", "d:/"},
      {"C:\\DOS\\Foo.TXT", "c:/dos/foo.txt"},
      {"x/./y/../z", "c:/dos/x/z"},
      {".", "c:/dos"},
      {"/.", "c:/"},
      {"../..", ""},
      {"/a/b/../../..", ""},
      {"/a/b/../..", "c:/"},
      {"x.y/z", "c:/dos/x.y/z"},
      {"\x8E\x99\x9A\xE1", "c:/dos/\x84\x94\x81\xE1"},
      // Names that only begin with dots are names, not "." or "..".
      {"/home/.profile", "c:/home/.profile"},
      {".cfg", "c:/dos/.cfg"},
      {"a/..b", "c:/dos/a/..b"},
      {"x/.../y/..", "c:/dos/x/..."},
      {"/a/.b/../c", "c:/a/c"},
      // A backslash where a drive letter would stand is a "/" too.
      {"\\:x", "/:/x"},
      {"a//b/", "c:/dos/a//b/"},
      {"/a//..", "c:/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(full(c.path), c.expect) << c.path;
}

TEST_F(Paths, FullPathAtTheRoot) {
  ASSERT_TRUE(dos::change_directory("c:\\").ok());
  EXPECT_EQ(full(".."), "");
  EXPECT_EQ(full("x"), "c:/x");
  EXPECT_EQ(full("c:"), "c:/");
}

TEST_F(Paths, FullPathRefusesWhatDoesNotFit) {
  const std::string name(60, 'n');
  // 67 characters fit, 68 do not; the path is then left as it was.
  EXPECT_EQ(full("/" + std::string(64, 'a')), "c:/" + std::string(64, 'a'));
  char buf[full_path_size];
  const std::string long_path = "/" + std::string(65, 'a');
  std::strcpy(buf, long_path.c_str());
  EXPECT_EQ(full_path(buf), nullptr);
  EXPECT_EQ(std::string(buf), long_path);

  // A deep current directory and a relative path: what counts is the
  // result, not the text before the dots are resolved.
  mkdir("c/" + name);
  ASSERT_TRUE(dos::change_directory(("c:/" + name).c_str()).ok());
  EXPECT_EQ(full("../x"), "c:/x");
  EXPECT_EQ(full("abcdefgh"), "(refused)");
}

TEST_F(Paths, MakeDirs) {
  EXPECT_EQ(make_dirs("c:/dos"), -1);  // exists already
  EXPECT_EQ(make_dirs("c:/new/a/b"), 0);
  EXPECT_TRUE(fs::is_directory(host("c/new/a/b")));
  EXPECT_EQ(make_dirs("c:/new/a/b"), -1);
  EXPECT_EQ(make_dirs("d:/sub/deep/x"), 0);
  EXPECT_TRUE(fs::is_directory(host("d/sub/deep/x")));

  // A parent that is a file cannot hold the directory.
  write("c/file", "");
  EXPECT_EQ(make_dirs("c:/file/x"), -1);
  // Longer than the work area: nothing is made.
  EXPECT_EQ(make_dirs(("c:/long/" + std::string(60, 'x')).c_str()), -1);
  EXPECT_FALSE(fs::exists(host("c/long")));
}

}  // namespace
}  // namespace common
