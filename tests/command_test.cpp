// COMMAND.COM end to end, run with "/c" and a line (or as a prompt) on a
// temporary drive: the internal commands with the output DOS users know,
// patterns passed to programs as written, the program lookup, batch
// files, redirections and pipes, and the prompt.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// A program on the drive that shows each argument it was given as
// "[word]" and ends with N when its first argument is "exit=N".
const std::string show_args =
    "#!/bin/sh\nfor a; do printf '[%s]\\n' \"$a\"; done\ncase \"$1\" in exit=*) exit ${1#exit=};; esac\n";
// Builds a script that prints one word, so that a lookup case can tell from the output which of
// several candidates was run. The leading "#!" makes check mark the file executable, whatever its
// extension.
std::string says(const std::string& word) { return "#!/bin/sh\necho " + word + "\n"; }

// DOS's own text for a drive letter that names no drive.
const std::string invalid_drive = "Invalid drive specification";

// Most tables below fill these fields by position, so their order is part of every such row: a new
// field belongs at the end, where existing rows take its default. A row may stop after the last
// field it needs, and unused fields in between are written as {} or "".
struct Case {
  const char* name = "";
  // Files to lay out; a path ending in "/" is a directory; ".com" and
  // ".exe" files and contents beginning with "#!" are made executable.
  std::vector<std::pair<std::string, std::string>> files = {};
  std::string line = {};               // run as "/c LINE" unless args is set
  // The input is finite, so a command that asks for more than is given here meets the end of its
  // input. Some cases rely on that.
  std::string input = {};              // standard input
  std::string out = {};                // handle 1, "\r\n" read as "\n"; "*" for any
  // Each text is sought as a part of handle 2, whose line ends are left as they came. Leave line
  // breaks out of these texts.
  std::vector<std::string> err = {};   // texts handle 2 must hold; none: it must be empty
  int status = 0;
  // Contents are compared byte for byte. Text written by the processor itself therefore needs
  // "\r\n" here, although out is written with "\n".
  std::vector<std::pair<std::string, std::string>> after = {};  // files and their content afterwards
  std::vector<std::string> absent = {};
  // These are sought after the line ends and the line of free bytes have been rewritten, so they
  // are written with "\n" like out.
  std::vector<std::string> out_has = {};  // with out "*"
  // Write permission is taken away after the files have been laid out, so a path listed here must
  // also be in files.
  std::vector<std::string> read_only = {};
  std::map<std::string, std::string> env = {};
  std::vector<std::string> args = {};
  // A flag of its own is needed because an empty args has a meaning: it starts the processor
  // without arguments, at its prompt.
  bool use_args = false;
};

using harness::lf;

// The search resumes one character after the last hit, so overlapping hits count: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every entry gets the moment the machine's clock starts at, 2024-03-05
// 14:07:09 UTC, so listings show fixed dates.
void fix_times(const harness::Drive& drive) {
  // The first element is the access time and the second the modification time. Both are set to the
  // same moment.
  const struct timespec when[2] = {{1709647629, 0}, {1709647629, 0}};
  for (const auto& e : fs::recursive_directory_iterator(drive.root()))
    utimensat(AT_FDCWD, e.path().c_str(), when, AT_SYMLINK_NOFOLLOW);
  // The recursive walk visits what lies below the root but not the root itself, so the root needs
  // its own call.
  utimensat(AT_FDCWD, drive.root().c_str(), when, 0);
}

// The bytes free depend on the host: the line must end in column 43, as
// DOS right-aligns it, and is compared as "<free>".
std::string without_free_bytes(const std::string& out) {
  // The match starts at the blank before "bytes", so end is where the number's field stops. The
  // "\n" in the pattern requires line ends that are already converted.
  const size_t end = out.find(" bytes free\n");
  // Output without such a line, as from commands other than dir, passes through unchanged.
  if (end == std::string::npos) return out;
  // When no newline comes before the match, rfind gives npos, and adding 1 wraps it to 0, the
  // start of the text.
  const size_t start = out.rfind('\n', end) + 1;
  const std::string number = out.substr(start, end - start);
  // The field of 32 characters and the 11 of " bytes free" together end in column 43.
  EXPECT_EQ(number.size(), 32u) << out;
  EXPECT_EQ(number.find_first_not_of(" 0123456789,"), std::string::npos) << out;
  // Skipping 11 characters passes over " bytes free" but keeps its newline, so the expected text
  // reads "<free>\n".
  return out.substr(0, start) + "<free>" + out.substr(end + 11);
}

