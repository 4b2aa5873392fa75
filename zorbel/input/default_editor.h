// The default line editor: one command line on one screen row with the keys
// of the classic PC text editors (Ctrl-S/D/A/F, Ctrl-G/T/Y, the Ctrl-Q
// prefix) and the PC cursor and editing keys. A state machine fed one key
// at a time, so each key can be tested against the screen model.
#pragma once

#include <cstdint>

#include "zorbel/input/input_state.h"

namespace zorbel::input {

// Enters the editor on `line` at the cursor's screen position.
void default_editor_start(DefaultEditor& editor, char* line);
// Acts on one key; false when a finishing or history key ended editing
// (the exit key and count are then set in sh().input).
bool default_editor_key(DefaultEditor& editor, int key);
// The whole edit: start, then keys from con_read_key until it ends.
void default_edit(char* line);

}  // namespace zorbel::input
