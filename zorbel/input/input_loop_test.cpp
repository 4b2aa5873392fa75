// The history in its 1000-byte area and the input loop driven by keys on
// standard input: what reaches the command line, what is stored, and the
// bells at both ends of the history.
#include "zorbel/input/input_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/bios.h"
#include "zorbel/core/names.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/input/console.h"
#include "zorbel/input/prompt.h"
#include "zorbel/input/test_screen.h"

namespace zorbel::input {
namespace {

// Extended keys as they arrive from a pipe: the byte 0 and the scan code.
const std::string up("\0H", 2), down("\0P", 2), ctrl_pgup("\0\x84", 2), ctrl_pgdn("\0v", 2);
const std::string enter = "\r", ctrl_j = "\n", ctrl_e = "\x05", ctrl_x = "\x18";

class HistoryTest : public ::testing::Test {
 protected:
  InputState& in() { return shell.shell().input; }

  // Stores a line as a finished line does.
  void add(const std::string& line) {
    std::strcpy(editing_line(), line.c_str());
    history_add();
    in().history_pos = in().history_end;
  }

  // The stored entries, oldest first.
  std::vector<std::string> entries() {
    std::vector<std::string> result;
    for (int p = 0; p < in().history_end; p += static_cast<int>(std::strlen(in().history + p)) + 1)
      result.emplace_back(in().history + p);
    return result;
  }

  static std::string text(const char* entry) { return entry != nullptr ? entry : "(nothing)"; }

  testing::TestShell shell;
};

TEST_F(HistoryTest, EmptyHistoryHasNothingToSelect) {
  EXPECT_EQ(history_step(-1), nullptr);
  EXPECT_EQ(history_step(1), nullptr);
  EXPECT_EQ(history_oldest(), nullptr);
  EXPECT_EQ(history_newest(), nullptr);
  EXPECT_EQ(history_step(0), editing_line());
}

TEST_F(HistoryTest, StepsThroughTheEntries) {
  add("e1");
  add("e2");
  add("e3");
  std::strcpy(editing_line(), "typed");
  const std::vector<std::pair<int, std::string>> moves = {
      {-1, "e3"}, {-1, "e2"}, {0, "e2"}, {1, "e3"},
      {1, ""},  // the empty newest line: what was typed is gone
      {1, "(nothing)"}, {-2, "e2"}, {-5, "(nothing)"},
      {1, "e2"},  // the steps already taken stayed: the failed move stopped at e1
      {2, ""},
  };
  for (const auto& [n, expected] : moves) EXPECT_EQ(text(history_step(n)), expected) << "step " << n;
  EXPECT_STREQ(editing_line(), "");
}

TEST_F(HistoryTest, OldestAndNewest) {
  add("e1");
  add("e2");
  EXPECT_EQ(text(history_oldest()), "e1");
  EXPECT_EQ(history_oldest(), nullptr);  // already selected
  EXPECT_EQ(text(history_newest()), "");
  EXPECT_EQ(history_newest(), nullptr);
  EXPECT_EQ(in().history_pos, in().history_end);
}

TEST_F(HistoryTest, EmptyEntriesAreEntries) {
  add("a");
  add("");
  add("b");
  EXPECT_EQ(entries(), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(text(history_step(-2)), "");
  EXPECT_EQ(text(history_step(-1)), "a");
}

TEST_F(HistoryTest, DropsWholeOldEntriesToKeepTheReserve) {
  // 2 x 10 bytes and 6 x 131 bytes fill 806 of the 869 bytes; a seventh
  // long line needs 68 more, so the two short entries (20 bytes) are not
  // enough and the oldest long line goes with them.
  add("shortone1");
  add("shortone2");
  for (char c = 'a'; c < 'g'; ++c) add(std::string(130, c));
  EXPECT_EQ(in().history_end, 806);
  add(std::string(130, 'g'));
  std::vector<std::string> expected;
  for (char c = 'b'; c <= 'g'; ++c) expected.push_back(std::string(130, c));
  EXPECT_EQ(entries(), expected);
  EXPECT_EQ(in().history_end, 786);
  EXPECT_STREQ(editing_line(), "");
}

TEST_F(HistoryTest, FullLineAlwaysFitsBehindAFullHistory) {
  for (int i = 0; i < 200; ++i) {
    const std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 130), 'x');
    add(line.substr(0, 130));
    ASSERT_LE(in().history_end + history_reserve, history_size);
    ASSERT_EQ(entries().back(), line.substr(0, 130));
  }
  const std::string full(130, 'F');
  std::memset(editing_line(), 'F', 130);
  editing_line()[130] = 0;
  history_add();
  EXPECT_EQ(entries().back(), full);
  EXPECT_LE(in().history_end, 869);
}

// ------------------------------------------------------------ input loop

class InputLoopTest : public HistoryTest {
 protected:
  void SetUp() override { con_clear_screen(); }

