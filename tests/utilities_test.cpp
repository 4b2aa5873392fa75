// The companion utilities end to end on a temporary drive: each case lays
// out files, runs one or more utilities as a user would start them (an
// ordinary command line, unquoted patterns expanded by the utility), and
// compares their output, messages, exit codes and the files left behind,
// down to the last temporary file. A few cases start them through the
// interpreter, which hands the words over through memory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// One run of a utility and what it must do. The tables fill this aggregate by position, so the
// order of the fields is part of their format: a step that sets only `env` still has to spell out
// `err`, `status` and `input`, as in {"mv", {...}, "", "", 0, "", two_drives}. A new field belongs
// at the end with a default, or the tables below shift.
struct Step {
  std::string program;            // "ls" for bin/shell/ls.exe
  std::vector<std::string> args;  // "@root" in a word is the drive's host root
  std::string out;                // handle 1 with "\r\n" read as "\n"; "*" for any
  std::string err = "";           // a text handle 2 must hold; "" for nothing at all
  int status = 0;
  std::string input = "";
  std::map<std::string, std::string> env = {};
};

// One drive and the runs made on it. The steps share the drive and go in order, so a later step
// sees what an earlier one left: a file made read-only by the first step is still read-only for
// the second. Like `Step` it is filled by position, and the fields with defaults come last so that
// short cases can stop after `steps`.
struct Case {
  const char* name;
  // Files to lay out: a path ending in "/" is a directory.
  std::vector<std::pair<std::string, std::string>> files;
  // Paths that lose their write permission once the files are written.
  std::vector<std::string> read_only;
  std::vector<Step> steps;
  // Files that must hold this content afterwards.
  std::vector<std::pair<std::string, std::string>> after = {};
  // Every path on the drive afterwards (directories with "/"), sorted and
  // joined by blanks; "" to leave unchecked.
  std::string tree = "";
  // Host links to lay out after the files: name, the file it leads to,
  // and whether it is a hard link (else a symbolic one).
  struct Link {
    std::string name, to;
    bool hard;
  };
  std::vector<Link> links = {};
};

using harness::lf;

// Puts the host directory in place of each "@root", which the tables use because a drive's
// directory is known only when the case runs. With the root /tmp/x, "C=@root;D=@root/d" becomes
// "C=/tmp/x;D=/tmp/x/d". The search resumes where the inserted text starts, so the loop ends only
// if the root itself does not contain "@root".
std::string substitute_root(std::string text, const harness::Drive& drive) {
  for (size_t at = text.find("@root"); at != std::string::npos; at = text.find("@root", at))
    text.replace(at, 5, drive.root());
  return text;
}

// Gives the drive's contents as one string that a case can compare whole, so a stray or missing
// file shows as well as a wrong one. The paths are relative to the root, because the root differs
// from run to run.
std::string tree_of(const harness::Drive& drive) {
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(drive.root())) {
    std::string p = fs::relative(e.path(), drive.root()).string();
    if (e.is_directory()) p += "/";
    paths.push_back(p);
  }
  // The directory iterator promises no order, hence the sort. It compares bytes after the slash
  // has been added, so a directory stands right before its contents: "a.txt dir/ dir/a.txt".
  // Expected trees must be written in this order.
  std::sort(paths.begin(), paths.end());
  std::string joined;
  for (const auto& p : paths) joined += (joined.empty() ? "" : " ") + p;
  return joined;
}

