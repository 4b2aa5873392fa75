// The spine of the interpreter: the script runner that serves the keyboard
// and every script alike, the four unwind points through which break,
// continue, errors, interrupts and the end of a script leave running code,
// the stack of open script files, error reporting, and the upkeep of PWD and
// OLDPWD.
//
// The unwind points are the exceptions of unwind.h. Every run_script
// catches all four; a loop catches Break (and Continue, except select), so
// the innermost catcher is always the innermost point in force. What a command changed
// (handles, ArgList, buffer positions) is put back by RAII on every unwind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/message_ids.h"
#include "zorbel/core/core_state.h"
#include "zorbel/core/unwind.h"

namespace zorbel::core {

using common::MsgId;

// report_error: "shell: ", the message text and "\n" on handle 2; returns 1.
int16_t report_error(MsgId id);
// report_error, then the program ends with exit code 99.
[[noreturn]] void fatal_error(MsgId id);
// report_error, `?` := 99, and a jump to abandon_point.
[[noreturn]] void raise_error(MsgId id);
// "bdos error\n" on handle 2; returns 1. The code is not shown.
int16_t report_dos_error(uint16_t code);

// Runs a script file (or the interactive input when name is null) in this
// process: the status of its last list, 0 when it ran none, -1 when the file
// cannot be opened.
int16_t run_script(const char* name);
// The same for a script that was just written to a file and is still in
// memory: its lines are read exactly as from that file, without reading it.
int16_t run_script_text(const char* text, size_t length);

bool open_script(const char* name);
void close_script();
// The next line of the innermost script into buffer (130 bytes).
void read_script_line(char* buffer);

void update_pwd();

// The DOS Ctrl-C handler and the console break hook that start-up installs.
void ctrl_c_handler();
void break_hook();

// The program entry: start-up, then the interactive input for ever.
[[noreturn]] void interpreter_main(int argc, char** argv);

}  // namespace zorbel::core
