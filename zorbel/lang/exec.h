// Command lookup and program execution: one simple command of the tree is
// resolved (alias, DOS internal command, built-in, function, script,
// companion utility, program along PATH), its words expanded, its
// redirections applied to handles 0 to 4, run, and its status returned.
#pragma once

#include <cstdint>

#include "zorbel/core/buffers.h"
#include "zorbel/lang/lang_state.h"
#include "zorbel/lang/tree.h"

namespace zorbel::lang {

using core::Near;

// The result of a lookup: distinct bits, tested as a mask.
enum CommandKind : int16_t {
  ck_com_program = 1,
  ck_program = 2,
  ck_companion = 4,
  ck_script = 8,
  ck_function = 16,
  ck_builtin = 32,
  ck_dos_internal = 64,
  ck_not_found = -1,
};
// Kinds that receive their pattern words as written.
constexpr int16_t no_pattern_kinds = 0x43;

// Installs argc/argv (copied into the data segment's argument area, after
// the two working areas) as the ArgList; m_enomem is raised when they do
// not all fit there.
void set_program_args(int argc, const char* const* argv);

int16_t run_simple_command(Near node);
CommandKind lookup_command(char* name);
int probe_file(char* path);
int16_t execute_command(char* path, CommandKind kind, const RedirRecord* redir, Near first_word);
int16_t run_dos_command();
// Hands a command line to the DOS command processor (COMSPEC of the
// inherited environment with "/c", else command.com along the inherited
// PATH) and waits: its exit code, or -1 when it cannot be started.
int16_t run_command_processor(const char* line);

// The built-in whence.
int16_t whence();

}  // namespace zorbel::lang
