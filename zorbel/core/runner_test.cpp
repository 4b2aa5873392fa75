// The runner's pieces: error reports, the script stack and its line
// reader, PWD and OLDPWD, and run_script over small scripts (statuses,
// the four unwind points, what it puts back).
#include <gtest/gtest.h>

#include <string>

#include "machine/dos.h"
#include "zorbel/core/names.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"

namespace zorbel::core {
namespace {

// An unset variable reads as "(none)", so a test can tell it from one set to the empty string, as
// OLDPWD is after the first update_pwd.
std::string var(const char* name) {
  const char* v = nt_get(sh().names.env, name);
  return v ? v : "(none)";
}

TEST(Errors, ReportsGoToHandleTwo) {
  testing::TestShell t;
  EXPECT_EQ(report_error(common::m_enoent), 1);
  EXPECT_EQ(report_dos_error(5), 1);
  EXPECT_EQ(t.take_err(), "shell: m_enoent\r\nbdos error\r\n");
  // Reporting alone leaves `?` untouched; raise_error sets it to 99 before it throws.
  EXPECT_EQ(var("?"), "(none)");

  EXPECT_THROW(raise_error(common::m_esyntax), Abandon);
  EXPECT_EQ(t.take_err(), "shell: m_esyntax\r\n");
  EXPECT_EQ(var("?"), "99");
  EXPECT_EQ(t.take_out(), "");
}

TEST(Errors, TheBreakHookReportsAnInterrupt) {
  testing::TestShell t;
  EXPECT_THROW(break_hook(), Abandon);
  EXPECT_EQ(t.take_err(), "\r\nshell: m_usrint\r\n");
  EXPECT_EQ(var("?"), "99");
}

TEST(Errors, ACtrlCOutsideEveryRunIsDropped) {
  testing::TestShell t;
  // With no catcher counted, the handler installs itself again and returns. The AbandonCatcher
  // below raises the count to 1, and the same call then throws. It throws Abandon directly,
  // without raise_error, hence no message and no `?`.
  EXPECT_NO_THROW(ctrl_c_handler());
  AbandonCatcher catcher;
  EXPECT_THROW(ctrl_c_handler(), Abandon);
  EXPECT_EQ(t.take_err(), "");
  EXPECT_EQ(var("?"), "(none)");
}

TEST(UpdatePwd, FollowsTheCurrentDirectory) {
  testing::TestShell t;
  t.write_file("Sub Dir/deeper/f", "");
  update_pwd();
  EXPECT_EQ(var("PWD"), "c:\\");
  // PWD was not set before the first call, so the old value handed to OLDPWD is the empty string.
  EXPECT_EQ(var("OLDPWD"), "");

  ASSERT_TRUE(dos::change_directory("sub dir\\deeper").ok());
  update_pwd();
  EXPECT_EQ(var("PWD"), "c:\\sub dir\\deeper");
  EXPECT_EQ(var("OLDPWD"), "c:\\");

  // Unchanged directory: both stay as they are.
  nt_set(sh().names.env, "OLDPWD", "marker");
  // A second write would move the unchanged PWD into OLDPWD and overwrite the marker. PWD alone
  // would look the same either way.
  update_pwd();
  EXPECT_EQ(var("PWD"), "c:\\sub dir\\deeper");
  EXPECT_EQ(var("OLDPWD"), "marker");
}

TEST(ScriptStack, FiveOpenAndTheSixthIsRefused) {
  testing::TestShell t;
  t.write_file("s.s", "x\n");
  // A file that cannot be opened is reported by the return value alone and pushes nothing, so the
  // loop below starts from depth 0.
  EXPECT_FALSE(open_script("missing.s"));
  EXPECT_EQ(t.take_err(), "");
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(open_script("s.s"));
    EXPECT_EQ(sh().scripts.depth, i);
  }
  EXPECT_TRUE(sh().scripts.in_script());
  // The depth is checked before the file is opened, so the refusal leaves the five entries as they
  // were and five closes empty the stack.
  EXPECT_THROW(open_script("s.s"), Abandon);
  EXPECT_EQ(t.take_err(), "shell: m_enest\r\n");
  EXPECT_EQ(sh().scripts.depth, 5);
  for (int i = 0; i < 5; ++i) close_script();
  EXPECT_FALSE(sh().scripts.in_script());
  EXPECT_THROW(close_script(), Abandon);
  EXPECT_EQ(t.take_err(), "shell: m_ebstk\r\n");
}

TEST(ScriptStack, LinesAreReadAsTextInPiecesOf129) {
  testing::TestShell t;
  // 200 characters do not fit one read of 130 bytes with its zero: the first read gives 129, the
  // next the remaining 71 and the line end.
  const std::string long_line(200, 'x');
  t.write_file("s.s", "first\r\n" + long_line + "\n\nlast without line end");
  ASSERT_TRUE(open_script("s.s"));
  char line[132];
  std::vector<std::string> lines;
  // No run has set quiet_end, so the end of the file throws Abandon, which is what ends this loop.
  // With quiet_end set, the reader would hand back a Ctrl-Z line instead.
  try {
    for (;;) {
      read_script_line(line);
      lines.push_back(line);
    }
  } catch (const Abandon&) {
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"first", std::string(129, 'x'), std::string(71, 'x'), "",
                                             "last without line end"}));
  EXPECT_EQ(t.take_err(), "");
  EXPECT_EQ(var("?"), "(none)");

  // At the end of the file inside an unfinished construct it is an error.
  sh().lexer.continuation = 1;
  // The reader tests continuation before it looks at quiet_end. Reaching the end does not pop the
  // script, so it can be read again here and still needs close_script.
  EXPECT_THROW(read_script_line(line), Abandon);
  EXPECT_EQ(t.take_err(), "shell: m_eunxeof\r\n");
  EXPECT_EQ(var("?"), "99");
  close_script();
}