  // One read_command_line on these keys (which must finish the line).
  std::string read_line(const std::string& keys) {
    shell.set_input(keys);
    read_command_line();
    return in().command_line;
  }
};

struct LoopCase {
  const char* name;
  std::vector<std::string> history;
  std::string keys;
  std::string command_line;
  std::vector<std::string> stored;  // the history afterwards
  long bells;
};

TEST_F(InputLoopTest, ExitKeys) {
  const std::vector<LoopCase> cases = {
      {"enter runs and stores", {}, "ls" + enter, "ls", {"ls"}, 0},
      {"enter on an empty line stores an empty entry", {}, enter, "", {""}, 0},
      {"ctrl-j stores without running", {}, "ls" + ctrl_j, "", {"ls"}, 0},
      {"ctrl-j on an empty line stores nothing", {}, ctrl_j, "", {}, 0},
      {"up fetches the newest", {"a", "b"}, up + enter, "b", {"a", "b", "b"}, 0},
      {"ctrl-e twice", {"a", "b"}, ctrl_e + ctrl_e + enter, "a", {"a", "b", "a"}, 0},
      {"up past the oldest rings and keeps the line", {"a"}, up + up + enter, "a", {"a", "a"}, 1},
      {"down from the newest rings", {"a"}, "x" + down + enter, "x", {"a", "x"}, 1},
      {"up then down gives the empty newest line", {"a"}, "xyz" + up + ctrl_x + enter, "", {"a", ""}, 0},
      {"ctrl-pgup fetches the oldest", {"a", "b", "c"}, ctrl_pgup + enter, "a", {"a", "b", "c", "a"}, 0},
      // G first selects the oldest entry, so from there the newest line is a move.
      {"ctrl-pgdn empties the line", {"a"}, "x" + ctrl_pgdn + enter, "", {"a", ""}, 0},
      {"ctrl-pgdn after up empties", {"a"}, up + ctrl_pgdn + enter, "", {"a", ""}, 0},
      {"empty history: up, down and ctrl-pgdn ring", {}, "ls" + up + down + ctrl_pgdn + enter, "ls", {"ls"}, 3},
      {"empty history: ctrl-pgup keeps the line", {}, "ls" + ctrl_pgup + enter, "ls", {"ls"}, 0},
      {"a fetched line is edited from its start", {"ls"}, up + "x" + enter, "xls", {"ls", "xls"}, 0},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    in() = InputState{};
    for (const auto& line : c.history) add(line);
    const long bells = bios::bell_count();
    EXPECT_EQ(read_line(c.keys), c.command_line);
    EXPECT_EQ(entries(), c.stored);
    EXPECT_EQ(bios::bell_count() - bells, c.bells);
    EXPECT_EQ(in().history_pos, in().history_end);
    EXPECT_TRUE(in().fresh_line);
  }
}

TEST_F(InputLoopTest, FetchedLineIsDrawnAtTheFieldStart) {
  add("echo second");
  core::nt_set(shell.shell().names.env, "PROMPT", "$g");
  con_set_cursor(7, 0);
  EXPECT_EQ(read_line("a long line that is longer" + up + enter), "echo second");
  // The prompt went to a file, so the field starts in column 0 of the row,
  // and nothing of the longer line is left behind the fetched one.
  EXPECT_EQ(row_text(7), "echo second");
}

TEST_F(InputLoopTest, EditorIsChosenByEditorOnEveryPass) {
  // Anything but exactly "vi" is the default editor; until the vi-mode
  // editor exists "vi" edits with the default editor too.
  for (const char* editor : {"", "VI", "vim", "vi"}) {
    SCOPED_TRACE(editor);
    core::nt_set(shell.shell().names.env, "EDITOR", editor);
    EXPECT_EQ(read_line("ls" + enter), "ls");
  }
}

TEST_F(InputLoopTest, IdleHookOnlyWhileEditing) {
  con_set_key_hook([] { EXPECT_EQ(sh().console.idle, &prompt_idle); });
  read_line("ls" + enter);
  EXPECT_EQ(shell.shell().console.idle, nullptr);
  con_set_key_hook(nullptr);
}

TEST_F(InputLoopTest, CtrlCOffersTheTextAgain) {
  add("older");
  con_set_break_hook([] { throw core::Abandon{}; });
  shell.set_input(up + "x" + std::string(1, 3));
  EXPECT_THROW(read_command_line(), core::Abandon);
  EXPECT_EQ(shell.shell().console.idle, nullptr);
  con_set_break_hook(nullptr);
  // Nothing was stored and the selection stayed on the fetched entry.
  EXPECT_EQ(in().history_pos, 0);
  EXPECT_EQ(entries(), (std::vector<std::string>{"older"}));
  EXPECT_EQ(read_line(enter), "xolder");
  EXPECT_EQ(entries(), (std::vector<std::string>{"older", "xolder"}));
}

TEST_F(InputLoopTest, PromptKindAndBlankLineFollowTheContinuationDepth) {
  core::nt_set(shell.shell().names.env, "zPROMPT", "unix");
  core::nt_set(shell.shell().names.env, "PS2", "more> ");
  (void)shell.take_err();
  read_line("a" + enter);
  EXPECT_EQ(shell.shell().prompt.kind, 1);
  EXPECT_EQ(shell.take_err(), "\r\n\r\n$ \r\n");
  shell.shell().lexer.continuation = 1;
  read_line("b" + enter);
  EXPECT_EQ(shell.shell().prompt.kind, 2);
  EXPECT_EQ(shell.take_err(), "\r\nmore> \r\n");
}

TEST_F(InputLoopTest, StatusRowIsClearedBeforeEachLine) {
  con_write_at(24, 59, "INPUT MODE");
  con_set_cursor(3, 0);
  read_line("ls" + enter);
  EXPECT_EQ(row_text(24), "");
}

TEST_F(InputLoopTest, ScriptLinesComeFromTheScript) {
  shell.write_file("lines.s", "echo a\necho b\n");
  ASSERT_TRUE(core::open_script("lines.s"));
  read_command_line();
  EXPECT_STREQ(in().command_line, "echo a");
  read_command_line();
  EXPECT_STREQ(in().command_line, "echo b");
  core::close_script();
  EXPECT_EQ(in().history_end, 0);  // script lines are not stored
}

}  // namespace
}  // namespace zorbel::input
