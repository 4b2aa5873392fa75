// End-to-end tests of test.exe: started directly with an ordinary command
// line (conditions, file tests on a directory, an empty, a read-only and a
// hidden file, the error texts on standard output), and through the
// interpreter, which hands its words over in memory and reaches it as "[".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::crlf;

// The files the file tests look at.
void lay_files(const harness::Drive& d) {
  d.mkdir("sub");
  d.write("empty", "");
  d.write("data.txt", "twelve bytes");
  d.write("ro.txt", "locked");
  chmod(d.host("ro.txt").c_str(), 0444);
  d.write(".hidden", "not found by find-first");
  d.write("ab.x", "one match for a?.x");
}

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out = "";  // before crlf
};

void run_direct(const std::vector<Case>& cases) {
  harness::Drive drive;
  lay_files(drive);
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    harness::Invocation inv;
    inv.program = harness::program("test.exe");
    inv.args = c.args;
    const harness::Outcome r = harness::run(drive, inv);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, crlf(c.out));
    EXPECT_EQ(r.err, "");
  }
}

TEST(Condition, Conditions) {
  run_direct({
      {{}, 0},
      {{"abc"}, 0},
      {{"0"}, 1},
      {{"16#10", "=", "16"}, 0},
      {{"007", "=", "7"}, 0},
      {{"-z", "x"}, 1},
      {{"-n", "abc"}, 0},
      {{"-n", "abc", ">", "2"}, 0},
      {{"3", "<", "10", "-a", "2", ">", "1"}, 0},
      {{"!", "1", "=", "1"}, 0},
      {{"!", "0"}, 0},
      {{"x y", "=", "x z"}, 1},
      {{"-z", ""}, 0},
      {{"-n", ""}, 1},
      {{std::string(199, 'w')}, 0},
  });
}

TEST(Condition, ErrorsAreReportedOnStandardOutput) {
  run_direct({
      {{"-5", "=", "-5"}, 1, "SYNTAX ERROR: illegal operator\n"},
      {{std::string(200, 'w')}, 1, "SYNTAX ERROR: identifier too long\n"},
      {{"8#9"}, 1, "SYNTAX ERROR: digit greater than base\n"},
      {{"37#1"}, 1, "SYNTAX ERROR: base must not be greater than 36\n"},
      {{"2#"}, 1, "SYNTAX ERROR: malformed integer\n"},
      {{"-a"}, 1, "SYNTAX ERROR: operand expected\n"},
      {{"abc", "="}, 1, "SYNTAX ERROR: operand expected\n"},
  });
}

TEST(Condition, FileTests) {
  run_direct({
      {{"-f", "sub"}, 1},      {{"-d", "sub"}, 0},      {{"-r", "sub"}, 0},
      {{"-d", "c:/"}, 0},      {{"-d", "c:\\"}, 0},     {{"-d", "/"}, 0},      {{"-d", "\\"}, 0},
      {{"-f", "c:/"}, 1},      {{"-d", "q:/"}, 1},
      {{"-s", "empty"}, 1},    {{"-f", "empty"}, 0},    {{"-w", "empty"}, 0},
      {{"-s", "data.txt"}, 0}, {{"-f", "DATA.TXT"}, 0},
      {{"-w", "ro.txt"}, 1},   {{"-r", "ro.txt"}, 0},   {{"-f", "ro.txt"}, 0},
      {{"-f", ".hidden"}, 1},  {{"-r", ".hidden"}, 1},
      {{"-f", "missing"}, 1},  {{"-d", "sub/missing"}, 1},
      // A pattern of the command line stands for the names it matches.
      {{"a?.x", "=", "AB.X"}, 0},
      {{"-f", "*.none"}, 1},
  });
}

// One interpreter session: each command, then its status from ECODE.
struct ShellCase {
  std::string command;
  std::string out;  // what it prints, then its status and a line feed
};

void run_in_shell(const std::vector<ShellCase>& cases, void (*setup)(const harness::Drive&) = nullptr) {
  harness::Drive drive;
  drive.install_system();
  drive.write("etc/login", "gast : c:\\\n");
  drive.write("etc/profile", "PATH=c:\\bin\\shell\n");
  lay_files(drive);
  if (setup != nullptr) setup(drive);
  std::string input = "\n";
  std::string expected;
  for (const ShellCase& c : cases) {
    input += c.command + "\recho $ECODE\r";
    expected += c.out;
  }
  const harness::Outcome r = harness::zorbel(drive, input);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, crlf(expected));
}

TEST(Condition, ThroughTheInterpreter) {
  run_in_shell({
      {"[ -f data.txt ]", "0\n"},
      {"[ -f sub ]", "1\n"},
      {"[ -d sub ]", "0\n"},
      {"[ -d c:/ ]", "0\n"},
      {"[ -w ro.txt ]", "1\n"},
      {"[ -f .hidden ]", "1\n"},
      {"[ -s empty ]", "1\n"},
      {"test \"x y\" = \"x z\"", "1\n"},
      {"test \"x y\" = \"x y\"", "0\n"},
      {"[ -z \"\" ]", "0\n"},
      {"[ -n \"\" ]", "1\n"},
      {"[ ! 1 = 1 ]", "0\n"},
      {"test -5 = -5", "SYNTAX ERROR: illegal operator\n1\n"},
      // The line feed that ends a substitution's output falls away as
      // white space does between words; blanks inside a word stay.
      {"test `echo abc` = abc", "0\n"},
      {"[ `echo abc` != abc ]", "1\n"},
      {"[ ' a b ' = 'a b' ]", "0\n"},
      {"test ' ' = ' '", "0\n"},
  });
}

// Three names of 64 characters: their words together are longer than a
// DOS command tail can be, so only the handover brings them all. The
// profile puts the last name into n.
void lay_long_names(const harness::Drive& d) {
  d.write(std::string(60, 'a') + ".txt", "a");
  d.write(std::string(60, 'b') + ".txt", "b");
  d.mkdir(std::string(60, 'c') + ".dir");
  d.write("etc/profile", "PATH=c:\\bin\\shell\nn=" + std::string(60, 'C') + ".DIR\n");
}

TEST(Condition, TheHandoverBringsWordsLongerThanACommandTail) {
  run_in_shell({{"test -f a*.txt -a -f b*.txt -a c*.dir = $n", "0\n"},
                {"[ -f a*.txt -a -f b*.txt -a -d c*.dir -a c*.dir != $n ]", "1\n"}},
               lay_long_names);
}

void lay_plain_copy(const harness::Drive& d) {
  d.mkdir("tools");
  std::filesystem::copy_file(harness::program("test.exe"), d.host("tools/t.exe"));
}

TEST(Condition, AsAnOrdinaryProgramItMatchesPatternsItself) {
  // Outside /bin/shell test.exe is an ordinary program: the interpreter
  // passes the pattern as written and test matches it against the names.
  run_in_shell({{"tools/t a?.x = AB.X", "0\n"}}, lay_plain_copy);
}

}  // namespace
