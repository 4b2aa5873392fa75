// The pieces of the vi-mode editor that its files share: the display and
// status row, the motions and operator ranges, the changes, and the text
// buffers. Only the editor's own files include this.
#pragma once

#include <cstdint>

#include "common/ascii.h"
#include "common/pc_keys.h"
#include "zorbel/input/vi_editor.h"

namespace zorbel::input::vi {

// What an action answers: stay in command mode, wait for more keys, or
// any other value: the key that ends editing.
constexpr int stay = common::key_escape;
constexpr int pending = -1;

// Input mode indents with this character and turns it into a space when
// the mode ends; motions take it for a blank.
constexpr char placeholder = static_cast<char>(common::placeholder_char);

// ------------------------------------------------ vi_editor.cpp: display

int length(const ViEditor& e);
// The line from p on, as far as the row shows it (the window follows the
// cursor first).
void redraw_from(ViEditor& e, int p);
// Moves the window so the cursor shows and puts the screen cursor on it.
void keep_visible(ViEditor& e);
// The status text at the bottom row, when EDSHOW exists and no repeat runs.
void show_status(const ViEditor& e, const char* text);
void bell();

// Where input mode for `key` (i, a, I, A, Ins) begins.
void position_for_input(ViEditor& e, int key);
// Input mode for `key` (i, a, I, A, Ins); a change or R that runs it
// passes from_change, so its own change record and undo copy stay.
int start_input(ViEditor& e, int key, bool from_change);
// Leaving input mode or the replace loop with Esc, Enter or Ctrl-J.
int leave_typing(ViEditor& e, int key);

// ------------------------------------------------ vi_motions.cpp

struct Range {
  int first = 0;
  int last = -1;  // inclusive; last = first - 1 is an empty range
  int size() const { return last - first + 1; }
};

bool is_find_key(int key);
// The cursor's new place for a motion key with its count (and target
// character for f, F, t, T), or -1: the motion cannot move (bell).
int motion_target(ViEditor& e, int key, int n, int target);
// The range an operator (d, c, y) acts on, or false.
bool motion_range(ViEditor& e, int key, int n, int op, int target, Range& range);
// Where ^ goes, where B lands from p, and the first non-blank or the end.
int first_nonblank(const char* s);
int caret_target(const char* s);
int big_word_back(const char* s, int p);

// ------------------------------------------------ vi_changes.cpp

void take_undo(ViEditor& e, int position);
void record_change(ViEditor& e, int key, int count, int buffer, int motion);
// An operator with its range; motion is the key the range came from.
int apply_operator(ViEditor& e, int op, const Range& range, int motion, int n, int buffer);
// The keys of the replace loop; starting it with its limit.
int start_replace_loop(ViEditor& e, int limit, ViThen then);
int replace_loop_key(ViEditor& e, int key);
// What a change or R does after the typing has ended.
void finish_then(ViEditor& e);

int cmd_replace_mode(ViEditor& e);   // R
int cmd_replace_char(ViEditor& e);   // r: waits for its character
int replace_char_key(ViEditor& e, int key);
int cmd_switch_case(ViEditor& e);    // ~
int cmd_shift(ViEditor& e);          // < and >: wait for the second key
int shift_second_key(ViEditor& e, int key);
int cmd_put(ViEditor& e);            // p and P
int cmd_undo(ViEditor& e);           // u
int cmd_undo_all(ViEditor& e);       // U
int cmd_repeat(ViEditor& e);         // .
// The repeated form of an input-mode command (no keys are read).
int replay_insert(ViEditor& e, int key);

// ------------------------------------------------ vi_buffers.cpp

// Stores text (length bytes) under buffer b: 0 is the unnamed buffer, the
// others live in the named-buffer file of the current directory.
void buffer_save(ViEditor& e, int b, const char* text, int length);
// The text of buffer b into out (vi_text_size bytes); false when it has none.
bool buffer_fetch(const ViEditor& e, int b, char* out, int& length);

// The named-buffer file itself.
extern const char named_file[];
constexpr int named_record_size = 132;
constexpr int named_text_max = 130;
void named_save(int b, const char* text, int length);
bool named_fetch(int b, char* out, int& length);

}  // namespace zorbel::input::vi