// Builds the starting state in an order that matters: contents first, since a file without write
// permission could not be filled, and links last, since a hard link needs an existing file to lead
// to.
void lay_out(const harness::Drive& drive, const Case& c) {
  for (const auto& [path, content] : c.files) {
    if (!path.empty() && path.back() == '/')
      drive.mkdir(path);
    else
      drive.write(path, content);
  }
  // `remove` takes just the three write bits away and leaves the others alone. Without that option
  // the call would replace the whole mode with the bits given, which would make the file writable
  // and unreadable.
  for (const auto& path : c.read_only)
    fs::permissions(drive.host(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  for (const auto& link : c.links) {
    if (link.hard)
      fs::create_hard_link(drive.host(link.to), drive.host(link.name));
    else
      fs::create_symlink(drive.host(link.to), drive.host(link.name));
  }
}

// Runs one case from start to finish on a fresh drive, so cases cannot affect each other. Step
// results are checked with EXPECT, so a wrong message does not hide what the later steps and the
// files look like. An ASSERT that fails leaves only this function, and the loop over the table
// goes on with the next case.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  harness::Drive drive;
  lay_out(drive, c);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.program);
    harness::Invocation inv;
    inv.program = harness::program(step.program + ".exe");
    for (const auto& a : step.args) inv.args.push_back(substitute_root(a, drive));
    inv.input = step.input;
    // The case's variables are set on top of what the invocation already holds, one by one. They
    // apply to this step alone, so each step that needs drive D: has to name the mapping again.
    for (const auto& [k, v] : step.env) inv.env[k] = substitute_root(v, drive);
    const harness::Outcome r = harness::run(drive, inv);
    EXPECT_FALSE(r.timed_out);
    if (step.out != "*") {
      EXPECT_EQ(lf(r.out), step.out) << "stderr: " << r.err;
    }
    // Silence is demanded exactly, a message only in part. A run that reports several problems is
    // therefore checked for one of them, and the tables add further steps where another message
    // matters.
    if (step.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(lf(r.err).find(step.err), std::string::npos) << "stderr: " << r.err;
    }
    EXPECT_EQ(r.status, step.status);
  }
  // A missing file ends the case here with its path, so contents are compared only for files that
  // exist.
  for (const auto& [path, content] : c.after) {
    ASSERT_TRUE(drive.exists(path)) << path;
    EXPECT_EQ(drive.read(path), content) << path;
  }
  if (!c.tree.empty()) {
    EXPECT_EQ(tree_of(drive), c.tree);
  }
}

// Bytes that a text-mode copy would change or cut short.
constexpr char binary_bytes[] = "line\r\nnext\nctrl-z\x1a" "after\0zero\xff";
// The length is given because the bytes include a zero, at which construction from a plain pointer
// would stop. Less one for the literal's terminator, that makes 29 bytes. The literal is split
// after \x1a since the "a" of "after" would otherwise be read as another hex digit. The tables
// below copy this string while they are initialised, so it must stay defined above them.
const std::string binary(binary_bytes, sizeof binary_bytes - 1);

// The start of an ls -l line: attributes and the size in ten columns.
std::string long_start(const char* attributes, size_t size) {
  // Pads on the left to ten columns: a size of 29 gets eight blanks. The subtraction is unsigned,
  // so the size may have at most ten digits.
  std::string n = std::to_string(size);
  return std::string(attributes) + " " + std::string(10 - n.size(), ' ') + n + " ";
}

// The harness's clock, as touch stamps it and ls -l shows it.
const std::string stamp = "05.03.2024 14:07";

// The column cases rest on columns of equal width, two blanks apart. Nine names of 8 characters in
// one row would take 9 * 8 + 8 * 2 = 88 characters, more than 79, so they go in two rows of up to
// five, 48 wide. With a name of 40 characters two columns would need 82, so even the short "B"
// gets a row to itself. Listed names appear in upper case, while a heading or directory part stays
// as typed.
const Case ls_cases[] = {
    {"ls lists the current directory in columns",
     {{"b.txt", ""}, {"a.txt", ""}, {"sub/", ""}, {".hidden", ""}},
     {},
     {{"ls", {}, "A.TXT  B.TXT  SUB\n"}}},
    {"names run down as many columns as fit within 79 characters",
     {{"aaaa.txt", ""}, {"bbbb.txt", ""}, {"cccc.txt", ""}, {"dddd.txt", ""}, {"eeee.txt", ""},
      {"ffff.txt", ""}, {"gggg.txt", ""}, {"hhhh.txt", ""}, {"iiii.txt", ""}},
     {},
     {{"ls",
       {},
       "AAAA.TXT  CCCC.TXT  EEEE.TXT  GGGG.TXT  IIII.TXT\n"
       "BBBB.TXT  DDDD.TXT  FFFF.TXT  HHHH.TXT\n"}}},
    {"a name too wide for two columns stands alone",
     {{std::string(40, 'n'), ""}, {"b", ""}},
     {},
     {{"ls", {}, "B\n" + std::string(40, 'N') + "\n"}}},
    {"files first, then each directory under its name",
     {{"a.txt", ""}, {"sub/c.txt", ""}, {"sub/d/", ""}, {"two/", ""}},
     {},
     {{"ls", {"a.txt", "sub", "two"}, "A.TXT\n\nsub:\nC.TXT  D\n\ntwo:\n"}}},
    {"a single directory is listed without a heading", {{"sub/c.txt", ""}}, {}, {{"ls", {"sub"}, "C.TXT\n"}}},
    {"a pattern lists what it matches, keeping its directory part",
     {{"sub/a.txt", ""}, {"sub/b.c", ""}, {"sub/.h.txt", ""}},
     {},
     {{"ls", {"sub\\*.txt"}, "sub\\A.TXT\n"}}},
    {"-l shows attributes, size, date and time",
     {{"a.txt", "12345"}, {"r.txt", ""}, {".hid", "x"}},
     {"r.txt"},
     {{"touch", {"a.txt", "r.txt", ".hid"}, ""},
      {"ls",
       {"-l", "a.txt", "r.txt", ".hid"},
       "---a          5 " + stamp + " A.TXT\n-r-a          0 " + stamp + " R.TXT\n--ha          1 " + stamp +
           " .HID\n"}}},
    {"a missing name is reported and the rest still listed",
     {{"a.txt", ""}},
     {},
     {{"ls", {"nope", "a.txt"}, "A.TXT\n", "ls: cannot find nope", 1},
      {"ls", {"*.none"}, "", "ls: cannot find *.none", 1}}},
    {"an unknown option gives the usage", {}, {}, {{"ls", {"-x"}, "", "usage: ls [-l] [name ...]\n", 1}}},
};

