// The line editor of the command processor's prompt: the keys a DOS user
// has there. Left/Right, Home/End, Backspace, Del, Ins (overwrite is the
// default, as at the DOS prompt), Esc to clear the line, F1 and F3 to copy
// from the previous line, Up/Down over a short history, Ctrl-C to drop the
// line. A state machine fed one key at a time, drawn on the BIOS screen.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace command {

// What the prompt keeps from line to line: the lines entered, oldest
// first. The newest is also the template that F1 and F3 copy from.
struct PromptHistory {
  static constexpr size_t most = 16;
  std::deque<std::string> lines;
};

// One line being edited, and where it stands on the screen.
struct LineEdit {
  // The console's line holds what the DOS prompt takes: 127 characters
  // (its buffer of 128 bytes ends with the carriage return). Redirected
  // input is read whole, as it always was.
  static constexpr size_t console_most = 127;

  std::string line;
  size_t cursor = 0;
  bool insert = false;            // Ins: until the line ends
  size_t most = console_most;     // the longest line taken
  size_t history_index = 0;       // lines.size() = the line being typed
  int row = 0, column = 0;        // screen cell of the line's first character
  std::string drawn;              // what the screen shows of the line
};

enum class EditResult { editing, entered, cancelled };

// Starts a line at the cursor's screen position.
void start_edit(LineEdit& edit, const PromptHistory& history, size_t most);
// Acts on one key (common::Key codes); the line and the cursor change,
// and the screen with them.
EditResult edit_key(LineEdit& edit, PromptHistory& history, int key);

enum class PromptRead { line, cancelled, end };

// Reads one line at the prompt into `line`: from the keyboard when standard
// input is the console, else from the input as it comes (a PC key as the
// byte 0 and its scan code, Enter as a carriage return or a line feed). A
// line that was not typed at the console is shown on standard output as
// it is entered, as DOS shows redirected input. `cancelled` after Ctrl-C
// (the screen shows "^C" after the line), `end` at the end of the input.
PromptRead read_prompt_line(PromptHistory& history, std::string& line);

}  // namespace command
