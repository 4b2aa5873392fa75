// The delivery diskette end to end: it holds every file the installer
// copies, its manual has an entry where man looks for each command, and
// the real install.exe puts a system onto an empty drive on which
// zorbel.exe starts, logs in and shows a manual entry in the pager.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "install/installer.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

std::string diskette() { return harness::build_dir() + "/delivery"; }

// A diskette path of the installer's list without its drive: "etc/login".
std::string relative(const char* entry) { return std::string(entry).substr(3); }

using harness::slurp;

// The lines of a text, DOS line ends or Unix ones.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// The index of the line man stops at for `name`: the first whose
// beginning equals the name, capitals and small letters alike.
int man_stop(const std::vector<std::string>& manual, const std::string& name) {
  for (size_t i = 0; i < manual.size(); ++i)
    if (upper(manual[i].substr(0, name.size())) == upper(name)) return int(i);
  return -1;
}

const std::vector<std::string> builtins = {
    "alias", "cat",   "chdir", "cls",   "echo",  "exit",   "ftime",   "let",
    "login", "mail",  "man",   "mkdir", "path",  "pause",  "prompt",  "pwd",
    "read",  "set",   "sleep", "unalias", "unset", "whence", "who",
};

// Every program the installer delivers to bin/shell, without ".exe".
std::vector<std::string> programs() {
  std::vector<std::string> names;
  for (const char* entry : install::file_list) {
    const fs::path path = relative(entry);
    if (path.parent_path() == "bin/shell" && path.extension() == ".exe") names.push_back(path.stem().string());
  }
  return names;
}

TEST(Diskette, HoldsEveryFileTheInstallerCopies) {
  EXPECT_TRUE(fs::is_regular_file(diskette() + "/install.exe"));
  for (const char* entry : install::file_list) {
    const std::string path = diskette() + "/" + relative(entry);
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_GT(fs::file_size(path), 0u) << path;
  }
  const std::string notes = slurp(diskette() + "/read.me");
  EXPECT_NE(notes.find("1.00"), std::string::npos) << "read.me names the version";
  EXPECT_NE(notes.find("bin\\shell\\zorbel"), std::string::npos) << "read.me says how to start";
}

TEST(Manual, ManFindsTheEntryOfEveryCommand) {
  const std::vector<std::string> manual = lines_of(slurp(diskette() + "/etc/manual"));
  ASSERT_FALSE(manual.empty());

  std::vector<std::string> names = builtins;
  for (const std::string& p : programs()) names.push_back(p);
  for (const char* other : {"install", "[", "if", "while", "until", "for", "select", "function", "tim", "break",
                            "continue", "zorbel", "syntax", "variables", "editor", "dos"})
    names.push_back(other);

  for (const std::string& name : names) {
    const int at = man_stop(manual, name);
    ASSERT_GE(at, 0) << "no line begins with " << name;
    // An earlier line that merely begins with the name would catch man.
    EXPECT_EQ(manual[size_t(at)].substr(0, name.size() + 3), name + " - ")
        << "man " << name << " stops at line " << at + 1 << ": " << manual[size_t(at)];
  }
  for (size_t i = 0; i < manual.size(); ++i)
    EXPECT_LT(manual[i].size(), 80u) << "line " << i + 1 << " is wider than the screen";
}

// DOS text: every line of the diskette's text files ends in CR LF, and no
// CR stands anywhere else.
TEST(Diskette, TextFilesHaveDosLineEnds) {
  for (const char* name : {"read.me", "etc/manual", "etc/profile", "etc/login"}) {
    const std::string text = slurp(diskette() + "/" + name);
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << name << " ends without a line end";
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << name << ": a bare line feed at byte " << i;
      } else if (text[i] == '\r') {
        ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << name << ": a lone CR at byte " << i;
      }
    }
  }
}

// Each alias of the delivered profile has a manual entry that names its
// command, and read.me lists it.
TEST(Manual, EveryAliasOfTheProfileIsDocumented) {
  const std::vector<std::string> manual = lines_of(slurp(diskette() + "/etc/manual"));
  const std::string notes = slurp(diskette() + "/read.me");
  std::vector<std::pair<std::string, std::string>> aliases;
  for (const std::string& line : lines_of(slurp(diskette() + "/etc/profile"))) {
    if (line.rfind("alias ", 0) != 0) continue;
    std::istringstream words(line.substr(6));
    for (std::string w; words >> w;) aliases.emplace_back(w.substr(0, w.find('=')), w.substr(w.find('=') + 1));
  }
  ASSERT_GE(aliases.size(), 5u);
  for (const auto& [name, command] : aliases) {
    const int at = man_stop(manual, name);
    ASSERT_GE(at, 0) << "no line begins with " << name;
    EXPECT_EQ(manual[size_t(at)].substr(0, name.size() + 13 + command.size()), name + " - alias for " + command);
    EXPECT_NE(notes.find("  " + name + " "), std::string::npos) << "read.me does not list " << name;
  }
  EXPECT_NE(notes.find("Differences from DOS and from ksh"), std::string::npos);
}

// The list above is the interpreter's own: each name is a built-in there.
TEST(Manual, BuiltinNamesAreTheInterpretersBuiltins) {
  harness::Drive drive;
  drive.install_system();
  std::string input = "\n";
  for (const std::string& name : builtins) input += "whence " + name + "\r";
  input += "exit\r";
  const harness::Outcome r = harness::zorbel(drive, input);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& name : builtins)
    EXPECT_NE(r.err.find(harness::crlf(name + " (internal)\n")), std::string::npos) << name;
}

