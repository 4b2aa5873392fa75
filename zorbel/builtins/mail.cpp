// The built-in mail and its option parser. A message is appended to the
// recipient's mailbox \etc\mail\NAME as an empty line, a dated header with
// the sender and the body; the own mailbox (named by USER) is shown with
// the pager, removed with -d and tested with -e.
#include "zorbel/builtins/mail.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/paths.h"
#include "zorbel/builtins/binary_handles.h"
#include "zorbel/core/names.h"
#include "zorbel/core/output.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/lang/exec.h"
#include "machine/dos.h"
#include "machine/runtime.h"

namespace zorbel::builtins {

namespace {

constexpr const char* usage_text =
    "usage:  mail [-de]\n"
    "        mail <user>\n"
    "        mail -f <file> <user>\n";

constexpr int max_operands = 100;
// A mailbox path is built here before it is made a full path, which must
// then fit in common::full_path_size.
constexpr size_t mailbox_buffer_size = 100;
constexpr const char mailbox_directory[] = "\\etc\\mail\\";
constexpr const char pager_format[] = "\\bin\\shell\\less %s";
constexpr size_t pager_line_size = 128;
static_assert(sizeof pager_format + common::full_path_size <= pager_line_size,
              "every mailbox path fits in the pager line");
constexpr size_t copy_block = 512;

int16_t usage() {
  core::put_str(usage_text, dos::stdout_handle);
  return 1;
}

// ------------------------------------------------------- parse_options

// One walk over the words by the option rules. With a null `into` it only
// counts; otherwise it stores into arrays sized by an earlier count.
bool walk_words(int count, const char* const* words, const char* option_string, ParsedArgs* into,
                int& operands, int& options) {
  operands = options = 0;
  for (int i = 0; i < count; ++i) {
    const char* word = words[i];
    if (word[0] != '-') {
      if (operands == max_operands) return false;
      if (into != nullptr) into->operands[operands] = word;
      ++operands;
      continue;
    }
    if (word[1] == 0) return false;
    for (const char* p = word + 1; *p != 0; ++p) {
      // "+" marks an argument in the option string; it is never a letter.
      const char* known = *p == '+' ? nullptr : std::strchr(option_string, *p);
      if (known == nullptr) return false;
      const char* argument = nullptr;
      if (known[1] == '+') {
        if (p[1] != 0) {
          argument = p + 1;
        } else {
          if (i + 1 >= count || words[i + 1][0] == '-') return false;
          argument = words[++i];
        }
      }
      // The count lives in a 16-bit field.
      if (options == INT16_MAX) return false;
      if (into != nullptr) into->options[options] = {*p, argument};
      ++options;
      if (argument != nullptr) break;
    }
  }
  return true;
}

[[noreturn]] void out_of_memory() {
  core::put_str("malloc failed", dos::stdout_handle);
  rt::exit(1);
}

// ----------------------------------------------------- the mailboxes

// A name as the login file spells one: a letter, then letters, digits and
// "_". Only such a name may become part of a mailbox path (and so of the
// pager's command line): "..", "\", "/", ":" or a blank would lead the path
// out of \etc\mail or split the line.
bool is_user_name(const char* name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name == nullptr || !letter(name[0])) return false;
  for (const char* p = name + 1; *p != 0; ++p)
    if (!letter(*p) && !(*p >= '0' && *p <= '9') && *p != '_') return false;
  return true;
}

// The full path of a user's mailbox on the current drive; false (the
// buffer then names nothing) for a name that is no user name or a path
// that does not fit.
bool mailbox_path(char (&path)[mailbox_buffer_size], const char* user) {
  path[0] = 0;
  if (!is_user_name(user)) return false;
  const size_t length = std::strlen(user);
  if (sizeof mailbox_directory + length > sizeof path) return false;
  std::memcpy(path, mailbox_directory, sizeof mailbox_directory - 1);
  std::memcpy(path + sizeof mailbox_directory - 1, user, length + 1);
  if (common::full_path(path) == nullptr || path[0] == 0) {
    path[0] = 0;
    return false;
  }
  return true;
}

// An open mailbox stream, closed on every path. close() tells whether the
// last bytes reached the file.
struct Mailbox {
  rt::File* file;
  explicit Mailbox(const char* path) : file(rt::open_file(path, "a")) {}
  ~Mailbox() {
    if (file != nullptr) lang::restore_step([&] { (void)rt::close_file(file); });
  }
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;
  bool close() {
    // An interrupt inside leaves the stream to the destructor.
    const int result = rt::close_file(file);
    file = nullptr;
    return result == 0;
  }
};

// A DOS handle, closed on every path.
struct HandleGuard {
  dos::Handle handle = -1;
  ~HandleGuard() {
    if (handle >= 0) lang::restore_step([&] { (void)dos::close(handle); });
  }
};

// A message copies only what its input held when it began (bytes_left):
// a mailbox read back into itself (mail anna <\etc\mail\anna, mail -f
// \etc\mail\anna anna) would otherwise grow as fast as it is read.

// The empty line, the date and time of the sending moment and the sender,
// through the text-mode stream; flushed so that what follows may go to the
// file's handle directly.
bool write_header(rt::File* box, const char* sender) {
  const dos::Date date = dos::get_date();
  const dos::Time time = dos::get_time();
  rt::file_printf(box, "\ndate: %02d.%02d.%d   time: %02d:%02d   ", date.day, date.month, date.year, time.hour,
                  time.minute);
  rt::file_printf(box, "mail from: %s\n ", sender != nullptr ? sender : "(null)");
  return rt::flush_file(box) == 0;
}

// A message that is not in the mailbox counts as a failure, so that
// "mail anna <note && echo sent" never says sent for a lost message.
int16_t send_from_input(const char* recipient, const char* sender) {
  BinaryHandles binary;
  char path[mailbox_buffer_size];
  if (!mailbox_path(path, recipient)) {
    binary.restore();
    return core::report_error(common::m_eacces);
  }
  Mailbox box(path);
  if (box.file == nullptr) {
    binary.restore();
    return core::report_error(common::m_eacces);
  }
  // In binary mode each byte read is one byte of the input.
  long left = bytes_left(dos::stdin_handle);
  bool written = write_header(box.file, sender);
  // The stream is in text mode, so each line feed of the input is stored
  // as carriage return and line feed; every other byte goes in unchanged.
  for (int c; left != 0 && (c = rt::in_char()) >= 0;) {
    if (left > 0) --left;
    const char byte = char(c);
    rt::write_bytes(box.file, &byte, 1);
  }
  rt::in_clear_eof();
  written = !rt::file_error(box.file) && written;
  written = box.close() && written;
  binary.restore();
  return written ? 0 : core::report_error(common::m_enospc);
}

// Both handles are in text mode: the file's line ends are read as line
// feeds and written back as pairs, and a Ctrl-Z ends the file.
int16_t send_file(const char* file_name, const char* recipient, const char* sender) {
  char path[mailbox_buffer_size];
  if (!mailbox_path(path, recipient)) return core::report_error(common::m_eacces);
  HandleGuard from;
  if (auto opened = dos::open(file_name, dos::Access::read); opened.ok()) from.handle = opened.value;
  else return core::report_error(common::m_eacces);
  Mailbox box(path);
  if (box.file == nullptr) return core::report_error(common::m_eacces);

  const long size = bytes_left(from.handle);
  bool written = write_header(box.file, sender);
  const dos::Handle to = rt::file_handle(box.file);
  char block[copy_block];
  bool read_failed = false;
  for (long left = size; left != 0;) {
    // A text-mode read of n bytes takes at least n bytes of the file.
    const size_t want = left > 0 && size_t(left) < sizeof block ? size_t(left) : sizeof block;
    const auto got = dos::read(from.handle, block, want);
    if (!got.ok()) read_failed = true;
    if (!got.ok() || got.value == 0) break;
    if (size >= 0) {
      const auto position = dos::seek(from.handle, 0, dos::from_current);
      left = position.ok() && position.value < size ? size - position.value : 0;
    }
    for (size_t at = 0; at < got.value && written;) {
      const auto put = dos::write(to, block + at, got.value - at);
      if (!put.ok() || put.value == 0) written = false;
      else at += put.value;
    }
    if (!written) break;
  }
  written = box.close() && written;
  if (read_failed) return core::report_error(common::m_eacces);
  return written ? 0 : core::report_error(common::m_enospc);
}

// The pager runs through the command processor; what it returns does not
// matter, not even when the mailbox does not exist yet.
int16_t show_mailbox(const char* user) {
  char path[mailbox_buffer_size];
  if (!mailbox_path(path, user)) return core::report_error(common::m_eacces);
  char line[pager_line_size];
  std::snprintf(line, sizeof line, pager_format, path);
  (void)lang::run_command_processor(line);
  return 0;
}

bool is_file(const char* path) {
  const auto attributes = dos::get_attributes(path);
  return attributes.ok() && (attributes.value & dos::attr_directory) == 0;
}

struct FreeParsedArgs {
  void operator()(ParsedArgs* parsed) const { free_parsed_args(parsed); }
};

}  // namespace

