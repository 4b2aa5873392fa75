// Running one command line: the pipeline stages (joined through temporary
// files, as DOS joins them), the redirections of each stage, the choice
// between an internal command and a program, the program lookup (".com",
// ".exe", ".bat", the current directory before PATH) and batch files,
// which the command processor reads and runs itself.
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/ascii.h"
#include "machine/command/processor.h"
#include "machine/runtime.h"

namespace command {

namespace {

// ------------------------------------------------------ internal commands

constexpr InternalCommand internal_commands[] = {
    {"cd", cmd_cd},         {"chdir", cmd_cd},     {"copy", cmd_copy},     {"date", cmd_date},
    {"del", cmd_del},       {"dir", cmd_dir},      {"echo", cmd_echo},     {"erase", cmd_del},
    {"exit", cmd_exit},     {"rem", cmd_rem},      {"ren", cmd_rename},    {"rename", cmd_rename},
    {"time", cmd_time},     {"type", cmd_type},    {"ver", cmd_ver},       {"verify", cmd_verify},
    {"vol", cmd_vol},
};

constexpr bool sorted_by_name() {
  for (size_t i = 1; i < std::size(internal_commands); ++i)
    if (std::string_view(internal_commands[i - 1].name) >= std::string_view(internal_commands[i].name)) return false;
  return true;
}
static_assert(sorted_by_name(), "the internal commands are kept in name order");

// What may follow an internal command's name directly: "dir/w", "cd..",
// "echo." and "cd\" are commands with their parameters.
bool ends_command_name(char c) { return strchr(" \t/\\.,;=+", c) != nullptr; }

// ------------------------------------------------------ redirections

// Points one standard handle at an open file for as long as it lives and
// puts the handle back on every way out, an interrupt's unwinding too.
class HandleRedirect {
 public:
  HandleRedirect() = default;
  HandleRedirect(const HandleRedirect&) = delete;
  HandleRedirect& operator=(const HandleRedirect&) = delete;
  ~HandleRedirect() { restore(); }

