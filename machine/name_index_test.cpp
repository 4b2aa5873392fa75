// The kept names of directories: whatever is done to a directory behind
// the machine's back (a name made, removed, renamed, another directory put
// at its path by another process) is seen by the very next lookup, with
// no wait for the clock, whether the directory had settled when its names
// were read or was changed in the same tick of the host's clock, in
// directories of any size, and for a directory reached by two paths.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>

#include "machine/machine_fixture.h"

namespace {

using machine_testing::MachineTest;
namespace fs = std::filesystem;

class NameIndexTest : public MachineTest {
 protected:
  // Whether DOS finds the path (any case).
  static bool found(const std::string& path) { return dos::get_attributes(path.c_str()).ok(); }

  // A miss in the directory, which reads its names (and keeps them when
  // the directory has settled).
  static void read_names(const std::string& directory) { EXPECT_FALSE(found(directory + "\\nothing.bat")); }

  // Waits (a bounded while) until the directory's last change lies two
  // ticks of the host's clock back, so that its names are kept when read.
  void settle(const std::string& directory) const {
    struct timespec tick {};
    clock_getres(CLOCK_REALTIME_COARSE, &tick);
    const long long tick_ns = tick.tv_sec * 1000000000LL + tick.tv_nsec;
    const auto ns = [](const struct timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
    for (int i = 0; i < 3000; ++i) {
      struct stat st {};
      struct timespec now {};
      ASSERT_EQ(::stat(host(directory).c_str(), &st), 0);
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (std::max(ns(st.st_mtim), ns(st.st_ctim)) + 2 * tick_ns < ns(now)) return;
      usleep(1000);
    }
    FAIL() << directory << " did not settle";
  }

  // Runs a change in a process of its own, as another program would.
  static void elsewhere(const std::function<void()>& change) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      change();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  void make_names(const std::string& directory, int count) const {
    mkdir(directory);
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/F%05d.Txt", i);
      std::ofstream(host(directory) + name);
    }
  }
};

// Each change is made behind the machine's back, at once after a lookup
// read the names: in a directory changed just before (the change falls in
// the same tick of the host's clock as the reading), in one that had
// settled, and looked up again only once it has settled after the change.
TEST_F(NameIndexTest, ChangesBehindTheMachinesBackAreSeenAtOnce) {
  enum Mode { fresh, settled, settled_after };
  for (const Mode mode : {fresh, settled, settled_after}) {
    const std::string dir = "d" + std::to_string(mode);
    make_names(dir, 20);
    const std::string d = host(dir);
    struct Case {
      const char* what;
      std::function<void()> change;
      const char* name;
      bool expected;
    };
    const Case cases[] = {
        {"made", [&] { std::ofstream(d + "/NoSuch.Com"); }, "nosuch.com", true},
        {"removed", [&] { fs::remove(d + "/NoSuch.Com"); }, "NOSUCH.COM", false},
        {"renamed in", [&] { fs::rename(d + "/F00003.Txt", d + "/Moved.Exe"); }, "moved.exe", true},
        {"renamed out", [&] { fs::rename(d + "/Moved.Exe", d + "/Other.Exe"); }, "MOVED.EXE", false},
        // Read again, the directory holds only the name as it is now.
        {"made in mixed case", [&] { std::ofstream(d + "/AbC.Txt"); }, "abc.txt", true},
        {"renamed in case", [&] { fs::rename(d + "/AbC.Txt", d + "/aBc.Txt"); }, "ABC.TXT", true},
    };
    for (const Case& c : cases) {
      const std::string path = dir + "\\" + c.name;
      if (mode != fresh) settle(dir);
      (void)found(path);
      read_names(dir);
      c.change();
      if (mode == settled_after) settle(dir);
      // The lookup that reads the names again, then one from them.
      EXPECT_EQ(found(path), c.expected) << dir << ": " << c.what;
      EXPECT_EQ(found(path), c.expected) << dir << ": " << c.what << ", again";
    }
    // A link that leads nowhere is still a name the directory holds: a
    // create finds it there (and is refused, as the link is not followed)
    // rather than making the name anew in lower case beside it.
    if (mode != fresh) settle(dir);
    read_names(dir);
    fs::create_symlink(d + "/gone", d + "/Dangling");
    EXPECT_FALSE(dos::create((dir + "\\DANGLING").c_str()).ok()) << dir;
    EXPECT_FALSE(fs::exists(d + "/gone"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(d + "/dangling")));
  }
}

// The index is of the directory, not of its path: a directory that comes
// to stand at the path (its parent renamed away and another put there)
// has names of its own.
TEST_F(NameIndexTest, AnotherDirectoryAtThePathIsReadAfresh) {
  make_names("top/sub", 3);
  settle("top/sub");
  read_names("top\\sub");
  EXPECT_FALSE(found("top\\sub\\new.com"));
  elsewhere([&] {
    fs::rename(host("top"), host("old"));
    fs::create_directories(host("top/sub"));
    std::ofstream(host("top/sub/New.Com"));
  });
  EXPECT_TRUE(found("top\\sub\\new.com"));
  EXPECT_TRUE(found("C:\\TOP\\SUB\\NEW.COM"));
  EXPECT_FALSE(found("top\\sub\\f00000.txt"));
}

// More names than fit a small table: every name is found in any case,
// the misses miss, and a name made later is found.
TEST_F(NameIndexTest, LargeDirectoriesAnswerEveryName) {
  make_names("big", 5000);
  settle("big");
  read_names("big");
  for (int i = 0; i < 5000; i += 499) {
    char lower[32], upper[32];
    std::snprintf(lower, sizeof lower, "big\\f%05d.txt", i);
    std::snprintf(upper, sizeof upper, "BIG/F%05d.TXT", i);
    EXPECT_TRUE(found(lower)) << lower;
    EXPECT_TRUE(found(upper)) << upper;
  }
  EXPECT_FALSE(found("big\\f05000.txt"));
  EXPECT_FALSE(found("big\\f0000.txt"));
  elsewhere([&] { std::ofstream(host("big/TEST.com")); });
  EXPECT_TRUE(found("big\\test.com"));
}

// A directory reached by two paths is kept under each; a change through
// one is seen through both, also after the index of one path was given up
// for other directories.
TEST_F(NameIndexTest, ADirectoryOfTwoPathsKeepsBothCurrent) {
  make_names("real", 2);
  fs::create_directory_symlink(host("real"), host("link"));
  settle("real");
  read_names("link");
  read_names("real");
  for (int i = 0; i < 10; ++i) {
    const std::string other = "other" + std::to_string(i);
    make_names(other, 1);
    read_names(other);
    read_names("real");
  }
  elsewhere([&] { std::ofstream(host("link/X.Com")); });
  EXPECT_TRUE(found("real\\x.com"));
  EXPECT_TRUE(found("link\\x.com"));
}

}  // namespace