ParsedArgs* parse_options(int count, const char* const* words, const char* option_string) {
  if (count <= 0) return nullptr;
  int operands = 0, options = 0;
  if (!walk_words(count, words, option_string, nullptr, operands, options)) return nullptr;

  void* raw = std::malloc(sizeof(ParsedArgs));
  auto* operand_array = static_cast<const char**>(std::malloc(sizeof(const char*) * size_t(operands)));
  auto* option_array = static_cast<ParsedArgs::Option*>(std::malloc(sizeof(ParsedArgs::Option) * size_t(options + 1)));
  if (raw == nullptr || (operand_array == nullptr && operands > 0) || option_array == nullptr) {
    std::free(raw);
    std::free(operand_array);
    std::free(option_array);
    out_of_memory();
  }
  ParsedArgs* parsed = new (raw) ParsedArgs{};
  parsed->operands = operand_array;
  parsed->options = option_array;
  walk_words(count, words, option_string, parsed, operands, options);
  parsed->operand_count = int16_t(operands);
  parsed->option_count = int16_t(options);
  parsed->options[options] = {0, nullptr};
  return parsed;
}

void free_parsed_args(ParsedArgs* parsed) {
  if (parsed == nullptr) return;
  std::free(parsed->operands);
  std::free(parsed->options);
  parsed->~ParsedArgs();
  std::free(parsed);
}

