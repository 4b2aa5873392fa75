// The vi-mode editor's state machine: entry on a line, the display in a
// window that scrolls in steps of eight columns, the status row, the
// command loop with its key table, input mode, and the hand-back of the
// finishing and history keys to the input loop. Every key goes through
// vi_editor_key, so each command can be driven and checked on its own.
#include <cstring>

#include "common/guards.h"
#include "common/strings.h"
#include "zorbel/core/names.h"
#include "zorbel/core/shell.h"
#include "zorbel/input/charclass.h"
#include "zorbel/input/console.h"
#include "zorbel/input/input_loop.h"
#include "zorbel/input/vi_internal.h"

namespace zorbel::input {

namespace vi {

namespace {

constexpr int last_column = 79;
constexpr int status_row = 24, status_column = 59;
constexpr int max_count = 32767;  // the exit count is 16 bits

// The display column of character i, counted from the start of the line:
// a tab advances to the next multiple of 8.
int column_of(const ViEditor& e, int i) {
  int column = 0;
  for (int k = 0; k < i && e.line[k] != 0; ++k) column = e.line[k] == '\t' ? (column / 8 + 1) * 8 : column + 1;
  return column;
}

int width(const ViEditor& e, int from, int to) { return column_of(e, to) - column_of(e, from); }

// Moves window_start so the cursor fits on the row; true when it moved.
bool adjust_window(ViEditor& e) {
  const int old = e.window_start;
  const int room = last_column - e.field_col;
  int& start = e.window_start;
  if (e.cursor < start) {
    start = e.cursor;
    while (start > 0 && column_of(e, start) % 8 != 0) --start;
  }
  if (width(e, start, e.cursor) > room) {
    while (width(e, start, e.cursor) > room) ++start;
    // On to a column that is a multiple of 8, but never past the cursor
    // (a prompt that leaves fewer than 8 columns could not show it).
    while (start < e.cursor && column_of(e, start) % 8 != 0) ++start;
  }
  return start != old;
}

void place_cursor(const ViEditor& e) {
  con_set_cursor(e.field_row, static_cast<int16_t>(e.field_col + width(e, e.window_start, e.cursor)));
}

int clamp_count(long count) { return count > max_count ? max_count : static_cast<int>(count); }

}  // namespace

int length(const ViEditor& e) { return static_cast<int>(std::strlen(e.line)); }

void bell() { con_beep(); }

void redraw_from(ViEditor& e, int p) {
  const bool moved = adjust_window(e);
  if (moved || p < e.window_start) p = e.window_start;
  const int room = last_column - e.field_col;
  const int len = length(e);
  if (p > len) p = len;
  if (width(e, e.window_start, p) > room) return;

  const int start_column = e.field_col + width(e, e.window_start, p);
  char text[last_column + 2] = {};
  int n = 0;
  int column = start_column;            // screen column
  int line_column = column_of(e, p);    // column from the line start, for tab stops
  for (int i = p; e.line[i] != 0 && column <= last_column; ++i) {
    if (e.line[i] == '\t') {
      const int stop = (line_column / 8 + 1) * 8;
      for (; line_column < stop && column <= last_column; ++line_column, ++column) text[n++] = ' ';
    } else {
      text[n++] = e.line[i];
      ++line_column;
      ++column;
    }
  }
  text[n] = 0;
  const int written = con_write_at(e.field_row, static_cast<int16_t>(start_column), text);
  if (start_column + written <= last_column) con_clear_eol();
}

void keep_visible(ViEditor& e) {
  if (adjust_window(e)) redraw_from(e, e.window_start);
  place_cursor(e);
}

void show_status(const ViEditor& e, const char* text) {
  if (e.repeating) return;
  if (core::nt_get(sh().names.env, "EDSHOW") == nullptr) return;
  int16_t row = 0, column = 0;
  con_get_cursor(row, column);
  con_write_at(status_row, status_column, text);
  con_clear_eol();
  con_set_cursor(row, column);
}

// ------------------------------------------------------------ input mode

void position_for_input(ViEditor& e, int key) {
  const int len = length(e);
  switch (key) {
    case 'A': e.cursor = len; break;
    case 'I': e.cursor = first_nonblank(e.line); break;
    case 'a': if (e.cursor < len) ++e.cursor; break;
    default: break;  // i and Ins insert where the cursor is
  }
}

int start_input(ViEditor& e, int key, bool from_change) {
  if (!from_change) take_undo(e, e.cursor);
  position_for_input(e, key);
  if (!from_change) record_change(e, key, 0, 0, 0);
  show_status(e, "INPUT MODE");
  e.insert_start = e.cursor;
  e.inserted[0] = 0;
  e.then = ViThen::nothing;
  e.mode = ViMode::input;
  return pending;
}

int leave_typing(ViEditor& e, int key) {
  bool converted = false;
  for (char* c = e.line; *c != 0; ++c) {
    if (*c == placeholder) {
      *c = ' ';
      converted = true;
    }
  }
  const int start = e.insert_start < e.cursor ? e.insert_start : e.cursor;
  common::copy_max(e.inserted, e.line + start, static_cast<size_t>(e.cursor - start));
  e.backed_up = e.cursor > 0;
  if (e.backed_up) --e.cursor;
  show_status(e, "");
  e.mode = ViMode::command;
  if (converted) redraw_from(e, 0);
  finish_then(e);
  return key;
}

namespace {

bool typable(int key) { return key == key_tab || (key >= ' ' && !common::is_extended(key)); }

int input_type(ViEditor& e, int key) {
  if (length(e) >= max_line_length) {
    bell();
    return pending;
  }
  common::insert_char(e.line + e.cursor, static_cast<char>(key));
  ++e.cursor;
  redraw_from(e, e.cursor - 1);
  return pending;
}

int input_backspace(ViEditor& e) {
  if (e.cursor <= e.insert_start) {
    bell();
    return pending;
  }
  --e.cursor;
  common::cut_chars(e.line + e.cursor, 1);
  redraw_from(e, e.cursor);
  return pending;
}

// Back to the start of the big word before the cursor, never before where
// typing began.
int input_word_erase(ViEditor& e) {
  if (e.cursor <= e.insert_start) {
    bell();
    return pending;
  }
  int from = big_word_back(e.line, e.cursor);
  if (from < e.insert_start) from = e.insert_start;
  common::cut_chars(e.line + from, static_cast<size_t>(e.cursor - from));
  e.cursor = from;
  redraw_from(e, from);
  return pending;
}

// Indentation is only typed at the end of the line before any text.
int input_indent(ViEditor& e) {
  const int len = length(e);
  if (e.insert_start != len || e.cursor != e.insert_start || len >= max_line_length) {
    bell();
    return pending;
  }
  int count = e.indent_width;
  if (count > max_line_length - len) count = max_line_length - len;
  const int from = e.cursor;
  for (int i = 0; i < count; ++i) e.line[from + i] = placeholder;
  e.line[from + count] = 0;
  e.cursor = e.insert_start = from + count;
  redraw_from(e, from);
  return pending;
}

// 0 then Ctrl-D after indentation drops all of it; Ctrl-D after
// indentation drops one step.
int input_unindent(ViEditor& e) {
  const int start = e.insert_start;
  if (std::strcmp(e.line + start, "0") == 0 && start > 0 && e.line[start - 1] == placeholder) {
    e.line[0] = 0;
    e.cursor = e.insert_start = 0;
    redraw_from(e, 0);
  } else if (e.cursor > 0 && e.line[e.cursor - 1] == placeholder) {
    e.cursor = e.cursor > e.indent_width ? e.cursor - e.indent_width : 0;
    e.line[e.cursor] = 0;
    e.insert_start = e.cursor;
    redraw_from(e, e.cursor);
  } else {
    bell();
  }
  return pending;
}

int input_key(ViEditor& e, int key) {
  switch (key) {
    case key_escape:
    case key_enter:
    case key_ctrl_j:
      return leave_typing(e, key);
    case key_backspace: return input_backspace(e);
    case key_ctrl_w: return input_word_erase(e);
    case key_ctrl_t: return input_indent(e);
    case key_ctrl_d: return input_unindent(e);
    default:
      if (typable(key)) return input_type(e, key);
      bell();
      return pending;
  }
}

// ------------------------------------------------------- command actions
//
// Each answers stay, pending (more keys to come) or an exit key.

int act_motion(ViEditor& e) {
  const int target = motion_target(e, e.cmd.key, e.cmd.count, -1);
  if (target < 0) {
    bell();
  } else {
    e.cursor = target;
  }
  return stay;
}

int act_find(ViEditor& e) {
  e.find_key = e.cmd.key;
  e.find_under_op = false;
  e.mode = ViMode::find_char;
  return pending;
}

int act_input(ViEditor& e) { return start_input(e, e.cmd.key, false); }

int act_operator(ViEditor& e) {
  e.op_key = e.cmd.key;
  e.op_count = 0;
  e.mode = ViMode::operator_motion;
  return pending;
}

// The commands that stand for an operator with a fixed motion.
int shorthand(ViEditor& e, int op, int motion) {
  Range range;
  if (!motion_range(e, motion, e.cmd.count, op, -1, range)) {
    bell();
    return stay;
  }
  return apply_operator(e, op, range, motion, e.cmd.count, e.cmd.buffer);
}

int act_delete_chars(ViEditor& e) { return shorthand(e, 'd', 'l'); }      // x, Del
int act_delete_before(ViEditor& e) { return shorthand(e, 'd', 'h'); }     // X
int act_delete_to_end(ViEditor& e) { return shorthand(e, 'd', '$'); }     // D
int act_change_to_end(ViEditor& e) { return shorthand(e, 'c', '$'); }     // C
int act_substitute(ViEditor& e) { return shorthand(e, 'c', 'l'); }        // s
int act_change_line(ViEditor& e) { return shorthand(e, 'c', 'c'); }       // S
int act_yank_to_end(ViEditor& e) { return shorthand(e, 'y', 'y'); }       // Y

int act_finish(ViEditor& e) { return e.cmd.key; }  // Enter, Ctrl-J

int act_history_up(ViEditor&) { return key_up; }
int act_history_down(ViEditor&) { return key_down; }

// G without a count is the empty newest line; Home is the oldest entry
// unless a count names another; End is the newest line.
int act_goto(ViEditor& e) {
  e.exit_count = e.cmd.count_given ? e.cmd.count : 0;
  return 'G';
}
int act_home(ViEditor&) { return 'G'; }
int act_end(ViEditor& e) {
  e.exit_count = 0;
  return 'G';
}

struct Binding {
  int key;
  int (*action)(ViEditor&);
};

constexpr Binding command_table[] = {
    {'h', act_motion}, {key_backspace, act_motion}, {key_left, act_motion},
    {'l', act_motion}, {' ', act_motion}, {key_right, act_motion},
    {'0', act_motion}, {'^', act_motion}, {'$', act_motion}, {'|', act_motion},
    {'w', act_motion}, {'W', act_motion}, {'b', act_motion}, {'B', act_motion},
    {'e', act_motion}, {'E', act_motion}, {';', act_motion}, {',', act_motion},
    {'f', act_find}, {'F', act_find}, {'t', act_find}, {'T', act_find},
    {'i', act_input}, {key_insert, act_input}, {'a', act_input}, {'I', act_input}, {'A', act_input},
    {'R', cmd_replace_mode}, {'r', cmd_replace_char},
    {'x', act_delete_chars}, {key_delete, act_delete_chars}, {'X', act_delete_before},
    {'D', act_delete_to_end},
    {'d', act_operator}, {'c', act_operator}, {'y', act_operator},
    {'C', act_change_to_end}, {'s', act_substitute}, {'S', act_change_line}, {'Y', act_yank_to_end},
    {'p', cmd_put}, {'P', cmd_put}, {'~', cmd_switch_case}, {'<', cmd_shift}, {'>', cmd_shift},
    {'u', cmd_undo}, {'U', cmd_undo_all}, {'.', cmd_repeat},
    {key_enter, act_finish}, {key_ctrl_j, act_finish},
    {'k', act_history_up}, {'-', act_history_up}, {key_up, act_history_up},
    {'j', act_history_down}, {'+', act_history_down}, {key_down, act_history_down},
    {'G', act_goto}, {key_home, act_home}, {key_end, act_end},
};

static_assert(common::keys_distinct(command_table), "a key is bound twice");

// ---------------------------------------------------- the key handlers

int dispatch(ViEditor& e) {
  for (const Binding& b : command_table)
    if (b.key == e.cmd.key) return b.action(e);
  bell();  // Esc and every key without a binding
  return stay;
}

int command_key(ViEditor& e, int key) {
  ViCommand& c = e.cmd;
  if (key == '"' && !c.prefixed && !c.counting) {
    e.mode = ViMode::buffer_name;
    return pending;
  }
  // A count starts with 1 to 9; 0 alone is the motion to the line start.
  if (key >= '0' && key <= '9' && (c.counting || key != '0')) {
    c.count = clamp_count((c.counting ? c.count * 10L : 0L) + (key - '0'));
    c.counting = c.count_given = true;
    return pending;
  }
  c.key = key;
  e.exit_count = c.count;
  return dispatch(e);
}

// A buffer is named by a letter; capitals name the same buffer as their
// small letters, and the number is the small letter's code less 96.
int buffer_name_key(ViEditor& e, int key) {
  e.mode = ViMode::command;
  if (!common::is_extended(key) && is_letter(static_cast<uint8_t>(key))) {
    const auto folded = static_cast<uint8_t>(common::downcase_char(static_cast<char>(key)));
    e.cmd.buffer = folded - 96;
    e.cmd.prefixed = true;
    return pending;
  }
  if (key != key_escape) bell();
  return stay;
}

int operator_key(ViEditor& e, int key) {
  if (key >= '0' && key <= '9' && (e.op_count > 0 || key != '0')) {
    e.op_count = clamp_count(e.op_count * 10L + (key - '0'));
    return pending;
  }
  if (is_find_key(key)) {
    e.find_key = key;
    e.find_under_op = true;
    e.mode = ViMode::find_char;
    return pending;
  }
  const int n = clamp_count(static_cast<long>(e.cmd.count) * (e.op_count > 0 ? e.op_count : 1));
  Range range;
  if (!motion_range(e, key, n, e.op_key, -1, range)) {
    bell();
    return stay;
  }
  return apply_operator(e, e.op_key, range, key, n, e.cmd.buffer);
}

int find_char_key(ViEditor& e, int key) {
  if (!e.find_under_op) {
    if (key == key_escape) return stay;  // cancelled, no bell
    const int target = !common::is_extended(key) ? motion_target(e, e.find_key, e.cmd.count, key) : -1;
    if (target < 0) {
      bell();
    } else {
      e.cursor = target;
    }
    return stay;
  }
  const int n = clamp_count(static_cast<long>(e.cmd.count) * (e.op_count > 0 ? e.op_count : 1));
  Range range;
  if (key == key_escape || common::is_extended(key) || !motion_range(e, e.find_key, n, e.op_key, key, range)) {
    bell();
    return stay;
  }
  return apply_operator(e, e.op_key, range, e.find_key, n, e.cmd.buffer);
}

void next_command(ViEditor& e) {
  e.mode = ViMode::command;
  e.cmd = ViCommand{};
  e.repeating = false;
}

// Text typed in input mode or a replace mode stays as it is when a Ctrl-C
// unwinds through the editor, but indentation placeholders, the "$" end
// marker of a change and the status text must not outlive the mode. The
// row is not redrawn: the interrupt message has been written below it.
void end_typing(ViEditor& e) {
  const ViMode m = e.mode;
  if (m != ViMode::input && m != ViMode::replace && m != ViMode::replace_char) return;
  for (char* c = e.line; *c != 0; ++c)
    if (*c == placeholder) *c = ' ';
  if (m == ViMode::replace && e.then == ViThen::change_rest && e.cursor <= e.change_last)
    common::cut_chars(e.line + e.cursor, static_cast<size_t>(e.change_last - e.cursor + 1));
  e.then = ViThen::nothing;
  show_status(e, "");
  next_command(e);
}

}  // namespace

}  // namespace vi

void vi_editor_start(ViEditor& e, char* line, bool fresh_line, int indent_count) {
  using namespace vi;
  e.line = line;
  const int32_t tabs = core::nt_get_num(sh().names.env, "EDTABS");
  e.indent_width = tabs >= 1 && tabs <= 12 ? static_cast<int>(tabs) : 4;
  common::copy_max(e.entry_line, line, max_line_length);
  common::copy_max(e.undo_line, line, max_line_length);
  e.undo_pos = 0;
  con_get_cursor(e.field_row, e.field_col);
  e.window_start = 0;
  e.cursor = 0;
  next_command(e);
  e.exit_count = 1;
  e.then = ViThen::nothing;

  if (line[0] == 0 && indent_count > 0) {
    long count = static_cast<long>(indent_count) * e.indent_width;
    if (count > max_line_length) count = max_line_length;
    for (int i = 0; i < count; ++i) line[i] = placeholder;
    line[count] = 0;
    e.cursor = count;
  } else {
    e.cursor = first_nonblank(line);
  }
  redraw_from(e, 0);
  if (fresh_line) {
    e.cmd.key = 'I';
    start_input(e, 'I', false);
  }
  keep_visible(e);
}

bool vi_editor_key(ViEditor& e, int key) {
  using namespace vi;
  int result = stay;
  switch (e.mode) {
    case ViMode::command: result = command_key(e, key); break;
    case ViMode::buffer_name: result = buffer_name_key(e, key); break;
    case ViMode::operator_motion: result = operator_key(e, key); break;
    case ViMode::find_char: result = find_char_key(e, key); break;
    case ViMode::replace_char: result = replace_char_key(e, key); break;
    case ViMode::shift_second: result = shift_second_key(e, key); break;
    case ViMode::input: result = input_key(e, key); break;
    case ViMode::replace: result = replace_loop_key(e, key); break;
  }
  if (result == pending) {
    keep_visible(e);
    return true;
  }
  if (result == stay) {
    next_command(e);
    keep_visible(e);
    return true;
  }
  next_command(e);
  sh().input.exit_key = result;
  sh().input.exit_count = e.exit_count;
  return false;
}

int vi_edit(char* line, bool fresh_line, int indent_count) {
  ViEditor& editor = sh().vi;
  // The status row is in use while the editor runs with EDSHOW set; on a
  // terminal smaller than the screen it then stays in view.
  if (core::nt_get(sh().names.env, "EDSHOW") != nullptr) con_show_status_row(vi::status_column);
  const common::AtScopeEnd status_row([] { con_show_status_row(-1); });
  vi_editor_start(editor, line, fresh_line, indent_count);
  const common::AtScopeEnd typing([&] { vi::end_typing(editor); });
  while (vi_editor_key(editor, con_read_key())) {
  }
  return sh().input.exit_key;
}

}  // namespace zorbel::input
