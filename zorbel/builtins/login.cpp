// Login: the name is looked up in /etc/login (lines "name : home", comments
// and blank lines), USER and HOME are set, the home directory becomes
// current and its "profile" runs. Unlisted names are refused and asked
// again; an unreadable or malformed login file ends the interpreter.
#include "zorbel/builtins/login.h"

#include <cstring>

#include "common/ascii.h"
#include "common/strings.h"
#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/core/names.h"
#include "zorbel/core/output.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/core/unwind.h"
#include "zorbel/lang/exec.h"

namespace zorbel::builtins {

namespace {

constexpr int name_field_size = 10;
constexpr int name_length = 8;        // a name too long for the field is cut to this
constexpr int line_buffer_size = 104;
constexpr int line_piece = 100;       // characters per read of the file

// The answer to "login: ": one line, up to its line end whatever bytes
// it holds (a zero byte ends the name, not the line). A name that fits the
// field (9 characters) is kept whole, a longer one is cut to 8; the rest
// of the line is read and dropped so it is not taken for a command. The
// end of standard input ends the interpreter as it does at the prompt.
void ask_login_name(char (&field)[name_field_size]) {
  core::put_str("login: ", dos::stderr_handle);
  char typed[name_field_size + 1] = {};
  int length = 0;
  for (bool first = true;; first = false) {
    const int c = rt::in_char();
    if (c < 0) {
      if (first) rt::exit(0);
      break;
    }
    if (c == '\n') break;
    if (length < name_field_size) typed[length++] = char(c);
  }
  if (std::strlen(typed) < name_field_size)
    std::strcpy(field, typed);
  else
    common::copy_max(field, typed, name_length);
  core::put_str("\n", dos::stderr_handle);
  if (field[0] == 0) std::strcpy(field, "gast");
}

}  // namespace

LoginLine scan_login_line(char* line, char** name, char** home) {
  char* p = line;
  while (common::is_blank(*p)) ++p;
  if (*p == 0 || *p == '#') return LoginLine::ignored;
  if (!common::is_ascii_letter(*p)) return LoginLine::malformed;
  char* name_start = p;
  while (common::is_name_char(*p)) ++p;
  char* name_end = p;
  while (common::is_blank(*p)) ++p;
  if (*p != ':') return LoginLine::malformed;
  ++p;
  while (common::is_blank(*p)) ++p;
  if (*p == 0) return LoginLine::malformed;
  // The name ends where its characters did, which may be the ":" itself,
  // so it is cut only after the ":" has been seen.
  *name_end = 0;
  char* end = p + std::strlen(p);
  while (end > p && common::is_blank(end[-1])) --end;
  *end = 0;
  *name = name_start;
  *home = p;
  return LoginLine::entry;
}

int parse_login_line(char* line, char** name, char** home) {
  switch (scan_login_line(line, name, home)) {
    case LoginLine::ignored: return 0;
    case LoginLine::entry: return 1;
    case LoginLine::malformed: break;
  }
  core::fatal_error(common::m_ebadlog);
}

int16_t login_user(int count, const char* const* words) {
  if (count > 2) {
    core::put_str("usage: login [<user name>]\n", dos::stderr_handle);
    return 1;
  }
  char wanted[name_field_size] = {};
  if (count == 2)
    common::copy_max(wanted, words[1], name_length);
  else
    ask_login_name(wanted);

  for (;;) {
    // Closed on every way out, an interrupt included.
    core::ClosingFile login(rt::open_file("/etc/login", "rt"));
    if (login.get() == nullptr) core::fatal_error(common::m_enolog);
    char line[line_buffer_size];
    while (rt::read_line(login.get(), line, line_piece + 1) != nullptr) {
      char* name = nullptr;
      char* home = nullptr;
      if (parse_login_line(line, &name, &home) == 0 || std::strcmp(name, wanted) != 0) continue;
      core::NameTable& env = sh().names.env;
      core::nt_set(env, "USER", name);
      core::nt_set(env, "HOME", home);
      // A home that cannot be entered still is the home.
      (void)dos::change_directory(home);
      login.reset();
      core::run_script("profile");
      return 0;
    }
    core::put_str("\nlogin refused\n\n", dos::stderr_handle);
    login.reset();
    ask_login_name(wanted);
  }
}

int16_t login() {
  const lang::ArgList& args = sh().exec.args;
  const char* words[2] = {args.count > 0 ? args[0] : "login", args.count > 1 ? args[1] : nullptr};
  return login_user(args.count, words);
}

}  // namespace zorbel::builtins
