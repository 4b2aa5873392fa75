// The prompt's codes in both dialects, the defaults of the three kinds, and
// what happens to the clock fields when handle 2 is not the screen (as in
// these tests, where it is a file): the prompt is plain text there, and the
// idle routine never adds digits to it.
#include "zorbel/input/prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/bios.h"
#include "machine/dos.h"
#include "zorbel/core/names.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/input/console.h"
#include "zorbel/input/test_screen.h"

namespace zorbel::input {
namespace {

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set("PWD", "c:\\dos");
    con_clear_screen();
    (void)shell.take_err();
  }

  void set(const char* name, const char* value) { core::nt_set(shell.shell().names.env, name, value); }
  void unset(const char* name) { core::nt_unset(shell.shell().names.env, name); }

  // The prompt written at a set moment of the machine's clock (again if
  // the second turned meanwhile), without the newline that starts it.
  std::string prompt_at(dos::Date date, dos::Time time) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      EXPECT_TRUE(dos::set_date(date).ok());
      EXPECT_TRUE(dos::set_time(time).ok());
      print_prompt();
      std::string err = shell.take_err();
      if (dos::get_time().second != time.second) continue;
      EXPECT_EQ(err.substr(0, 2), "\r\n");
      return err.substr(2);
    }
    ADD_FAILURE() << "the clock kept turning";
    return "";
  }

  std::string prompt() { return prompt_at({2024, 3, 5, 0}, {14, 7, 9, 0}); }

  testing::TestShell shell;
};

TEST_F(PromptTest, DosCodes) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"$p$g", "C:\\DOS>"}, {"$P$G", "C:\\DOS>"}, {"$$", "$"}, {"a$_b", "a\r\nb"},
      {"$b", "|"}, {"$E", "\x1b"}, {"$l", "<"}, {"$N:", "C:"}, {"$s$S", "  "},
      {"a$xb", "ab"}, {"ab$", "ab"}, {"", ""}, {"plain", "plain"},
      // Unix codes mean nothing here.
      {"^h^p", "^h^p"},
  };
  for (const auto& [text, expected] : cases) {
    set("PROMPT", text);
    EXPECT_EQ(prompt(), expected) << text;
  }
  EXPECT_STREQ(core::nt_get(shell.shell().names.env, "PWD"), "c:\\dos");
  unset("PROMPT");
  EXPECT_EQ(prompt(), "");
}

TEST_F(PromptTest, DosPromptIsTheSameForEveryKind) {
  set("PROMPT", "$n$g");
  set("PS2", "more");
  for (int kind = 1; kind <= 3; ++kind) {
    shell.shell().prompt.kind = static_cast<int16_t>(kind);
    EXPECT_EQ(prompt(), "C>");
  }
}

TEST_F(PromptTest, UnixCodes) {
  set("zPROMPT", "unix");
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"^h:^i:^s", "14:07:09"}, {"^d.^m.^y", "05.03.24"}, {"^Y", "2024"},
      {"^D ^M", "m_tue m_mar"}, {"^^", "^"}, {"^e", "\x1b"}, {"^N", "C"},
      {"^P", "C:\\DOS"}, {"^p", "c:\\dos"}, {"a^xb", "ab"}, {"ab^", "ab"},
      // Case matters: these are no codes.
      {"^H^I^S^E", ""},
      {"$p$g", "$p$g"},
  };
  for (const auto& [text, expected] : cases) {
    set("PS1", text);
    EXPECT_EQ(prompt(), expected) << text;
  }
  EXPECT_EQ(shell.take_out(), "");
}

TEST_F(PromptTest, DriveCodeGoesToStandardOutput) {
  set("zPROMPT", "unix");
  set("PS1", "[^n]");
  EXPECT_EQ(prompt(), "[]");
  EXPECT_EQ(shell.take_out(), "c:");
}

TEST_F(PromptTest, YearsFrom2000) {
  set("zPROMPT", "unix");
  set("PS1", "^y ^Y");
  EXPECT_EQ(prompt_at({2000, 1, 1, 0}, {0, 0, 1, 0}), "00 2000");
  EXPECT_EQ(prompt_at({2001, 12, 31, 0}, {23, 59, 1, 0}), "01 2001");
}

TEST_F(PromptTest, UnixModeIgnoresCase) {
  set("PROMPT", "dos>");
  set("PS1", "unix>");
  const std::vector<std::pair<const char*, const char*>> modes = {
      {"unix", "unix>"}, {"UNIX", "unix>"}, {"Unix", "unix>"}, {"unixx", "dos>"}, {"uni", "dos>"}, {"", "dos>"},
  };
  for (const auto& [mode, expected] : modes) {
    set("zPROMPT", mode);
    EXPECT_EQ(prompt(), expected) << mode;
  }
}

