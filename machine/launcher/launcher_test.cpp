// The launcher's decisions: its command line, the drives it maps and the
// faults it refuses, on a small tree of real directories.
#include "machine/launcher/launcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using launcher::DriveEntry;

// Gives each test its own directory tree under the temporary directory and removes it afterwards.
// The paths expected in the tests are built from `root`, so it has to be a real path.
struct Tree : ::testing::Test {
  std::string root;
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's in place, so the pattern is a modifiable
    // string and holds the actual path afterwards.
    std::string pattern = (fs::temp_directory_path() / "launcher-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // parse_drive hands back real paths. If the temporary directory were reached through a
    // symbolic link, comparing with an unresolved `root` would fail.
    root = fs::canonical(pattern).string();
    fs::create_directories(root + "/home/projects");
    fs::create_directories(root + "/work/src");
    // It exists, so a refusal can only come from the semicolon, which separates the entries of
    // ZORBEL_DRIVES.
    fs::create_directories(root + "/semi;colon");
    std::ofstream(root + "/home/file.txt") << "x";
    fs::create_directory_symlink(root + "/work", root + "/home/link");
  }
  void TearDown() override { fs::remove_all(root); }
  std::string home() const { return root + "/home"; }
};

TEST(Options, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> drives, words;
    bool help, version, reinstall;
    std::string error;
  };
  // The four spellings of the drive option give the same kind of value, and "--drive=G=w" is split
  // at its first "=" only, leaving "G=w". The first word ends the options: after "a", "-d" and "b"
  // are words too. "--" ends them as well but is dropped, while a lone "-" is itself a word.
  const Case cases[] = {
      {{}, {}, {}, false, false, false, ""},
      {{"-d", "D=~/x", "-dE=/y", "--drive", "F=z", "--drive=G=w"}, {"D=~/x", "E=/y", "F=z", "G=w"}, {}, false, false,
       false, ""},
      {{"--install", "a", "-d", "b"}, {}, {"a", "-d", "b"}, false, false, true, ""},
      {{"--", "-x", "y"}, {}, {"-x", "y"}, false, false, false, ""},
      {{"-", "y"}, {}, {"-", "y"}, false, false, false, ""},
      {{"-h"}, {}, {}, true, false, false, ""},
      {{"--help", "--version"}, {}, {}, true, true, false, ""},
      {{"-d"}, {}, {}, false, false, false, "-d needs a drive and a directory, as in -d D=~/projects"},
      {{"-x"}, {}, {}, false, false, false, "unknown option -x"},
  };
  for (const Case& c : cases) {
    const launcher::Options o = launcher::parse_options(c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.drives, c.drives) << what;
    EXPECT_EQ(o.words, c.words) << what;
    EXPECT_EQ(o.help, c.help) << what;
    EXPECT_EQ(o.version, c.version) << what;
    EXPECT_EQ(o.reinstall, c.reinstall) << what;
    EXPECT_EQ(o.error, c.error) << what;
  }
}

TEST(Places, XdgDirectoriesCountOnlyWhenAbsolute) {
  launcher::Places p = launcher::places("/h", nullptr, nullptr);
  EXPECT_EQ(p.personal, "/h/.local/share/zorbel/c");
  EXPECT_EQ(p.settings, "/h/.config/zorbel/drives");
  p = launcher::places("/h", "/data", "/conf");
  EXPECT_EQ(p.personal, "/data/zorbel/c");
  EXPECT_EQ(p.settings, "/conf/zorbel/drives");
  // A relative value and an empty one both fall back to the directories below the home directory,
  // just as unset ones do.
  p = launcher::places("/h", "rel", "");
  EXPECT_EQ(p.personal, "/h/.local/share/zorbel/c");
  EXPECT_EQ(p.settings, "/h/.config/zorbel/drives");
}

