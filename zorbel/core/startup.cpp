// The program entry: the start-up order (interrupts, system definitions,
// working areas, the inherited environment, the "[" alias, the program's
// arguments, /etc/profile, the login), then the interactive input for ever.
#include <cstring>
#include <string>

#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/builtins/login.h"
#include "zorbel/core/names.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/core/sysdefs.h"
#include "zorbel/input/console.h"
#include "zorbel/lang/exec.h"

namespace zorbel::core {

namespace {

// Every string DOS passed becomes a variable, in order, as far as the
// table has room.
void copy_environment(NameTable& env) {
  const char* const* strings = dos::environment();
  for (; strings != nullptr && *strings != nullptr; ++strings) {
    if (nt_count(env) >= NameTable::end_mark_slot - 1) break;
    const char* text = *strings;
    const char* equals = std::strchr(text, '=');
    const std::string name = equals != nullptr ? std::string(text, equals) : std::string(text);
    const char* value = equals != nullptr ? equals + 1 : "";
    if (nt_store(env, name.c_str(), value) == SetResult::no_memory) fatal_error(common::m_enomem);
  }
}

// Logs in before the first prompt. An interrupt at the question (there is
// no run yet to abandon) asks again.
void first_login() {
  for (;;) {
    AbandonCatcher catcher;
    try {
      builtins::login_user(1, nullptr);
      return;
    } catch (const Abandon&) {
    }
  }
}

}  // namespace

void interpreter_main(int argc, char** argv) {
  Shell shell;
  install_shell(&shell);

  dos::set_ctrl_c_handler(ctrl_c_handler);
  input::con_set_break_hook(break_hook);
  shell.prompt.kind = 1;
  shell.scripts.depth = 0;

  load_sysdefs();

  // The tables always have their 80 slots; their sizes in the system
  // definitions only say so.
  nt_init(shell.names.env);
  nt_init(shell.names.aliases);
  buffers_init(shell.buffers, size_of(common::n_cmibuf), size_of(common::n_funbuf));

  copy_environment(shell.names.env);
  nt_set(shell.names.aliases, "[", "/bin/shell/test");

  {
    // The arguments go into the rest of the data segment; when they do
    // not all fit, the message is out and there is no interpreter to
    // start.
    AbandonCatcher catcher;
    try {
      lang::set_program_args(argc, argv);
    } catch (const Abandon&) {
      rt::exit(99);
    }
  }

  run_script("/etc/profile");
  first_login();
  for (;;) run_script(nullptr);
}

}  // namespace zorbel::core
