// Command lookup and program execution: one simple command is resolved
// (alias once, DOS internal command, built-in, function, then files in the
// current directory and along PATH with the four extensions in order), its
// words expanded into the CommandBuffer, its redirections applied to
// handles 0 to 4 for the time it runs, run by kind, and its status
// returned. Whatever a command changed (handles, ArgList, fill position)
// is put back by destructors, also when an error or Ctrl-C unwinds it.
#include "zorbel/lang/exec.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "common/guards.h"
#include "common/paths.h"
#include "common/strings.h"
#include "zorbel/builtins/builtins.h"
#include "zorbel/core/names.h"
#include "zorbel/core/output.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/lang/eval.h"
#include "zorbel/lang/expand.h"
#include "machine/dos.h"
#include "machine/runtime.h"

namespace zorbel::lang {

namespace {

using common::MsgId;

constexpr size_t max_name = name_buffer_size - 2;  // 66 characters
constexpr size_t max_dos_line = 126;
// The processor is handed "/c " and the line as its command tail, which
// holds no more than max_dos_line characters either.
constexpr size_t processor_switch_length = 3;

// The DOS internal commands, run by the command processor; they win over
// built-ins and functions of the same name.
constexpr const char* dos_command_table[] = {
    "copy", "date", "del", "dir", "rename", "time", "type", "ver", "verify", "vol", "",
};

// The companion utilities, recognised on any drive: only the text after
// the leading "x:" is compared.
constexpr const char* companion_table[] = {
    "x:/bin/shell/chmod.exe", "x:/bin/shell/cp.exe",   "x:/bin/shell/crypt.exe",
    "x:/bin/shell/far.exe",   "x:/bin/shell/less.exe", "x:/bin/shell/ls.exe",
    "x:/bin/shell/mv.exe",    "x:/bin/shell/rm.exe",   "x:/bin/shell/rmdir.exe",
    "x:/bin/shell/test.exe",  "x:/bin/shell/touch.exe", "",
};

// The marker that tells a companion utility its words come by memory.
constexpr const char* handover_marker = ")(_)(";

// Extensions tried, in this order, for a name that has none of them.
constexpr const char* probe_extensions[] = {".com", ".exe", ".s", ".bat"};

bool exists(const char* path) { return dos::get_attributes(path).ok(); }

// A new argument vector must lie on an even address: its slots are read as
// 16-bit values.
void align_fill(core::Area& area) {
  if (reinterpret_cast<uintptr_t>(core::near_ptr(area.fill)) & 1u) (void)area.alloc(1);
}

// Handles 0 to 4 redirected for one command, put back in order 0 to 4 on
// every path, with the buffered output flushed first so that it lands
// where the handle pointed when it was written.
class Redirections {
 public:
  Redirections() = default;
  Redirections(const Redirections&) = delete;
  Redirections& operator=(const Redirections&) = delete;

  void apply(const RedirRecord* redir) {
    if (redir == nullptr) return;
    for (int h = 0; h < 5; ++h) {
      if (redir->mode[h] == redir_none) continue;
      rt::flush_out();
      auto saved = dos::duplicate(h);
      if (!saved.ok()) fail(common::m_emfile);
      // Every DOS service may run the Ctrl-C handler, which unwinds: each
      // handle is given to a destructor before the next service is asked.
      // Until h is redirected, putting it back from the copy changes
      // nothing.
      saved_[h] = saved.value;
      const char* name = text_at(redir->name[h]);
      auto opened = name ? rt::open(name, unsigned(uint16_t(redir->mode[h])) | rt::o_text)
                         : dos::Result<dos::Handle>{-1, dos::e_file_not_found};
      if (!opened.ok()) fail(common::m_ecreat);
      const core::ClosingHandle file(opened.value);
      (void)dos::force_duplicate(file.get(), h);
    }
  }

  ~Redirections() { restore(); }

 private:
  void restore() {
    bool flushed = false;
    for (int h = 0; h < 5; ++h) {
      if (saved_[h] < 0) continue;
      if (!flushed) core::restore_step([] { rt::flush_out(); });
      flushed = true;
      core::restore_step([&] { (void)dos::force_duplicate(saved_[h], h); });
      core::restore_step([&] { (void)dos::close(saved_[h]); });
      saved_[h] = -1;
    }
  }

