// The kept names of directories: whatever another process does to a
// directory (a name made, removed, renamed, another directory put at its
// path) is seen by the very next lookup, with no wait for the clock, in
// directories of any size, when the host dropped change reports, and when
// a directory reached by two paths gives up its watch for one of them.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "machine/machine_fixture.h"

namespace {

using machine_testing::MachineTest;
namespace fs = std::filesystem;

class NameIndexTest : public MachineTest {
 protected:
  // Whether DOS finds the path (any case).
  static bool found(const std::string& path) { return dos::get_attributes(path.c_str()).ok(); }
  // Misses in a directory until its names are kept (the first miss only
  // reads them).
  static void keep_names(const std::string& directory) {
    EXPECT_FALSE(found(directory + "\\nothing.bat"));
    EXPECT_FALSE(found(directory + "\\nothing.cmd"));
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

TEST_F(NameIndexTest, ChangesByAnotherProcessAreSeenAtOnce) {
  make_names("d", 20);
  const std::string d = host("d");
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {"made", [&] { std::ofstream(d + "/NoSuch.Com"); }, "d\\nosuch.com", true},
      {"removed", [&] { fs::remove(d + "/NoSuch.Com"); }, "d\\NOSUCH.COM", false},
      {"renamed in", [&] { fs::rename(d + "/F00003.Txt", d + "/Moved.Exe"); }, "d\\moved.exe", true},
      {"renamed out", [&] { fs::rename(d + "/Moved.Exe", d + "/Other.Exe"); }, "d\\MOVED.EXE", false},
  };
  for (const Case& c : cases) {
    // The names are kept; the change follows within the same tick.
    (void)found(c.path);
    keep_names("d");
    elsewhere(c.change);
    EXPECT_EQ(found(c.path), c.expected) << c.what;
  }
  // A link that leads nowhere is still a name the directory holds: a
  // create finds it there (and is refused, as the link is not followed)
  // rather than making the name anew in lower case beside it.
  elsewhere([&] { fs::create_symlink(d + "/gone", d + "/Dangling"); });
  EXPECT_FALSE(dos::create("d\\DANGLING").ok());
  EXPECT_FALSE(fs::exists(d + "/gone"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(d + "/dangling")));
}

// The watch is of the directory, not of its path: a directory that comes
// to stand at the path (its parent renamed away and another put there)
// has names of its own.
TEST_F(NameIndexTest, AnotherDirectoryAtThePathIsReadAfresh) {
  make_names("top/sub", 3);
  keep_names("top\\sub");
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
  keep_names("big");
  EXPECT_FALSE(found("big\\test.com"));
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

// When the host's queue of change reports overflows, the reports it
// dropped may have named any directory: none is trusted.
TEST_F(NameIndexTest, DroppedChangeReportsTrustNoDirectory) {
  long queue = 0;
  if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(f, "%ld", &queue) != 1) queue = 0;
    std::fclose(f);
  }
  if (queue <= 0 || queue > 200000) GTEST_SKIP() << "queue length " << queue;
  make_names("busy", 1);
  make_names("quiet", 1);
  keep_names("busy");
  keep_names("quiet");
  EXPECT_FALSE(found("quiet\\x.com"));
  elsewhere([&] {
    // Each name made and removed is two reports.
    const std::string name = host("busy/churn");
    for (long i = 0; i <= queue / 2 + 16; ++i) {
      std::ofstream(name).close();
      fs::remove(name);
    }
    std::ofstream(host("quiet/X.COM"));
  });
  EXPECT_TRUE(found("quiet\\x.com"));
}

// A directory reached by two paths has one watch on the host; when the
// index of one path is given up for other directories, the other path's
// index must not go on without a watch.
TEST_F(NameIndexTest, ADirectoryOfTwoPathsKeepsBothCurrent) {
  make_names("real", 2);
  fs::create_directory_symlink(host("real"), host("link"));
  keep_names("link");
  keep_names("real");
  // Enough other directories to take every other slot, the one of "link"
  // going first.
  for (int i = 0; i < 10; ++i) {
    const std::string other = "other" + std::to_string(i);
    make_names(other, 1);
    keep_names(other);
    EXPECT_FALSE(found("real\\x.com"));
  }
  elsewhere([&] { std::ofstream(host("real/X.Com")); });
  EXPECT_TRUE(found("real\\x.com"));
  EXPECT_TRUE(found("link\\x.com"));
}

}  // namespace
