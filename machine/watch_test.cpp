// The watch over the current directory's names: the count stays while
// nothing touches the names that lead into or lie in the current
// directory, and moves for every change that could make a held file's
// name lead elsewhere, whoever makes it, and for a change of directory.
#include <sys/stat.h>

#include <functional>

#include "machine/host.h"
#include "machine/machine_fixture.h"

namespace {

using machine_testing::MachineTest;
namespace fs = std::filesystem;

class WatchTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    write("work/deep/held.txt", "x");
    write("work/other.txt", "o");
    write("elsewhere/file.txt", "e");
    ASSERT_TRUE(dos::change_directory("\\work\\deep").ok());
  }

  uint64_t count() {
    auto c = dos::watch_current_directory();
    EXPECT_TRUE(c.ok());
    return c.value;
  }
};

TEST_F(WatchTest, TheCountMovesForEveryChangeOfTheWay) {
  const struct {
    const char* what;
    std::function<void(const std::string& root)> change;
  } changes[] = {
      {"a name made here", [](const std::string& r) { std::ofstream(r + "/work/deep/new.txt"); }},
      {"the held name removed", [](const std::string& r) { fs::remove(r + "/work/deep/held.txt"); }},
      {"another file renamed onto it",
       [](const std::string& r) {
         std::ofstream(r + "/elsewhere/in.txt");
         fs::rename(r + "/elsewhere/in.txt", r + "/work/deep/held.txt");
       }},
      {"made read-only", [](const std::string& r) { chmod((r + "/work/deep/held.txt").c_str(), 0444); }},
      {"the directory on the way renamed",
       [](const std::string& r) {
         fs::rename(r + "/work/deep", r + "/work/moved");
         fs::create_directories(r + "/work/deep");
       }},
      {"the directory on the way replaced by a link",
       [](const std::string& r) {
         fs::rename(r + "/work", r + "/old");
         fs::create_directory_symlink(r + "/elsewhere", r + "/work");
       }},
      {"the current directory removed",
       [](const std::string& r) {
         fs::remove_all(r + "/work/deep");
       }},
  };
  for (const auto& c : changes) {
    TearDown();
    SetUp();
    const uint64_t before = count();
    EXPECT_EQ(count(), before) << c.what << ": nothing changed yet";
    c.change(root_);
    // A directory that is gone cannot be watched: that tells it too.
    const auto after = dos::watch_current_directory();
    EXPECT_TRUE(!after.ok() || after.value != before) << c.what;
  }
}

TEST_F(WatchTest, WritesAndUnrelatedNamesLeaveTheCount) {
  const uint64_t before = count();
  // Written, lengthened and cut: the names lead where they led.
  {
    std::ofstream f(host("work/deep/held.txt"), std::ios::app);
    f << "more";
  }
  fs::resize_file(host("work/deep/held.txt"), 1);
  // Names beside the way, and in a directory off it.
  std::ofstream(host("work/beside.txt"));
  fs::remove(host("work/other.txt"));
  std::ofstream(host("elsewhere/new.txt"));
  std::ofstream(host("top.txt"));
  EXPECT_EQ(count(), before);
}

TEST_F(WatchTest, AChangeOfDirectoryMovesTheCount) {
  const uint64_t deep = count();
  ASSERT_TRUE(dos::change_directory("\\elsewhere").ok());
  const uint64_t elsewhere = count();
  EXPECT_NE(elsewhere, deep);
  EXPECT_EQ(count(), elsewhere);
  // A name made in the directory left no longer counts; one made here does.
  std::ofstream(host("work/deep/new.txt"));
  EXPECT_EQ(count(), elsewhere);
  ASSERT_TRUE(dos::change_directory("\\work\\deep").ok());
  EXPECT_NE(count(), elsewhere);
}
}  // namespace
