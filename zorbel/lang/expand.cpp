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
  // Only what has been appended is ever read: the rest is left as it is
  // rather than cleared for every word.
  char text[work_size];
  size_t length = 0;

  WorkBuffer() { text[0] = 0; }

  void append(char c) {
    if (length + 1 >= work_size) core::raise_error(common::m_ew2long);
    text[length++] = c;
    text[length] = 0;
  }
  void append(const char* s) {
    while (*s != 0) append(*s++);
  }
};

// Handle 1 as it was before a substitution, put back (with the
// substitution depth) however its command ends. The outermost level keeps
// its duplicate for the next substitution while handle 1 stays as it is
// put back: most substitutions run where nothing changes it in between.
class OutputToFile {
 public:
  OutputToFile(const OutputToFile&) = delete;
  OutputToFile& operator=(const OutputToFile&) = delete;
  OutputToFile() : outermost_(sh().exec.substitution_depth == 0) { ++sh().exec.substitution_depth; }
  ~OutputToFile() {
    core::restore_step([] { rt::flush_out(); });
    if (saved_ >= 0) {
      bool back = false;
      core::restore_step([&] { back = dos::put_back(saved_, dos::stdout_handle).ok(); });
      if (outermost_) {
        if (back) sh().exec.kept_stdout_changes = dos::handle_changes();
      } else {
        core::restore_step([&] { (void)dos::drop_kept(saved_); });
      }
    }
    --sh().exec.substitution_depth;
  }

  // Saves handle 1; false when it cannot be.
  bool save() {
    ExecState& ex = sh().exec;
    if (outermost_ && ex.kept_stdout >= 0) {
      // Made again in place when a handle changed since: handle 1 may
      // refer to something else by now.
      if (dos::handle_changes() != ex.kept_stdout_changes && !dos::refresh_kept(ex.kept_stdout, dos::stdout_handle).ok())
        return false;
      saved_ = ex.kept_stdout;
      return true;
    }
    auto saved = dos::keep_duplicate(dos::stdout_handle);
    if (!saved.ok()) return false;
    saved_ = saved.value;
    if (outermost_) ex.kept_stdout = saved_;
    return true;
  }

 private:
  bool outermost_;
  int saved_ = -1;
};

// One file of a substitution, from its taking to the end of the
// substitution. Sessions in one directory share the names, so the pair is
// changed only once this session holds it, each waiting its turn (however
// long the other's command takes) rather than cut another's script or
// output short. The output holds the pair: its lock is taken before the
// script is written, and kept to the end of the substitution. The output,
// not the script, because it is what must never cross: a session that
// finds either name removed or replaced by someone else still meets the
// other sessions at the output's lock as long as they use that output.
// At the end it is unlocked however the substitution ends, and kept open
// for the next substitution of its level, or closed when that level keeps
// nothing.
enum class Guard : bool { none, lock };
class SubstitutionFile {
 public:
  SubstitutionFile(HeldFile* slot, Guard guard) : slot_(slot), guard_(guard) {}
  SubstitutionFile(const SubstitutionFile&) = delete;
  SubstitutionFile& operator=(const SubstitutionFile&) = delete;
  ~SubstitutionFile() {
    if (handle_ < 0) return;
    if (locked_) core::restore_step([&] { (void)dos::unlock(handle_, 0, dos::whole_file); });
    if (slot_ == nullptr) core::restore_step([&] { (void)dos::close(handle_); });
  }

  // The file of that name for this substitution: the handle held from the
  // last one (or taken already in this one) while the name still leads to
  // that file and it may still be written, else the file opened anew
  // (made when missing). False when it cannot be had.
  bool take(const char* name, unsigned access) {
    if (handle_ < 0 && slot_ != nullptr && slot_->handle >= 0) {
      handle_ = slot_->handle;
      identity_ = {slot_->volume, slot_->index, false};
    }
    if (handle_ >= 0) {
      lock();
      // Looked at only once the pair is ours: another session may have
      // removed or replaced it while this one waited.
      auto now = rt::stat_without_time(name);
      if (now.ok() && now.value.identity == identity_ &&
          (now.value.attributes & (dos::attr_read_only | dos::attr_directory)) == 0) {
        size_ = now.value.size;
        return true;
      }
      let_go();
    }
    auto opened = rt::open(name, access | rt::o_create | rt::o_text);
    if (!opened.ok()) return false;
    handle_ = opened.value;
    if (slot_ != nullptr) slot_->handle = handle_;
    lock();
    auto identity = dos::get_handle_identity(handle_);
    auto end = dos::seek(handle_, 0, dos::from_end);
    if (!identity.ok() || !end.ok()) return false;
    identity_ = identity.value;
    if (slot_ != nullptr) {
      slot_->volume = identity_.volume;
      slot_->index = identity_.index;
    }
    size_ = uint32_t(end.value);
    return true;
  }

  dos::Handle handle() const { return handle_; }
  // The file's length when it was taken.
  uint32_t size() const { return size_; }
  // Whether its lock was held by another session when it was taken: what
  // was looked at before then may have changed meanwhile.
  bool waited() const { return waited_; }