  // Takes `file` over (it is closed either way); false when the handle
  // could not be saved or moved.
  bool redirect(dos::Handle handle, dos::Handle file) {
    rt::flush_out();
    auto saved = dos::duplicate(handle);
    if (!saved.ok() || !dos::force_duplicate(file, handle).ok()) {
      if (saved.ok()) (void)dos::close(saved.value);
      (void)dos::close(file);
      return false;
    }
    (void)dos::close(file);
    handle_ = handle;
    saved_ = saved.value;
    return true;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    rt::flush_out();
    (void)dos::force_duplicate(saved_, handle_);
    (void)dos::close(saved_);
    saved_ = -1;
  }
  dos::Handle handle_ = -1;
  dos::Handle saved_ = -1;
};

dos::Result<dos::Handle> open_output(const std::string& name, bool append) {
  if (append) {
    auto h = dos::open(name.c_str(), dos::Access::write);
    if (h.ok()) {
      (void)dos::seek(h.value, 0, dos::from_end);
      return h;
    }
    if (h.error != dos::e_file_not_found) return h;
  }
  return dos::create(name.c_str());
}

// A file of our own for the output of one pipeline stage: in TEMP when
// that names a directory, else in the current directory. Made with
// create_new so that no file of the user's is ever taken.
bool make_pipe_file(std::string& name) {
  std::string directory = environment_value("TEMP");
  if (!directory.empty() && !is_directory(directory)) directory.clear();
  if (!directory.empty() && !names_directory_by_form(directory)) directory += '\\';
  for (int n = 0; n < 1000; ++n) {
    char leaf[16];
    snprintf(leaf, sizeof leaf, "zpipe%03d.$$$", n);
    name = directory + leaf;
    auto h = dos::create_new(name.c_str());
    if (h.ok()) {
      (void)dos::close(h.value);
      return true;
    }
    if (h.error != dos::e_file_exists && h.error != dos::e_access_denied) return false;
  }
  return false;
}

int run_command(Processor& shell, std::string_view text);

// One stage with its handles: its own redirections win over the pipe.
int run_stage(Processor& shell, const Stage& stage, const std::string& pipe_in, const std::string& pipe_out) {
  HandleRedirect input, output;
  const std::string& in_name = !stage.redirection.input.empty() ? stage.redirection.input : pipe_in;
  if (!in_name.empty()) {
    auto h = dos::open(in_name.c_str(), dos::Access::read);
    if (!h.ok()) {
      complain(h.error == dos::e_access_denied ? msg::access_denied : msg::file_not_found);
      return 1;
    }
    if (!input.redirect(dos::stdin_handle, h.value)) {
      complain(msg::too_many_files_open);
      return 1;
    }
  }
  const bool own_output = !stage.redirection.output.empty();
  const std::string& out_name = own_output ? stage.redirection.output : pipe_out;
  if (!out_name.empty()) {
    auto h = open_output(out_name, own_output && stage.redirection.append);
    if (!h.ok()) {
      complain(h.error == dos::e_access_denied ? msg::access_denied : msg::file_creation_error);
      return 1;
    }
    if (!output.redirect(dos::stdout_handle, h.value)) {
      complain(msg::too_many_files_open);
      return 1;
    }
  }
  return run_command(shell, stage.text);
}

// Removes the pipeline's temporary files however the line ends, an
// interrupt that comes while they are removed included: each removal is
// tried again until it has been done.
struct PipeFiles {
  std::vector<std::string> names;
  ~PipeFiles() {
    for (const std::string& n : names) {
      for (;;) {
        try {
          (void)dos::remove(n.c_str());
          break;
        } catch (...) {
        }
      }
    }
  }
};

// ------------------------------------------------------ programs

enum class ProgramKind { com, exe, batch };

bool program_kind(std::string_view extension, ProgramKind& kind) {
  if (equal_ignoring_case(extension, "com")) kind = ProgramKind::com;
  else if (equal_ignoring_case(extension, "exe")) kind = ProgramKind::exe;
  else if (equal_ignoring_case(extension, "bat")) kind = ProgramKind::batch;
  else return false;
  return true;
}

std::string join_path(const std::string& directory, const std::string& name) {
  if (directory.empty() || names_directory_by_form(directory) || directory.back() == ':') return directory + name;
  return directory + "\\" + name;
}

bool is_file(const std::string& path) {
  auto a = dos::get_attributes(path.c_str());
  return a.ok() && (a.value & dos::attr_directory) == 0;
}

// The file a command word names: as given when it ends in ".com", ".exe"
// or ".bat", else with each of them in that order; in the current
// directory, then (for a bare name) in each directory of PATH.
bool find_program(const std::string& word, std::string& path, ProgramKind& kind) {
  static constexpr const char* extensions[] = {".com", ".exe", ".bat"};
  const PathParts parts = split_path(word);
  if (parts.name.empty()) return false;
  const NameParts name = split_name(parts.name);
  std::vector<std::string> candidates;
  if (name.dot) {
    ProgramKind k;
    if (!program_kind(name.extension, k)) return false;
    candidates.push_back(word);
  } else {
    for (const char* e : extensions) candidates.push_back(word + e);
  }
  std::vector<std::string> directories = {""};
  if (parts.directory.empty())
    for (const std::string& d : split_list(environment_value("PATH"), ';'))
      if (!trim(d).empty()) directories.push_back(trim(d));
  for (const std::string& d : directories)
    for (const std::string& c : candidates) {
      const std::string p = join_path(d, c);
      if (is_file(p)) {
        path = p;
        return program_kind(split_name(split_path(p).name).extension, kind);
      }
    }
  return false;
}

int run_program(Processor& shell, const std::string& word, std::string_view rest) {
  std::string path;
  ProgramKind kind;
  if (!find_program(word, path, kind)) {
    complain(msg::bad_command);
    return 1;
  }
  if (kind == ProgramKind::batch) {
    BatchStart start{path, word, std::string(rest)};
    if (shell.in_batch) {
      shell.chain = std::move(start);
      return 0;
    }
    return run_batch(shell, std::move(start));
  }
  const std::string tail(rest);
  // The machine carries at most 126 characters of tail, as DOS does.
  if (tail.size() > 126) {
    complain("Command line too long");
    return 1;
  }
  const std::string full = full_dos_path(path);
  auto r = dos::exec(full.c_str(), tail.c_str(), dos::environment());
  if (!r.ok()) {
    complain(r.error == dos::e_access_denied       ? msg::access_denied
             : r.error == dos::e_not_enough_memory ? msg::insufficient_memory
                                                   : msg::bad_command);
    return 1;
  }
  return r.value;
}

int change_drive(char letter) {
  const int drive = drive_index(letter);
  if (!dos::drive_exists(drive)) {
    complain(msg::invalid_drive);
    return 1;
  }
  dos::set_current_drive(drive);
  return 0;
}

int run_command(Processor& shell, std::string_view text) {
  size_t i = 0;
  while (i < text.size() && common::is_space_or_tab(text[i])) ++i;
  if (i < text.size() && text[i] == '@') ++i;
  while (i < text.size() && common::is_space_or_tab(text[i])) ++i;
  text.remove_prefix(i);
  if (trim(text).empty()) return 0;

  if (text.size() >= 2 && common::is_ascii_letter(text[0]) && text[1] == ':' && trim(text.substr(2)).empty())
    return change_drive(text[0]);

  size_t n = 0;
  while (n < text.size() && common::is_ascii_letter(text[n])) ++n;
  if (n > 0 && (n == text.size() || ends_command_name(text[n])))
    if (CommandHandler handler = find_internal(text.substr(0, n))) return handler(shell, text.substr(n));

  size_t end = 0;
  while (end < text.size() && !common::is_space_or_tab(text[end])) ++end;
  size_t start = end;
  while (start < text.size() && common::is_space_or_tab(text[start])) ++start;
  return run_program(shell, std::string(text.substr(0, end)), text.substr(start));
}

// ------------------------------------------------------ batch files

struct FileCloser {
  void operator()(rt::File* f) const { rt::close_file(f); }
};
using FilePointer = std::unique_ptr<rt::File, FileCloser>;

bool read_whole_line(rt::File* f, std::string& line) {
  line.clear();
  char buffer[256];
  bool any = false, ended = false;
  while (!ended && rt::read_line(f, buffer, sizeof buffer, &ended) != nullptr) {
    any = true;
    line += buffer;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return any;
}

// %0 to %9 are the batch parameters, %% is a "%", %NAME% the value of a
// variable of the environment; a "%" that starts none of these stays.
std::string substitute(std::string_view line, const std::vector<std::string>& params) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    const char next = line[i + 1];
    if (common::is_digit(next)) {
      const size_t k = size_t(next - '0');
      if (k < params.size()) out += params[k];
      ++i;
    } else if (next == '%') {
      out += '%';
      ++i;
    } else {
      const size_t close = line.find('%', i + 1);
      if (close == std::string_view::npos) {
        out += '%';
        continue;
      }
      out += environment_value(line.substr(i + 1, close - i - 1));
      i = close;
    }
  }
  return out;
}

int run_batch_file(Processor& shell, const BatchStart& start) {
  uint16_t error = 0;
  FilePointer file(rt::open_file(start.path.c_str(), "r", &error));
  if (!file) {
    complain(error == dos::e_file_not_found ? "Batch file missing" : error_text(error));
    return 1;
  }
  std::vector<std::string> params = {start.name};
  for (std::string& p : split_batch_params(start.params)) params.push_back(std::move(p));

  int status = 0;
  std::string line;
  while (read_whole_line(file.get(), line)) {
    const std::string expanded = substitute(line, params);
    std::string_view text = expanded;
    while (!text.empty() && common::is_space_or_tab(text[0])) text.remove_prefix(1);
    if (text.empty() || text[0] == ':') continue;  // a label
    bool quiet = false;
    if (text[0] == '@') {
      quiet = true;
      text.remove_prefix(1);
    }
    if (shell.echo && !quiet) out("\n" + prompt_text() + std::string(text) + "\n");
    status = run_line(shell, text);
    if (shell.chain || shell.exit_requested) break;
  }
  return status;
}

}  // namespace

