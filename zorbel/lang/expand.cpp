// Word expansion: one word of the tree becomes zero or more argument
// strings at the CommandBuffer's fill position. Variables and positional
// parameters are substituted into a work buffer, which is then split at
// blanks; quote marks are dropped, and words with an unquoted "*", "?" or
// "[" become the file names they match. A word that begins with a
// backquote is a command substitution: the command runs in this process
// with its standard output in a temporary file, which becomes one word.
#include "zorbel/lang/expand.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "zorbel/core/names.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/lang/exec.h"
#include "zorbel/lang/lexer.h"
#include "zorbel/lang/pattern.h"
#include "machine/dos.h"
#include "machine/runtime.h"

namespace zorbel::lang {

namespace {

constexpr size_t work_size = 202;  // 201 characters and the zero

using core::Area;

Area& command_buffer() { return sh().buffers.command; }

// Appends one finished word at the fill position.
void store_word(const char* word, size_t length) {
  Area& area = command_buffer();
  char* to = core::near_ptr(area.alloc(length + 1));
  std::memcpy(to, word, length);
  to[length] = 0;
}

// The text being built by substitution, refusing to grow past its 201
// characters.
struct WorkBuffer {
  char text[work_size] = {};
  size_t length = 0;

  void append(char c) {
    if (length + 1 >= work_size) core::raise_error(common::m_ew2long);
    text[length++] = c;
    text[length] = 0;
  }
  void append(const char* s) {
    while (*s != 0) append(*s++);
  }
};

// Puts back handle 1 (and the substitution depth) however the command of a
// substitution ends.
struct OutputToFile {
  dos::Handle saved = -1;
  OutputToFile() { ++sh().exec.substitution_depth; }
  ~OutputToFile() {
    core::restore_step([] { rt::flush_out(); });
    if (saved >= 0) {
      core::restore_step([&] { (void)dos::force_duplicate(saved, dos::stdout_handle); });
      core::restore_step([&] { (void)dos::close(saved); });
    }
    --sh().exec.substitution_depth;
  }
};

// A temporary file of this nesting level was just created anew: the
// handle of the one before it is closed now, and the new one is kept open
// until the next substitution of the level. Closing a file that was
// truncated and then written makes the host's file system write it out at
// once, and truncating it again waits for that write; closed only after
// the truncation, it has nothing to write.
void hold(int& held, dos::Handle fresh) {
  const dos::Handle old = held;
  held = fresh;
  if (old >= 0) core::restore_step([&] { (void)dos::close(old); });
}

// One file of a substitution, from its opening to the end of the
// substitution. It is made when missing but changed only once this
// session holds it: sessions in one directory share the names, so each
// waits its turn (however long the other's command takes) rather than cut
// another's script or output short. At the end it is unlocked however the
// substitution ends, and kept open for the next substitution of its level,
// or closed when that level keeps nothing.
struct SubstitutionFile {
  dos::Handle handle = -1;
  int* slot = nullptr;
  bool locked = false;

  SubstitutionFile() = default;
  SubstitutionFile(const SubstitutionFile&) = delete;
  SubstitutionFile& operator=(const SubstitutionFile&) = delete;
  ~SubstitutionFile() {
    if (handle < 0) return;
    if (locked) core::restore_step([&] { (void)dos::unlock(handle, 0, dos::whole_file); });
    if (slot == nullptr) core::restore_step([&] { (void)dos::close(handle); });
  }