 private:
  void lock() {
    if (guard_ == Guard::none || locked_) return;
    auto free = dos::lock(handle_, 0, dos::whole_file);
    if (free.ok()) {
      locked_ = true;
      return;
    }
    // A file that takes no lock (a file system without record locks) is
    // used as it always was.
    if (free.error != dos::e_lock_violation) return;
    waited_ = true;
    locked_ = dos::lock_wait(handle_, 0, dos::whole_file).ok();
  }
  // The held handle leads to a file that is not the one of the name now:
  // it is closed, and the slot is free for the file opened in its place.
  void let_go() {
    const dos::Handle old = handle_;
    if (locked_) core::restore_step([&] { (void)dos::unlock(old, 0, dos::whole_file); });
    locked_ = false;
    handle_ = -1;
    if (slot_ != nullptr) slot_->handle = -1;
    core::restore_step([&] { (void)dos::close(old); });
  }

  HeldFile* slot_;
  Guard guard_;
  dos::Handle handle_ = -1;
  dos::FileIdentity identity_;
  bool locked_ = false;
  bool waited_ = false;
  uint32_t size_ = 0;
};

// A file written over from its start (dos::begin_rewrite) whose old tail
// is cut off however the substitution ends.
class Rewriting {
 public:
  Rewriting(const Rewriting&) = delete;
  Rewriting& operator=(const Rewriting&) = delete;
  explicit Rewriting(const SubstitutionFile& file) : handle_(file.handle()) {
    begun_ = dos::begin_rewrite(handle_, file.size()).ok();
  }
  ~Rewriting() {
    if (begun_) core::restore_step([&] { (void)dos::end_rewrite(handle_); });
  }
  bool begun() const { return begun_; }
  // Ends it: the file's length, or false when it could not be cut.
  bool end(uint32_t& length) {
    begun_ = false;
    auto ended = dos::end_rewrite(handle_);
    length = ended.value;
    return ended.ok();
  }

 private:
  dos::Handle handle_;
  bool begun_ = false;
};

// Writes the script's one line over what the file held, which is cut to
// it: the same file as emptying it first gives, without the cost of
// emptying it (most often the line is that of the last substitution, and
// nothing is cut). False when the line cannot be written whole.
bool write_script(const SubstitutionFile& script, const char* line, size_t length) {
  auto written = dos::write_over(script.handle(), line, length, script.size());
  return written.ok() && written.value == length;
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

  // The script's line, which is run from here as it is read from the file.
  char short_line[work_size + 2];
  std::string long_line;
  const size_t command_length = std::strlen(command);
  const size_t line_length = command_length + 1;
  char* line = short_line;
  if (line_length >= sizeof short_line) {
    long_line.resize(line_length);
    line = long_line.data();
  }
  std::memcpy(line, command, command_length);
  line[command_length] = '\n';

  // The output file is kept open for reading it back, so it is found even
  // when the command changed the current directory.
  SubstitutionFile script(held ? &ex.held_script[depth] : nullptr, Guard::none);
  SubstitutionFile output(held ? &ex.held_output[depth] : nullptr, Guard::lock);
  // The script first, so that nothing is made when it cannot be; looked
  // at again when the output's lock had to be waited for.
  bool made = script.take(script_name, rt::o_write) && output.take(output_name, rt::o_read_write);
  if (made && output.waited()) made = script.take(script_name, rt::o_write);
  made = made && write_script(script, line, line_length);
  if (!made) {
    core::report_error(common::m_ecreat);
    return;
  }

  Area& area = command_buffer();
  size_t length = 0;
  {
    // What the command and the programs it starts write (they share the
    // handle) is all the file holds afterwards.
    Rewriting rewrite(output);
    if (!rewrite.begun()) {
      core::report_error(common::m_ecreat);
      return;
    }
    OutputToFile redirect;
    rt::flush_out();
    if (!redirect.save()) {
      core::report_error(common::m_emfile);
      return;
    }
    if (!dos::force_duplicate(output.handle(), dos::stdout_handle).ok()) {
      core::report_error(common::m_ecreat);
      return;
    }
    (void)core::run_script_text(line, line_length);
    rt::flush_out();
    // A file that could not be cut reads as empty (its length is then 0).
    uint32_t written = 0;
    (void)rewrite.end(written);

    // At most the room left less one, so the zero still fits.
    const size_t room = area.room();
    if (room == 0) return;
    char* to = core::near_ptr(area.fill);
    if (written > 0 && written < room) {
      // The file's length is known and it fits: one read takes all of it,
      // and the handle stays at its end, where the command left it.
      auto got = dos::read_at(output.handle(), to, written, 0);
      if (got.ok()) length = got.value;
    } else if (written > 0 && dos::seek(output.handle(), 0, dos::from_start).ok()) {
      while (length < room - 1) {
        auto got = dos::read(output.handle(), to + length, room - 1 - length);
        if (!got.ok() || got.value == 0) break;
        length += got.value;
      }
    }
  }
  char* to = core::near_ptr(area.alloc(length + 1));
  to[length] = 0;
}

// A character that makes a word a filename pattern.
bool is_wildcard(char c) { return c == '*' || c == '?' || c == '['; }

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
    } else if (common::is_digit(*p)) {
      long n = 0;
      while (common::is_digit(*p)) {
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

  // Most words are plain text: nothing to substitute, quote, split or
  // match. They are stored as they stand.
  size_t plain = 0;
  for (;; ++plain) {
    const char c = word[plain];
    if (c == 0) {
      store_word(word, plain);
      return;
    }
    if (c == '$' || c == quote_mark || common::is_space_or_tab(c) || (patterns_allowed && is_wildcard(c))) break;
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
    if (is_wildcard(c)) pattern = true;
    current[length++] = c;
    current[length] = 0;
  }
  finish_word(current, length, pattern, patterns_allowed);
}

}  // namespace zorbel::lang
