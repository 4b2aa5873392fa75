// The input layer's state as plain structs: the console's hooks, the
// prompt's clock positions, the command line and history, and the state
// of both line editors. Shell gathers them; the operations are in
// console.h, prompt.h, input_loop.h, default_editor.h and vi_editor.h.
#pragma once

#include <cstdint>

namespace zorbel::input {

// ------------------------------------------------ the console

using Hook = void (*)();

// The three hook slots (all null at start-up).
struct ConsoleHooks {
  Hook idle = nullptr;   // called over and over while a key is awaited
  Hook key = nullptr;    // called when a key byte has arrived
  Hook brk = nullptr;    // called when Ctrl-C (3) is read as a key
  // The idle hook keeps a clock on the screen: a key wait then ends as the
  // clock turns to the next second. Otherwise the clock is not read at all.
  bool idle_follows_clock = false;
};

// Year (four digits), month 1-12, day 1-31, weekday 0 = Sunday, hour,
// minute, second, hundredths.
struct DateTime {
  int16_t year = 0, month = 0, day = 0, weekday = 0;
  int16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// ------------------------------------------------ the prompt

// The nine date and time codes that remember where they were written.
enum ClockField : uint8_t {
  cf_hour, cf_minute, cf_second, cf_year2, cf_year4, cf_day, cf_month_name,
  cf_weekday_name, cf_month, clock_field_count,
};

// One list per field: up to 10 screen positions, a column of -1 ends it.
struct ClockPositions {
  static constexpr int entries = 11;
  int16_t column[clock_field_count][entries];
  int16_t row[clock_field_count][entries];
  ClockPositions() { clear(); }
  void clear() {
    for (auto& list : column)
      for (auto& c : list) c = -1;
  }
};

struct PromptState {
  int16_t kind = 1;  // 1: PS1, 2: PS2 (continuation), 3: PS3 (read, select)
  ClockPositions positions;
  DateTime last_shown;  // the time prompt_idle last wrote
};

// ------------------------------------------------ the command line and history

constexpr int command_line_size = 132;
constexpr int history_size = 1000;
constexpr int history_reserve = 131;  // room for a 130-character line and its zero
constexpr int max_line_length = 130;

struct InputState {
  char command_line[command_line_size] = {};  // the line the lexer reads
  // Stored lines, oldest first, each zero-terminated; the line being
  // edited lives at history_end, directly behind them.
  char history[history_size] = {};
  uint16_t history_end = 0;
  uint16_t history_pos = 0;
  bool fresh_line = true;
  // Left by the editor when it returns.
  int exit_key = 0;
  int exit_count = 1;
  // Where the cursor stood when the editor was entered.
  int16_t field_row = 0, field_column = 0;
};

// ------------------------------------------------ the default editor

struct DefaultEditor {
  char* line = nullptr;       // the text at history_end, at most 130 characters
  int16_t field_row = 0;      // where the field starts on the screen
  int16_t field_column = 0;
  int cursor = 0;             // editing position, 0 to the line length
  int scroll_offset = 0;      // characters scrolled out to the left
  bool insert_mode = true;    // carried over from line to line
  bool after_ctrl_q = false;  // waiting for the key after Ctrl-Q
};

// ------------------------------------------------ the vi-mode editor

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

}  // namespace zorbel::input