TEST_F(Tree, DriveEntries) {
  struct Case {
    std::string text;
    char letter;
    std::string dir;      // below root; "" when refused
    std::string error;    // a part of the message
  };
  // Letters are accepted in either case and come out in upper case. "G" shows ".." resolved, and
  // "H" a symbolic link followed: ~/link leads to /work, so ~/link/src becomes /work/src.
  const Case cases[] = {
      {"D=~/projects", 'D', "/home/projects", ""},
      {"e=~", 'E', "/home", ""},
      {"F=projects", 'F', "/home/projects", ""},  // relative: from the base
      {"G=" + root + "/work/src/..", 'G', "/work", ""},
      {"H=~/link/src", 'H', "/work/src", ""},  // the real path
      {"a=~", 'A', "/home", ""},
      {"C=~", 0, "", "C: is your personal drive"},
      {"z=~", 0, "", "Z: is the system drive"},
      {"D=", 0, "", "names no directory"},
      {"D", 0, "", "a drive is a letter"},
      {"DD=~", 0, "", "a drive is a letter"},
      {"1=~", 0, "", "a drive is a letter"},
      {"D:=~", 0, "", "a drive is a letter"},
      {"D=~/missing", 0, "", "there is no directory"},
      {"D=~/file.txt", 0, "", "is not a directory"},
      {"D=" + root + "/semi;colon", 0, "", "holds \";\""},
  };
  for (const Case& c : cases) {
    DriveEntry e;
    // The home directory serves as the base too, so "F=projects" is found at /home/projects.
    const std::string error = launcher::parse_drive(c.text, home(), home(), e);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.text;
      EXPECT_EQ(e.letter, c.letter) << c.text;
      EXPECT_EQ(e.dir, root + c.dir) << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
      // A refused entry leaves the caller's DriveEntry with its initial letter 0.
      EXPECT_EQ(e.letter, 0) << c.text;
    }
  }
}

TEST_F(Tree, SettingsFile) {
  std::vector<DriveEntry> drives;
  // One text covers a comment, CR LF and plain LF line ends, a blank line, and spaces or a tab
  // around an entry.
  EXPECT_EQ(launcher::read_settings("# mine\r\n\n  D=projects  \r\n\tE=" + root + "/work\n", "drives", home(), drives),
            "");
  // Fatal on purpose: the lines below index both entries.
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'D');
  EXPECT_EQ(drives[0].dir, root + "/home/projects");
  EXPECT_EQ(drives[1].dir, root + "/work");

  struct Case {
    std::string content, error;
  };
  const Case faults[] = {
      {"D=~\n\nd=~/projects\n", "f:3: drive D: is mapped twice"},
      {"# x\nC=~\n", "f:2: \"C=~\": C: is your personal drive"},
      {"D=~/nothing", "f:1: \"D=~/nothing\": there is no directory"},
      {"mount d ~\n", "f:1: \"mount d ~\": a drive is a letter"},
  };
  for (const Case& c : faults) {
    std::vector<DriveEntry> out;
    const std::string error = launcher::read_settings(c.content, "f", home(), out);
    // Only the beginning is compared, so a message may go on after the expected part.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.content;
  }
}

TEST(DriveMap, TheCommandLineReplacesTheFileAndTheDefaults) {
  const std::vector<DriveEntry> file = {{'D', "/d1"}, {'A', "/floppy"}, {'E', "/e"}};
  const std::vector<DriveEntry> line = {{'D', "/d2"}, {'B', "/b"}};
  const auto drives = launcher::drive_map("/disk", "/c", file, line);
  // The file's A: replaces the diskette and the command line's D: replaces the file's /d1. B:
  // comes from the last list yet stands second, because the value is ordered by letter.
  EXPECT_EQ(launcher::drives_variable(drives), "A=/floppy;B=/b;C=/c;D=/d2;E=/e");
  EXPECT_EQ(launcher::drives_variable(launcher::drive_map("/disk", "/c", {}, {})), "A=/disk;C=/c");
}

TEST(Apart, ThePersonalDriveIsNeitherTheDisketteNorAroundIt) {
  EXPECT_EQ(launcher::check_apart("/u/.local/share/zorbel/c", "/u/.local/share/zorbel/delivery"), "");
  // "/a/bc" begins with the text "/a/b" but is not inside it: whole path components have to be
  // compared.
  EXPECT_EQ(launcher::check_apart("/a/bc", "/a/b"), "");
  // In turn: the same directory, the same with a trailing slash, the personal drive around the
  // diskette, the personal drive inside it, and a spelling with "." and ".." that comes down to
  // the same directory.
  for (auto [c, a] : {std::pair{"/x/share", "/x/share"}, {"/x/share/", "/x/share"}, {"/x", "/x/share/delivery"},
                      {"/x/share/delivery/c", "/x/share/delivery"}, {"/x/./share/../share", "/x/share"}})
    EXPECT_NE(launcher::check_apart(c, a).find("must be separate directories"), std::string::npos) << c << " " << a;
}

}  // namespace