TEST(ScriptStack, CtrlZEndsAScript) {
  testing::TestShell t;
  // The hex escape stops before "t", which is no hex digit, so the second line starts with byte 26
  // and "two" is never delivered.
  t.write_file("s.s", "one\n\x1atwo\n");
  ASSERT_TRUE(open_script("s.s"));
  char line[132];
  read_script_line(line);
  EXPECT_STREQ(line, "one");
  EXPECT_THROW(read_script_line(line), Abandon);
  close_script();
}

TEST(RunScript, StatusesAndWhatItPutsBack) {
  testing::TestShell t;
  t.write_file("ok.s", "a=1\nb = two\n");
  t.write_file("brk.s", "c=1\nbreak\nd=1\n");
  t.write_file("cnt.s", "continue\n");
  t.write_file("syntax.s", "e=1\nfi\nf=1\n");
  t.write_file("eof.s", "if true\nthen\ng=1\n");
  Area& command = sh().buffers.command;
  const Near fill = command.fill;

  EXPECT_EQ(run_script("missing.s"), -1);
  EXPECT_EQ(run_script("ok.s"), 0);
  EXPECT_EQ(var("a"), "1");
  EXPECT_EQ(var("b"), "two");
  EXPECT_EQ(var("PWD"), "c:\\");

  struct Case {
    const char* script;
    const char* report;
    const char* ran;      // set by a line before the error
    const char* skipped;  // a line after it, never run
  } cases[] = {
      {"brk.s", "shell: m_eillbrk\r\n", "c", "d"},
      {"cnt.s", "shell: m_eillcnt\r\n", nullptr, nullptr},
      {"syntax.s", "shell: m_eunxkey\r\n", "e", "f"},
      {"eof.s", "shell: m_eunxeof\r\n", nullptr, "g"},
  };
  for (const auto& c : cases) {
    // Without this, the 99 left by the previous script would satisfy the check for the next one.
    nt_unset(sh().names.env, "?");
    // The result is not compared: after an error it is the status of the last list that finished,
    // while the 99 goes into `?`.
    run_script(c.script);
    EXPECT_EQ(t.take_err(), c.report) << c.script;
    EXPECT_EQ(var("?"), "99") << c.script;
    if (c.ran) {
      EXPECT_EQ(var(c.ran), "1") << c.script;
    }
    if (c.skipped) {
      // In eof.s the line g=1 is read, but the whole "if" must be parsed before eval sees it, so
      // it never runs.
      EXPECT_EQ(var(c.skipped), "(none)") << c.script;
    }
    EXPECT_EQ(sh().scripts.depth, 0) << c.script;
    EXPECT_EQ(command.fill, fill) << c.script;
    EXPECT_EQ(sh().prompt.kind, 1) << c.script;
    EXPECT_EQ(sh().lexer.continuation, 0) << c.script;
  }
}

// The end of the file ends a run without a message wherever it comes; a
// list it leaves unfinished is dropped, not run.
TEST(RunScript, TheEndOfTheFileEndsTheRunQuietly) {
  testing::TestShell t;
  struct Case {
    const char* text;
    int16_t status;
    const char* v;  // what the script left in v
  } cases[] = {
      {"", 0, "(none)"},
      {"let v=1\n\n# a comment\n;\n", 0, "1"},
      {"let v=2\nlet 0", 1, "2"},
      {"let v=3 &&", 0, "(none)"},
      {"let v=4 ||\n\n", 0, "(none)"},
      {"let v=5 |\n", 0, "(none)"},
  };
  for (const auto& c : cases) {
    nt_unset(sh().names.env, "v");
    t.write_file("end.s", c.text);
    // The status belongs to the last list evaluated: "let 0" gives 1 even without a line end,
    // while "let v=3 &&" never becomes a complete tree, so status keeps its initial 0.
    EXPECT_EQ(run_script("end.s"), c.status) << c.text;
    EXPECT_EQ(var("v"), c.v) << c.text;
    EXPECT_EQ(t.take_err(), "") << c.text;
    EXPECT_EQ(var("?"), "(none)") << c.text;
    EXPECT_EQ(sh().scripts.depth, 0) << c.text;
  }
}

TEST(RunScript, TheCallerGoesOnWithTheRestOfItsLine) {
  testing::TestShell t;
  t.write_file("inner.s", "y=inner\n");
  t.write_file("bad.s", "fi\n");
  t.write_file("outer.s", "inner ; x=after\nbad ; z=after\n");
  // The inner run reads through the same lexer and command line; both are put back when it ends,
  // which is why "x=after" still runs. In the second line, the Abandon raised by "fi" is caught by
  // the run of bad.s, so outer.s reaches "z=after".
  run_script("outer.s");
  EXPECT_EQ(var("y"), "inner");
  EXPECT_EQ(var("x"), "after");
  // An error ends only the innermost run.
  EXPECT_EQ(t.take_err(), "shell: m_eunxkey\r\n");
  EXPECT_EQ(var("z"), "after");
  EXPECT_EQ(sh().scripts.depth, 0);
}

}  // namespace
}  // namespace zorbel::core
