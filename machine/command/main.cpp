// COMMAND.COM, the command processor of the system drive Z:. "/C line"
// runs one command line and ends with its exit code; "/K line" runs it and
// stays; without either it is a prompt that reads lines until "exit" or
// the end of its input.
#include "common/ascii.h"
#include "machine/command/processor.h"
#include "machine/program.h"
#include "machine/runtime.h"

namespace {

using namespace command;

// Ctrl-C at the prompt abandons the command that runs, not the processor.
struct Interrupted {};
void interrupt_command() { throw Interrupted{}; }

// Resets the Ctrl-C handler however the prompt is left.
struct CtrlCHandler {
  CtrlCHandler() { dos::set_ctrl_c_handler(interrupt_command); }
  ~CtrlCHandler() { dos::set_ctrl_c_handler(nullptr); }
};

int prompt_loop(Processor& shell) {
  CtrlCHandler handler;
  bool after_command = true;
  while (!shell.exit_requested) {
    try {
      // "echo off" typed at the prompt hides the prompt, as in DOS.
      if (shell.echo) out(after_command ? "\n" + prompt_text() : prompt_text());
      std::string line;
      const PromptRead read = read_prompt_line(shell.history, line);
      if (read == PromptRead::end) {
        out("\n");
        break;
      }
      if (read == PromptRead::cancelled) throw Interrupted{};
      after_command = !trim(line).empty();
      if (after_command) run_line(shell, line);
    } catch (const Interrupted&) {
      // The line or the command is dropped; the prompt starts afresh.
      out("\n");
      after_command = true;
    }
  }
  return 0;
}

enum class Start { prompt, run_once, run_and_stay };

// Finds "/C" or "/K" in the tail; the line is what follows it. Other
// switches, and the directory DOS names a command processor by, are let be.
Start read_tail(std::string_view tail, std::string& line) {
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && common::is_space_or_tab(tail[i])) ++i;
    if (i + 1 < tail.size() && tail[i] == '/') {
      const char s = tail[i + 1];
      if (s == 'c' || s == 'C' || s == 'k' || s == 'K') {
        size_t start = i + 2;
        while (start < tail.size() && common::is_space_or_tab(tail[start])) ++start;
        line = std::string(tail.substr(start));
        return s == 'c' || s == 'C' ? Start::run_once : Start::run_and_stay;
      }
    }
    while (i < tail.size() && !common::is_space_or_tab(tail[i])) ++i;
  }
  return Start::prompt;
}

// One line run for a caller: an interrupt, or the host's request to end,
// abandons it as at the prompt, so that its pipe files and unfinished
// copies are put away, and then ends the processor as it would have been
// ended, so that the caller sees what happened.
int run_once(Processor& shell, const std::string& line) {
  CtrlCHandler handler;
  try {
    return run_line(shell, line);
  } catch (const Interrupted&) {
    dos::set_ctrl_c_handler(nullptr);
    dos::end_interrupted();
  }
}

}  // namespace

int dos_main(int, char**) {
  Processor shell;
  std::string line;
  const Start start = read_tail(dos::command_tail(), line);
  if (start == Start::run_once) return run_once(shell, line);
  if (start == Start::run_and_stay) {
    run_line(shell, line);
  } else {
    out(std::string("\n") + version_line + "\n");
  }
  return prompt_loop(shell);
}
