// The prompt's line editor: one action per key, the line redrawn on the
// BIOS screen from the first cell that changed, and the reading of keys
// from the console or from redirected input.
#include "machine/command/editor.h"

#include "common/pc_keys.h"
#include "machine/bios.h"
#include "machine/command/processor.h"
#include "machine/dos.h"
#include "machine/runtime.h"

namespace command {

namespace {

using namespace common;

// ------------------------------------------------------ the screen

void cell_of(const LineEdit& edit, size_t index, int& row, int& column) {
  const size_t cells = size_t(edit.column) + index;
  row = edit.row + int(cells / bios::columns);
  column = int(cells % bios::columns);
}

// A line too long for the screen below its start keeps what fits.
void put(const LineEdit& edit, size_t index, char c) {
  int row, column;
  cell_of(edit, index, row, column);
  if (row >= bios::rows) return;
  bios::set_cursor(row, column);
  bios::write_char(uint8_t(c), 1);
}

void place_cursor(const LineEdit& edit, size_t index) {
  int row, column;
  cell_of(edit, index, row, column);
  bios::set_cursor(row, column);
}

// Brings the screen up to the line and puts the cursor in its place. A
// line that grows past the last row scrolls the screen, as typing at the
// bottom does.
void show(LineEdit& edit) {
  int end_row, end_column;
  cell_of(edit, edit.line.size(), end_row, end_column);
  while (end_row >= bios::rows && edit.row > 0) {
    bios::set_cursor(bios::rows - 1, 0);
    bios::teletype('\n');
    --edit.row;
    --end_row;
  }
  size_t same = 0;
  while (same < edit.line.size() && same < edit.drawn.size() && edit.line[same] == edit.drawn[same]) ++same;
  for (size_t i = same; i < edit.line.size(); ++i) put(edit, i, edit.line[i]);
  for (size_t i = edit.line.size(); i < edit.drawn.size(); ++i) put(edit, i, ' ');
  edit.drawn = edit.line;
  place_cursor(edit, edit.cursor);
}

// ------------------------------------------------------ the actions

// The line F1 and F3 copy from: the one entered last.
const std::string* template_line(const PromptHistory& history) {
  return history.lines.empty() ? nullptr : &history.lines.back();
}

// A character typed over the one at the cursor, or put before it in
// insert mode; false when the line is full.
bool type_char(LineEdit& edit, char c) {
  if (edit.insert || edit.cursor == edit.line.size()) {
    if (edit.line.size() >= edit.most) {
      dos::direct_console_output(7);
      return false;
    }
    edit.line.insert(edit.cursor, 1, c);
  } else {
    edit.line[edit.cursor] = c;
  }
  ++edit.cursor;
  return true;
}

void cursor_left(LineEdit& edit, PromptHistory&) {
  if (edit.cursor > 0) --edit.cursor;
}

// F1: the previous line's character at the cursor's position.
void copy_one(LineEdit& edit, PromptHistory& history) {
  const std::string* from = template_line(history);
  if (from != nullptr && edit.cursor < from->size()) type_char(edit, (*from)[edit.cursor]);
}

// F3: the previous line from the cursor's position to its end.
void copy_rest(LineEdit& edit, PromptHistory& history) {
  const std::string* from = template_line(history);
  while (from != nullptr && edit.cursor < from->size() && type_char(edit, (*from)[edit.cursor])) {
  }
}

// At the end of the line, Right copies from the previous line as F1 does.
void cursor_right(LineEdit& edit, PromptHistory& history) {
  if (edit.cursor < edit.line.size())
    ++edit.cursor;
  else
    copy_one(edit, history);
}

void line_start(LineEdit& edit, PromptHistory&) { edit.cursor = 0; }
void line_end(LineEdit& edit, PromptHistory&) { edit.cursor = edit.line.size(); }

void delete_left(LineEdit& edit, PromptHistory&) {
  if (edit.cursor == 0) return;
  edit.line.erase(--edit.cursor, 1);
}

void delete_char(LineEdit& edit, PromptHistory&) {
  if (edit.cursor < edit.line.size()) edit.line.erase(edit.cursor, 1);
}

void toggle_insert(LineEdit& edit, PromptHistory&) { edit.insert = !edit.insert; }

void clear_line(LineEdit& edit, PromptHistory& history) {
  edit.line.clear();
  edit.cursor = 0;
  edit.history_index = history.lines.size();
}

void recall(LineEdit& edit, const PromptHistory& history) {
  edit.line = edit.history_index < history.lines.size() ? history.lines[edit.history_index] : std::string();
  if (edit.line.size() > edit.most) edit.line.resize(edit.most);
  edit.cursor = edit.line.size();
}

void history_previous(LineEdit& edit, PromptHistory& history) {
  if (edit.history_index == 0) return;
  --edit.history_index;
  recall(edit, history);
}

// Past the newest line comes an empty one.
void history_next(LineEdit& edit, PromptHistory& history) {
  if (edit.history_index >= history.lines.size()) return;
  ++edit.history_index;
  recall(edit, history);
}

struct Binding {
  int key;
  void (*action)(LineEdit&, PromptHistory&);
};

constexpr Binding key_table[] = {
    {key_left, cursor_left},      {key_right, cursor_right},   {key_home, line_start},
    {key_end, line_end},          {key_backspace, delete_left}, {key_delete, delete_char},
    {key_insert, toggle_insert},  {key_escape, clear_line},    {key_f1, copy_one},
    {key_f3, copy_rest},          {key_up, history_previous},  {key_down, history_next},
};
static_assert(keys_distinct(key_table), "a key is bound twice");

// A line worth recalling: one with more than blanks in it, not the same
// as the one before.
void remember(PromptHistory& history, const std::string& line) {
  if (trim(line).empty()) return;
  if (!history.lines.empty() && history.lines.back() == line) return;
  history.lines.push_back(line);
  if (history.lines.size() > PromptHistory::most) history.lines.pop_front();
}

// ------------------------------------------------------ the keys

// A key typed at the console: a PC key comes as 0 and its scan code.
int console_key() {
  const int c = dos::direct_console_input_wait();
  return c == 0 ? extended_key(dos::direct_console_input_wait()) : c;
}

// A key of redirected input, -1 at its end.
int redirected_key() {
  const int c = rt::in_char();
  if (c != 0) return c;
  const int scan = rt::in_char();
  return scan < 0 ? -1 : extended_key(scan);
}

// Keys go to the editor when the console they come from shows the screen
// the line is drawn on.
bool typed_at_console() {
  return dos::is_device(dos::stdin_handle) &&
         (bios::handle_reaches_screen(dos::stdout_handle) || bios::handle_reaches_screen(dos::stderr_handle));
}

// The cursor goes to the end of the line, then to the next row.
void leave_line(const LineEdit& edit) {
  place_cursor(edit, edit.line.size());
  dos::direct_console_output('\r');
  dos::direct_console_output('\n');
}

}  // namespace

void start_edit(LineEdit& edit, const PromptHistory& history, size_t most) {
  edit = LineEdit{};
  edit.most = most;
  edit.history_index = history.lines.size();
  bios::get_cursor(edit.row, edit.column);
}

EditResult edit_key(LineEdit& edit, PromptHistory& history, int key) {
  switch (key) {
    case key_enter:
    case key_ctrl_j:
      remember(history, edit.line);
      return EditResult::entered;
    case key_ctrl_c:
      return EditResult::cancelled;
    default:
      break;
  }
  bool bound = false;
  for (const Binding& b : key_table) {
    if (b.key != key) continue;
    b.action(edit, history);
    bound = true;
  }
  // Any other character is taken as it is; other PC keys do nothing.
  if (!bound && key > 0 && !is_extended(key)) type_char(edit, char(key));
  show(edit);
  return EditResult::editing;
}

PromptRead read_prompt_line(PromptHistory& history, std::string& line) {
  rt::flush_out();
  const bool console = typed_at_console();
  // Redirected input shows each line on standard output as it is taken.
  const bool echo = !dos::is_device(dos::stdin_handle);
  LineEdit edit;
  start_edit(edit, history, console ? LineEdit::console_most : std::string::npos);
  bool any = false;
  for (;;) {
    const int key = console ? console_key() : redirected_key();
    if (key < 0) {
      // A last line without its line end is still a line.
      if (!any) return PromptRead::end;
      remember(history, edit.line);
      break;
    }
    any = true;
    const EditResult result = edit_key(edit, history, key);
    if (result == EditResult::editing) continue;
    if (result == EditResult::cancelled) {
      place_cursor(edit, edit.line.size());
      dos::direct_console_output('^');
      dos::direct_console_output('C');
      if (echo) out(edit.line + "^C");
      // The prompt that follows starts on a row of its own.
      if (!bios::handle_reaches_screen(dos::stdout_handle)) leave_line(edit);
      line.clear();
      return PromptRead::cancelled;
    }
    break;
  }
  leave_line(edit);
  if (echo) out(edit.line + "\n");
  line = edit.line;
  return PromptRead::line;
}

}  // namespace command
