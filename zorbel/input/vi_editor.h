// The vi-mode line editor: command mode with motions, operators and
// commands, input mode, two replace modes, the unnamed and named buffers,
// undo and repeat. A state machine fed one key at a time, with the key table
// as data and one small function per action.
#pragma once

#include <cstdint>

namespace zorbel::input {

// Room for one line, buffer text or typed text: 130 characters and a zero.
constexpr int vi_text_size = 131;

// What the editor is waiting for.
enum class ViMode : uint8_t {
  command,          // the next key of a command: buffer prefix, count, command key
  buffer_name,      // the letter after "
  operator_motion,  // the motion (and its count) after d, c or y
  find_char,        // the character of f, F, t or T
  replace_char,     // the character of r
  shift_second,     // the second key of < or >
  input,            // input mode
  replace,          // the replace loop of R and of a change
};

// What happens when input mode or the replace loop ends.
enum class ViThen : uint8_t {
  nothing,
  change_rest,   // a change removes what is left of its range behind the typing
  replace_done,  // R hands the overwritten characters to the unnamed buffer
};

// The command being read: prefix, count and key as the command loop
// gathered them.
struct ViCommand {
  int key = 0;
  int count = 1;
  bool count_given = false;
  bool counting = false;   // digits of the count are being read
  bool prefixed = false;   // a buffer prefix was read
  int buffer = 0;          // 0: the unnamed buffer
};

// The last change, for the repeat command.
struct ViChange {
  int key = 0;  // 0: nothing recorded yet
  int count = 0;
  int buffer = 0;
  int motion = 0;
};

struct ViEditor {
  // ----- one line: set afresh on every entry
  char* line = nullptr;  // the text at history_end, at most 130 characters
  int cursor = 0;
  int16_t field_row = 0, field_col = 0;
  int window_start = 0;  // first character shown at field_col; its column is a multiple of 8
  int indent_width = 4;
  char undo_line[vi_text_size] = {};
  int undo_pos = 0;
  char entry_line[vi_text_size] = {};

  // ----- the key-by-key state machine
  ViMode mode = ViMode::command;
  ViCommand cmd;
  int exit_count = 1;      // handed to the input loop with the exit key
  bool repeating = false;  // set while . replays a change
  // An operator waiting for its motion: the operator key, the count typed
  // after it (0: none) and, for f, F, t, T, the motion key waiting for its
  // character (0 when the find is a cursor motion).
  int op_key = 0;
  int op_count = 0;
  int find_key = 0;
  bool find_under_op = false;
  // Input mode and the replace loop.
  int insert_start = 0;    // where typing began; Backspace stops here
  int replace_limit = 0;   // the last character typing overwrites
  int change_last = 0;     // the last character of a change's range
  ViThen then = ViThen::nothing;
  bool backed_up = false;  // leaving a mode moved the cursor one place back

  // ----- kept across lines for the whole run
  ViChange change;
  int last_find_key = 0;  // f, F, t or T; 0 before the first find
  uint8_t last_find_char = 0;
  char inserted[vi_text_size] = {};  // typed the last time a mode ran
  char replaced[vi_text_size] = {};  // overwritten the last time r, R or a change ran
  char unnamed[vi_text_size] = {};   // the unnamed buffer
};

// Enters the editor on `line` at the cursor's screen position: in input
// mode on a fresh line, in command mode otherwise.
void vi_editor_start(ViEditor& editor, char* line, bool fresh_line, int indent_count);
// Acts on one key; false when a finishing or history key ended editing
// (the exit key and count are then set in sh().input).
bool vi_editor_key(ViEditor& editor, int key);
// Edits `line` in place; returns the exit key (also left in sh().input).
int vi_edit(char* line, bool fresh_line, int indent_count);

}  // namespace zorbel::input
