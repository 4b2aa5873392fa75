// The input loop: one physical command line for the lexer, from the
// innermost script or from the keyboard through the prompt and the line
// editor that EDITOR names, with the command history in which the line
// being edited lives.
#pragma once

#include <cstdint>

#include "zorbel/input/input_state.h"

namespace zorbel::input {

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
