// The built-in commands: the sorted table that command lookup searches and
// the handlers of the simple built-ins. Each handler reads its words from
// the ArgList, writes its output to handle 1 and its reports to handle 2,
// and returns the exit status.
#include "zorbel/builtins/builtins.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "common/ascii.h"
#include "common/paths.h"
#include "common/strings.h"
#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/builtins/binary_handles.h"
#include "zorbel/builtins/login.h"
#include "zorbel/builtins/mail.h"
#include "zorbel/core/names.h"
#include "zorbel/core/output.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/core/unwind.h"
#include "zorbel/input/console.h"
#include "zorbel/input/prompt.h"
#include "zorbel/lang/arith.h"
#include "zorbel/lang/exec.h"

namespace zorbel::builtins {

constexpr Builtin builtin_table[builtin_count + 1] = {
    {"alias", alias},   {"cat", cat},       {"chdir", chdir},     {"cls", cls},
    {"echo", echo},     {"exit", exit},     {"ftime", ftime},     {"let", lang::let},
    {"login", login},   {"mail", mail},     {"man", man},
    {"mkdir", mkdir},   {"path", path},     {"pause", pause},     {"prompt", prompt},
    {"pwd", pwd},       {"read", read},     {"set", set},         {"sleep", sleep},
    {"unalias", unalias}, {"unset", unset}, {"whence", lang::whence}, {"who", who},
    {"", nullptr},
};

namespace {

constexpr bool less(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

constexpr bool sorted() {
  for (int i = 1; i < builtin_count; ++i)
    if (!less(builtin_table[i - 1].name, builtin_table[i].name)) return false;
  return builtin_table[builtin_count].name[0] == 0 && builtin_table[builtin_count].handler == nullptr;
}
// find_builtin searches by halves, so the names must stay in order.
static_assert(sorted(), "the built-in names must be sorted");

const lang::ArgList& args() { return sh().exec.args; }
// The number of words after the command word.
int argument_count() { return args().count - 1; }
core::NameTable& env() { return sh().names.env; }

void out(const char* text) { core::put_str(text, dos::stdout_handle); }

bool equals_ignoring_case(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (common::downcase_char(*a) != common::downcase_char(*b)) return false;
  return *a == *b;
}

bool is_unix(const char* variable) {
  const char* value = core::nt_get(env(), variable);
  return value != nullptr && equals_ignoring_case(value, "unix");
}

const char* value_or_empty(const char* variable) {
  const char* value = core::nt_get(env(), variable);
  return value ? value : "";
}

// path and prompt: one word sets the variable; with none it is shown as
// NAME=value, followed by `after`.
int16_t set_or_show(const char* name, const char* after) {
  const int n = argument_count();
  if (n > 1) return core::report_error(common::m_enumargs);
  if (n == 1) {
    core::nt_set(env(), name, args()[1]);
    return 0;
  }
  out(name);
  out("=");
  out(value_or_empty(name));
  out(after);
  return 0;
}

// alias and set: with no words the table is listed; otherwise each word
// assigns (a=b, a= b, a =b, a = b) or, without "=", shows one entry.
int16_t assign_or_show(core::NameTable& table) {
  const lang::ArgList& a = args();
  if (a.count <= 1) {
    core::nt_list(table);
    return 0;
  }
  for (int i = 1; i < a.count;) {
    const char* word = a[i++];
    std::string name;
    const char* value = nullptr;
    if (const char* equals = std::strchr(word, '=')) {
      name.assign(word, size_t(equals - word));
      if (equals[1] != 0) value = equals + 1;
      else value = i < a.count ? a[i++] : "";
    } else if (i < a.count && a[i][0] == '=') {
      name = word;
      const char* next = a[i++];
      if (next[1] != 0) value = next + 1;
      else value = i < a.count ? a[i++] : "";
    } else {
      const char* current = core::nt_get(table, word);
      rt::out_printf("%-10s = '%s'\n", word, current ? current : "");
      continue;
    }
    core::nt_set(table, name.c_str(), value);
  }
  return 0;
}

// Writes a whole block to handle 1: 0, or the DOS error that stopped it.
// A handle that takes no more bytes without an error is a full disk (or a
// file at the host's size limit).
constexpr uint16_t disk_full = 0xFFFF;
uint16_t write_block(const char* data, size_t length) {
  while (length > 0) {
    auto written = dos::write(dos::stdout_handle, data, length);
    if (!written.ok()) return written.error != 0 ? written.error : uint16_t(dos::e_write_fault);
    if (written.value == 0) return disk_full;
    data += written.value;
    length -= written.value;
  }
  return 0;
}

// Output that did not all arrive is a failure, never a success: what was
// written stays, and the command says so.
int16_t report_write_failure(uint16_t error) {
  if (error == disk_full) return core::report_error(common::m_enospc);
  return core::report_dos_error(error);
}


}  // namespace

BuiltinHandler find_builtin(const char* name) {
  int low = 0, high = builtin_count - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int order = std::strcmp(name, builtin_table[middle].name);
    if (order == 0) return builtin_table[middle].handler;
    if (order < 0) high = middle - 1;
    else low = middle + 1;
  }
  return nullptr;
}

int16_t alias() { return assign_or_show(sh().names.aliases); }

int16_t set() { return assign_or_show(env()); }

// The bytes go out in blocks: the same bytes, in the same order, as one
// write per byte would give, without a service call for each. A file is
// copied as far as it reached when the copy began, so that one copied
// onto its own end is doubled, not grown until the disk is full.
int16_t cat() {
  BinaryHandles binary;
  char block[512];
  const lang::ArgList& a = args();
  if (a.count <= 1) {
    size_t length = 0;
    uint16_t failed = 0;
    long left = bytes_left(dos::stdin_handle);
    for (int c; left != 0 && (c = rt::in_char()) >= 0;) {
      if (left > 0) --left;
      block[length++] = char(c);
      // A line read from the keyboard shows at once.
      if (length == sizeof block || c == '\n') {
        failed = write_block(block, length);
        length = 0;
        if (failed != 0) break;
      }
    }
    if (failed == 0) failed = write_block(block, length);
    rt::in_clear_eof();
    if (failed != 0) {
      binary.restore();
      return report_write_failure(failed);
    }
    return 0;
  }
  for (int i = 1; i < a.count; ++i) {
    uint16_t error = 0;
    const core::ClosingFile file(rt::open_file(a[i], "rb", &error));
    if (file.get() == nullptr) {
      binary.restore();
      return core::report_dos_error(error);
    }
    for (long left = bytes_left(rt::file_handle(file.get())); left != 0;) {
      const size_t want = left > 0 && size_t(left) < sizeof block ? size_t(left) : sizeof block;
      const size_t got = rt::read_bytes(file.get(), block, want);
      if (got == 0) break;
      if (left > 0) left -= long(got);
      if (const uint16_t failed = write_block(block, got); failed != 0) {
        binary.restore();
        return report_write_failure(failed);
      }
    }
  }
  return 0;
}

int16_t chdir() {
  const int n = argument_count();
  if (n > 1) return core::report_error(common::m_enumargs);
  if (n == 0) {
    if (is_unix("zCHDIR")) {
      const char* home = core::nt_get(env(), "HOME");
      if (home == nullptr || !dos::change_directory(home).ok()) return core::report_error(common::m_enoent);
      return 0;
    }
    std::string shown = value_or_empty("PWD");
    common::upcase(shown.data());
    out(shown.c_str());
    out("\n");
    return 0;
  }
  const char* target = args()[1];
  if (std::strcmp(target, "-") == 0) target = core::nt_get(env(), "OLDPWD");
  if (target == nullptr || !dos::change_directory(target).ok()) return core::report_error(common::m_enoent);
  return 0;
}

int16_t cls() {
  input::con_clear_screen();
  out("\n");
  return 0;
}

int16_t echo() {
  const lang::ArgList& a = args();
  int first = 1;
  bool newline = true;
  if (a.count > 1 && a[1][0] == '-') {
    if (std::strcmp(a[1], "-n") != 0) return core::report_error(common::m_einvopt);
    newline = false;
    first = 2;
  }
  // One write of the whole line, so that a full disk is seen.
  std::string line;
  for (int i = first; i < a.count; ++i) {
    if (i > first) line += ' ';
    line += a[i];
  }
  if (newline) line += '\n';
  if (const uint16_t failed = write_block(line.data(), line.size()); failed != 0) return report_write_failure(failed);
  return 0;
}

int16_t exit() {
  core::nt_set_num(env(), "?", 0);
  if (sh().scripts.in_script()) throw core::Abandon{};
  rt::exit(0);
}

int16_t ftime() {
  if (argument_count() != 1) return core::report_error(common::m_enumargs);
  auto status = rt::stat(args()[1]);
  if (!status.ok()) return core::report_dos_error(status.error);
  core::put_num(int32_t(status.value.modified), dos::stdout_handle);
  return 0;
}

int16_t man() {
  if (argument_count() != 1) return core::report_error(common::m_enumargs);
  const char* topic = args()[1];
  const size_t topic_length = std::strlen(topic);
  const core::ClosingFile manual(rt::open_file("/etc/manual", "r"));
  if (manual.get() == nullptr) return core::report_error(common::m_enoent);
  char line[130];
  for (int number = 1; rt::read_line(manual.get(), line, sizeof line) != nullptr; ++number) {
    // Only A to Z are folded, as the manual's headings are plain ASCII.
    bool match = true;
    for (size_t k = 0; k < topic_length && match; ++k) {
      char a = line[k], b = topic[k];
      if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
      if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
      match = a == b;
    }
    if (!match) continue;
    char command[64];
    std::snprintf(command, sizeof command, "\\bin\\shell\\less +%d /etc/manual", number);
    (void)lang::run_command_processor(command);
    return 0;
  }
  // Silence would look like a pager that showed nothing; the status stays 1.
  core::put_str("No manual entry for ", dos::stderr_handle);
  core::put_str(topic, dos::stderr_handle);
  core::put_str("\n", dos::stderr_handle);
  return 1;
}

int16_t mkdir() {
  const lang::ArgList& a = args();
  if (a.count < 2) return core::report_error(common::m_enumargs);
  for (int i = 1; i < a.count; ++i) {
    char work[80];
    if (std::strlen(a[i]) >= sizeof work) return core::report_error(common::m_elongpath);
    std::strcpy(work, a[i]);
    if (common::full_path(work) == nullptr || std::strlen(work) > 65) return core::report_error(common::m_elongpath);
    // A path that climbs above the root names no directory to make.
    if (work[0] == 0 || common::make_dirs(work) != 0) return core::report_error(common::m_eacces);
  }
  return 0;
}

int16_t path() { return set_or_show("PATH", "\n"); }

int16_t pause() {
  const lang::ArgList& a = args();
  if (a.count <= 1) out("press a key when ready: ");
  for (int i = 1; i < a.count; ++i) out(a[i]);
  (void)dos::console_input_no_echo();
  return 0;
}

int16_t prompt() {
  if (is_unix("zPROMPT")) return core::report_error(common::m_einvcmd);
  return set_or_show("PROMPT", "");
}

int16_t pwd() {
  if (argument_count() != 0) return core::report_error(common::m_enumargs);
  out(value_or_empty("PWD"));
  out("\n");
  return 0;
}

int16_t read() {
  if (argument_count() != 1) return core::report_error(common::m_enumargs);
  sh().prompt.kind = 3;
  input::print_prompt();
  char line[130];
  // At the end of the input the variable gets the empty text.
  if (rt::in_line(line, sizeof line) == nullptr) line[0] = 0;
  sh().prompt.kind = 1;
  const size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = 0;
  core::nt_set(env(), args()[1], line);
  return 0;
}

int16_t sleep() {
  if (argument_count() != 1) return core::report_error(common::m_enumargs);
  const char* p = args()[1];
  while (common::is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long seconds = 0;
  for (; common::is_digit(*p); ++p)
    if (seconds < 0x7fffffffLL) seconds = seconds * 10 + (*p - '0');
  if (negative || seconds <= 0) return 0;
  const long long until = dos::seconds_since_1970() + seconds;
  // The machine's clock is polled, not the host's: the two may differ.
  while (dos::seconds_since_1970() < until) {
    dos::check_ctrl_c();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

int16_t unalias() {
  if (argument_count() >= 1) core::nt_unset(sh().names.aliases, args()[1]);
  return 0;
}

int16_t unset() {
  if (argument_count() >= 1) core::nt_unset(env(), args()[1]);
  return 0;
}

int16_t who() {
  out("user: ");
  out(value_or_empty("USER"));
  out("\nhome: ");
  out(value_or_empty("HOME"));
  out("\n");
  return 0;
}

}  // namespace zorbel::builtins