// Runs one case on a drive of its own, so nothing carries over to the next. The order matters:
// files first, then their times, then the read-only marks, then the run and the comparisons. A
// failed ASSERT leaves this function only, and the calling loop goes on with the next case, which
// the trace names.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  harness::Drive drive;
  for (const auto& [path, content] : c.files) {
    if (!path.empty() && path.back() == '/') {
      drive.mkdir(path);
      continue;
    }
    drive.write(path, content);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // content begins with "#!". A .com file without it is made executable too: bad.com in the
    // program cases is then refused for its content and not for its permissions.
    if (content.rfind("#!", 0) == 0 || path.ends_with(".com") || path.ends_with(".exe"))
      fs::permissions(drive.host(path), fs::perms::owner_exec, fs::perm_options::add);
  }
  // This has to follow the writing, since creating a file changes the time of its directory as
  // well as its own.
  fix_times(drive);
  for (const std::string& path : c.read_only)
    fs::permissions(drive.host(path), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

  harness::Invocation inv;
  inv.program = harness::program("command.com");
  // The line goes in as one argument, so blanks, quotes and redirection signs reach the processor
  // unsplit and no host shell interprets them.
  inv.args = c.use_args ? c.args : std::vector<std::string>{"/c", c.line};
  inv.input = c.input;
  inv.env = c.env;
  const harness::Outcome r = harness::run(drive, inv);
  // After a timeout the output may be cut short, so the comparisons below would only add noise.
  ASSERT_FALSE(r.timed_out);
  // The line ends are converted first, because the search for the line of free bytes expects a
  // plain newline.
  const std::string out = without_free_bytes(lf(r.out));
  if (c.out != "*") {
    EXPECT_EQ(out, c.out);
  }
  for (const std::string& s : c.out_has) EXPECT_NE(out.find(s), std::string::npos) << "missing: " << s << "\n" << out;
  // An empty list demands silence on handle 2, so an unexpected message fails a case even when its
  // output and status are right.
  if (c.err.empty()) {
    EXPECT_EQ(r.err, "");
  }
  for (const std::string& s : c.err) EXPECT_NE(r.err.find(s), std::string::npos) << "missing: " << s << "\n" << r.err;
  EXPECT_EQ(r.status, c.status);
  for (const auto& [path, content] : c.after) {
    // The existence check comes before the read, so a missing file is reported by its path.
    ASSERT_TRUE(drive.exists(path)) << path;
    EXPECT_EQ(drive.read(path), content) << path;
  }
  for (const std::string& path : c.absent) EXPECT_FALSE(drive.exists(path)) << path;
}

// The header is printed before the search has a result, so the case that finds nothing expects it
// on handle 1 together with the message on handle 2.
const std::string header_root = "\n Volume in drive C has no label\n Directory of C:\\\n\n";

// The file count includes directories, which add no bytes: a.txt and sub give 2 files and 1,234
// bytes, while .hidden is neither shown nor counted. In a subdirectory the . and .. entries count
// as well, so one file gives 3. The /w cells are 16 columns wide: "A.TXT" is followed by 11 blanks
// and "[C]" by 13, and the last name in a row has no padding.
const Case dir_cases[] = {
    {"dir lists entries, the file count with their bytes and the bytes free",
     {{"a.txt", std::string(1234, 'a')}, {"sub/b.c", "xx"}, {".hidden", "h"}},
     "dir",
     "",
     header_root +
         "A        TXT         1,234 03-05-24   2:07p\n"
         "SUB          <DIR>         03-05-24   2:07p\n"
         "        2 file(s)          1,234 bytes\n"
         "<free>\n"},
    {"a subdirectory shows . and .. and its own path",
     {{"sub/b.c", "xx"}},
     "DIR sub",
     "",
     "\n Volume in drive C has no label\n Directory of C:\\SUB\n\n"
     ".            <DIR>         03-05-24   2:07p\n"
     "..           <DIR>         03-05-24   2:07p\n"
     "B        C               2 03-05-24   2:07p\n"
     "        3 file(s)              2 bytes\n"
     "<free>\n"},
    {"a pattern reaches dir as written and matches as DOS matches",
     {{"x.c", "1"}, {"y.c", "22"}, {"z.h", "333"}},
     "dir *.c",
     "",
     header_root +
         "X        C               1 03-05-24   2:07p\n"
         "Y        C               2 03-05-24   2:07p\n"
         "        2 file(s)              3 bytes\n"
         "<free>\n"},
    {"a name without extension stands for every extension; /b lists names only",
     {{"README.TXT", ""}, {"readme", ""}, {"ReadMe.doc", ""}, {"other.txt", ""}},
     "dir readme /b",
     "",
     "README\nREADME.DOC\nREADME.TXT\n"},
    {"dir/w gives five names a row, directories in brackets",
     {{"a.txt", "1"}, {"b.txt", "22"}, {"c/", ""}, {"d", ""}, {"e.x", ""}, {"f.y", ""}},
     "dir/w",
     "",
     header_root +
         "A.TXT           B.TXT           [C]             D               E.X\n"
         "F.Y\n"
         "        6 file(s)              3 bytes\n"
         "<free>\n"},
    {"nothing found prints the header and fails", {{"a.txt", ""}}, "dir *.c", "", header_root, {"File not found"}, 1},
    {"an unmapped drive is refused", {}, "dir q:", "", "", {invalid_drive}, 1},
    {.name = "dots are resolved in the directory shown",
     .files = {{"sub/b.c", "xx"}},
     .line = "dir sub\\.\\..\\sub\\",
     .out = "*",
     .out_has = {" Directory of C:\\SUB\n\n.  ", "B        C               2"}},
    {"nothing lies above the root", {{"sub/b.c", "xx"}}, "dir sub\\..\\..\\b.c", "", "", {"File not found"}, 1},
    {"an unknown switch is refused", {}, "dir /x", "", "", {"Invalid switch - /X"}, 1},
    {"a second name is refused", {}, "dir a b", "", "", {"Too many parameters - b"}, 1},
};

