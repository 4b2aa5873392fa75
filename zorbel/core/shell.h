// The interpreter-wide state, gathered in one place: one Shell holds every
// table, buffer and piece of input and editor state of the running
// interpreter. The program entry owns the one instance; a test builds a
// fresh Shell and installs it to get a fresh interpreter. Each layer keeps
// its state in a header of plain structs (*_state.h), so that gathering
// them here pulls no layer's operations into the files that use sh().
#pragma once

#include "zorbel/builtins/builtins_state.h"
#include "zorbel/core/core_state.h"
#include "zorbel/input/input_state.h"
#include "zorbel/lang/lang_state.h"

namespace zorbel {

struct Shell {
  core::MessageTable messages;     // the system definitions
  core::NameTables names;          // variables and aliases
  core::Buffers buffers;           // CommandBuffer, FunctionBuffer, FunctionList
  core::ScriptStack scripts;       // the open script files
  lang::Lexer lexer;               // input, token and continuation state
  lang::ExecState exec;            // ArgList, command-name buffer, last lookup
  builtins::MailState mail;        // the flags of the mail command in progress, what reading showed
  input::ConsoleHooks console;     // idle, key and break hooks
  input::PromptState prompt;       // prompt_kind and the clock positions
  input::InputState input;         // CommandLine and History
  input::DefaultEditor default_editor;
  input::ViEditor vi;              // the vi-mode editor, with what it keeps across lines
};

// The interpreter this process runs.
Shell& sh();
// Makes `shell` the running interpreter (the program entry, and tests).
void install_shell(Shell* shell);

}  // namespace zorbel