TEST(Ls, Cases) {
  for (const Case& c : ls_cases) check(c);
}

// Stands outside the table because part of the line cannot be predicted: the table compares whole
// output, while here the two ends are checked and the time between them is skipped.
TEST(Ls, LongFormOfADirectory) {
  harness::Drive drive;
  drive.mkdir("sub");
  harness::Invocation inv;
  inv.program = harness::program("ls.exe");
  inv.args = {"-l"};
  const harness::Outcome r = harness::run(drive, inv);
  EXPECT_EQ(r.status, 0);
  // The directory's time is the host's; the rest of the line is fixed.
  const std::string out = lf(r.out);
  // Four attribute characters, a blank, "<DIR>" set to the right in ten columns and a blank make
  // 16. A date and time such as "05.03.2024 14:07" take another 16, so the name starts after
  // offset 32.
  EXPECT_EQ(out.substr(0, 16), "d---      <DIR> ");
  EXPECT_EQ(out.substr(32), " SUB\n");
}

// Where a copy is refused, most cases also check the file or the tree afterwards, as a message and
// a status of 1 would not show that the target was left alone. The same-file case reaches a.txt by
// a different letter case, and by a path through sub and back with a directory as target.
const Case cp_cases[] = {
    {"cp copies every byte", {{"a.bin", binary}}, {}, {{"cp", {"a.bin", "b.bin"}, ""}}, {{"b.bin", binary}, {"a.bin", binary}}},
    {"cp replaces an existing target",
     {{"a.txt", "new"}, {"b.txt", "old and longer"}},
     {},
     {{"cp", {"a.txt", "b.txt"}, ""}},
     {{"b.txt", "new"}},
     "a.txt b.txt"},
    {"several sources go into a directory under their names",
     {{"a.txt", "a"}, {"b.txt", "b"}, {"dir/", ""}},
     {},
     {{"cp", {"*.txt", "dir"}, ""}},
     {{"dir/a.txt", "a"}, {"dir/b.txt", "b"}},
     "a.txt b.txt dir/ dir/a.txt dir/b.txt"},
    {"several sources need a directory target",
     {{"a.txt", "a"}, {"b.txt", "b"}},
     {},
     {{"cp", {"a.txt", "b.txt", "c.txt"}, "", "cp: c.txt is not a directory", 1}},
     {},
     "a.txt b.txt"},
    {"a file is not copied onto itself",
     {{"a.txt", "keep"}, {"sub/", ""}},
     {},
     {{"cp", {"a.txt", "A.TXT"}, "", "cp: a.txt and A.TXT are the same file", 1},
      {"cp", {"sub\\..\\a.txt", "."}, "", "are the same file", 1}},
     {{"a.txt", "keep"}}},
    {"a missing source is reported and the others still copied",
     {{"a.txt", "a"}, {"dir/", ""}},
     {},
     {{"cp", {"nope.txt", "a.txt", "dir"}, "", "cp: cannot open nope.txt: file not found", 1}},
     {{"dir/a.txt", "a"}},
     "a.txt dir/ dir/a.txt"},
    {"a read-only target stays as it is",
     {{"a.txt", "a"}, {"r.txt", "locked"}},
     {"r.txt"},
     {{"cp", {"a.txt", "r.txt"}, "", "cp: cannot create r.txt: access denied", 1}},
     {{"r.txt", "locked"}}},
    {"a directory is no source", {{"dir/", ""}}, {}, {{"cp", {"dir", "x"}, "", "cp: dir is a directory", 1}}, {}, "dir/"},
    {"cp needs a source and a target", {{"a.txt", ""}}, {}, {{"cp", {"a.txt"}, "", "usage: cp source... target\n", 1}}},
};

