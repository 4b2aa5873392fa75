// The vi-mode line editor: command mode with motions, operators and
// commands, input mode, two replace modes, the unnamed and named buffers,
// undo and repeat. A state machine fed one key at a time, with the key table
// as data and one small function per action.
#pragma once

#include <cstdint>

#include "zorbel/input/input_state.h"

namespace zorbel::input {

// Enters the editor on `line` at the cursor's screen position: in input
// mode on a fresh line, in command mode otherwise.
void vi_editor_start(ViEditor& editor, char* line, bool fresh_line, int indent_count);
// Acts on one key; false when a finishing or history key ended editing
// (the exit key and count are then set in sh().input).
bool vi_editor_key(ViEditor& editor, int key);
// Edits `line` in place; returns the exit key (also left in sh().input).
int vi_edit(char* line, bool fresh_line, int indent_count);

}  // namespace zorbel::input
