// Everything in the vi-mode editor that changes the line or a buffer: the
// operators d, c and y, the replace loop that c and R type in, r, ~, the
// shifts, put, undo and the repeat command with its replay of the last
// change. No command lets the line grow past 130 characters; each one that
// cannot act rings the bell and changes nothing.
#include <cstring>

#include "common/strings.h"
#include "zorbel/input/charclass.h"
#include "zorbel/input/console.h"
#include "zorbel/input/input_loop.h"
#include "zorbel/input/vi_internal.h"

namespace zorbel::input::vi {

namespace {

void save_range(ViEditor& e, int buffer, const Range& r) {
  buffer_save(e, buffer, e.line + r.first, r.size() > 0 ? r.size() : 0);
}

// A change by a find is repeated by finding the same character again in
// the same direction.
int recorded_motion(int motion) { return is_find_key(motion) ? ';' : motion; }

int text_length(const char* s) { return static_cast<int>(std::strlen(s)); }

void append_char(char* text, char c) {
  const size_t n = std::strlen(text);
  if (n >= static_cast<size_t>(max_line_length)) return;
  text[n] = c;
  text[n + 1] = 0;
}

int delete_range(ViEditor& e, const Range& r, int motion, int n, int buffer) {
  save_range(e, buffer, r);
  record_change(e, 'd', n, buffer, recorded_motion(motion));
  take_undo(e, r.first);
  common::cut_chars(e.line + r.first, static_cast<size_t>(r.size()));
  e.cursor = r.first;
  const int len = length(e);
  if (e.cursor == len && len > 0) --e.cursor;
  redraw_from(e, r.first);
  return stay;
}

// The repeated change: the range gives way to the text typed last time,
// without reading keys.
int repeat_change(ViEditor& e, const Range& r, int buffer) {
  const int typed = text_length(e.inserted);
  // What counts is the line that results: the range makes room for the
  // text that replaces it, as it did when the change was typed.
  if (length(e) - r.size() + typed > max_line_length) {
    bell();
    return stay;
  }
  save_range(e, buffer, r);
  take_undo(e, r.first);
  common::cut_chars(e.line + r.first, static_cast<size_t>(r.size()));
  common::insert_text(e.line + r.first, e.inserted);
  if (typed > 0) {
    e.cursor = r.first + typed - 1;
  } else {
    e.cursor = r.first > 0 ? r.first - 1 : 0;
  }
  redraw_from(e, r.first);
  return stay;
}

int change_range(ViEditor& e, const Range& r, int motion, int n, int buffer) {
  if (e.repeating) return repeat_change(e, r, buffer);
  save_range(e, buffer, r);
  record_change(e, 'c', n, buffer, recorded_motion(motion));
  take_undo(e, r.first);
  int first = r.first;
  if (motion == 'c') {
    // The whole line goes, leading blanks too, though only the text from
    // its first non-blank was saved.
    e.line[0] = 0;
    first = 0;
    e.cursor = 0;
    redraw_from(e, 0);
  }
  e.cursor = first;
  if (first >= length(e)) {
    show_status(e, "INPUT MODE");
    return start_input(e, 'i', true);
  }
  // "$" marks the end of what is changed until typing covers it.
  e.line[r.last] = '$';
  redraw_from(e, r.last);
  show_status(e, "INPUT MODE");
  e.change_last = r.last;
  return start_replace_loop(e, r.last, ViThen::change_rest);
}

// Writes c over n places from the cursor, keeping what was there; the line
// grows when the places run past its end.
void overwrite(ViEditor& e, int n, char c) {
  const int len = length(e);
  const int first = e.cursor;
  e.replaced[0] = 0;
  for (int i = 0; i < n; ++i) {
    if (first + i < len) append_char(e.replaced, e.line[first + i]);
    e.line[first + i] = c;
  }
  if (first + n > len) e.line[first + n] = 0;
  e.cursor = first + n - 1;
  redraw_from(e, first);
}

int repeat_replace(ViEditor& e) {
  const int typed = text_length(e.inserted);
  if (e.cursor + typed > max_line_length) {
    bell();
    return stay;
  }
  take_undo(e, e.cursor);
  const int len = length(e);
  const int taken = typed < len - e.cursor ? typed : len - e.cursor;
  common::copy_max(e.replaced, e.line + e.cursor, static_cast<size_t>(taken > 0 ? taken : 0));
  common::cut_chars(e.line + e.cursor, static_cast<size_t>(taken > 0 ? taken : 0));
  common::insert_text(e.line + e.cursor, e.inserted);
  const int first = e.cursor;
  if (typed > 0) e.cursor += typed - 1;
  redraw_from(e, first);
  return stay;
}

int replace_chars(ViEditor& e, int n, char c) {
  if (n > max_line_length - e.cursor || c == 0) {
    bell();
    return stay;
  }
  take_undo(e, e.cursor);
  overwrite(e, n, c);
  return stay;
}

char switched_case(char c) {
  const auto b = static_cast<uint8_t>(c);
  const bool upper = char_class_table[b] & cc_upper;
  const bool lower = char_class_table[b] & cc_lower;
  // Sharp s is both and stays.
  if (lower && !upper) return common::upcase_char(c);
  if (upper && !lower) return common::downcase_char(c);
  return c;
}

int switch_case(ViEditor& e, int n, int buffer) {
  const int len = length(e);
  if (e.cursor + n > len) {
    bell();
    return stay;
  }
  record_change(e, '~', n, buffer, 0);
  take_undo(e, e.cursor);
  const int first = e.cursor;
  for (int i = 0; i < n; ++i, ++e.cursor) e.line[e.cursor] = switched_case(e.line[e.cursor]);
  if (e.cursor == len) --e.cursor;
  redraw_from(e, first);
  return stay;
}

int shift_right(ViEditor& e, int buffer) {
  const int len = length(e);
  if (len == 0 || len + e.indent_width > max_line_length) {
    bell();
    return stay;
  }
  e.cursor = caret_target(e.line);
  record_change(e, '>', 0, buffer, '>');
  take_undo(e, e.cursor);
  const int from = e.cursor;
  for (int i = 0; i < e.indent_width; ++i) common::insert_char(e.line + from, ' ');
  e.cursor = from + e.indent_width;
  redraw_from(e, from);
  return stay;
}

// A tab before the first non-blank counts as one character here.
int shift_left(ViEditor& e, int buffer) {
  e.cursor = caret_target(e.line);
  if (e.cursor == 0) {
    bell();
    return stay;
  }
  record_change(e, '<', 0, buffer, '<');
  take_undo(e, e.cursor);
  const int count = e.cursor < e.indent_width ? e.cursor : e.indent_width;
  e.cursor -= count;
  common::cut_chars(e.line + e.cursor, static_cast<size_t>(count));
  redraw_from(e, e.cursor);
  return stay;
}

// The text goes in once, whatever the count.
int put(ViEditor& e, bool after, int n, int buffer) {
  char text[vi_text_size];
  int size = 0;
  if (!buffer_fetch(e, buffer, text, size) || size == 0 || length(e) + size > max_line_length) {
    bell();
    return stay;
  }
  record_change(e, 'p', n, buffer, after ? 1 : 2);
  take_undo(e, e.cursor);
  if (after && e.cursor < length(e)) ++e.cursor;
  const int at = e.cursor;
  common::insert_text(e.line + at, text);
  e.cursor = at + size - 1;
  redraw_from(e, at);
  return stay;
}

int replay_operator(ViEditor& e, int op, int motion, int n, int buffer) {
  Range range;
  if (!motion_range(e, motion, n, op, -1, range)) {
    bell();
    return stay;
  }
  return apply_operator(e, op, range, motion, n, buffer);
}

// ------------------------------------------------------- the replace loop

int replace_type(ViEditor& e, int key) {
  const int changed = e.cursor;
  if (e.cursor <= e.replace_limit) {
    append_char(e.replaced, e.line[e.cursor]);
    e.line[e.cursor] = static_cast<char>(key);
  } else if (length(e) >= max_line_length) {
    bell();
    return pending;
  } else {
    common::insert_char(e.line + e.cursor, static_cast<char>(key));
  }
  ++e.cursor;
  redraw_from(e, changed);
  return pending;
}

// Over typed-in text Backspace removes; over overwritten text it puts the
// old character back.
int replace_backspace(ViEditor& e) {
  if (e.cursor <= e.insert_start) {
    bell();
    return pending;
  }
  if (e.cursor > e.replace_limit + 1) {
    --e.cursor;
    common::cut_chars(e.line + e.cursor, 1);
  } else {
    --e.cursor;
    const size_t n = std::strlen(e.replaced);
    if (n > 0) {
      e.line[e.cursor] = e.replaced[n - 1];
      e.replaced[n - 1] = 0;
    }
  }
  redraw_from(e, e.cursor);
  return pending;
}

int replace_word_erase(ViEditor& e) {
  if (e.cursor <= e.insert_start) {
    bell();
    return pending;
  }
  const int old = e.cursor;
  int from = big_word_back(e.line, old);
  if (from < e.insert_start) from = e.insert_start;
  common::cut_chars(e.line + from, static_cast<size_t>(old - from));
  e.cursor = from;
  if (from <= e.replace_limit + 1) {
    const int end = old < e.replace_limit + 1 ? old : e.replace_limit + 1;
    const int count = end - from;
    const int n = text_length(e.replaced);
    if (count > 0 && count <= n) {
      common::insert_text(e.line + from, e.replaced + (n - count));
      e.replaced[n - count] = 0;
    }
  }
  redraw_from(e, from);
  return pending;
}

}  // namespace

// ----------------------------------------------------------- shared steps

void take_undo(ViEditor& e, int position) {
  common::copy_max(e.undo_line, e.line, max_line_length);
  e.undo_pos = position;
}

void record_change(ViEditor& e, int key, int count, int buffer, int motion) {
  e.change = ViChange{key, count, buffer, motion};
}

int apply_operator(ViEditor& e, int op, const Range& range, int motion, int n, int buffer) {
  switch (op) {
    case 'd': return delete_range(e, range, motion, n, buffer);
    case 'c': return change_range(e, range, motion, n, buffer);
    default:
      save_range(e, buffer, range);  // a yank leaves the cursor where it is
      return stay;
  }
}

int start_replace_loop(ViEditor& e, int limit, ViThen then) {
  e.inserted[0] = 0;
  e.replaced[0] = 0;
  e.insert_start = e.cursor;
  if (length(e) == 0) {
    const int result = start_input(e, 'i', true);
    e.then = then;
    return result;
  }
  e.replace_limit = limit;
  e.then = then;
  e.mode = ViMode::replace;
  return pending;
}

int replace_loop_key(ViEditor& e, int key) {
  switch (key) {
    case key_escape:
    case key_enter:
    case key_ctrl_j:
      return leave_typing(e, key);
    case key_backspace: return replace_backspace(e);
    case key_ctrl_w: return replace_word_erase(e);
    default:
      if (key == key_tab || (key >= ' ' && !common::is_extended(key))) return replace_type(e, key);
      bell();
      return pending;
  }
}

void finish_then(ViEditor& e) {
  const ViThen then = e.then;
  e.then = ViThen::nothing;
  if (then == ViThen::replace_done) {
    common::copy_max(e.unnamed, e.replaced, max_line_length);
  } else if (then == ViThen::change_rest && e.cursor <= e.change_last) {
    // What typing did not cover goes, the "$" marker with it.
    const int from = e.backed_up ? e.cursor + 1 : e.cursor;
    if (from <= e.change_last) {
      common::cut_chars(e.line + from, static_cast<size_t>(e.change_last - from + 1));
      redraw_from(e, e.cursor);
    }
  }
}

// --------------------------------------------------------------- commands

int cmd_replace_mode(ViEditor& e) {
  record_change(e, 'R', e.cmd.count, e.cmd.buffer, 0);
  take_undo(e, e.cursor);
  show_status(e, "REPLACE MODE");
  return start_replace_loop(e, length(e) - 1, ViThen::replace_done);
}

int cmd_replace_char(ViEditor& e) {
  if (e.cmd.count > max_line_length - e.cursor) {
    bell();
    return stay;
  }
  show_status(e, "REPLACE 1 CHARACTER");
  e.mode = ViMode::replace_char;
  return pending;
}

// Esc gives up, Enter and Ctrl-J finish the line; an extended key
// replaces with its scan code.
int replace_char_key(ViEditor& e, int key) {
  show_status(e, "");
  if (key < ' ') {
    if (key == key_escape || key == key_enter || key == key_ctrl_j) return key;
    bell();
    return stay;
  }
  const char c = static_cast<char>(key & 0xFF);
  if (c == 0) {  // a zero would end the line here
    bell();
    return stay;
  }
  const int n = e.cmd.count;
  record_change(e, 'r', n, e.cmd.buffer, 0);
  take_undo(e, e.cursor);
  std::memset(e.inserted, c, static_cast<size_t>(n));
  e.inserted[n] = 0;
  overwrite(e, n, c);
  return stay;
}

int cmd_switch_case(ViEditor& e) { return switch_case(e, e.cmd.count, e.cmd.buffer); }

int cmd_shift(ViEditor& e) {
  e.mode = ViMode::shift_second;
  return pending;
}

int shift_second_key(ViEditor& e, int key) {
  if (key == key_escape) return stay;
  if (key != e.cmd.key) {
    bell();
    return stay;
  }
  return key == '>' ? shift_right(e, e.cmd.buffer) : shift_left(e, e.cmd.buffer);
}

int cmd_put(ViEditor& e) { return put(e, e.cmd.key == 'p', e.cmd.count, e.cmd.buffer); }

// A second u takes back the first: the line and the copy change places.
// After that the line may be shorter than the place the copy remembered.
int cmd_undo(ViEditor& e) {
  char line[vi_text_size];
  common::copy_max(line, e.line, max_line_length);
  common::copy_max(e.line, e.undo_line, max_line_length);
  common::copy_max(e.undo_line, line, max_line_length);
  const int len = length(e);
  e.cursor = e.undo_pos;
  if (e.cursor >= len) e.cursor = len > 0 ? len - 1 : 0;
  redraw_from(e, 0);
  return stay;
}

int cmd_undo_all(ViEditor& e) {
  take_undo(e, 0);
  common::copy_max(e.line, e.entry_line, max_line_length);
  e.cursor = 0;
  redraw_from(e, 0);
  return stay;
}

int replay_insert(ViEditor& e, int key) {
  take_undo(e, e.cursor);
  position_for_input(e, key);
  const int typed = text_length(e.inserted);
  if (length(e) + typed > max_line_length) {
    bell();
    return stay;
  }
  take_undo(e, e.cursor);
  const int at = e.cursor;
  common::insert_text(e.line + at, e.inserted);
  if (typed > 0) {
    e.cursor = at + typed - 1;
  } else if (at > 0) {
    e.cursor = at - 1;
  }
  redraw_from(e, at);
  return stay;
}

// A buffer prefix or a count other than 1 replaces the recorded one for
// this and later repeats.
int cmd_repeat(ViEditor& e) {
  ViChange& c = e.change;
  if (c.key == 0) {
    bell();
    return stay;
  }
  e.repeating = true;
  if (e.cmd.buffer != 0) c.buffer = e.cmd.buffer;
  if (e.cmd.count != 1) c.count = e.cmd.count;
  const ViChange change = c;
  switch (change.key) {
    case 'i':
    case 'a':
    case 'I':
    case 'A':
    case key_insert:
      return replay_insert(e, change.key);
    case 'd':
    case 'c':
      return replay_operator(e, change.key, change.motion, change.count, change.buffer);
    case 'r':
      return replace_chars(e, change.count, e.inserted[0]);
    case 'R':
      return repeat_replace(e);
    case '~':
      return switch_case(e, change.count, change.buffer);
    case '<':
      return shift_left(e, change.buffer);
    case '>':
      return shift_right(e, change.buffer);
    case 'p':
      return put(e, change.motion == 1, change.count, change.buffer);
    default:
      bell();
      return stay;
  }
}

}  // namespace zorbel::input::vi