TEST(Cp, Cases) {
  for (const Case& c : cp_cases) check(c);
}

// Drive D: is a folder of the drive's host directory, a drive of its own
// to the machine.
const std::map<std::string, std::string> two_drives = {{"ZORBEL_DRIVES", "C=@root;D=@root/d"}};

// Drive D: lies inside C:'s host directory, so what arrives on d: is found under "d/" in the
// checks. In the case that keeps the time, touch first gives the file the harness's fixed clock,
// and ls then has to show that same time, and the size of 29, on the other drive.
const Case mv_cases[] = {
    {"mv renames", {{"a.txt", binary}}, {}, {{"mv", {"a.txt", "b.txt"}, ""}}, {{"b.txt", binary}}, "b.txt"},
    {"mv replaces an existing file and leaves nothing else behind",
     {{"a.txt", "new"}, {"b.txt", "old"}},
     {},
     {{"mv", {"a.txt", "b.txt"}, ""}},
     {{"b.txt", "new"}},
     "b.txt"},
    {"several sources go into a directory",
     {{"a.txt", "a"}, {"b.txt", "b"}, {"sub/", ""}, {"dir/", ""}},
     {},
     {{"mv", {"a.txt", "b.txt", "sub", "dir"}, ""}},
     {{"dir/a.txt", "a"}, {"dir/b.txt", "b"}},
     "dir/ dir/a.txt dir/b.txt dir/sub/"},
    {"between drives a file is copied with its time and the original removed",
     {{"a.txt", binary}, {"d/", ""}},
     {},
     {{"touch", {"a.txt"}, ""},
      {"mv", {"a.txt", "d:\\"}, "", "", 0, "", two_drives},
      {"ls", {"-l", "d:a.txt"}, long_start("---a", binary.size()) + stamp + " d:A.TXT\n", "", 0, "", two_drives}},
     {{"d/a.txt", binary}},
     "d/ d/a.txt"},
    {"between drives an existing target is replaced",
     {{"a.txt", "new"}, {"d/b.txt", "old"}},
     {},
     {{"mv", {"a.txt", "d:b.txt"}, "", "", 0, "", two_drives}},
     {{"d/b.txt", "new"}},
     "d/ d/b.txt"},
    {"a directory does not move between drives",
     {{"sub/x", ""}, {"d/", ""}},
     {},
     {{"mv", {"sub", "d:\\"}, "", "mv: cannot move directory sub to another drive", 1, "", two_drives}},
     {},
     "d/ sub/ sub/x"},
    {"a file is not moved onto itself",
     {{"a.txt", "keep"}},
     {},
     {{"mv", {"a.txt", "A.TXT"}, "", "mv: a.txt and A.TXT are the same file", 1}},
     {{"a.txt", "keep"}}},
    {"a directory is not replaced",
     {{"a.txt", "a"}, {"dir/a.txt/", ""}},
     {},
     {{"mv", {"a.txt", "dir"}, "", "mv: cannot replace dir\\a.txt", 1}},
     {{"a.txt", "a"}}},
    {"a missing source is reported and the others still moved",
     {{"a.txt", "a"}, {"dir/", ""}},
     {},
     {{"mv", {"nope", "a.txt", "dir"}, "", "mv: cannot move nope: file not found", 1}},
     {},
     "dir/ dir/a.txt"},
    {"mv needs a source and a target", {}, {}, {{"mv", {}, "", "usage: mv source... target\n", 1}}},
};

TEST(Mv, Cases) {
  for (const Case& c : mv_cases) check(c);
}

// One file reached under two names: the texts differ, the host knows it
// is one file. Copying or moving it onto itself is refused and it stays
// whole; so does every file of a pattern copied onto the drive it lies on.
const std::map<std::string, std::string> drive_inside = {{"ZORBEL_DRIVES", "C=@root;D=@root/data"}};
// Both letters lead to the same directory, so each file there has two full names; with
// `drive_inside` that holds only for what lies under data.
const std::map<std::string, std::string> two_letters = {{"ZORBEL_DRIVES", "C=@root;E=@root"}};

