// The default line editor: edits the line at history_end on one screen row,
// scrolling it sideways when it is longer than the room behind the prompt.
// A state machine fed one key at a time (the key table below is its whole
// behaviour); it draws only what a key changed and leaves the exit key and
// count for the input loop when the user finishes or asks for the history.
#include "zorbel/input/default_editor.h"

#include <cstring>

#include "common/guards.h"
#include "common/strings.h"
#include "zorbel/core/shell.h"
#include "zorbel/input/charclass.h"
#include "zorbel/input/console.h"
#include "zorbel/input/input_loop.h"

namespace zorbel::input {

namespace {

constexpr int last_column = 79;
constexpr int mode_row = 0, mode_column = 35;  // where "overwrite" shows
constexpr int prefix_row = 0, prefix_column = 0;  // where "^Q" shows

using Editor = DefaultEditor;

int length(const Editor& e) { return static_cast<int>(std::strlen(e.line)); }
int screen_column(const Editor& e) { return e.field_column + e.cursor - e.scroll_offset; }
bool at_end(const Editor& e) { return e.line[e.cursor] == 0; }
bool blank_at(const Editor& e, int i) { return is_blank(static_cast<uint8_t>(e.line[i])); }

void place_cursor(const Editor& e) {
  con_set_cursor(e.field_row, static_cast<int16_t>(screen_column(e)));
}

// Writes text at the screen cursor, clipped at the right edge, and blanks
// what is left of the row. A text that reaches the last column leaves
// nothing to blank (and the teletype has moved the cursor off the row).
void write_and_clear(const char* text) {
  int16_t row = 0, column = 0;
  con_get_cursor(row, column);
  const int written = con_write(text);
  if (column + written <= last_column) con_clear_eol();
}

// The visible part of the line from field_column on. Blanking the rest of
// the row matters after a scroll: the last visible character moves left and
// must not stay behind in the last column.
void redraw(const Editor& e) {
  con_set_cursor(e.field_row, e.field_column);
  write_and_clear(e.line + e.scroll_offset);
}

// The line from the cursor on, drawn at the cursor's screen column.
void draw_rest(const Editor& e) {
  place_cursor(e);
  con_write(e.line + e.cursor);
}

// The line from the cursor on and one blank for the column that a deletion
// freed, as one clipped write so the blank never lands on the next row.
void draw_rest_and_blank(const Editor& e) {
  char text[max_line_length + 2];
  common::copy_max(text, e.line + e.cursor, max_line_length);
  std::strcat(text, " ");
  place_cursor(e);
  con_write(text);
}

void finish(int exit_key, int exit_count) {
  sh().input.exit_key = exit_key;
  sh().input.exit_count = exit_count;
}

// ------------------------------------------------------------- actions
//
// Each returns false when editing ends (the exit key and count are set).

bool type_char(Editor& e, int key) {
  const bool inserting = e.insert_mode || at_end(e);
  if (inserting && length(e) >= max_line_length) {
    con_beep();
    return true;
  }
  if (inserting) {
    common::insert_char(e.line + e.cursor, static_cast<char>(key));
  } else {
    e.line[e.cursor] = static_cast<char>(key);
  }
  if (screen_column(e) == last_column) {
    ++e.scroll_offset;
    redraw(e);
  } else {
    draw_rest(e);
  }
  ++e.cursor;
  return true;
}

bool cursor_left(Editor& e) {
  if (e.cursor == 0) {
    con_beep();
    return true;
  }
  if (e.cursor == e.scroll_offset) {
    --e.scroll_offset;
    redraw(e);
  }
  --e.cursor;
  return true;
}

bool cursor_right(Editor& e) {
  if (at_end(e)) {
    con_beep();
    return true;
  }
  if (screen_column(e) == last_column) {
    ++e.scroll_offset;
    redraw(e);
  }
  ++e.cursor;
  return true;
}

bool line_start(Editor& e) {
  e.cursor = 0;
  if (e.scroll_offset > 0) {
    e.scroll_offset = 0;
    redraw(e);
  }
  return true;
}

bool line_end(Editor& e) {
  e.cursor = length(e);
  if (e.field_column + e.cursor > last_column) {
    e.scroll_offset = e.field_column + e.cursor - last_column;
    redraw(e);
  }
  return true;
}

bool word_left(Editor& e) {
  if (e.cursor == 0) {
    con_beep();
    return true;
  }
  int i = e.cursor - 1;
  while (i > 0 && blank_at(e, i)) --i;
  while (i > 0 && !blank_at(e, i)) --i;
  // Onto the first character of the word, unless the line start stopped
  // the walk (then the cursor stays there, blank or not).
  if (i > 0) ++i;
  e.cursor = i;
  if (e.cursor < e.scroll_offset) {
    e.scroll_offset = e.cursor;
    redraw(e);
  }
  return true;
}

bool word_right(Editor& e) {
  if (at_end(e)) {
    con_beep();
    return true;
  }
  while (!at_end(e) && !blank_at(e, e.cursor)) ++e.cursor;
  while (!at_end(e) && blank_at(e, e.cursor)) ++e.cursor;
  if (screen_column(e) > last_column) {
    e.scroll_offset = e.field_column + e.cursor - (last_column - 1);
    redraw(e);
  }
  return true;
}

bool delete_char(Editor& e) {
  if (at_end(e)) return true;
  common::cut_chars(e.line + e.cursor, 1);
  draw_rest_and_blank(e);
  return true;
}

bool delete_left(Editor& e) {
  if (e.cursor == 0) return true;
  --e.cursor;
  common::cut_chars(e.line + e.cursor, 1);
  if (e.cursor < e.scroll_offset) --e.scroll_offset;
  draw_rest_and_blank(e);
  return true;
}

bool delete_word(Editor& e) {
  if (at_end(e)) {
    con_beep();
    return true;
  }
  int i = e.cursor;
  while (e.line[i] != 0 && !blank_at(e, i)) ++i;
  while (e.line[i] != 0 && blank_at(e, i)) ++i;
  common::cut_chars(e.line + e.cursor, static_cast<size_t>(i - e.cursor));
  place_cursor(e);
  write_and_clear(e.line + e.cursor);
  return true;
}

bool clear_line(Editor& e) {
  e.line[0] = 0;
  e.cursor = 0;
  e.scroll_offset = 0;
  con_set_cursor(e.field_row, e.field_column);
  con_clear_eol();
  return true;
}

bool toggle_mode(Editor& e) {
  e.insert_mode = !e.insert_mode;
  con_write_at(mode_row, mode_column, e.insert_mode ? "         " : "overwrite");
  return true;
}

bool ctrl_q_prefix(Editor& e) {
  e.after_ctrl_q = true;
  con_write_at(prefix_row, prefix_column, "^Q  ");
  return true;
}

// The key after Ctrl-Q: D for the end of the line, S for its start.
bool ctrl_q_second(Editor& e, int key) {
  e.after_ctrl_q = false;
  if (key == 'D' || key == 'd' || key == key_ctrl_d) {
    line_end(e);
  } else if (key == 'S' || key == 's' || key == key_ctrl_s) {
    line_start(e);
  } else {
    con_beep();
  }
  con_write_at(prefix_row, prefix_column, "    ");
  return true;
}

bool finish_enter(Editor&) { finish(key_enter, 1); return false; }
bool finish_ctrl_j(Editor&) { finish(key_ctrl_j, 1); return false; }
bool history_previous(Editor&) { finish(key_up, 1); return false; }
bool history_next(Editor&) { finish(key_down, 1); return false; }
// The input loop's 'G' with count 1 is the oldest entry, with count 0 the
// empty newest line.
bool history_first(Editor&) { finish('G', 1); return false; }
bool history_last(Editor&) { finish('G', 0); return false; }

struct Binding {
  int key;
  bool (*action)(Editor&);
};

constexpr Binding key_table[] = {
    {key_ctrl_s, cursor_left},      {key_left, cursor_left},
    {key_ctrl_d, cursor_right},     {key_right, cursor_right},
    {key_home, line_start},         {key_end, line_end},
    {key_ctrl_a, word_left},        {key_ctrl_left, word_left},
    {key_ctrl_f, word_right},       {key_ctrl_right, word_right},
    {key_ctrl_g, delete_char},      {key_delete, delete_char},
    {key_backspace, delete_left},
    {key_ctrl_t, delete_word},      {key_ctrl_delete, delete_word},
    {key_ctrl_y, clear_line},       {key_escape, clear_line},
    {key_ctrl_v, toggle_mode},      {key_insert, toggle_mode},
    {key_ctrl_q, ctrl_q_prefix},
    {key_enter, finish_enter},
    {key_ctrl_j, finish_ctrl_j},
    {key_ctrl_e, history_previous}, {key_up, history_previous},
    {key_ctrl_x, history_next},     {key_down, history_next},
    {key_ctrl_page_up, history_first},
    {key_ctrl_page_down, history_last},
};
static_assert(common::keys_distinct(key_table), "a key is bound twice");

// Printable ASCII and the space; codes from 128 on (letters with
// diacritics among them) cannot be typed.
bool typable(int key) {
  if (key < ' ' || key >= 127) return false;
  const auto c = static_cast<uint8_t>(key);
  return c == ' ' || is_letter(c) || is_digit(c) || is_punct(c);
}

// A Ctrl-C while Ctrl-Q waits for its second key unwinds through the
// editor; the "^Q" marker must not stay on the screen.
void drop_prefix_mark(Editor& editor) {
  if (!editor.after_ctrl_q) return;
  editor.after_ctrl_q = false;
  con_write_at(prefix_row, prefix_column, "    ");
}

}  // namespace

void default_editor_start(DefaultEditor& editor, char* line) {
  editor.line = line;
  con_get_cursor(editor.field_row, editor.field_column);
  editor.cursor = 0;
  editor.scroll_offset = 0;
  editor.after_ctrl_q = false;
  write_and_clear(line);
  place_cursor(editor);
}

bool default_editor_key(DefaultEditor& editor, int key) {
  bool editing = true;
  if (editor.after_ctrl_q) {
    editing = ctrl_q_second(editor, key);
  } else if (typable(key)) {
    editing = type_char(editor, key);
  } else {
    const Binding* found = nullptr;
    for (const Binding& b : key_table)
      if (b.key == key) found = &b;
    if (found != nullptr) {
      editing = found->action(editor);
    } else {
      con_beep();
    }
  }
  if (editing) place_cursor(editor);
  return editing;
}

void default_edit(char* line) {
  DefaultEditor& editor = sh().default_editor;
  default_editor_start(editor, line);
  const common::AtScopeEnd mark([&] { drop_prefix_mark(editor); });
  while (default_editor_key(editor, con_read_key())) {
  }
}

}  // namespace zorbel::input
