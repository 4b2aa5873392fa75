// The script runner and its companions: one read-parse-evaluate loop for
// the keyboard and for every script, the stack of open script files, the
// error reports, PWD and OLDPWD, and the two ways Ctrl-C reaches us.
//
// A run ends on Abandon; Break, Continue and Return that reach a run found
// no loop to take them and are errors raised inside it, so they end it too.
// Whatever a run changed (the CommandBuffer fill position, the script
// stack, prompt_kind, the lexer's line) is put back by destructors, so an
// unwind restores exactly what a normal end does.
#include "zorbel/core/runner.h"

#include <cstring>
#include <string>

#include "common/strings.h"
#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/core/names.h"
#include "zorbel/core/output.h"
#include "zorbel/core/shell.h"
#include "zorbel/core/sysdefs.h"
#include "zorbel/lang/eval.h"
#include "zorbel/lang/exec.h"
#include "zorbel/lang/lexer.h"
#include "zorbel/lang/parser.h"

namespace zorbel::core {

namespace {

constexpr int script_line_size = 130;  // 129 characters and the zero

void pop_script() {
  ScriptStack& stack = sh().scripts;
  --stack.depth;
  rt::File* file = stack.file[stack.depth];
  stack.file[stack.depth] = nullptr;
  // Runs in destructors too, where an interrupt inside the close must not
  // escape; a close cut short by one is tried again, so the file is never
  // left open.
  CloseFileStep{}(file);
}

}  // namespace

AbandonCatcher::AbandonCatcher() { ++sh().scripts.catchers; }
AbandonCatcher::~AbandonCatcher() { --sh().scripts.catchers; }

void CloseHandleStep::operator()(dos::Handle handle) const noexcept {
  restore_step([&] { (void)dos::close(handle); });
}
void CloseFileStep::operator()(rt::File* file) const noexcept {
  restore_step([&] { (void)rt::close_file(file); });
}

int16_t report_error(MsgId id) {
  // One write, so that the report is never split by other output.
  std::string line = "shell: ";
  line += message(id);
  line += '\n';
  put_str(line.c_str(), dos::stderr_handle);
  return 1;
}

void fatal_error(MsgId id) {
  report_error(id);
  rt::exit(99);
}

void raise_error(MsgId id) {
  report_error(id);
  nt_set_num(sh().names.env, "?", 99);
  throw Abandon{};
}

int16_t report_dos_error(uint16_t) {
  put_str("bdos error\n", dos::stderr_handle);
  return 1;
}

namespace {

// One run over the script that `open` puts on the stack (none for the
// interactive input); -1 when it cannot be opened.
template <typename Open>
int16_t run(Open open) {
  Shell& s = sh();
  const common::Restore fill(s.buffers.command.fill);
  const int outer_depth = s.scripts.depth;
  // A sixth script is refused here, before this run catches anything, so
  // the error ends the run whose command asked for it.
  if (!open()) return -1;
  // A nested run reads its own lines through the one lexer. Keeping the
  // caller's line and token aside lets the caller go on with the rest of
  // its line afterwards: "x.s; echo done" runs both, and a command
  // substitution in the middle of a line does not lose what follows it.
  const common::Restore lexer(s.lexer);
  char line[input::command_line_size];
  std::memcpy(line, s.input.command_line, sizeof line);
  const common::AtScopeEnd line_back([&] { std::memcpy(s.input.command_line, line, sizeof line); });
  // The scripts this run opened are closed, and the primary prompt is
  // back, however it ends.
  const common::AtScopeEnd end([&] {
    while (s.scripts.depth > outer_depth) pop_script();
    s.prompt.kind = 1;
  });
  AbandonCatcher catcher;

  int16_t status = 0;
  try {
    try {
      update_pwd();
      s.lexer.continuation = 0;
      lang::lexer_reset();
      s.lexer.quiet_end = true;
      lang::next_token();
      s.lexer.quiet_end = false;
      for (;;) {
        s.lexer.list_start = true;
        const Near tree = lang::parse_andor();
        if (tree == 0) break;
        status = lang::eval(tree);
        fill.reset();
        update_pwd();
      }
    } catch (const Break&) {
      raise_error(common::m_eillbrk);
    } catch (const Continue&) {
      raise_error(common::m_eillcnt);
    } catch (const Return&) {
      raise_error(common::m_eillret);
    }
  } catch (const Abandon&) {
    // The rest of this run's input is dropped; the caller goes on.
  }
  return status;
}

// The stack refuses a sixth script before anything is opened.
void check_script_room() {
  if (sh().scripts.depth >= max_scripts) raise_error(common::m_enest);
}

void push_script(rt::File* f) {
  ScriptStack& stack = sh().scripts;
  stack.file[stack.depth++] = f;
}

}  // namespace

int16_t run_script(const char* name) {
  return run([name] { return name == nullptr || open_script(name); });
}

int16_t run_script_text(const char* text, size_t length) {
  return run([&] {
    check_script_room();
    push_script(rt::open_text(text, length));
    return true;
  });
}

bool open_script(const char* name) {
  check_script_room();
  rt::File* f = rt::open_file(name, "rt");
  if (f == nullptr) return false;
  push_script(f);
  return true;
}

void close_script() {
  if (sh().scripts.depth == 0) raise_error(common::m_ebstk);
  pop_script();
}

void read_script_line(char* buffer) {
  ScriptStack& stack = sh().scripts;
  if (stack.depth == 0) raise_error(common::m_ebstk);
  // A longer line comes in pieces, each read as a line of its own.
  if (rt::read_line(stack.file[stack.depth - 1], buffer, script_line_size) == nullptr) {
    buffer[0] = 0;
    if (sh().lexer.continuation > 0) raise_error(common::m_eunxeof);
    // The end of the file ends this script's run quietly: where a list
    // would begin, as a Ctrl-Z that the lexer reads as the end of input;
    // anywhere else (the rest of an unfinished list is dropped), by
    // unwinding.
    if (sh().lexer.quiet_end) {
      buffer[0] = 26;
      buffer[1] = 0;
      return;
    }
    throw Abandon{};
  }
  if (char* newline = std::strchr(buffer, '\n')) *newline = 0;
}

void update_pwd() {
  char directory[64];
  if (!dos::get_current_directory(0, directory).ok()) return;
  directory[sizeof directory - 1] = 0;
  char now[4 + sizeof directory];
  now[0] = char('a' + dos::get_current_drive());
  now[1] = ':';
  now[2] = '\\';
  std::strcpy(now + 3, directory);
  common::downcase(now);

  NameTable& env = sh().names.env;
  const char* pwd = nt_get(env, "PWD");
  if (pwd != nullptr ? std::strcmp(pwd, now) == 0 : now[0] == 0) return;
  const std::string old = pwd != nullptr ? pwd : "";
  nt_set(env, "OLDPWD", old.c_str());
  nt_set(env, "PWD", now);
}

void ctrl_c_handler() {
  dos::set_ctrl_c_handler(ctrl_c_handler);
  // Before the first run (start-up still loading) there is nothing to
  // abandon: the interrupt is dropped and start-up goes on.
  if (sh().scripts.catchers == 0) return;
  throw Abandon{};
}

void break_hook() {
  put_str("\n", dos::stderr_handle);
  raise_error(common::m_usrint);
}

}  // namespace zorbel::core