// The contents are checked after the refusals because a copy that emptied its target first would
// destroy the only data there is. In the pattern step the message looked for is the one for B.TXT,
// while both files are checked afterwards. The links case passes "" for the tree just to reach the
// `links` field.
const Case two_names_cases[] = {
    {"a drive mapped inside another",
     {{"data/a.txt", "aaa"}, {"data/b.txt", "bbb"}},
     {},
     {{"cp", {"c:\\data\\a.txt", "d:\\a.txt"}, "", "cp: c:\\data\\a.txt and d:\\a.txt are the same file", 1, "",
       drive_inside},
      {"cp", {"c:\\data\\*.*", "d:"}, "", "cp: c:\\data\\B.TXT and d:B.TXT are the same file", 1, "", drive_inside},
      {"mv", {"c:\\data\\a.txt", "d:\\a.txt"}, "", "mv: c:\\data\\a.txt and d:\\a.txt are the same file", 1, "",
       drive_inside}},
     {{"data/a.txt", "aaa"}, {"data/b.txt", "bbb"}},
     "data/ data/a.txt data/b.txt"},
    {"two letters on one directory",
     {{"a.txt", "aaa"}},
     {},
     {{"cp", {"c:a.txt", "e:a.txt"}, "", "are the same file", 1, "", two_letters},
      {"mv", {"c:a.txt", "e:\\"}, "", "are the same file", 1, "", two_letters}},
     {{"a.txt", "aaa"}},
     "a.txt"},
    {"host links, hard and symbolic",
     {{"a.txt", "aaa"}},
     {},
     {{"cp", {"a.txt", "hard.txt"}, "", "cp: a.txt and hard.txt are the same file", 1},
      {"cp", {"soft.txt", "a.txt"}, "", "cp: soft.txt and a.txt are the same file", 1}},
     {{"a.txt", "aaa"}, {"hard.txt", "aaa"}, {"soft.txt", "aaa"}},
     "",
     {{"hard.txt", "a.txt", true}, {"soft.txt", "a.txt", false}}},
};

TEST(TwoNames, OneFileIsNeitherCopiedNorMovedOntoItself) {
  for (const Case& c : two_names_cases) check(c);
}

// The host would let a read-only file be deleted, since that depends on the directory's
// permissions, so "access denied" has to come from the system under test. The second case looks
// for one message among several failures; the third runs the read-only file and the directory
// separately to check the reason for each.
const Case rm_cases[] = {
    {"rm removes files, patterns too",
     {{"a.txt", ""}, {"b.txt", ""}, {"c.doc", ""}},
     {},
     {{"rm", {"*.txt"}, ""}},
     {},
     "c.doc"},
    {"what cannot go is reported and the rest removed",
     {{"a.txt", ""}, {"r.txt", "r"}, {"dir/", ""}},
     {"r.txt"},
     {{"rm", {"nope", "r.txt", "dir", "a.txt"}, "", "rm: cannot remove nope: file not found", 1}},
     {{"r.txt", "r"}},
     "dir/ r.txt"},
    {"a read-only file and a directory are refused with reasons",
     {{"r.txt", "r"}, {"dir/", ""}},
     {"r.txt"},
     {{"rm", {"r.txt"}, "", "rm: cannot remove r.txt: access denied", 1},
      {"rm", {"dir"}, "", "rm: cannot remove dir: it is a directory", 1}}},
    {"rm needs a name", {}, {}, {{"rm", {}, "", "usage: rm file...\n", 1}}},
};

TEST(Rm, Cases) {
  for (const Case& c : rm_cases) check(c);
}

// The first step of the second case removes `empty` although the names before it fail, which the
// tree confirms. The second step repeats `hid` alone, because a step looks for only one message.
const Case rmdir_cases[] = {
    {"rmdir removes empty directories", {{"a/", ""}, {"b/", ""}}, {}, {{"rmdir", {"a", "b"}, ""}}, {}, ""},
    {"a directory that is not empty stays, hidden entries count",
     {{"full/x", ""}, {"hid/.h", ""}, {"empty/", ""}},
     {},
     {{"rmdir", {"full", "hid", "empty"}, "", "rmdir: cannot remove full: directory not empty", 1},
      {"rmdir", {"hid"}, "", "rmdir: cannot remove hid: directory not empty", 1}},
     {},
     "full/ full/x hid/ hid/.h"},
    {"a missing directory and a file are no directories",
     {{"a.txt", ""}},
     {},
     {{"rmdir", {"nope"}, "", "rmdir: cannot remove nope: no such directory", 1},
      {"rmdir", {"a.txt"}, "", "rmdir: cannot remove a.txt: no such directory", 1}},
     {},
     "a.txt"},
    {"rmdir needs a name", {}, {}, {{"rmdir", {}, "", "usage: rmdir dir...\n", 1}}},
};

