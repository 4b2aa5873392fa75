// The host's view of files: identity under two names, rights of existing
// and new files, the private create, and the replace that never leaves a
// moment without the file and never replaces what it must not.
#include "machine/machine_fixture.h"

namespace {

using machine_testing::MachineTest;
namespace fs = std::filesystem;

// Each test makes files on the host, reaches them by DOS names through the dos:: services, and
// compares the error, rights, identity or contents that result. Where a test needs a second drive
// it sets ZORBEL_DRIVES and calls restart() before using the new names.
class IdentityTest : public MachineTest {};

TEST_F(IdentityTest, NamesOfOneFileShareAnIdentity) {
  mkdir("sub");
  write("sub/a.txt", "a");
  write("b.txt", "b");
  fs::create_hard_link(host("sub/a.txt"), host("hard.txt"));
  // D: is rooted inside C:, so the one host file sub/a.txt can be reached as c:\sub\a.txt and as
  // d:\A.TXT.
  setenv("ZORBEL_DRIVES", ("C=" + root_ + ";D=" + root_ + "/sub").c_str(), 1);
  restart();
  const auto id = [](const char* path) {
    const auto r = dos::get_file_identity(path);
    EXPECT_TRUE(r.ok()) << path;
    return r.value;
  };
  EXPECT_EQ(id("c:\\sub\\a.txt"), id("d:\\A.TXT"));
  EXPECT_EQ(id("c:\\sub\\a.txt"), id("hard.txt"));
  EXPECT_NE(id("c:\\sub\\a.txt"), id("b.txt"));
  // Directories have an identity too: the root of D: is the same device and inode as sub on C:.
  EXPECT_EQ(id("c:\\sub"), id("d:\\"));
  EXPECT_FALSE(id("b.txt").device);
  EXPECT_TRUE(id("nul").device);
  EXPECT_EQ(dos::get_file_identity("missing.txt").error, dos::e_file_not_found);

  const auto h = dos::open("d:a.txt", dos::Access::read);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos::get_handle_identity(h.value).value, id("hard.txt"));
  (void)dos::close(h.value);
  EXPECT_EQ(dos::get_handle_identity(-1).error, dos::e_invalid_handle);
}

TEST_F(IdentityTest, RightsOfExistingAndNewFiles) {
  write("secret.txt", "s");
  fs::permissions(host("secret.txt"), fs::perms(0600));
  EXPECT_EQ(dos::get_access_rights("secret.txt").value, 0600);
  // The mask belongs to the whole process, so it is fixed here and put back below. A new plain
  // file gets 0666 less 022, which is 0644; a program name adds 0111 first and gets 0755.
  const mode_t mask = umask(022);
  EXPECT_EQ(dos::get_access_rights("new.txt").value, 0644);
  EXPECT_EQ(dos::get_access_rights("NEW.EXE").value, 0755);
  umask(mask);
  EXPECT_EQ(dos::get_access_rights("nodir\\x.txt").error, dos::e_path_not_found);

  const auto h = dos::create_new_private("private.txt");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(fs::status(host("private.txt")).permissions() & fs::perms::mask, fs::perms(0600));
  EXPECT_EQ(dos::get_access_rights(h.value).value, 0600);
  // Only permission bits are given, never set-user or set-group ones.
  ASSERT_TRUE(dos::set_access_rights(h.value, 04755).ok());
  // fs::perms::mask covers 07777, so a set-user bit that slipped through from 04755 would fail
  // this comparison.
  EXPECT_EQ(fs::status(host("private.txt")).permissions() & fs::perms::mask, fs::perms(0755));
  (void)dos::close(h.value);
  EXPECT_EQ(dos::create_new_private("private.txt").error, dos::e_file_exists);
  EXPECT_EQ(dos::create_new_private("nul").error, dos::e_file_exists);
}

TEST_F(IdentityTest, ReplaceTakesTheNameInOneStepOrNotAtAll) {
  write("old.txt", "old");
  write("new.tmp", "new");
  // Opened before the replace, so the handle holds the old file itself, not its name.
  const auto kept_open = dos::open("old.txt", dos::Access::read);
  ASSERT_TRUE(kept_open.ok());
  ASSERT_TRUE(dos::replace("new.tmp", "OLD.TXT").ok());
  EXPECT_EQ(read("old.txt"), "new");
  EXPECT_FALSE(fs::exists(host("new.tmp")));
  // Whoever had the old file open still reads it.
  char buffer[8] = {};
  EXPECT_EQ(dos::read(kept_open.value, buffer, sizeof buffer).value, 3u);
  // Three bytes were read into eight zeroed ones, so a zero ends the string.
  EXPECT_EQ(std::string(buffer), "old");
  (void)dos::close(kept_open.value);

  write("a.tmp", "a");
  mkdir("dir");
  write("locked.txt", "locked");
  read_only("locked.txt");
  mkdir("d");
  // Both drives lie under root_, so the refusal must come from comparing drives, before any host
  // rename.
  setenv("ZORBEL_DRIVES", ("C=" + root_ + ";D=" + root_ + "/d").c_str(), 1);
  restart();
  const struct {
    const char* from;
    const char* to;
    uint16_t error;
  } refused[] = {
      {"a.tmp", "dir", dos::e_access_denied},
      {"a.tmp", "locked.txt", dos::e_access_denied},
      {"dir", "x.txt", dos::e_access_denied},
      {"locked.txt", "x.txt", dos::e_access_denied},
      {"a.tmp", "d:a.txt", dos::e_not_same_device},
      {"missing.tmp", "old.txt", dos::e_file_not_found},
      {"a.tmp", "nodir\\a.txt", dos::e_path_not_found},
  };
  for (const auto& r : refused) EXPECT_EQ(dos::replace(r.from, r.to).error, r.error) << r.from << " " << r.to;
  // Every refusal above must leave source and target as they were.
  EXPECT_EQ(read("a.tmp"), "a");
  EXPECT_EQ(read("locked.txt"), "locked");
  EXPECT_EQ(read("old.txt"), "new");
}

}  // namespace