CommandHandler find_internal(std::string_view name) {
  for (const InternalCommand& c : internal_commands)
    if (equal_ignoring_case(c.name, name)) return c.run;
  return nullptr;
}

int run_line(Processor& shell, std::string_view line) {
  std::vector<Stage> stages;
  std::string error;
  if (!split_pipeline(line, stages, error)) {
    complain(error);
    return 1;
  }
  PipeFiles pipes;
  std::string previous;
  int status = 0;
  for (size_t i = 0; i < stages.size(); ++i) {
    std::string next;
    if (i + 1 < stages.size()) {
      if (!make_pipe_file(next)) {
        complain("Intermediate file error during pipe");
        return 1;
      }
      pipes.names.push_back(next);
    }
    status = run_stage(shell, stages[i], previous, next);
    previous = next;
    if (shell.exit_requested) break;
  }
  return status;
}

int run_batch(Processor& shell, BatchStart start) {
  // Put back what the batch changed about the processor on every way out.
  // A batch file starts with echo on; what it turns off stays within it.
  struct Restore {
    Processor& shell;
    bool was_in_batch;
    bool echo;
    ~Restore() {
      shell.in_batch = was_in_batch;
      shell.echo = echo;
      shell.chain.reset();
    }
  } restore{shell, shell.in_batch, shell.echo};
  shell.in_batch = true;
  shell.echo = true;
  int status = 0;
  for (;;) {
    status = run_batch_file(shell, start);
    if (!shell.chain || shell.exit_requested) break;
    start = std::move(*shell.chain);
    shell.chain.reset();
  }
  return status;
}

}  // namespace command
