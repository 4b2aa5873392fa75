// The prompt's editor fed keys one at a time: the console's limit of 127
// characters (the bell for what does not fit, F3 stopping there), and the
// line and cursor a key leaves behind.
#include "machine/command/editor.h"

#include <vector>

#include "common/pc_keys.h"
#include "machine/bios.h"
#include "machine/machine_fixture.h"

namespace {

using namespace command;
using machine_testing::MachineTest;

class EditorTest : public MachineTest {
 protected:
  EditResult keys(const std::vector<int>& typed) {
    EditResult result = EditResult::editing;
    for (int key : typed) result = edit_key(edit, history, key);
    return result;
  }
  std::vector<int> text(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }

  PromptHistory history;
  LineEdit edit;
};

TEST_F(EditorTest, TheConsoleLineHolds127Characters) {
  start_edit(edit, history, LineEdit::console_most);
  const long bells = bios::bell_count();
  keys(text(std::string(130, 'a')));
  EXPECT_EQ(edit.line, std::string(127, 'a'));
  EXPECT_EQ(bios::bell_count() - bells, 3);
  // Overwriting still works in a full line; inserting does not.
  keys({common::key_home, 'b', common::key_insert, 'c'});
  EXPECT_EQ(edit.line, "b" + std::string(126, 'a'));
  EXPECT_EQ(edit.cursor, 1u);
}

TEST_F(EditorTest, F3StopsAtTheLimit) {
  history.lines.push_back(std::string(127, 't'));
  start_edit(edit, history, LineEdit::console_most);
  keys({common::key_insert, 'x', common::key_f3});
  EXPECT_EQ(edit.line, "x" + std::string(126, 't'));
  EXPECT_EQ(edit.cursor, 127u);
}

TEST_F(EditorTest, EnterRemembersLinesWorthRecalling) {
  for (const char* line : {"dir", "   ", "dir", "ver"}) {
    start_edit(edit, history, LineEdit::console_most);
    std::vector<int> typed = text(line);
    typed.push_back(common::key_enter);
    EXPECT_EQ(keys(typed), EditResult::entered);
  }
  EXPECT_EQ(history.lines, (std::deque<std::string>{"dir", "ver"}));
  start_edit(edit, history, LineEdit::console_most);
  EXPECT_EQ(keys({'x', common::key_ctrl_c}), EditResult::cancelled);
  EXPECT_EQ(history.lines.size(), 2u);
}

}  // namespace
