// Temporary files beside the file they replace: private while unfinished,
// placed with the rights asked for (read-only too), removed on failure
// with the target left as it was.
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

}  // namespace