// The real installer from the real diskette onto an empty drive C:.
struct Installed : ::testing::Test {
  harness::Drive target;
  harness::Outcome installation;

  void SetUp() override {
    harness::Invocation inv;
    inv.program = harness::program("install.exe");
    inv.env["ZORBEL_DRIVES"] = "A=" + diskette() + ";C=" + target.root();
    inv.input = "a:\nc:\n";
    installation = harness::run(target, inv);
  }
};

TEST_F(Installed, EveryFileIsCopiedAndTheProgramsCanRun) {
  ASSERT_EQ(installation.status, 0) << installation.out;
  EXPECT_NE(installation.out.find("a:\\read.me (oder c:\\read.me)"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(target.host("etc/mail")));
  for (const char* entry : install::file_list) {
    const std::string file = relative(entry);
    ASSERT_TRUE(target.exists(file)) << file;
    EXPECT_EQ(target.read(file), slurp(diskette() + "/" + file)) << file;
  }
  // A DOS program is any .exe file; on this host it must also be executable.
  for (const auto& entry : fs::directory_iterator(target.host("bin/shell"))) {
    const bool executable = (fs::status(entry.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
    EXPECT_TRUE(executable) << entry.path().filename() << " was installed without execute permission";
  }
}

class InstalledAndStarted : public Installed {
 protected:
  void SetUp() override {
    Installed::SetUp();
    ASSERT_EQ(installation.status, 0) << installation.out;
    manual = lines_of(target.read("etc/manual"));
  }
  std::vector<std::string> manual;
};

// The keys end while the pager waits, so the screen it drew is what the
// machine dumps: the ls entry from its first line, and the status line.
TEST_F(InstalledAndStarted, ManLsShowsItsEntryInThePager) {
  const harness::Outcome r = harness::zorbel(target, "\nman ls; exit\r");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("login: "), std::string::npos);

  const int first = man_stop(manual, "ls");
  ASSERT_GE(first, 0);
  const std::vector<std::string> screen = lines_of(r.screen);
  ASSERT_GE(screen.size(), 25u) << r.screen;
  EXPECT_EQ(screen[0], "ls - list files and directories");
  for (int row = 0; row < 24; ++row) {
    std::string expected = size_t(first + row) < manual.size() ? manual[size_t(first + row)] : "";
    expected.erase(expected.find_last_not_of(' ') + 1);
    EXPECT_EQ(screen[size_t(row)], expected) << "row " << row;
  }
  EXPECT_EQ(screen[24], "/etc/manual lines " + std::to_string(first + 1) + "-" + std::to_string(first + 24) + "/" +
                            std::to_string(manual.size()));
}

// q leaves the pager for the prompt; man's status says whether it found
// an entry; gast is who Enter logs in.
TEST_F(InstalledAndStarted, QLeavesThePagerForThePrompt) {
  const harness::Outcome r =
      harness::zorbel(target, "\nwho\rman ls\rqecho $ECODE\rman nosuchname\recho $ECODE\rexit\r");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, harness::crlf("user: gast\nhome: c:\\\n0\n1\n")) << r.err;
  EXPECT_EQ(r.screen.find("ls - list"), std::string::npos) << "the pager clears the screen it leaves";
}

// The diskette's text reaches the screen as it lies on the disk, CR LF and
// all, through the DOS command and the built-in alike.
TEST_F(InstalledAndStarted, TypeAndCatShowReadMeAsItIs) {
  const std::string notes = target.read("read.me");
  const harness::Outcome r = harness::zorbel(target, "\ntype read.me\rcat read.me\rexit\r");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, notes + notes);
}

// The aliases of the delivered profile reach the commands they stand for,
// and drive Z: is on PATH.
TEST_F(InstalledAndStarted, TheProfilesAliasesDoWhatTheirNamesSay) {
  const harness::Outcome r = harness::zorbel(target,
                                             "\nmd work\\deep\rcd work\rpwd\rcd deep\rcd ..\\..\rpwd\r"
                                             "rd work\\deep\rren read.me notes.txt\r"
                                             "echo x >old.txt\rmove old.txt new.txt\rerase new.txt\r"
                                             "whence cd\rwhence md\rwhence rd\rwhence ren\rwhence erase\r"
                                             "whence move\rwhence clear\rcommand /c ver\rexit\r");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(harness::lf(r.out), "c:\\work\nc:\\\n\nZorbel DOS Version 1.00\n") << r.err;
  EXPECT_TRUE(fs::is_directory(target.host("work")));
  EXPECT_FALSE(target.exists("work/deep"));
  EXPECT_TRUE(target.exists("notes.txt"));
  EXPECT_FALSE(target.exists("read.me"));
  EXPECT_FALSE(target.exists("old.txt"));
  EXPECT_FALSE(target.exists("new.txt"));
  for (const char* line : {"chdir (internal) (alias)\n", "mkdir (internal) (alias)\n",
                           "c:/bin/shell/rmdir.exe (alias)\n", "rename (alias)\n", "del (alias)\n",
                           "c:/bin/shell/mv.exe (alias)\n", "cls (internal) (alias)\n"})
    EXPECT_NE(harness::lf(r.err).find(line), std::string::npos) << line << r.err;
}

}  // namespace