TEST(CommandDir, Cases) {
  for (const Case& c : dir_cases) check(c);
}

// Three header lines and thirty entries: one pause after the 23rd line,
// that is after F119, then the rest.
TEST(CommandDir, PausesAfterEachScreenful) {
  harness::Drive drive;
  // Starting at 100 gives the names equal length, so their alphabetical order is their numeric
  // order and F119 is the twentieth entry.
  for (int i = 0; i < 30; ++i) drive.write("f" + std::to_string(100 + i) + ".txt", "");
  harness::Invocation inv;
  inv.program = harness::program("command.com");
  inv.args = {"/c", "dir /p"};
  // One key answers the one pause expected.
  inv.input = "x";
  const std::string out = lf(harness::run(drive, inv).out);
  EXPECT_EQ(count(out, "Press any key to continue . . ."), 1u) << out;
  // The text after the prompt shows that the listing goes on under a short heading of its own.
  const size_t pause = out.find("Press any key to continue . . .\n\n(continuing C:\\)\n");
  ASSERT_NE(pause, std::string::npos) << out;
  // A missing F119 would give npos, which is larger than any position, and so would fail here too.
  EXPECT_LT(out.find("F119"), pause);
  EXPECT_GT(out.find("F120"), pause);
  // The total shows that the listing ran on to its end after the key was taken.
  EXPECT_NE(out.find("       30 file(s)"), std::string::npos);
}

