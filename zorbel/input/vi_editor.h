// The vi-mode line editor: command mode with motions, operators and
// commands, input mode, two replace modes, the unnamed and named buffers,
// undo and repeat. A state machine fed one key at a time, with the key table
// as data and one small function per action.
#pragma once

#include <cstdint>

namespace zorbel::input {

// The editor's state; the parts that outlive one line (buffers, the change
// and find records, the inserted text) are kept across calls.
struct ViEditor;

// Edits `line` in place; returns the exit key (also left in sh().input).
int vi_edit(char* line, bool fresh_line, int indent_count);

}  // namespace zorbel::input