int16_t mail() {
  MailState& state = sh().mail;
  state = MailState{};
  const lang::ArgList& args = sh().exec.args;
  std::vector<const char*> words(size_t(args.count > 0 ? args.count : 0));
  for (int i = 0; i < args.count; ++i) words[size_t(i)] = args[i];
  // Released on every path, the usage texts included.
  const std::unique_ptr<ParsedArgs, FreeParsedArgs> parsed(parse_options(args.count, words.data(), "def+"));
  if (parsed == nullptr) return usage();

  for (const ParsedArgs::Option* option = parsed->options; option->letter != 0; ++option) {
    switch (option->letter) {
      case 'd': state.remove = true; break;
      case 'e': state.exists = true; break;
      case 'f':
        state.from_file = true;
        state.file_name = option->argument;
        break;
    }
  }
  const int recipients = parsed->operand_count - 1;
  const char* user = core::nt_get(sh().names.env, "USER");

  if (parsed->option_count == 0) {
    if (recipients == 0) return show_mailbox(user);
    if (recipients == 1) return send_from_input(parsed->operands[1], user);
    return usage();
  }

  int16_t status = 0;
  if (state.remove || state.exists) {
    char own[mailbox_buffer_size];
    if (!mailbox_path(own, user)) {
      status = core::report_error(common::m_eacces);
    } else {
      if (state.remove) status = dos::remove(own).ok() ? 0 : 1;
      if (state.exists) status = is_file(own) ? 0 : 1;
    }
  }
  if (state.from_file) {
    // -d and -e have had their effect already.
    if (recipients != 1) return usage();
    if (send_file(state.file_name, parsed->operands[1], user) != 0) status = 1;
  }
  return status;
}

}  // namespace zorbel::builtins
