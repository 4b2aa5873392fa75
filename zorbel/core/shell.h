// The interpreter-wide state, gathered in one place: one Shell holds every
// table, buffer and piece of input and editor state of the running
// interpreter. The program entry owns the one instance; a test builds a
// fresh Shell and installs it to get a fresh interpreter.
#pragma once

#include "zorbel/builtins/mail.h"
#include "zorbel/core/buffers.h"
#include "zorbel/core/names.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/sysdefs.h"
#include "zorbel/input/console.h"
#include "zorbel/input/default_editor.h"
#include "zorbel/input/input_loop.h"
#include "zorbel/input/prompt.h"
#include "zorbel/input/vi_editor.h"
#include "zorbel/lang/exec.h"
#include "zorbel/lang/lexer.h"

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