TEST_F(PromptTest, UnixDefaultsByKind) {
  set("zPROMPT", "unix");
  const char* defaults[] = {"$ ", "> ", "? "};
  const char* names[] = {"PS1", "PS2", "PS3"};
  for (int kind = 1; kind <= 3; ++kind) {
    shell.shell().prompt.kind = static_cast<int16_t>(kind);
    EXPECT_EQ(prompt(), defaults[kind - 1]) << "unset, kind " << kind;
    set(names[kind - 1], "");
    EXPECT_EQ(prompt(), defaults[kind - 1]) << "empty, kind " << kind;
    set(names[kind - 1], "mine ");
    EXPECT_EQ(prompt(), "mine ") << "set, kind " << kind;
  }
}

TEST_F(PromptTest, Put2Digits) {
  for (const auto& [n, text] : std::vector<std::pair<int, const char*>>{{0, "00"}, {7, "07"}, {42, "42"}, {99, "99"}}) {
    put_2digits(n);
    EXPECT_EQ(shell.take_err(), text);
  }
}

// Off the screen the clock fields are written once, as text, and neither
// recorded nor rewritten when the clock moves on.
TEST_F(PromptTest, ClockFieldsOffTheScreenAreNotRewritten) {
  set("zPROMPT", "unix");
  set("PS1", "^h:^i:^s ^s> ");
  EXPECT_EQ(prompt(), "14:07:09 09> ");
  for (int f = 0; f < clock_field_count; ++f) EXPECT_EQ(shell.shell().prompt.positions.column[f][0], -1);
  ASSERT_TRUE(dos::set_time({15, 8, 10, 0}).ok());
  int16_t row = 0, column = 0;
  con_get_cursor(row, column);
  prompt_idle();
  EXPECT_EQ(shell.take_err(), "");
  int16_t after_row = 0, after_column = 0;
  con_get_cursor(after_row, after_column);
  EXPECT_EQ(after_row, row);
  EXPECT_EQ(after_column, column);
}

// The idle routine writes only the fields whose value changed, at every
// recorded position, and puts the cursor back.
TEST_F(PromptTest, IdleRewritesChangedFieldsOnly) {
  set("zPROMPT", "unix");
  PromptState& state = shell.shell().prompt;
  state.positions.clear();
  auto record = [&](ClockField field, int entry, int16_t column) {
    state.positions.row[field][entry] = 3;
    state.positions.column[field][entry] = column;
  };
  record(cf_second, 0, 6);
  record(cf_second, 1, 12);
  record(cf_hour, 0, 0);
  record(cf_day, 0, 20);
  ASSERT_TRUE(dos::set_date({2024, 3, 5, 0}).ok());
  ASSERT_TRUE(dos::set_time({14, 7, 9, 0}).ok());
  get_datetime(state.last_shown);
  state.last_shown.second = 30;  // only the second differs from the clock
  con_set_cursor(3, 30);
  prompt_idle();
  // Both second fields, nothing else (the clock may have turned to 10).
  const std::string err = shell.take_err();
  EXPECT_TRUE(err == "0909" || err == "1010") << err;
  int16_t row = 0, column = 0;
  con_get_cursor(row, column);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 30);
  // Nothing changed since: nothing is written.
  get_datetime(state.last_shown);
  prompt_idle();
  EXPECT_EQ(shell.take_err(), "");
  // Under DOS prompting the idle routine does nothing at all.
  set("zPROMPT", "dos");
  state.last_shown.hour = 99;
  prompt_idle();
  EXPECT_EQ(shell.take_err(), "");
}

// Only an hour, minute or second on the screen keeps the clock ticking
// (and the key wait reading it); the date fields are never rewritten.
TEST_F(PromptTest, ClockTicksOnlyForTimeFieldsOfAUnixPrompt) {
  PromptState& state = shell.shell().prompt;
  for (ClockField field : {cf_hour, cf_minute, cf_second, cf_day, cf_year4, cf_weekday_name}) {
    state.positions.clear();
    state.positions.row[field][0] = 3;
    state.positions.column[field][0] = 5;
    const bool time = field == cf_hour || field == cf_minute || field == cf_second;
    set("zPROMPT", "UNIX");
    EXPECT_EQ(prompt_clock_ticks(), time) << int(field);
    set("zPROMPT", "dos");
    EXPECT_FALSE(prompt_clock_ticks()) << int(field);
  }
  state.positions.clear();
  set("zPROMPT", "unix");
  EXPECT_FALSE(prompt_clock_ticks());
}

TEST_F(PromptTest, PromptStartsInColumnZeroOfTheCursorRow) {
  set("PROMPT", "$g");
  con_set_cursor(5, 10);
  EXPECT_EQ(prompt(), ">");
  int16_t row = 0, column = 0;
  con_get_cursor(row, column);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 0);
}

TEST_F(PromptTest, PromptOnTheBottomRowScrollsFirst) {
  con_write_at(24, 0, "last row");
  con_set_cursor(24, 8);
  set("PROMPT", "$g");
  EXPECT_EQ(prompt(), ">");
  int16_t row = 0, column = 0;
  con_get_cursor(row, column);
  EXPECT_EQ(row, 23);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row_text(23), "last row");
  EXPECT_EQ(row_text(24), "");
}

}  // namespace
}  // namespace zorbel::input