const Case file_cases[] = {
    {"type shows a file up to its Ctrl-Z", {{"a.txt", "one\r\ntwo\n\x1atail"}}, "type a.txt", "", "one\ntwo\n"},
    {"type of a missing file", {}, "type nosuch.txt", "", "", {"File not found"}, 1},
    {"type takes one plain name", {{"a.txt", ""}}, "type *.txt", "", "", {"Invalid filename or file not found"}, 1},
    {"type needs a name", {}, "type", "", "", {"Required parameter missing"}, 1},

    {"copy one file to another",
     {{"a.txt", "hello\n"}},
     "copy a.txt b.txt",
     "",
     "        1 file(s) copied\n",
     {},
     0,
     {{"b.txt", "hello\n"}, {"a.txt", "hello\n"}}},
    {"copy into a directory", {{"a.txt", "hello\n"}, {"sub/", ""}}, "copy a.txt sub", "", "        1 file(s) copied\n",
     {}, 0, {{"sub/a.txt", "hello\n"}}},
    {"copy a pattern to a directory lists each file",
     {{"a.txt", "one\n"}, {"b.txt", "two\n"}, {"c.doc", ""}, {"sub/", ""}},
     "copy *.txt sub\\",
     "",
     "A.TXT\nB.TXT\n        2 file(s) copied\n",
     {},
     0,
     {{"sub/a.txt", "one\n"}, {"sub/b.txt", "two\n"}},
     {"sub/c.doc"}},
    {"copy a pattern onto a wildcard target", {{"a.txt", "one\n"}, {"b.txt", "two\n"}}, "copy *.txt *.bak", "",
     "A.TXT\nB.TXT\n        2 file(s) copied\n", {}, 0, {{"a.bak", "one\n"}, {"b.bak", "two\n"}}},
    {"a+b joins into a new file", {{"a.txt", "one\n"}, {"b.txt", "two\n"}}, "copy a.txt+b.txt c.txt", "",
     "A.TXT\nB.TXT\n        1 file(s) copied\n", {}, 0, {{"c.txt", "one\ntwo\n"}, {"b.txt", "two\n"}}},
    {"a + b without a target adds b to a", {{"a.txt", "one\n"}, {"b.txt", "two\n"}}, "copy a.txt + b.txt", "", "*",
     {}, 0, {{"a.txt", "one\ntwo\n"}}},
    {"joining into one of the later sources loses nothing", {{"a.txt", "one\n"}, {"b.txt", "two\n"}},
     "copy a.txt+b.txt b.txt", "", "*", {}, 0, {{"b.txt", "one\ntwo\n"}}},
    {"a pattern copied to one file joins the files", {{"a.txt", "one\n"}, {"b.txt", "two\n"}}, "copy *.txt all.dat",
     "", "A.TXT\nB.TXT\n        1 file(s) copied\n", {}, 0, {{"all.dat", "one\ntwo\n"}}},
    {"/a joins text files up to their Ctrl-Z and ends the result with one",
     {{"a.txt", "one\n\x1ajunk"}, {"b.txt", "two\n"}}, "copy /a a.txt+b.txt c.txt", "", "*", {}, 0,
     {{"c.txt", "one\ntwo\n\x1a"}}},
    {"a file is not copied onto itself", {{"a.txt", "hello\n"}}, "copy a.txt .\\A.TXT", "",
     "        0 file(s) copied\n", {"File cannot be copied onto itself"}, 1, {{"a.txt", "hello\n"}}},
    {"copy of a missing file copies nothing", {}, "copy nosuch.txt x.txt", "", "        0 file(s) copied\n",
     {"File not found"}, 1, {}, {"x.txt"}},
    {"a read-only target is not overwritten", {{"a.txt", "new\n"}, {"ro.txt", "old\n"}}, "copy a.txt ro.txt", "",
     "        0 file(s) copied\n", {"Access denied"}, 1, {{"ro.txt", "old\n"}}, {}, {}, {"ro.txt"}},
    {"copy needs a source", {}, "copy", "", "", {"Required parameter missing"}, 1},

    {"del with a pattern", {{"a.txt", ""}, {"b.txt", ""}, {"c.doc", "c"}}, "del *.txt", "", "", {}, 0,
     {{"c.doc", "c"}}, {"a.txt", "b.txt"}},
    {"erase is del", {{"a.txt", ""}}, "erase a.txt", "", "", {}, 0, {}, {"a.txt"}},
    {"del *.* asks first and keeps the files on no", {{"a.txt", "a"}}, "del *.*", "n\n",
     "All files in directory will be deleted!\nAre you sure (Y/N)?n\n", {}, 0, {{"a.txt", "a"}}},
    {"del of a directory means all its files", {{"sub/a.txt", ""}, {"sub/b", ""}}, "del sub", "y\n", "*", {}, 0,
     {}, {"sub/a.txt", "sub/b"}},
    {"del of a missing file", {}, "del nosuch.txt", "", "", {"File not found"}, 1},
    {"del leaves a read-only file", {{"ro.txt", "r"}, {"b.txt", ""}}, "del *.txt", "", "", {"Access denied"}, 1,
     {{"ro.txt", "r"}}, {"b.txt"}, {}, {"ro.txt"}},

    {"rename one file", {{"a.txt", "a"}}, "ren a.txt b.txt", "", "", {}, 0, {{"b.txt", "a"}}, {"a.txt"}},
    {"rename with patterns in the DOS way", {{"a.txt", "a"}, {"b.txt", "b"}, {"c.doc", "c"}},
     "rename *.txt *.bak", "", "", {}, 0, {{"a.bak", "a"}, {"b.bak", "b"}, {"c.doc", "c"}}, {"a.txt", "b.txt"}},
    {"rename never replaces a file", {{"a.txt", "a"}, {"b.txt", "b"}}, "ren a.txt b.txt", "", "",
     {"Duplicate file name or file not found"}, 1, {{"a.txt", "a"}, {"b.txt", "b"}}},
    {"the new name carries no path", {{"a.txt", "a"}, {"sub/", ""}}, "ren a.txt sub\\b.txt", "", "",
     {"Invalid parameter"}, 1, {{"a.txt", "a"}}},
    {"rename of a missing file", {}, "ren nosuch.txt x.txt", "", "", {"Duplicate file name or file not found"}, 1},
};

TEST(CommandFiles, Cases) {
  for (const Case& c : file_cases) check(c);
}

// DOS keeps file times to two seconds: the copy's time is the source's,
// rounded down to that step.
TEST(CommandFiles, CopyKeepsTheSourceTime) {
  harness::Drive drive;
  drive.write("a.txt", "hello\n");
  // The source is moved well into the past, so a copy stamped with the time of copying would miss
  // the range below by far.
  fix_times(drive);
  harness::Invocation inv;
  inv.program = harness::program("command.com");
  inv.args = {"/c", "copy a.txt b.txt"};
  ASSERT_EQ(harness::run(drive, inv).status, 0);
  // The source's 14:07:09 has an odd second, so the copy gets 14:07:08 and the gap is one second.
  // A negative gap would mean rounding up.
  const auto gap = fs::last_write_time(drive.host("a.txt")) - fs::last_write_time(drive.host("b.txt"));
  EXPECT_GE(gap, std::chrono::seconds(0));
  EXPECT_LT(gap, std::chrono::seconds(2));
}