  // The handles already redirected for this command are back before the
  // message is written, so it reaches the standard error of the caller.
  [[noreturn]] void fail(common::MsgId id) {
    restore();
    core::raise_error(id);
  }

  dos::Handle saved_[5] = {-1, -1, -1, -1, -1};
};

const char* const* environment_list() { return sh().names.env.slot; }

// The ArgList as a vector of pointers for the run time.
std::vector<const char*> argument_pointers() {
  const ArgList& args = sh().exec.args;
  std::vector<const char*> argv;
  argv.reserve(size_t(args.count) + 1);
  for (int i = 0; i < args.count; ++i) argv.push_back(args[i]);
  argv.push_back(nullptr);
  return argv;
}

int16_t start_program(const char* path) {
  const std::vector<const char*> argv = argument_pointers();
  const int code = rt::spawn(path, argv.data(), environment_list());
  return code < 0 ? 1 : int16_t(code);
}

// The companion handover: the utility gets only our data segment, the
// offset of the first word and the length of the block of words, and
// reads the words from there while we wait.
int16_t start_companion(const char* path, Near first_word) {
  const ArgList& args = sh().exec.args;
  const char* first = core::near_ptr(first_word);
  const char* last = args[args.count - 1];
  const size_t length = size_t(last + std::strlen(last) + 1 - first);
  char segment[24], offset[24], size[24];
  std::snprintf(segment, sizeof segment, "%x", dos::data_segment());
  std::snprintf(offset, sizeof offset, "%x", dos::segment_offset(first));
  std::snprintf(size, sizeof size, "%zx", length);
  const char* argv[] = {path, handover_marker, segment, offset, size, nullptr};
  const int code = rt::spawn(path, argv, environment_list());
  return code < 0 ? 1 : int16_t(code);
}

const char* environment_value(const char* const* env, const char* name) {
  const size_t n = std::strlen(name);
  for (const char* const* p = env; p != nullptr && *p != nullptr; ++p)
    if (std::strncmp(*p, name, n) == 0 && (*p)[n] == '=') return *p + n + 1;
  return nullptr;
}

int kind_of_extension(const char* extension) {
  if (std::strcmp(extension, ".com") == 0) return ck_com_program;
  if (std::strcmp(extension, ".exe") == 0) return ck_program;
  if (std::strcmp(extension, ".bat") == 0 || std::strcmp(extension, ".s") == 0) return ck_script;
  return ck_not_found;
}

// An existing ".exe": a companion utility when its normalised path, drive
// left aside, is in the table. The normalised path stays in the buffer.
int companion_check(char* path) {
  if (common::full_path(path) == nullptr) return ck_not_found;
  const size_t length = std::strlen(path);
  if (length < 2 || length > max_name) return ck_not_found;
  for (const char* const* entry = companion_table; **entry != 0; ++entry)
    if (std::strcmp(path + 2, *entry + 2) == 0) return ck_companion;
  return ck_program;
}

int classify(char* path, const char* extension) {
  const int kind = kind_of_extension(extension);
  return kind == ck_program ? companion_check(path) : kind;
}

}  // namespace

void set_program_args(int argc, const char* const* argv) {
  // The arguments have an area of their own, laid out afresh each time:
  // every one is kept, and none takes room from the CommandBuffer. When
  // they cannot all be held, m_enomem is raised and nothing is installed.
  core::Area& area = sh().buffers.arguments;
  area.fill = area.start;
  if (argc > 0x7fff) core::raise_error(common::m_enomem);
  std::vector<Near> words;
  for (int i = 0; i < argc; ++i) words.push_back(core::area_copy(area, argv[i]));
  align_fill(area);
  const Near vector = area.alloc(2 * (size_t(argc) + 1));
  Near* slots = core::near_as<Near>(vector);
  for (int i = 0; i < argc; ++i) slots[i] = words[size_t(i)];
  slots[argc] = 0;
  sh().exec.args = ArgList{int16_t(argc), vector};
}

int16_t run_simple_command(Near node_position) {
  // Ctrl-C is acted on before every command: built-ins that call no DOS
  // service (let, a function calling itself) can still be interrupted.
  dos::poll_ctrl_c();
  ExecState& ex = sh().exec;
  core::Area& area = sh().buffers.command;
  const Node* node = node_at(node_position);
  // The ArgList and fill position of the caller come back however the
  // command ends.
  const common::Restore caller_args(ex.args);
  const common::Restore caller_fill(area.fill);
  const Near first_word = area.fill;

  // The command word, replaced once by its alias.
  char word[name_buffer_size];
  const char* text = text_at(node->first);
  common::copy_max(word, text ? text : "", max_name);
  if (const char* alias = core::nt_get(sh().names.aliases, word)) common::copy_max(word, alias, max_name);
  expand_word(word, true);

  // A command word that expands to nothing is an empty command.
  if (area.fill == first_word) return 0;
  const char* first = core::near_ptr(first_word);
  if (std::strlen(first) > max_name) core::raise_error(common::m_einvcmd);
  std::strcpy(ex.name, first);
  const CommandKind kind = lookup_command(ex.name);
  if (kind == ck_not_found) core::raise_error(common::m_einvcmd);

  // A command substitution among the arguments runs commands of its own,
  // which look up other names; what this lookup found is kept aside.
  char path[name_buffer_size];
  std::strcpy(path, ex.name);
  const BuiltinHandler handler = ex.handler;
  const Near body = ex.function_body;

  const bool patterns = (kind & no_pattern_kinds) == 0;
  for (Near w = node->second; w != 0; w = node_at(w)->second) {
    const char* argument = text_at(node_at(w)->first);
    expand_word(argument ? argument : "", patterns);
  }

  const Near words_end = area.fill;
  int16_t count = 0;
  for (Near p = first_word; p < words_end; p = Near(p + std::strlen(core::near_ptr(p)) + 1)) ++count;
  align_fill(area);
  const Near vector = area.alloc(2 * (size_t(count) + 1));
  Near* slots = core::near_as<Near>(vector);
  int i = 0;
  for (Near p = first_word; p < words_end; p = Near(p + std::strlen(core::near_ptr(p)) + 1)) slots[i++] = p;
  slots[i] = 0;
  ex.args = ArgList{count, vector};

  std::strcpy(ex.name, path);
  ex.handler = handler;
  ex.function_body = body;
  return execute_command(ex.name, kind, node->redir ? redir_at(node->redir) : nullptr, first_word);
}

CommandKind lookup_command(char* name) {
  ExecState& ex = sh().exec;
  common::downcase(name);
  // The first letter settles most names before a whole comparison.
  for (const char* const* entry = dos_command_table; **entry != 0; ++entry)
    if (**entry == name[0] && std::strcmp(name, *entry) == 0) return ck_dos_internal;
  if (BuiltinHandler handler = builtins::find_builtin(name)) {
    ex.handler = handler;
    return ck_builtin;
  }
  for (Near f = sh().buffers.function_list; f != 0; f = node_at(f)->third) {
    const Node* definition = node_at(f);
    const char* defined = text_at(definition->first);
    if (defined != nullptr && std::strcmp(defined, name) == 0) {
      ex.function_body = definition->second;
      return ck_function;
    }
  }

  const size_t length = std::strlen(name);
  if (length > max_name) return ck_not_found;
  char original[name_buffer_size];
  std::memcpy(original, name, length + 1);
  if (int kind = probe_file(name); kind != ck_not_found) return CommandKind(kind);
  std::memcpy(name, original, length + 1);

  const char* path = core::nt_get(sh().names.env, "PATH");
  if (path == nullptr) return ck_not_found;
  common::ListWalk walk(path);
  for (std::string_view element; walk.next(element);) {
    // A directory that already ends in a separator needs no other.
    const bool separated = !element.empty() && common::is_path_separator(element.back());
    const size_t prefix_length = element.size() + (separated ? 0 : 1);
    if (prefix_length + length <= max_name) {
      std::memcpy(name, element.data(), element.size());
      if (!separated) name[element.size()] = '/';
      std::memcpy(name + prefix_length, original, length + 1);
      if (int kind = probe_file(name); kind != ck_not_found) return CommandKind(kind);
      std::memcpy(name, original, length + 1);
    }
  }
  return ck_not_found;
}

int probe_file(char* path) {
  const size_t length = std::strlen(path);
  if (length > max_name) return ck_not_found;
  if (const char* dot = std::strrchr(path, '.'); dot != nullptr && kind_of_extension(dot) != ck_not_found) {
    if (!exists(path)) return ck_not_found;
    return classify(path, dot);
  }
  if (length + 4 > max_name) return ck_not_found;
  for (const char* extension : probe_extensions) {
    std::strcpy(path + length, extension);
    if (exists(path)) return classify(path, path + length);
    path[length] = 0;
  }
  return ck_not_found;
}

int16_t execute_command(char* path, CommandKind kind, const RedirRecord* redir, Near first_word) {
  ExecState& ex = sh().exec;
  Redirections redirections;
  redirections.apply(redir);
  switch (kind) {
    case ck_com_program:
    case ck_program:
      return start_program(path);
    case ck_companion:
      return start_companion(path, first_word);
    case ck_script: {
      // The name buffer is reused by the commands of the script.
      char script[name_buffer_size];
      common::copy_max(script, path, max_name);
      return core::run_script(script);
    }
    case ck_function: {
      FunctionCall call;
      return eval(ex.function_body);
    }
    case ck_builtin:
      return ex.handler != nullptr ? ex.handler() : int16_t(1);
    case ck_dos_internal:
      return run_dos_command();
    case ck_not_found:
      break;
  }
  return 1;
}

int16_t run_dos_command() {
  ExecState& ex = sh().exec;
  const ArgList& args = ex.args;
  size_t length = 0;
  ex.dos_line[0] = 0;
  for (int i = 0; i < args.count; ++i) {
    const size_t n = std::strlen(args[i]);
    if (n + length > max_dos_line) return core::report_error(common::m_e2big);
    std::memcpy(ex.dos_line + length, args[i], n);
    length += n;
    ex.dos_line[length++] = ' ';
    ex.dos_line[length] = 0;
  }
  // A line the processor's tail cannot take would not start at all.
  if (processor_switch_length + length > max_dos_line) return core::report_error(common::m_e2big);
  return run_command_processor(ex.dos_line);
}

int16_t run_command_processor(const char* line) {
  const char* const* env = dos::environment();
  const char* argv[] = {nullptr, "/c", line, nullptr};
  if (const char* comspec = environment_value(env, "COMSPEC"); comspec != nullptr && *comspec != 0) {
    argv[0] = comspec;
    const int code = rt::spawn(comspec, argv, env);
    if (code >= 0) return int16_t(code);
    // Only a processor that is not there sends us looking for another.
    if (exists(comspec)) return -1;
  }
  const char* path = environment_value(env, "PATH");
  if (path == nullptr) return -1;
  constexpr const char* processor = "command.com";
  common::ListWalk walk(path);
  for (std::string_view element; walk.next(element);) {
    char candidate[common::full_path_size + 16];
    if (element.size() + 1 + std::strlen(processor) < sizeof candidate) {
      std::memcpy(candidate, element.data(), element.size());
      size_t n = element.size();
      if (n == 0 || !common::is_path_separator(candidate[n - 1])) candidate[n++] = '\\';
      std::strcpy(candidate + n, processor);
      if (exists(candidate)) {
        argv[0] = candidate;
        return int16_t(rt::spawn(candidate, argv, env));
      }
    }
  }
  return -1;
}

int16_t whence() {
  const ArgList& args = sh().exec.args;
  if (args.count != 2) return core::report_error(common::m_enumargs);
  const char* word = args[1];
  const char* alias = core::nt_get(sh().names.aliases, word);
  if (alias != nullptr) word = alias;

  // A name or alias value too long for the name buffer names nothing.
  char name[name_buffer_size];
  CommandKind kind = ck_not_found;
  if (std::strlen(word) <= max_name) {
    std::strcpy(name, word);
    kind = lookup_command(name);
  }
  core::put_str(kind == ck_not_found ? "not found" : name, 2);
  if (kind == ck_builtin) core::put_str(" (internal)", 2);
  core::put_str(alias != nullptr ? " (alias)\n" : "\n", 2);
  return kind == ck_not_found ? 1 : 0;
}

}  // namespace zorbel::lang
