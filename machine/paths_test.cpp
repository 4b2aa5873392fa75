// The drive map and the start directory as the variables and the host's
// working directory give them, and DOS paths on it: names in any case,
// new names in lower case, no ".." above a root, unmapped drives, and the
// length limits of paths and current directories.
#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "machine/host.h"
#include "machine/machine_fixture.h"
#include "machine/runtime.h"

namespace {

using machine_testing::MachineTest;
using machine::Resolved;
using machine::Times;
using machine::Want;
namespace fs = std::filesystem;

std::string cwd_of(int drive) {
  char buffer[64] = "?";
  auto s = dos::get_current_directory(drive, buffer);
  return s.ok() ? buffer : "error " + std::to_string(s.error);
}

uint16_t open_error(const std::string& path) {
  auto h = dos::open(path.c_str(), dos::Access::read);
  if (h.ok()) (void)dos::close(h.value);
  return h.error;
}

class PathsTest : public MachineTest {
 protected:
  // Starts the machine with a drive map and the host's working directory,
  // returning what it said on stderr.
  std::string start_with(const std::string& drives, const std::string& cwd) {
    setenv("ZORBEL_DRIVES", drives.c_str(), 1);
    fs::current_path(cwd);
    std::string log = root_ + ".stderr";
    fflush(stderr);
    int saved = dup(2);
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    ::close(fd);
    restart();
    fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    std::ifstream f(log);
    std::ostringstream s;
    s << f.rdbuf();
    std::remove(log.c_str());
    return s.str();
  }
};

// An entry that names no usable directory makes the map unusable (the
// program then refuses to start): each is said by name, none is mapped,
// and the good entries are. A map without C: leaves C: unmapped.
TEST_F(PathsTest, UnusableDriveEntriesAreReportedByName) {
  mkdir("d");
  const std::string too_long = "/" + std::string(1100, 'x');
  setenv("ZORBEL_DRIVES",
         ("D=" + root_ + "/d;bogus;1=/x;E=;F=" + root_ + "/missing;G=" + too_long + ";h=" + root_ + "/d;;").c_str(), 1);
  auto state = std::make_unique<machine::SharedState>();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(machine::build_drives(*state, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "machine: unusable drive entry \"bogus\" in ZORBEL_DRIVES\n"
            "machine: unusable drive entry \"1=/x\" in ZORBEL_DRIVES\n"
            "machine: unusable drive entry \"E=\" in ZORBEL_DRIVES\n"
            "machine: unusable drive entry \"F=" + root_ + "/missing\" in ZORBEL_DRIVES\n"
            "machine: unusable drive entry \"G=" + too_long + "\" in ZORBEL_DRIVES\n");
  for (int drive : {2, 4, 5, 6}) EXPECT_EQ(state->drives[drive].root[0], 0) << drive;
  EXPECT_EQ(std::string(state->drives[3].root), root_ + "/d");
  EXPECT_EQ(std::string(state->drives[7].root), root_ + "/d");  // a lower-case letter is as good

  // Good entries alone: usable, and nothing said.
  setenv("ZORBEL_DRIVES", ("D=" + root_ + "/d;;").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(machine::build_drives(*state, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(state->drives[2].root[0], 0);
}

TEST_F(PathsTest, StartDirectoryIsTheRestOfTheDeepestDrive) {
  mkdir("Sub/Deep");
  const std::string part(30, 'x');
  const std::string too_deep = part + "/" + part + "/" + part;  // 92 characters in DOS form
  mkdir(too_deep);
  struct Case {
    std::string drives, cwd;
    int current;
    std::string c_cwd, d_cwd;
  } cases[] = {
      {"C=" + root_, root_ + "/Sub/Deep", 2, "SUB\\DEEP", "error 15"},
      {"C=" + root_ + "//", root_ + "/Sub/Deep", 2, "SUB\\DEEP", "error 15"},
      {"C=" + root_ + "/Sub/./..;D=" + root_ + "/Sub/", root_ + "/Sub/Deep", 3, "", "DEEP"},
      {"C=" + root_ + ";D=" + root_ + "/Sub", root_ + "/Sub/Deep", 3, "", "DEEP"},
      {"D=" + root_ + "/Sub;C=" + root_, root_ + "/Sub", 3, "", ""},
      // Held by no drive: C: at its root.
      {"C=" + root_ + "/Sub;D=" + root_ + "/Sub/Deep", root_, 2, "", ""},
      // Deeper than DOS can keep: the drive's root.
      {"C=" + root_, root_ + "/" + too_deep, 2, "", "error 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drives + " in " + c.cwd);
    EXPECT_EQ(start_with(c.drives, c.cwd), "");
    EXPECT_EQ(dos::get_current_drive(), c.current);
    EXPECT_EQ(cwd_of(3), c.c_cwd);
    EXPECT_EQ(cwd_of(4), c.d_cwd);
  }
}

TEST_F(PathsTest, DefaultDrivesWhenUnset) {
  mkdir("sys");
  unsetenv("ZORBEL_DRIVES");
  setenv("ZORBEL_SYSTEM", host("sys").c_str(), 1);
  restart();
  // This test program does not lie in an installation's bin/shell: C: is
  // the host root, so the working directory is found below it.
  const std::string expected = fs::path(root_).relative_path().string();
  std::string dos_form;
  for (char c : expected) dos_form += c == '/' ? '\\' : static_cast<char>(toupper(c));
  EXPECT_EQ(dos::get_current_drive(), 2);
  EXPECT_EQ(cwd_of(0), dos_form);
  write("sys/command.com", "");
  EXPECT_EQ(open_error("Z:\\COMMAND.COM"), dos::e_ok);
  // A Z= entry wins over ZORBEL_SYSTEM.
  mkdir("other");
  write("other/mine.com", "");
  start_with("Z=" + host("other"), root_);
  EXPECT_EQ(open_error("Z:\\MINE.COM"), dos::e_ok);
  EXPECT_EQ(open_error("Z:\\COMMAND.COM"), dos::e_file_not_found);
  unsetenv("ZORBEL_SYSTEM");
}

TEST_F(PathsTest, NamesAreFoundInAnyCaseAndCreatedInLowerCase) {
  write("Docs/ReadMe.TXT", "r");
  write("\xc3\x84rger.txt", "umlaut");  // "Ärger" in UTF-8
  // Links are followed, whichever way a name is found.
  fs::create_directory_symlink(host("Docs"), host("linked"));
  fs::create_symlink(host("Docs/ReadMe.TXT"), host("Docs/alias.txt"));
  for (const char* path : {"docs\\readme.txt", "DOCS\\README.TXT", "C:/Docs/ReadMe.TXT", "\\dOcS\\rEaDmE.tXt",
                           "docs\\ReadMe.TXT", "Docs\\readme.txt", "\x84rger.txt", "\x8ERGER.TXT",
                           "linked\\ReadMe.TXT", "LINKED\\README.TXT", "linked\\alias.txt", "DOCS\\alias.txt",
                           "Docs\\ALIAS.TXT"})
    EXPECT_EQ(open_error(path), dos::e_ok) << path;

  auto h = dos::create("Docs\\NewFile.TXT");
  ASSERT_TRUE(h.ok());
  (void)dos::close(h.value);
  EXPECT_TRUE(fs::exists(host("Docs/newfile.txt")));
  ASSERT_TRUE(dos::make_directory("\x8E" "DIR").ok());  // "ÄDIR": made as "ädir"
  EXPECT_TRUE(fs::is_directory(host("\xc3\xa4" "dir")));
  // Creating over an existing name in another case keeps the host's name.
  h = dos::create("DOCS\\README.TXT");
  ASSERT_TRUE(h.ok());
  (void)dos::close(h.value);
  EXPECT_TRUE(fs::exists(host("Docs/ReadMe.TXT")));
  EXPECT_FALSE(fs::exists(host("Docs/readme.txt")));
}

TEST_F(PathsTest, AnExactMatchComesFirst) {
  write("abc", "lower");
  write("ABC", "upper");
  auto contents = [](const char* path) {
    auto f = rt::open_file(path, "rb");
    if (f == nullptr) return std::string("(none)");
    char buffer[16] = {};
    size_t n = rt::read_bytes(f, buffer, sizeof buffer - 1);
    rt::close_file(f);
    return std::string(buffer, n);
  };
  EXPECT_EQ(contents("abc"), "lower");
  EXPECT_EQ(contents("ABC"), "upper");
  EXPECT_EQ(contents("Abc"), "lower");  // no exact match: the lower-case name, as the machine makes them
  write("Mixed", "m");
  write("MIXED", "M");
  EXPECT_EQ(contents("mIxEd"), "M");  // the same one every time
  // The same below a directory, whether it is named in its own case or not.
  write("Twins/abc", "lower");
  write("Twins/ABC", "upper");
  for (const char* directory : {"Twins", "TWINS"}) {
    EXPECT_EQ(contents((std::string(directory) + "/ABC").c_str()), "upper") << directory;
    EXPECT_EQ(contents((std::string(directory) + "/abc").c_str()), "lower") << directory;
    EXPECT_EQ(contents((std::string(directory) + "/aBC").c_str()), "lower") << directory;
  }
  // An exact name that leads nowhere still comes before the lower-case one.
  write("Links/abc", "lower");
  fs::create_symlink(host("Links/nowhere"), host("Links/ABC"));
  EXPECT_EQ(contents("Links/ABC"), "(none)");
  EXPECT_EQ(contents("LINKS/ABC"), "(none)");
  EXPECT_EQ(contents("Links/Abc"), "lower");
}

// A directory that has not changed for a while answers lookups from its
// names as last read; any change to it is seen at the next lookup.
TEST_F(PathsTest, KeptDirectoryNamesFollowEveryChange) {
  write("old/ReadMe.TXT", "r");
  write("old/Mixed", "m");
  write("old/MIXED", "M");
  write("old/abc", "lower");
  write("old/ABC", "upper");
  // Only a directory whose last change lies a second or more back is kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto contents = [](const char* path) {
    auto f = rt::open_file(path, "rb");
    if (f == nullptr) return std::string("(none)");
    char buffer[16] = {};
    size_t n = rt::read_bytes(f, buffer, sizeof buffer - 1);
    rt::close_file(f);
    return std::string(buffer, n);
  };
  for (int round = 0; round < 2; ++round) {  // read, then kept
    EXPECT_EQ(contents("old/readme.txt"), "r") << round;
    EXPECT_EQ(contents("old/mIxEd"), "M") << round;
    EXPECT_EQ(contents("old/Abc"), "lower") << round;
    EXPECT_EQ(contents("old/nosuch"), "(none)") << round;
  }
  write("old/NoSuch", "new");
  EXPECT_EQ(contents("old/nosuch"), "new");
  fs::remove(host("old/ReadMe.TXT"));
  EXPECT_EQ(contents("old/README.TXT"), "(none)");
  fs::rename(host("old/NoSuch"), host("old/Renamed"));
  EXPECT_EQ(contents("old/nosuch"), "(none)");
  EXPECT_EQ(contents("old/renamed"), "new");
}

// The steps of a walk as text: a name for each step down ("!" after the
// last component), "^" for each step up, "X" for a ".." at the root.
std::string steps(std::string_view text, size_t depth, bool empty_levels) {
  std::string out;
  for (dos::PathWalk walk(text, depth, empty_levels);;) {
    switch (walk.next()) {
      case dos::PathWalk::down:
        out += "[" + std::string(walk.name()) + (walk.last() ? "]! " : "] ");
        break;
      case dos::PathWalk::up: out += "^ "; break;
      case dos::PathWalk::above_root: return out + "X";
      case dos::PathWalk::end: return out + "|";
    }
  }
}

TEST(PathWalk, OneReadingOfDotsAndSeparators) {
  const struct {
    const char* text;
    size_t depth;
    bool empty_levels;
    const char* steps;
  } cases[] = {
      {"", 0, false, "|"},
      {"\\a/b", 0, false, "[a] [b]! |"},
      {"a\\.\\b\\..\\c", 0, false, "[a] [b] ^ [c]! |"},
      {"a/.", 0, false, "[a] |"},  // a must be a directory: something follows
      {"a//", 0, false, "[a]! |"},
      {"a//", 0, true, "[a] [] []! |"},
      {"..", 0, false, "X"},
      {"..", 1, false, "^ |"},
      {"a/../..", 0, false, "[a] ^ X"},
      {".profile/.../..x", 0, false, "[.profile] [...] [..x]! |"},
  };
  for (const auto& c : cases) EXPECT_EQ(steps(c.text, c.depth, c.empty_levels), c.steps) << c.text;
}

TEST_F(PathsTest, MissingComponentsAndDotDot) {
  write("sub/file", "f");
  ASSERT_TRUE(dos::change_directory("SUB").ok());
  struct Case {
    const char* path;
    uint16_t error;
  } cases[] = {
      {"file", dos::e_ok},
      {"..\\sub\\file", dos::e_ok},
      {"C:\\SUB\\.\\FILE", dos::e_ok},
      {"..\\..\\sub\\file", dos::e_path_not_found},
      {"C:\\..\\SUB\\FILE", dos::e_path_not_found},
      {"\\..", dos::e_path_not_found},
      {"nothing", dos::e_file_not_found},
      {"nowhere\\file", dos::e_path_not_found},
      {"file\\file", dos::e_path_not_found},
      // A name left by ".." must still be there, and a directory.
      {"C:\\nowhere\\..\\sub\\file", dos::e_path_not_found},
      {"\\sub\\file\\..\\file", dos::e_path_not_found},
      {"C:\\SUB\\..\\SUB\\FILE", dos::e_ok},
      {"Q:\\file", dos::e_path_not_found},
      {"1:\\file", dos::e_path_not_found},
  };
  for (const auto& c : cases) EXPECT_EQ(open_error(c.path), c.error) << c.path;
  EXPECT_EQ(dos::change_directory("..\\..").error, dos::e_path_not_found);
  EXPECT_EQ(cwd_of(0), "SUB");
}

TEST_F(PathsTest, AnUnmappedDriveIsAMissingDrive) {
  EXPECT_FALSE(dos::drive_exists(16));
  EXPECT_EQ(dos::set_current_drive(16), 26);
  EXPECT_EQ(dos::get_current_drive(), 2);
  EXPECT_EQ(cwd_of(17), "error 15");
  EXPECT_EQ(dos::change_directory("Q:\\").error, dos::e_path_not_found);
  EXPECT_EQ(dos::create("Q:\\new").error, dos::e_path_not_found);
  EXPECT_EQ(dos::find_first("Q:\\*.*", 0x10).error, dos::e_path_not_found);
  EXPECT_EQ(dos::get_attributes("Q:").error, dos::e_path_not_found);
}

// Free space is the host's room in the drive's directory, in clusters of
// sectors; a drive that is not mapped has none.
TEST_F(PathsTest, DiskSpaceIsTheHostsRoomForTheDrive) {
  struct statvfs host {};
  ASSERT_EQ(statvfs(root_.c_str(), &host), 0);
  for (int drive : {0, 3}) {
    const auto space = dos::get_disk_space(drive);
    ASSERT_TRUE(space.ok()) << drive;
    const dos::DiskSpace& d = space.value;
    EXPECT_EQ(uint64_t{d.sectors_per_cluster} * d.bytes_per_sector, host.f_frsize) << drive;
    EXPECT_EQ(d.total_clusters, host.f_blocks) << drive;
    // Others write on the same disk meanwhile: about the same room.
    const double apart = double(d.free_clusters) - double(host.f_bavail);
    EXPECT_LT(apart < 0 ? -apart : apart, 0.05 * double(host.f_blocks)) << drive;
  }
  EXPECT_EQ(dos::get_disk_space(17).error, dos::e_invalid_drive);
  EXPECT_EQ(dos::get_disk_space(27).error, dos::e_invalid_drive);
}

TEST_F(PathsTest, OverlongPathsAndCurrentDirectoriesAreRefused) {
  // C:\ and components of 30 and 31 letters: 3 + 3 * 31 + 31 = 127 bytes
  // reach the last one; a 128th byte is too many.
  const std::string part(30, 'a');
  const std::string dir = part + "/" + part + "/" + part;
  write(dir + "/" + part + "z", "deep");
  std::string path = "C:\\" + part + "\\" + part + "\\" + part + "\\" + part + "z";
  ASSERT_EQ(path.size(), 127u);
  EXPECT_EQ(open_error(path), dos::e_ok);
  EXPECT_EQ(open_error("C:\\." + path.substr(2)), dos::e_path_not_found);

  // 63 characters of current directory are allowed, 64 are not.
  mkdir(part + "/" + std::string(32, 'b'));
  mkdir(part + "/" + std::string(33, 'c'));
  EXPECT_TRUE(dos::change_directory(("\\" + part + "\\" + std::string(32, 'b')).c_str()).ok());
  EXPECT_EQ(cwd_of(0).size(), 63u);
  EXPECT_EQ(dos::change_directory(("\\" + part + "\\" + std::string(33, 'c')).c_str()).error, dos::e_path_not_found);
  EXPECT_EQ(cwd_of(0).size(), 63u);
}

}  // namespace

// A lookup that skips the times still tells the file apart from others,
// its kind, rights and length; rt::stat still has the time.
TEST_F(PathsTest, LookupsWithoutTimesKeepEverythingElse) {
  write("sub/data.txt", "12345");
  fs::permissions(host("sub/data.txt"), fs::perms::owner_write, fs::perm_options::remove);
  for (const char* path : {"sub\\data.txt", "SUB\\DATA.TXT", "sub"}) {
    Resolved timed, untimed;
    ASSERT_EQ(resolve(path, Want::existing, timed, Times::read), dos::e_ok) << path;
    ASSERT_EQ(resolve(path, Want::existing, untimed), dos::e_ok) << path;
    EXPECT_EQ(untimed.st.st_dev, timed.st.st_dev) << path;
    EXPECT_EQ(untimed.st.st_ino, timed.st.st_ino) << path;
    EXPECT_EQ(untimed.st.st_mode, timed.st.st_mode) << path;
    EXPECT_EQ(untimed.st.st_size, timed.st.st_size) << path;
    EXPECT_NE(timed.st.st_mtime, 0) << path;
  }
  const auto with = rt::stat("sub\\data.txt"), without = rt::stat_without_time("sub\\data.txt");
  ASSERT_TRUE(with.ok() && without.ok());
  EXPECT_EQ(without.value.attributes, with.value.attributes);
  EXPECT_NE(with.value.attributes & dos::attr_read_only, 0);
  EXPECT_EQ(without.value.size, 5u);
  EXPECT_EQ(without.value.identity, with.value.identity);
  EXPECT_EQ(without.value.modified, 0);
  EXPECT_NE(with.value.modified, 0);
}