  bool open(const char* name, unsigned access) {
    auto opened = rt::open(name, access | rt::o_create | rt::o_text);
    if (!opened.ok()) return false;
    handle = opened.value;
    // A file that takes no lock (a file system without record locks) is
    // used as it always was.
    locked = dos::lock_wait(handle, 0, dos::whole_file).ok();
    return true;
  }
  // Hands the handle to the slot of its level, closing the one kept there.
  void keep(int* level_slot) {
    if (level_slot == nullptr) return;
    hold(*level_slot, handle);
    slot = level_slot;
  }
};

// Writes the command as the one line of the script, then cuts off what a
// longer script before it left: the same result as emptying the file
// first, without the cost of emptying it (most often the line is the one
// of the last substitution, and nothing is cut). False when the line
// cannot be written whole.
bool write_script(dos::Handle script, const char* command) {
  // One write of the whole line.
  char line[work_size + 2];
  const size_t length = std::strlen(command);
  const char* text = command;
  std::string longer;
  if (length + 1 < sizeof line) {
    std::memcpy(line, command, length);
    line[length] = '\n';
    text = line;
  } else {
    longer.assign(command, length);
    longer += '\n';
    text = longer.c_str();
  }
  auto written = dos::write(script, text, length + 1);
  if (!written.ok() || written.value != length + 1) return false;
  const auto end = dos::seek(script, 0, dos::from_current);
  const auto size = dos::seek(script, 0, dos::from_end);
  if (!end.ok() || !size.ok()) return false;
  if (size.value == end.value) return true;
  return dos::seek(script, end.value, dos::from_start).ok() && dos::truncate(script).ok();
}

void command_substitution(const char* command) {
  // Each level of nesting has its own pair of files, so an inner
  // substitution does not overwrite the script or the output that an outer
  // one is still using; the levels are always taken in the same order, so
  // no two sessions can each wait for the other.
  ExecState& ex = sh().exec;
  const int depth = ex.substitution_depth;
  char script_name[16], output_name[16];
  if (depth == 0) {
    std::strcpy(script_name, "cmdsubst.s");
    std::strcpy(output_name, "tmp.tmp");
  } else {
    std::snprintf(script_name, sizeof script_name, "cmdsub%d.s", depth);
    std::snprintf(output_name, sizeof output_name, "tmp%d.tmp", depth);
  }
  const bool held = depth < ExecState::held_levels;

  // The output file is kept open for reading it back, so it is found even
  // when the command changed the current directory.
  SubstitutionFile script, output;
  bool made = script.open(script_name, rt::o_write);
  if (made) {
    script.keep(held ? &ex.held_script[depth] : nullptr);
    made = write_script(script.handle, command);
  }
  // The output file is emptied before the command runs: what the command
  // and the programs it starts write (they share the handle) is all of it.
  made = made && output.open(output_name, rt::o_read_write) && dos::truncate(output.handle).ok();
  if (made) output.keep(held ? &ex.held_output[depth] : nullptr);
  if (!made) {
    core::report_error(common::m_ecreat);
    return;
  }

  Area& area = command_buffer();
  size_t length = 0;
  {
    OutputToFile redirect;
    rt::flush_out();
    auto saved = dos::duplicate(dos::stdout_handle);
    if (!saved.ok()) {
      core::report_error(common::m_emfile);
      return;
    }
    redirect.saved = saved.value;
    if (!dos::force_duplicate(output.handle, dos::stdout_handle).ok()) {
      core::report_error(common::m_ecreat);
      return;
    }
    (void)core::run_script(script_name);
    rt::flush_out();

    // At most the room left less one, so the zero still fits.
    const size_t room = area.room();
    if (room == 0) return;
    char* to = core::near_ptr(area.fill);
    if (dos::seek(output.handle, 0, dos::from_start).ok()) {
      while (length < room - 1) {
        auto got = dos::read(output.handle, to + length, room - 1 - length);
        if (!got.ok() || got.value == 0) break;
        length += got.value;
      }
    }
  }
  char* to = core::near_ptr(area.alloc(length + 1));
  to[length] = 0;
}

// Substitutes variables and parameters of word into work; true when a "$"
// was seen.
bool substitute(const char* word, WorkBuffer& work) {
  const ArgList& args = sh().exec.args;
  const core::NameTable& env = sh().names.env;
  bool substituted = false;
  for (const char* p = word; *p != 0;) {
    const char c = *p++;
    if (c == quote_mark) {
      if (*p == 0) break;
      const char quoted = *p++;
      // A quoted "$" stands for itself and needs no further marking.
      if (quoted != '$') work.append(quote_mark);
      work.append(quoted);
      continue;
    }
    if (c != '$') {
      work.append(c);
      continue;
    }
    substituted = true;
    if (*p == '?') {
      ++p;
      if (const char* value = core::nt_get(env, "?")) work.append(value);
    } else if (*p == '#') {
      ++p;
      char number[8];
      std::snprintf(number, sizeof number, "%d", int(args.count));
      work.append(number);
    } else if (*p == '*') {
      ++p;
      for (int i = 0; i < args.count; ++i) {
        if (i > 0) work.append(' ');
        work.append(args[i]);
      }
    } else if (*p >= '0' && *p <= '9') {
      long n = 0;
      while (*p >= '0' && *p <= '9') {
        if (n <= 32767) n = n * 10 + (*p - '0');
        ++p;
      }
      if (n < args.count) work.append(args[int(n)]);
    } else {
      char name[work_size];
      size_t length = 0;
      while (common::is_name_char(*p)) {
        if (length + 1 >= work_size) core::raise_error(common::m_ew2long);
        name[length++] = *p++;
      }
      name[length] = 0;
      // "$" with no name after it looks up nothing and vanishes.
      if (length > 0)
        if (const char* value = core::nt_get(env, name)) work.append(value);
    }
  }
  return substituted;
}

void finish_word(const char* word, size_t length, bool pattern, bool patterns_allowed) {
  if (!pattern || !patterns_allowed) {
    store_word(word, length);
    return;
  }
  Area& area = command_buffer();
  char* from = core::near_ptr(area.fill);
  char* after = expand_pattern(from, word, area.end());
  // The names are already in place; this only moves the fill position past
  // them (expand_pattern never writes beyond the end it was given).
  (void)area.alloc(size_t(after - from));
}

}  // namespace

void expand_word(const char* word, bool patterns_allowed) {
  if (word[0] == '`') {
    command_substitution(word + 1);
    return;
  }

  WorkBuffer work;
  const bool substituted = substitute(word, work);
  if (work.length == 0) {
    if (!substituted) store_word("", 0);
    return;
  }

  char current[work_size];
  size_t length = 0;
  bool pattern = false;
  const char* p = work.text;
  const char* const end = work.text + work.length;
  while (p < end) {
    const char c = *p++;
    if (common::is_space_or_tab(c)) {
      finish_word(current, length, pattern, patterns_allowed);
      current[length = 0] = 0;
      pattern = false;
      while (p < end && common::is_blank_or_placeholder(*p)) ++p;
      if (p == end) return;
      continue;
    }
    if (c == quote_mark) {
      if (p < end) current[length++] = *p++;
      current[length] = 0;
      continue;
    }
    if (c == '*' || c == '?' || c == '[') pattern = true;
    current[length++] = c;
    current[length] = 0;
  }
  finish_word(current, length, pattern, patterns_allowed);
}

}  // namespace zorbel::lang