TEST(Rmdir, Cases) {
  for (const Case& c : rmdir_cases) check(c);
}

// NEW2.TXT is looked for as new2.txt: a name typed in capitals is created in lower case on the
// host.
const Case touch_cases[] = {
    {"touch creates empty files and stamps them with the machine's time",
     {},
     {},
     {{"touch", {"new.txt", "NEW2.TXT"}, ""}, {"ls", {"-l", "new.txt"}, "---a          0 " + stamp + " NEW.TXT\n"}},
     {{"new.txt", ""}, {"new2.txt", ""}},
     "new.txt new2.txt"},
    {"an existing file keeps its content, a read-only one too",
     {{"a.txt", binary}, {"r.txt", "r"}},
     {"r.txt"},
     {{"touch", {"a.txt", "r.txt"}, ""},
      {"ls",
       {"-l", "a.txt", "r.txt"},
       long_start("---a", binary.size()) + stamp + " A.TXT\n" + long_start("-r-a", 1) + stamp + " R.TXT\n"}},
     {{"a.txt", binary}, {"r.txt", "r"}}},
    {"what cannot be touched is reported, the rest still touched",
     {{"dir/", ""}},
     {},
     {{"touch", {"nodir\\x.txt", "dir", "ok.txt"}, "", "touch: cannot touch nodir\\x.txt: path not found", 1}},
     {{"ok.txt", ""}},
     "dir/ ok.txt"},
    {"touch needs a name", {}, {}, {{"touch", {}, "", "usage: touch file...\n", 1}}},
};

TEST(Touch, Cases) {
  for (const Case& c : touch_cases) check(c);
}

// The two rm steps in the first case prove the effect of chmod: the same command is refused after
// -w and succeeds after +w. The second case runs touch first so that the times in the listing are
// known.
const Case chmod_cases[] = {
    {"-w makes a file read-only, +w writable again",
     {{"a.txt", "a"}},
     {},
     {{"chmod", {"-w", "a.txt"}, ""},
      {"rm", {"a.txt"}, "", "access denied", 1},
      {"chmod", {"+w", "a.txt"}, ""},
      {"rm", {"a.txt"}, ""}},
     {},
     ""},
    {"chmod works on several files and reports a missing one",
     {{"a.txt", ""}, {"b.txt", ""}},
     {},
     {{"touch", {"a.txt", "b.txt"}, ""},
      {"chmod", {"-w", "a.txt", "nope", "b.txt"}, "", "chmod: cannot change nope: file not found", 1},
      {"ls", {"-l", "*.txt"}, long_start("-r-a", 0) + stamp + " A.TXT\n" + long_start("-r-a", 0) + stamp + " B.TXT\n"}},
     {}},
    {"chmod takes only +w or -w",
     {{"a.txt", ""}},
     {},
     {{"chmod", {"w", "a.txt"}, "", "usage: chmod (+w | -w) file...\n", 1},
      {"chmod", {"+w"}, "", "usage: chmod", 1}}},
};

TEST(Chmod, Cases) {
  for (const Case& c : chmod_cases) check(c);
}

