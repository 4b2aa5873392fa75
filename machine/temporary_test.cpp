// Temporary files beside the file they replace: private while unfinished,
// placed with the rights asked for (read-only too), removed on failure
// with the target left as it was.
#include <cstring>

#include "machine/machine_fixture.h"

namespace {

using machine_testing::MachineTest;
namespace fs = std::filesystem;

class TemporaryTest : public MachineTest {
 protected:
  fs::perms mode(const std::string& relative) const { return fs::status(host(relative)).permissions() & fs::perms::mask; }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(root_), fs::directory_iterator())); }
};

TEST_F(TemporaryTest, PlacedWithTheRightsAskedFor) {
  mkdir("sub");
  for (const dos::AccessRights rights : {dos::AccessRights{0755}, dos::AccessRights{0640}, dos::AccessRights{0444}}) {
    SCOPED_TRACE(rights);
    rt::TemporaryFile t;
    ASSERT_TRUE(t.create_beside("sub\\target.txt").ok());
    EXPECT_EQ(t.name(), "sub\\_zrb0000.tmp");
    EXPECT_EQ(mode("sub/_zrb0000.tmp"), fs::perms(0600));
    ASSERT_TRUE(t.write("a\nb", 3).ok());
    ASSERT_TRUE(t.place("sub\\target.txt", rights).ok());
    EXPECT_EQ(read("sub/target.txt"), "a\nb");
    EXPECT_EQ(mode("sub/target.txt"), fs::perms(rights));
  }
  EXPECT_EQ(dos::get_attributes("sub\\target.txt").value & dos::attr_read_only, dos::attr_read_only);
  EXPECT_FALSE(fs::exists(host("sub/_zrb0000.tmp")));
}

TEST_F(TemporaryTest, AFailedPlacementLeavesTheTargetAndNoTemporary) {
  write("locked.txt", "locked");
  read_only("locked.txt");
  mkdir("dir");
  for (const char* target : {"locked.txt", "dir"}) {
    SCOPED_TRACE(target);
    {
      rt::TemporaryFile t;
      ASSERT_TRUE(t.create("").ok());
      ASSERT_TRUE(t.write("new", 3).ok());
      EXPECT_EQ(t.place(target, 0644).error, dos::e_access_denied);
    }
    EXPECT_EQ(entries(), 2u);
  }
  EXPECT_EQ(read("locked.txt"), "locked");
}

// Two copies onto one target, under any spelling of its name: the second
// is refused and leaves nothing; once the first is placed the next copy
// goes ahead as before.
TEST_F(TemporaryTest, OneCopyOntoATargetAtATime) {
  mkdir("sub");
  write("sub/t.txt", "old");
  {
    rt::TemporaryFile first;
    ASSERT_TRUE(first.create_for("sub\\t.txt").ok());
    ASSERT_TRUE(first.write("first", 5).ok());
    for (const char* spelling : {"sub\\t.txt", "C:\\SUB\\T.TXT", "sub/../sub/T.txt"}) {
      SCOPED_TRACE(spelling);
      rt::TemporaryFile second;
      EXPECT_EQ(second.create_for(spelling).error, dos::e_sharing_violation);
      EXPECT_EQ(second.handle(), -1);
    }
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(host("sub")), fs::directory_iterator())), 2u);
    rt::TemporaryFile elsewhere;
    EXPECT_TRUE(elsewhere.create_for("sub\\other.txt").ok()) << "another target is free";
    ASSERT_TRUE(first.place("sub\\t.txt", 0644).ok());
  }
  EXPECT_EQ(read("sub/t.txt"), "first");
  rt::TemporaryFile next;
  ASSERT_TRUE(next.create_for("sub\\t.txt").ok());
  ASSERT_TRUE(next.write("next", 4).ok());
  ASSERT_TRUE(next.place("sub\\t.txt", 0644).ok());
  EXPECT_EQ(read("sub/t.txt"), "next");
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(host("sub")), fs::directory_iterator())), 1u);
}

// A copy name left by a program that was killed (a file under the name
// that nobody holds) is taken over by the next copy onto that target.
TEST_F(TemporaryTest, AForsakenCopyIsTakenOver) {
  std::string name;
  {
    rt::TemporaryFile t;
    ASSERT_TRUE(t.create_for("t.txt").ok());
    name = t.name();
  }
  ASSERT_FALSE(fs::exists(host(name)));
  write(name, "half a copy");
  rt::TemporaryFile t;
  ASSERT_TRUE(t.create_for("t.txt").ok());
  EXPECT_EQ(t.name(), name);
  ASSERT_TRUE(t.write("whole", 5).ok());
  ASSERT_TRUE(t.place("t.txt", 0644).ok());
  EXPECT_EQ(read("t.txt"), "whole");
  EXPECT_EQ(entries(), 1u);
}

// A file that copies replace is not kept on the disk by the machine after
// the copy is done (the lock's own description goes with the lock).
TEST_F(TemporaryTest, AReplacedCopyIsNotKeptOpen) {
  for (const char* content : {"one", "two", "three"}) {
    rt::TemporaryFile t;
    ASSERT_TRUE(t.create_for("t.txt").ok());
    ASSERT_TRUE(t.write(content, std::strlen(content)).ok());
    ASSERT_TRUE(t.place("t.txt", 0644).ok());
  }
  EXPECT_EQ(read("t.txt"), "three");
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string to = fs::read_symlink(fd.path(), ec).string();
    EXPECT_EQ(to.find(root_), std::string::npos) << "still open: " << to;
  }
}

}  // namespace
