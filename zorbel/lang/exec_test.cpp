// Command lookup at the edges of the 66-character name buffer, the
// normalised paths it leaves behind, the program's own arguments, and the
// 126-character limit of a DOS command line.
#include "zorbel/lang/exec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "machine/dos.h"
#include "zorbel/core/names.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/core/unwind.h"

namespace zorbel::lang {
namespace {

// The result is copied out as an int and a std::string, so it can still be compared after the
// shell it came from has been destroyed.
struct Lookup {
  int kind;
  std::string buffer;
};

// Handles 1 and 2 are captured while a TestShell lives, and a failing
// expectation would be written into the capture; so each test does its
// work first, lets the shell go, and then compares.
class ExecTest : public ::testing::Test {
 protected:
  Lookup lookup(const std::string& name) {
    // The buffer has the size of the shell's own command-name buffer, since lookup_command
    // rewrites the name in place. A name longer than 67 characters would be cut here, before the
    // lookup sees it.
    char buffer[name_buffer_size];
    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
    const int kind = lookup_command(buffer);
    return {kind, buffer};
  }
  void set(const char* name, const std::string& value) {
    core::nt_set(shell_->shell().names.env, name, value.c_str());
  }
  // Destroys the shell, which ends the capture. shell_ is null from here on, so whatever a test
  // needs from it must be copied out first.
  void done() { shell_.reset(); }

