// The host command zorbel as a user meets it: installed with cmake
// --install into a temporary prefix, and from the Debian package that CPack
// makes, unpacked with dpkg-deb. Each start has a home directory of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// Runs a host command line; true when it succeeded. Its output goes to
// `log` for the failure message.
bool shell(const std::string& command, const std::string& log) {
  return std::system((command + " >" + log + " 2>&1").c_str()) == 0;
}

std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

struct Start {
  std::vector<std::string> args;
  std::string keys;
  std::map<std::string, std::string> env = {};
  std::string cwd = "";  // the host's working directory; "" for the home directory
};

// zorbel of the prefix, on the home directory `home`.
harness::Outcome start(const std::string& prefix, const harness::Drive& home, const Start& s) {
  harness::Invocation inv;
  inv.program = prefix + "/bin/zorbel";
  inv.args = s.args;
  inv.input = s.keys;
  inv.cwd = s.cwd;
  inv.env = {{"HOME", home.root()}, {"TERM", "xterm"}, {"HOST_ONLY", "x"}};
  for (const auto& [k, v] : s.env) inv.env[k] = v;
  return harness::run(home, inv);
}

const std::string personal = ".local/share/zorbel/c";

class HostCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new harness::Drive;
    const std::string log = prefix_->root() + ".log";
    ASSERT_TRUE(shell(std::string(CMAKE_COMMAND) + " --install " + in_quotes(harness::build_dir()) + " --prefix " +
                          in_quotes(prefix_->root()),
                      log))
        << harness::slurp(log);
    fs::remove(log);
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  static std::string prefix() { return prefix_->root(); }
  harness::Drive home;

 private:
  static harness::Drive* prefix_;
};

harness::Drive* HostCommand::prefix_ = nullptr;

