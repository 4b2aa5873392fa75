// The input loop: one physical command line for the lexer, from the
// innermost script or from the keyboard through the prompt and the line
// editor that EDITOR names, with the command history in which the line
// being edited lives.
#pragma once

#include <cstdint>

namespace zorbel::input {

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

// Fills sh().input.command_line with the next physical line.
void read_command_line();
void edit_loop();

// The line being edited (at history_end).
char* editing_line();
void history_add();
// The selected entry, or null when the move runs off either end.
const char* history_step(int n);
const char* history_oldest();
const char* history_newest();

}  // namespace zorbel::input