// A file larger than the memory the processor may take is copied, alone
// and joined with another: a copy streams through, a join goes through a
// temporary file. The address space is held to 16 MiB; the file is 20 MB.
TEST(CommandFiles, AFileLargerThanMemoryIsCopied) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start in 16 MiB";
#endif
  harness::Drive drive;
  constexpr size_t size = 20'000'000;
  {
    // The block closes the file before the processor runs. Only the two ends are written; the
    // stretch between them reads as zero bytes and, where the file system supports holes, takes no
    // disk space.
    const int fd = ::open(drive.host("big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "first", 5, 0), 5);
    // Writing at size - 4 extends the file to exactly size bytes.
    ASSERT_EQ(::pwrite(fd, "last", 4, size - 4), 4);
    ::close(fd);
  }
  drive.write("tail.txt", "tail");
  for (const std::string& line : {std::string("copy big.bin copy.bin"), std::string("copy big.bin+tail.txt joined.bin")}) {
    SCOPED_TRACE(line);
    harness::Invocation inv;
    inv.program = harness::program("command.com");
    inv.args = {"/c", line};
    // The limit is handed over for the child to apply. Set here directly, it would bind the test
    // itself, which later reads both results into memory whole.
    inv.in_child = [] {
      // 16 << 20 is 16,777,216 bytes for both the soft and the hard limit, less than the
      // 20,000,000 bytes of the file, so reading it in whole cannot succeed.
      const struct rlimit limit = {16u << 20, 16u << 20};
      setrlimit(RLIMIT_AS, &limit);
    };
    const harness::Outcome r = harness::run(drive, inv);
    // The message is cut to 200 characters to keep a failure readable.
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
    EXPECT_EQ(r.err, "");
  }
  const std::string copy = drive.read("copy.bin");
  // The size is asserted first, because the substr calls that follow need a text at least that
  // long.
  ASSERT_EQ(copy.size(), size);
  EXPECT_EQ(copy.substr(0, 5), "first");
  EXPECT_EQ(copy.substr(size - 4), "last");
  const std::string joined = drive.read("joined.bin");
  ASSERT_EQ(joined.size(), size + 4);
  // Checking across the seam shows that the second file follows the first directly, with nothing
  // between them and nothing lost.
  EXPECT_EQ(joined.substr(size - 4), "lasttail");
  // Looks for leftovers of the join: rfind from position 0 gives npos unless the name begins with
  // "_zrb".
  for (const auto& e : fs::directory_iterator(drive.root()))
    EXPECT_EQ(e.path().filename().string().rfind("_zrb", 0), std::string::npos) << e.path();
}

// A change of the clock is set and shown within one batch file, because each case starts the
// processor anew. A refused value asks again: after 13-45-24 the answer 03-06-24 is taken and the
// status is 0, though handle 2 holds the refusal, while input that ends without an answer gives 1.
// The expected times leave out the last digits, since the clock may move on during the run.
const Case setting_cases[] = {
    {"date shows the clock and Enter keeps it", {}, "date", "\n",
     "Current date is Tue 03-05-2024\nEnter new date (mm-dd-yy): \n"},
    {"a date given sets the machine clock",
     {{"d.bat", "@echo off\ndate 12-24-1999\ndate\n"}}, "d", "\n",
     "Current date is Fri 12-24-1999\nEnter new date (mm-dd-yy): \n"},
    {"a refused date asks again", {}, "date 13-45-24", "03-06-24\n", "Enter new date (mm-dd-yy): 03-06-24\n",
     {"Invalid date"}},
    {"an answer of 255 characters is one answer", {}, "date 13-45-24", std::string(255, 'x') + "\n03-06-24\n",
     "Enter new date (mm-dd-yy): " + std::string(255, 'x') + "\nEnter new date (mm-dd-yy): 03-06-24\n",
     {"Invalid date"}},
    {"a refused date with no answer fails", {}, "date 2-30-24", "", "Enter new date (mm-dd-yy): \n",
     {"Invalid date"}, 1},
    {"time shows the clock", {}, "time", "\n", "*", {}, 0, {}, {}, {"Current time is  2:07:", "Enter new time: "}},
    {"a time typed sets the machine clock", {{"t.bat", "@echo off\ntime\ntime\n"}}, "t", "9:30a\n\n", "*", {}, 0,
     {}, {}, {"Current time is  9:30:0"}},
    {"a refused time", {}, "time 25:00", "", "*", {"Invalid time"}, 1},
    {"ver", {}, "ver", "", "\nZorbel DOS Version 1.00\n"},
    {"verify shows the setting", {}, "verify", "", "VERIFY is off\n"},
    {"verify sets it and refuses anything but on and off",
     {{"v.bat", "@echo off\nverify ON\nverify\nverify maybe\n"}}, "v", "", "VERIFY is on\n",
     {"Must specify ON or OFF"}, 1},
    {"vol", {}, "vol", "", "\n Volume in drive C has no label\n"},
    {"vol of an unmapped drive", {}, "vol q:", "", "", {invalid_drive}, 1},
    {"cd takes one directory", {{"a/", ""}, {"b/", ""}}, "cd a b", "", "", {"Too many parameters - b"}, 1},
    {"date takes no switch", {}, "date /x", "", "", {"Invalid switch - /X"}, 1},
    {"a drive that is not mapped cannot be made current", {}, "q:", "", "", {invalid_drive}, 1},
};

TEST(CommandSettings, Cases) {
  for (const Case& c : setting_cases) check(c);
}

// The two lengths lie on either side of the 126 characters a tail may have: "/c echo " adds 8,
// which makes 108 and 138.
const std::string x100(100, 'x'), x130(130, 'x');

const Case program_cases[] = {
    {"a program line as the pager's", {{"bin/shell/less.exe", show_args}}, "\\bin\\shell\\less +12 /etc/manual", "",
     "[+12]\n[/etc/manual]\n"},
    {"patterns reach a program as written, and its exit code is the processor's",
     {{"prog.com", show_args}, {"a.txt", ""}}, "prog exit=7 *.txt \"a b\"", "", "[exit=7]\n[*.txt]\n[a b]\n", {}, 7},
    {".com comes before .exe and .bat", {{"p.com", says("com")}, {"p.exe", says("exe")}, {"p.bat", "@echo bat"}},
     "P", "", "com\n"},
    {".exe comes before .bat", {{"p.exe", says("exe")}, {"p.bat", "@echo bat"}}, "p", "", "exe\n"},
    {"the current directory comes before PATH", {{"bin/q.com", says("path")}, {"q.bat", "@echo here"}}, "q", "",
     "here\n", {}, 0, {}, {}, {}, {}, {{"PATH", "C:\\NONE;C:\\BIN"}}},
    {"PATH is searched", {{"bin/q.com", says("path")}}, "q", "", "path\n", {}, 0, {}, {}, {}, {},
     {{"PATH", ";C:\\BIN"}}},
    {"a name with a directory is not searched along PATH", {{"bin/sub/q.com", says("path")}}, "sub\\q", "", "",
     {"Bad command or file name"}, 1, {}, {}, {}, {}, {{"PATH", "C:\\BIN"}}},
    {"another extension names no program", {{"p.txt", "text"}, {"p.com", says("com")}}, "p.txt", "", "",
     {"Bad command or file name"}, 1},
    {"foo.com is not found when only foo.exe exists", {{"foo.exe", says("exe")}}, "foo.com", "", "",
     {"Bad command or file name"}, 1},
    {"a name that names nothing", {}, "nosuch a b", "", "", {"Bad command or file name"}, 1},
    {"a file that is no program", {{"bad.com", "not a program"}}, "bad", "", "", {"Bad command or file name"}, 1},
    {"a tail within 126 characters is passed on", {}, "z:\\command.com /c echo " + x100, "", x100 + "\n"},
    {"a tail over 126 characters is refused", {}, "z:\\command.com /c echo " + x130, "", "",
     {"Command line too long"}, 1},
};

TEST(CommandPrograms, Cases) {
  for (const Case& c : program_cases) check(c);
}

// A shown line is preceded by a blank line and the prompt. The comma in "t a,b" separates two
// parameters, so %3 is empty, and %path% finds PATH whatever its case. "@echo " and 249 letters
// make the 255 characters of the long line; its line end must go with it so that the next line
// runs as usual. b.bat does not turn echo off itself, yet its line is not shown: the setting
// carries over from a.bat.
const Case batch_cases[] = {
    {"batch lines are shown with the prompt while echo is on", {{"t.bat", "echo hi\r\nrem quiet\r\n"}}, "t", "",
     "\nC:\\>echo hi\nhi\n\nC:\\>rem quiet\n"},
    {"parameters, %%, variables and labels",
     {{"t.bat", "@echo off\necho %0 [%1] [%2] [%3] 100%%\n:label\necho %path%.\n"}}, "t a,b", "",
     "t [a] [b] [] 100%\nC:\\X.\n", {}, 0, {}, {}, {}, {}, {{"PATH", "C:\\X"}}},
    {"echo shows its state and writes empty lines", {{"t.bat", "echo\n@echo off\necho\necho.\n"}}, "t", "",
     "\nC:\\>echo\nECHO is on\nECHO is off\n\n"},
    {"a batch file started from a batch file does not return",
     {{"a.bat", "@echo off\necho one\nb x\necho never\n"}, {"b.bat", "echo two %1\n"}}, "a", "", "one\ntwo x\n"},
    {"exit ends a batch file", {{"t.bat", "@echo off\necho a\nexit\necho b\n"}}, "t", "", "a\n"},
    {"a batch line of 255 characters is one line",
     {{"t.bat", "@echo " + std::string(249, 'x') + "\r\n@echo next\r\n"}}, "t", "",
     std::string(249, 'x') + "\nnext\n"},
    {"a batch file ends with the status of its last line", {{"t.bat", "@nosuch\n"}}, "t", "", "",
     {"Bad command or file name"}, 1},
    {"programs run from a batch file", {{"t.bat", "@prog exit=%1\n"}, {"prog.com", show_args}}, "t 3", "",
     "[exit=3]\n", {}, 3},
};

TEST(CommandBatch, Cases) {
  for (const Case& c : batch_cases) check(c);
}

// Blanks before a redirection stay in the text: "echo two >>v.txt" writes "two " with its blank,
// while "echo one>v.txt" writes none. The pipe case checks by name that the intermediate file is
// gone once both commands have run.
const Case redirection_cases[] = {
    {"output to a file", {}, "ver > v.txt", "", "", {}, 0, {{"v.txt", "\r\nZorbel DOS Version 1.00\r\n"}}},
    {"the text closes up around a redirection, and >> appends",
     {{"t.bat", "@echo off\necho one>v.txt\necho two >>v.txt\n"}}, "t", "", "", {}, 0,
     {{"v.txt", "one\r\ntwo \r\n"}}},
    {"input from a file", {{"cat.com", "#!/bin/sh\ncat\n"}, {"a.txt", "hello\n"}}, "cat < a.txt", "", "hello\n"},
    {"a pipe joins two commands and leaves no file behind",
     {{"cat.com", "#!/bin/sh\ncat\n"}, {"a.txt", "hello\n"}}, "type a.txt | cat", "", "hello\n", {}, 0, {},
     {"zpipe000.$$$"}},
    {"a redirection without a file", {}, "dir >", "", "", {"Syntax error"}, 1},
    {"output into a missing directory", {}, "ver > nosuch\\v.txt", "", "", {"File creation error"}, 1},
};

TEST(CommandRedirection, Cases) {
  for (const Case& c : redirection_cases) check(c);
}

TEST(CommandPrompt, Cases) {
  // Each row ends in true for use_args, so the processor starts with the args given, or with none
  // at its prompt, instead of "/c". Typed lines appear in the output after the prompt. An empty
  // line brings the next prompt without a blank line before it, as in the two C:\SUB> lines. With
  // /K the version text is absent, and the output starts with what the given line printed.
  const Case cases[] = {
      {"the prompt reads lines until exit", {{"sub/", ""}}, "", "ver\ncd sub\n\nexit\necho never\n",
       "\nZorbel DOS Version 1.00\n\nC:\\>ver\n\nZorbel DOS Version 1.00\n\nC:\\>cd sub\n\nC:\\SUB>\nC:\\SUB>exit\n",
       {}, 0, {}, {}, {}, {}, {}, {}, true},
      {"the end of the input ends the prompt", {}, "", "echo hi\n",
       "\nZorbel DOS Version 1.00\n\nC:\\>echo hi\nhi\n\nC:\\>\n", {}, 0, {}, {}, {}, {}, {}, {}, true},
      {"echo off hides the prompt; a batch file's echo off ends with it", {{"t.bat", "@echo off\n"}}, "",
       "echo off\necho hi\necho on\nt\necho\nexit\n",
       "\nZorbel DOS Version 1.00\n\nC:\\>echo off\necho hi\nhi\necho on\n\nC:\\>t\n\nC:\\>echo\nECHO is on\n"
       "\nC:\\>exit\n",
       {}, 0, {}, {}, {}, {}, {}, {}, true},
      {"/k runs its line and stays", {}, "", "exit\n", "first\n\nC:\\>exit\n", {}, 0, {}, {}, {}, {}, {},
       {"/K", "echo first"}, true},
  };
  for (const Case& c : cases) check(c);
}

// The keys of the prompt, through a pipe: a PC key is the byte 0 and its
// scan code. Overwrite is the default; Ins inserts until the line ends.
const std::string left = std::string("\0K", 2), right = std::string("\0M", 2), home = std::string("\0G", 2),
                  end_key = std::string("\0O", 2), ins = std::string("\0R", 2), del = std::string("\0S", 2),
                  up = std::string("\0H", 2), down = std::string("\0P", 2), f1 = std::string("\0;", 2),
                  f2 = std::string("\0<", 2), f3 = std::string("\0=", 2), pg_up = std::string("\0I", 2);
// These keys are single bytes. The pairs above need their length of 2 spelled out, because a
// string built from "\0K" without it would stop at the zero byte and be empty.
const std::string bs = "\b", esc = "\x1b";

// The session's output for lines typed one after another (each shown as
// it was entered, then what it printed), ending at the end of the input.
std::string session(const std::vector<std::pair<std::string, std::string>>& lines) {
  // The printed part of a pair must bring its own newline, and is empty for a command that writes
  // nothing to handle 1.
  std::string out = "\nZorbel DOS Version 1.00\n";
  for (const auto& [line, printed] : lines) out += "\nC:\\>" + line + "\n" + printed;
  // The last prompt meets the end of the input, which is shown as a bare newline.
  return out + "\nC:\\>\n";
}

TEST(CommandPrompt, EditingKeys) {
  // Two steps left from the end of "echo abc" stand on b, so X replaces it, or goes in before it
  // after Ins. F3 copies from the same column of the previous line: "echo j" is 6 characters long,
  // so "ello" follows and gives "echo jello". In the same way three F1 and two Right bring back
  // "echo " before the x. The Ctrl-C literal is split after \x03 because the e of echo would count
  // as a hex digit.
  const Case cases[] = {
      {"Left and overwrite", {}, "", "echo abc" + left + left + "X\r", session({{"echo aXc", "aXc\n"}})},
      {"Ins inserts", {}, "", "echo abc" + left + left + ins + "X\r", session({{"echo aXbc", "aXbc\n"}})},
      {"Ins lasts one line", {}, "", "echo ab" + left + ins + "X\recho ab" + left + "Y\r",
       session({{"echo aXb", "aXb\n"}, {"echo aY", "aY\n"}})},
      {"Home and End", {}, "", "cho x" + home + ins + "e" + end_key + "y\r", session({{"echo xy", "xy\n"}})},
      {"Backspace and Del", {}, "", "echo abXd" + bs + bs + "c" + home + right + right + del + "\r",
       session({{"eco abc", ""}}), {"Bad command or file name"}},
      {"Esc clears the line", {}, "", "dir zzz" + esc + "echo new\r", session({{"echo new", "new\n"}})},
      {"F3 copies the rest of the previous line", {}, "", "echo hello\recho j" + f3 + "\r",
       session({{"echo hello", "hello\n"}, {"echo jello", "jello\n"}})},
      {"F1 and Right at the end copy one character", {}, "", "echo two\r" + f1 + f1 + f1 + right + right + "x\r",
       session({{"echo two", "two\n"}, {"echo x", "x\n"}})},
      // A line entered again is the newest then: 1, 2, 1.
      {"Up and Down walk the history; past the newest is empty", {}, "",
       "echo 1\recho 2\r" + up + up + "\r" + up + up + down + "\r" + up + down + down + "\r",
       session({{"echo 1", "1\n"}, {"echo 2", "2\n"}, {"echo 1", "1\n"}, {"echo 1", "1\n"}}) + "C:\\>\n"},
      {"other PC keys do nothing", {}, "", "echo a" + f2 + pg_up + "b\r", session({{"echo ab", "ab\n"}})},
      {"Ctrl-C drops the line", {}, "", "echo no\x03" "echo yes\r",
       "\nZorbel DOS Version 1.00\n\nC:\\>echo no^C\n\nC:\\>echo yes\nyes\n\nC:\\>\n"},
      {"a last line without its line end runs", {}, "", "echo end", session({{"echo end", "end\n"}})},
  };
  // The rows are const, so each is copied to be changed. Setting use_args here spares the rows
  // their trailing fields; with args empty, the processor starts at its prompt.
  for (Case c : cases) {
    c.use_args = true;
    check(c);
  }
}

// Each line is drawn on the machine's screen as it is edited: the cells
// given up by Backspace and Del are blank again.
TEST(CommandPrompt, TheLineIsDrawnOnTheScreen) {
  harness::Drive drive;
  harness::Invocation inv;
  inv.program = harness::program("command.com");
  // The first line loses its last two letters to Backspace, the second its first two to Del at the
  // start. The hundred letters are wider than an 80-column row and run on into the next, so Esc
  // has to clear both rows before rem is typed.
  inv.input = "rem abcdef" + bs + bs + "\rrem xyz" + home + del + del + "\r" + std::string(100, 'x') + esc + "rem\r";
  const harness::Outcome r = harness::run(drive, inv);
  ASSERT_FALSE(r.timed_out);
  const harness::Screen screen = harness::parse_screen(r.screen);
  // The rows are indexed below, so their number must be certain first.
  ASSERT_EQ(screen.rows.size(), 25u);
  // The rows hold the typed lines alone; the prompt and the messages go to the handles.
  EXPECT_EQ(screen.rows[0], "rem abcd");
  EXPECT_EQ(screen.rows[1], "m xyz");
  EXPECT_EQ(screen.rows[2], "rem");
  // This row took the overflow of the long line and must be blank again after Esc.
  EXPECT_EQ(screen.rows[3], "");
}

// The history keeps the last 16 lines.
TEST(CommandPrompt, TheHistoryIsShort) {
  std::string input, expected_lines;
  std::vector<std::pair<std::string, std::string>> lines;
  // One line more than the history holds: the seventeenth pushes out "echo 1" and leaves 2 to 17.
  for (int i = 1; i <= 17; ++i) {
    input += "echo " + std::to_string(i) + "\r";
    lines.push_back({"echo " + std::to_string(i), std::to_string(i) + "\n"});
  }
  // Twenty presses are more than the 16 lines kept, so the extra ones must stay at the oldest
  // line. Wrapping round to the newest would bring up a different one.
  for (int i = 0; i < 20; ++i) input += up;
  input += "\r";
  // The oldest line left is "echo 2", and Enter runs it again.
  lines.push_back({"echo 2", "2\n"});
  Case c{"sixteen lines", {}, "", input, session(lines)};
  // Without this the case would run its empty line with "/c" instead of reading the keys at the
  // prompt.
  c.use_args = true;
  check(c);
}

}  // namespace