TEST_F(HostCommand, InstallsAtTheFirstStartAndKeepsTheDriveAfterwards) {
  harness::Outcome r = start(prefix(), home, {{}, "\necho kept >note.txt\rexit\r"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("zorbel: first start: installing Zorbel"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(home.host(personal)), std::string::npos) << "the message names the drive: " << r.err;
  EXPECT_NE(r.err.find("login: "), std::string::npos) << r.err;
  EXPECT_EQ(home.read(personal + "/note.txt"), "kept\r\n");
  EXPECT_EQ(home.read(personal + "/etc/profile"), harness::slurp(prefix() + "/share/zorbel/delivery/etc/profile"));
  EXPECT_TRUE(fs::is_directory(home.host(personal + "/etc/mail")));
  // Nothing of the installation's own work is left beside the drive.
  for (const auto& entry : fs::directory_iterator(home.host(".local/share/zorbel")))
    EXPECT_EQ(entry.path().filename(), "c");

  r = start(prefix(), home, {{}, "\ntype note.txt\rexit\r"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("installing"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "kept\r\n");
}

// The interpreter gets a DOS environment of its own: the drives, TERM and
// TZ, the DOS prompt, and the words as its positional parameters.
TEST_F(HostCommand, StartsTheInterpreterOnACleanEnvironment) {
  const harness::Outcome r = start(prefix(), home, {{"--", "one", "-two"}, "\nset\recho $1 $2\rexit\r"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = harness::lf(r.out);
  for (const char* line : {"TERM       = 'xterm'\n", "TZ         = 'UTC'\n", "PROMPT     = '$p$g'\n",
                           "COMSPEC    = 'Z:\\COMMAND.COM'\n", "one -two\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  for (const char* name : {"HOST_ONLY", "HOME       = '/", "ZORBEL_"})
    EXPECT_EQ(out.find(name), std::string::npos) << name << out;
}

TEST_F(HostCommand, MapsDrivesFromTheCommandLineAndTheSettingsFile) {
  home.write("projects/hello.txt", "hi\n");
  home.write("docs/notes.txt", "n\n");
  home.write("other/x.txt", "x\n");
  home.write(".config/zorbel/drives", "# drives of every start\nE=docs\nD=~/other\n");
  // Started from inside a mapped directory, it still starts at C:\, where
  // its system files are.
  const harness::Outcome r = start(prefix(), home,
                                   {{"-d", "D=" + home.host("projects")},
                                    "\nls d:\rls e:\rcat d:hello.txt\rpwd\rexit\r",
                                    {},
                                    home.host("projects")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "HELLO.TXT\r\nNOTES.TXT\r\nhi\nc:\\\r\n");

  // The settings file's place follows XDG_CONFIG_HOME, the drive's XDG_DATA_HOME.
  home.write("conf/zorbel/drives", "F=~/docs\n");
  const harness::Outcome x = start(
      prefix(), home,
      {{}, "\nls f:\rexit\r", {{"XDG_CONFIG_HOME", home.host("conf")}, {"XDG_DATA_HOME", home.host("data")}}});
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(x.out, "NOTES.TXT\r\n");
  EXPECT_TRUE(home.exists("data/zorbel/c/bin/shell/zorbel.exe"));
}

// A drive that cannot be mapped is refused before anything is installed.
TEST_F(HostCommand, RefusesDrivesThatCannotBeMapped) {
  home.write("file.txt", "x");
  home.write("conf/zorbel/drives", "\nD=~/nowhere\n");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"-d", "C=" + home.root()}, {}, 2, "C: is your personal drive"},
      {{"-d", "z=" + home.root()}, {}, 2, "Z: is the system drive"},
      {{"-d", "D="}, {}, 2, "names no directory"},
      {{"-d", "D=~/file.txt"}, {}, 2, "is not a directory"},
      {{"-d", "D=~", "-d", "d=/"}, {}, 2, "drive D: is given twice"},
      {{"-q"}, {}, 2, "unknown option -q"},
      {{}, {{"XDG_CONFIG_HOME", home.host("conf")}}, 1, "/zorbel/drives:2: \"D=~/nowhere\": there is no directory"},
  };
  for (const Case& c : cases) {
    const harness::Outcome r = start(prefix(), home, {c.args, "\nexit\r", c.env});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(home.exists(".local/share/zorbel"));
}

TEST_F(HostCommand, HelpNamesThePlacesInUse) {
  const harness::Outcome r = start(prefix(), home, {{"--help"}, ""});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: zorbel [-d D=DIR]...", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(home.host(personal)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(home.host(".config/zorbel/drives")), std::string::npos) << r.out;
  EXPECT_FALSE(home.exists(".local/share/zorbel"));
}

// --install puts the diskette's files back over the personal drive and
// leaves the user's own files alone.
TEST_F(HostCommand, InstallAgainReplacesTheSystemFilesOnly) {
  ASSERT_EQ(start(prefix(), home, {{}, "\nexit\r"}).status, 0);
  home.write(personal + "/etc/profile", "echo changed\n");
  home.write(personal + "/mine.txt", "mine");
  const harness::Outcome r = start(prefix(), home, {{"--install"}, "\nexit\r"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("installing Zorbel again"), std::string::npos) << r.err;
  EXPECT_EQ(home.read(personal + "/etc/profile"), harness::slurp(prefix() + "/share/zorbel/delivery/etc/profile"));
  EXPECT_EQ(home.read(personal + "/mine.txt"), "mine");
}

// An installation that fails (here: a diskette without its manual) puts
// nothing in place and shows the installer's dialogue.
TEST_F(HostCommand, AFailedInstallationLeavesNothingBehind) {
  harness::Drive broken;
  const fs::path from = prefix();
  fs::create_directories(broken.host("bin"));
  fs::copy_file(from / "bin/zorbel", broken.host("bin/zorbel"));
  for (const auto& entry : fs::recursive_directory_iterator(from / "share")) {
    const fs::path to = broken.host(fs::relative(entry.path(), from).string());
    if (entry.is_directory()) fs::create_directories(to);
    else if (entry.path().filename() != "manual") fs::create_symlink(entry.path(), to);
  }
  const harness::Outcome r = start(broken.root(), home, {{}, "\nexit\r"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Die Datei \"a:/etc/manual\"\nexistiert nicht."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the installation onto " + home.host(personal) + " failed (exit code 99)"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("login:"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(home.host(".local/share/zorbel")));
}

// The package CPack makes of the build, unpacked into a temporary root:
// its launcher installs onto a fresh home and logs in.
TEST(DebianPackage, UnpackedItInstallsAndLogsIn) {
  harness::Drive work;
  const std::string log = work.host("log");
  work.write("config.cmake", "include(\"" + harness::build_dir() + "/CPackConfig.cmake\")\n");
  ASSERT_TRUE(shell(std::string(CPACK_COMMAND) + " --config " + in_quotes(work.host("config.cmake")) + " -B " +
                        in_quotes(work.host("out")),
                    log))
      << harness::slurp(log);
  std::string deb;
  for (const auto& entry : fs::directory_iterator(work.host("out")))
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  ASSERT_FALSE(deb.empty()) << harness::slurp(log);
  EXPECT_EQ(fs::path(deb).filename().string().rfind("zorbel_1.00_", 0), 0u) << deb;
  ASSERT_TRUE(shell("dpkg-deb -x " + in_quotes(deb) + " " + in_quotes(work.host("root")), log)) << harness::slurp(log);
  EXPECT_TRUE(work.exists("root/usr/share/man/man1/zorbel.1"));

  harness::Drive home;
  const harness::Outcome r = start(work.host("root/usr"), home, {{}, "\nwho\rexit\r"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("first start: installing Zorbel"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(work.host("root/usr/share/zorbel/delivery")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("login: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "user: gast\r\nhome: c:\\\r\n");
}

}  // namespace