// In "aaaaa" the text "aa" is found at 0 and at 2, and the last "a" is left over, which gives
// "xxa" and a count of 2. Replacing "a" by "aa" in "ab" gives "aab" and a count of 1; searching
// the inserted text again would never end. The strings with a zero byte carry their length, 5
// before and 3 after, because "one" shrinks to "1".
const Case far_cases[] = {
    {"far replaces every occurrence and counts them",
     {{"a.txt", "one two one\r\ntwo one\r\n"}, {"b.txt", std::string("one\x1a\0", 5)}, {"c.txt", "zero"}},
     {},
     {{"far", {"one", "1", "a.txt", "b.txt", "c.txt"},
       "a.txt: 3 replacements\nb.txt: 1 replacement\nc.txt: 0 replacements\n"}},
     {{"a.txt", "1 two 1\r\ntwo 1\r\n"}, {"b.txt", std::string("1\x1a\0", 3)}, {"c.txt", "zero"}},
     "a.txt b.txt c.txt"},
    {"occurrences do not overlap and what is put in is not searched again",
     {{"a.txt", "aaaaa"}, {"b.txt", "ab"}},
     {},
     {{"far", {"aa", "x", "a.txt"}, "a.txt: 2 replacements\n"}, {"far", {"a", "aa", "b.txt"}, "b.txt: 1 replacement\n"}},
     {{"a.txt", "xxa"}, {"b.txt", "aab"}}},
    {"the new text may be empty", {{"a.txt", "a-b-c"}}, {}, {{"far", {"-", "", "a.txt"}, "a.txt: 2 replacements\n"}}, {{"a.txt", "abc"}}},
    {"a file that cannot be written stays whole, the others are changed",
     {{"r.txt", "old"}, {"w.txt", "old"}},
     {"r.txt"},
     {{"far", {"old", "new", "r.txt", "nope", "w.txt"}, "w.txt: 1 replacement\n", "far: cannot write r.txt: access denied", 1}},
     {{"r.txt", "old"}, {"w.txt", "new"}},
     "r.txt w.txt"},
    {"a missing file and a directory are errors",
     {{"dir/", ""}},
     {},
     {{"far", {"a", "b", "nope"}, "", "far: cannot open nope: file not found", 1},
      {"far", {"a", "b", "dir"}, "", "far: dir is a directory", 1}}},
    {"far needs a text to look for and a file",
     {{"a.txt", "a"}},
     {},
     {{"far", {"a", "b"}, "", "usage: far old new file...\n", 1},
      {"far", {"", "b", "a.txt"}, "", "far: the text to replace must not be empty", 1}},
     {{"a.txt", "a"}}},
};

TEST(Far, Cases) {
  for (const Case& c : far_cases) check(c);
}

// The permission bits alone, without the file's type, so that they compare directly with the modes
// the test sets.
fs::perms mode_of(const harness::Drive& drive, const std::string& path) {
  return fs::status(drive.host(path)).permissions() & fs::perms::mask;
}

// A file moved to another drive or rewritten by far keeps who may read,
// write and run it: a program stays startable, a private file private.
TEST(Rights, MovedAndRewrittenFilesKeepTheirModes) {
  harness::Drive drive;
  drive.mkdir("d");
  // None of these modes is 0644, which a new file usually gets under the common umask of 022, so a
  // rewritten or copied file that merely got the default mode would be noticed.
  const struct {
    const char* name;
    fs::perms mode;
  } files[] = {{"p.com", fs::perms(0700)}, {"secret.txt", fs::perms(0600)}, {"shared.txt", fs::perms(0664)}};
  const auto run = [&](const std::string& program, const std::vector<std::string>& args) {
    harness::Invocation inv;
    inv.program = harness::program(program + ".exe");
    inv.args = args;
    inv.env["ZORBEL_DRIVES"] = "C=" + drive.root() + ";D=" + drive.root() + "/d";
    const harness::Outcome r = harness::run(drive, inv);
    EXPECT_EQ(r.status, 0) << program << ": " << r.err;
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    drive.write(f.name, "old text");
    // Set after the write, and as the complete mode, so that the umask has no part in it.
    fs::permissions(drive.host(f.name), f.mode);
    run("far", {"old", "new", f.name});
    EXPECT_EQ(drive.read(f.name), "new text");
    EXPECT_EQ(mode_of(drive, f.name), f.mode);
    // The bare "d:" stands for a directory, so the file keeps its name and turns up as d/ plus
    // that name on the host.
    run("mv", {f.name, "d:"});
    EXPECT_FALSE(drive.exists(f.name));
    EXPECT_EQ(drive.read(std::string("d/") + f.name), "new text");
    EXPECT_EQ(mode_of(drive, std::string("d/") + f.name), f.mode);
  }
  EXPECT_EQ(tree_of(drive), "d/ d/p.com d/secret.txt d/shared.txt");
}