  std::unique_ptr<testing::TestShell> shell_ = std::make_unique<testing::TestShell>();
};

TEST_F(ExecTest, NamesAtTheEdgeOfTheBuffer) {
  // With ".s" these make 64 and 65 characters, both under the limit of 66, yet the longer one must
  // not be found. A four-character extension such as ".exe" would bring them to 66 and 67.
  const std::string n62(62, 'a'), n63(63, 'b');
  shell_->write_file(n62 + ".s", "");
  shell_->write_file(n63 + ".s", "");
  const std::string explicit64 = std::string(64, 'c') + ".s";  // 66 characters
  shell_->write_file(explicit64, "");
  const Lookup fits = lookup(n62);
  const Lookup no_room_for_extension = lookup(n63);
  const Lookup explicit_fits = lookup(explicit64);
  const Lookup upper = lookup("ECHO");
  done();

  EXPECT_EQ(fits.kind, ck_script);
  EXPECT_EQ(fits.buffer, n62 + ".s");
  EXPECT_EQ(no_room_for_extension.kind, ck_not_found);
  EXPECT_EQ(explicit_fits.kind, ck_script);
  EXPECT_EQ(upper.kind, ck_builtin);
  EXPECT_EQ(upper.buffer, "echo");
}

TEST_F(ExecTest, PathCandidatesThatDoNotFitAreNotFound) {
  const std::string dir(50, 'd');
  shell_->write_file(dir + "/longer_name_x.s", "");
  shell_->write_file(dir + "/short.s", "");
  set("PATH", "c:\\nowhere;c:\\" + dir);
  const Lookup too_long = lookup("longer_name_x");  // 53 + 13 + 2 > 66
  // The directory takes 3 + 50 characters, the slash 1 and "short.s" 7: 61 in all, which fits.
  const Lookup found = lookup("short");
  const Lookup untouched = lookup("nosuch");
  done();

  EXPECT_EQ(too_long.kind, ck_not_found);
  EXPECT_EQ(too_long.buffer, "longer_name_x");
  EXPECT_EQ(found.kind, ck_script);
  // A script keeps the PATH entry as written, backslash included, and is joined to it with a
  // forward slash.
  EXPECT_EQ(found.buffer, "c:\\" + dir + "/short.s");
  EXPECT_EQ(untouched.buffer, "nosuch") << "a failed search leaves the name as it was";
}

TEST_F(ExecTest, ExeFilesAreNormalisedAndCheckedAgainstTheCompanions) {
  shell_->write_file("bin/shell/ls.exe", "");
  shell_->write_file("bin/other/ls.exe", "");
  const std::string deep(62, 'e');
  shell_->write_file(deep + "/x.exe", "");
  // Upper case, backslashes, ".." and the lacking extension must all be resolved before this can
  // be told to be a companion; the next lookup has the same file name in another directory and is
  // an ordinary program.
  const Lookup companion = lookup("BIN\\OTHER\\..\\SHELL\\LS");
  const Lookup program = lookup("bin/other/ls.exe");
  (void)dos::change_directory(deep.c_str());
  // "x.exe" alone would fit easily; it is the full path, made from the current directory, that
  // passes 66 characters. The change of directory comes last because the lookups above are
  // relative to the starting one.
  const Lookup too_deep = lookup("x");  // c:/<62>/x.exe is 71 characters
  done();

  EXPECT_EQ(companion.kind, ck_companion);
  EXPECT_EQ(companion.buffer, "c:/bin/shell/ls.exe");
  EXPECT_EQ(program.kind, ck_program);
  EXPECT_EQ(program.buffer, "c:/bin/other/ls.exe");
  EXPECT_EQ(too_deep.kind, ck_not_found);
}

TEST_F(ExecTest, ProgramArgumentsBecomeTheArgList) {
  const char* argv[] = {"C:\\BIN\\SHELL\\ZORBEL.EXE", "one", ""};
  set_program_args(3, argv);
  // This copies only the count and a position in the data segment. The words stay in the shell's
  // memory, so they are read through args before done().
  const ArgList args = shell_->shell().exec.args;
  const std::vector<std::string> got = {args[0], args[1], args[2]};
  const bool ends_with_null = args[3] == nullptr;
  done();

  EXPECT_EQ(args.count, 3);
  EXPECT_EQ(got, (std::vector<std::string>{"C:\\BIN\\SHELL\\ZORBEL.EXE", "one", ""}));
  EXPECT_TRUE(ends_with_null);
}

// These tests need areas of chosen sizes, so they build their own shell instead of using the
// fixture's.
TEST(ExecArguments, EveryArgumentIsKeptOutsideTheCommandBuffer) {
  // A CommandBuffer of 100 bytes could not hold them; it is left untouched.
  auto shell = std::make_unique<testing::TestShell>(32000, 100);
  // Three words of 40 characters and their zeros take 123 bytes, already more than the 100 of the
  // CommandBuffer.
  const std::string big(40, 'w');
  const char* argv[] = {"zorbel", big.c_str(), big.c_str(), big.c_str()};
  const core::Area before = shell->shell().buffers.command;
  set_program_args(4, argv);
  const ArgList args = shell->shell().exec.args;
  // The count is checked first, so a short list gives a failed comparison instead of a read past
  // its end.
  const std::string last = args.count == 4 ? args[3] : "";
  const core::Area after = shell->shell().buffers.command;
  shell.reset();
  EXPECT_EQ(args.count, 4);
  EXPECT_EQ(last, big);
  EXPECT_EQ(after.fill, before.fill);
}

TEST(ExecArguments, ArgumentsBeyondTheDataSegmentAreReported) {
  // Both areas at 32000 leave 1,520 bytes of the segment.
  auto shell = std::make_unique<testing::TestShell>(32000, 32000);
  // Each long word takes 801 bytes with its zero: one fits in the 1,520, two need 1,602.
  const std::string big(800, 'w');
  const char* argv[] = {"zorbel", big.c_str(), big.c_str()};
  const ArgList before = shell->shell().exec.args;
  bool raised = false;
  try {
    set_program_args(3, argv);
  } catch (const core::Abandon&) {
    raised = true;
  }
  const ArgList after = shell->shell().exec.args;
  const std::string err = shell->take_err();
  shell.reset();
  EXPECT_TRUE(raised);
  EXPECT_EQ(err, "shell: m_enomem\r\n");
  EXPECT_EQ(after.count, before.count);
}

TEST_F(ExecTest, DosCommandLinesOver126CharactersAreRefused) {
  const std::string word(120, 'x');
  const char* argv[] = {"dir", word.c_str(), "abc"};  // 4 + 121 + 3 > 126
  // run_dos_command takes no parameters and reads the current ArgList, so the command is put there
  // first.
  set_program_args(3, argv);
  const int status = run_dos_command();
  const std::string err = shell_->take_err();
  done();

  // Unlike m_enomem above, this error comes back as a status, with no unwinding to catch.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "shell: m_e2big\r\n");
}

}  // namespace
}  // namespace zorbel::lang