// A disk that fills up part-way (a file-size limit the host puts on the
// program): the copy fails with a message, the file it was to replace
// keeps what it held, the source stays, and no temporary is left.
TEST(FullDisk, AFailedCopyLeavesTheTargetAsItWas) {
  // The limit counts for each file, not for the disk as a whole. The source has 75,536 bytes, so a
  // copy gets through 65,536 of them and then fails, part-way and not at the start.
  constexpr rlim_t limit = 65536;
  const std::string big(limit + 10000, 'b');
  // `args` holds names as the machine sees them and `target` the same file as a path on the host,
  // hence "d:old.txt" beside "d/old.txt". For far the target is the source itself.
  const struct {
    const char* program;
    std::vector<std::string> args;
    const char* target;  // holds "previous" before
    const char* err;
  } cases[] = {
      {"cp.exe", {"big.txt", "old.txt"}, "old.txt", "cp: cannot write old.txt: write fault"},
      {"mv.exe", {"big.txt", "d:old.txt"}, "d/old.txt", "mv: cannot write d:old.txt: write fault"},
      {"far.exe", {"b", "bb", "big.txt"}, "big.txt", "far: cannot write big.txt: write fault"},
      {"command.com", {"/c", "copy big.txt old.txt"}, "old.txt", "Insufficient disk space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    harness::Drive drive;
    drive.mkdir("d");
    drive.write("big.txt", big);
    // far rewrites big.txt in place, so there the file must keep its large content for the limit
    // to be reached.
    if (std::string(c.target) != "big.txt") drive.write(c.target, "previous");
    harness::Invocation inv;
    inv.program = harness::program(c.program);
    inv.args = c.args;
    inv.env["ZORBEL_DRIVES"] = "C=" + drive.root() + ";D=" + drive.root() + "/d";
    // The limit must hold for the started program only: in the test's own process it would also
    // stop the next case from writing its source file. Going over the limit raises SIGXFSZ, which
    // kills a process by default; ignored, it lets the write fail with an error the program can
    // report, and an ignored signal stays ignored across exec. `limit` is a compile-time constant,
    // so the lambda needs no capture.
    inv.in_child = [] {
      const struct rlimit fsize = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &fsize);
      signal(SIGXFSZ, SIG_IGN);
    };
    const harness::Outcome r = harness::run(drive, inv);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(lf(r.err).find(c.err), std::string::npos) << r.err;
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of 75,536 bytes.
    EXPECT_TRUE(drive.read("big.txt") == big);
    if (std::string(c.target) != "big.txt") {
      EXPECT_TRUE(drive.exists(c.target));
      // The check before this does not stop the test, so the content is read only if the file is
      // there and the search for leftovers still runs.
      if (drive.exists(c.target)) {
        EXPECT_EQ(drive.read(c.target), "previous");
      }
    }
    const std::string tree = tree_of(drive);
    EXPECT_EQ(tree.find("_zrb"), std::string::npos) << tree;
  }
}

// Through the interpreter the words come through memory: patterns are
// expanded by it, quoted ones are not, and the words are not bound by the
// 126 characters of a command tail.
TEST(Handover, UtilitiesTakeTheirWordsFromTheInterpreter) {
  harness::Drive drive;
  drive.install_system();
  drive.write("a.txt", "a");
  drive.write("b.txt", "b");
  const std::string long_name = std::string(60, 'l') + ".txt";
  // Lines are kept short with a variable; the words are not.
  const std::string input = "\nls *.txt\rls '*.txt'\recho $ECODE\rn=" + long_name +
                            "\rcp a.txt $n\rcp b.txt $n.2\rls $n $n.2 $n\r";
  // The last ls gets names of 64, 66 and 64 characters, 196 with the blanks between them, which is
  // well over 126.
  const harness::Outcome r = harness::zorbel(drive, input);
  const std::string upper = std::string(60, 'L') + ".TXT";
  // The 1 is the exit code of the ls with the quoted pattern; its message goes to the other
  // handle, so nothing stands between the two lines. Started directly, ls expands a pattern
  // itself, but here it must take '*.txt' as a plain name and fail, although a.txt and b.txt
  // exist.
  EXPECT_NE(lf(r.out).find("A.TXT  B.TXT\n1\n"), std::string::npos) << r.out;
  // Names this long get a row each, and they appear in the order given, the repeated one twice:
  // the words arrive neither sorted nor merged.
  EXPECT_NE(lf(r.out).find(upper + "\n" + upper + ".2\n" + upper + "\n"), std::string::npos) << r.out;
  EXPECT_NE(lf(r.err).find("ls: cannot find *.txt"), std::string::npos) << r.err;
  EXPECT_EQ(drive.read(long_name), "a");
}

}  // namespace
