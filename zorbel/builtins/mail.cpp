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
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/hash.h"
#include "common/paths.h"
#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/builtins/binary_handles.h"
#include "zorbel/core/names.h"
#include "zorbel/core/output.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/core/unwind.h"
#include "zorbel/lang/exec.h"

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
  if (name == nullptr || !common::is_ascii_letter(name[0])) return false;
  for (const char* p = name + 1; *p != 0; ++p)
    if (!common::is_name_char(*p)) return false;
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

// A message copies only what its input held when it began (bytes_left):
// a mailbox read back into itself (mail anna <\etc\mail\anna, mail -f
// \etc\mail\anna anna) would otherwise grow as fast as it is read.

// Text as the text-mode stream writes it: each line feed as carriage
// return and line feed.
void append_text(std::string& to, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') to += '\r';
    to += text[i];
  }
}

// The empty line, the date and time of the sending moment and the sender.
std::string message_header(const char* sender) {
  const dos::Date date = dos::get_date();
  const dos::Time time = dos::get_time();
  char line[64];
  std::snprintf(line, sizeof line, "\ndate: %02d.%02d.%d   time: %02d:%02d   ", date.day, date.month, date.year,
                time.hour, time.minute);
  std::string header;
  append_text(header, line, std::strlen(line));
  const std::string from = std::string("mail from: ") + (sender != nullptr ? sender : "(null)") + "\n ";
  append_text(header, from.data(), from.size());
  return header;
}

// Holds a mailbox for this session alone, however long another session's
// reading or change takes. A -d may have replaced or removed the mailbox
// while this waited: then the name leads elsewhere, and the mailbox it
// leads to now is taken instead. False when the mailbox can no longer be
// opened (with `access`, which may create it). A file that takes no lock
// (a device, or one this program may not write) is used as it is. Closing
// the handle, on every path, lets go of the lock.
bool hold_mailbox(core::ClosingHandle& box, const char* path, unsigned access) {
  for (;;) {
    (void)dos::lock_wait(box.get(), 0, dos::whole_file);
    const auto held = dos::get_handle_identity(box.get());
    const auto named = dos::get_file_identity(path);
    if (!held.ok() || (named.ok() && named.value == held.value)) return true;
    // A name that leads nowhere now is gone; one that cannot be looked at
    // is taken as the file held.
    if (!named.ok() && named.error != dos::e_file_not_found && named.error != dos::e_path_not_found) return true;
    box.reset();
    const auto reopened = rt::open(path, access);
    if (!reopened.ok()) return false;
    box.reset(reopened.value);
  }
}

constexpr unsigned append_access = rt::o_write | rt::o_create | rt::o_append | rt::o_binary;

// Appends a whole message in one write under the mailbox's lock, so that
// no other message and no -d comes between its bytes. `box` is the open
// mailbox; m_eacces, m_enospc or 0.
int16_t append_message(core::ClosingHandle& box, const char* path, const std::string& message) {
  if (!hold_mailbox(box, path, append_access)) return core::report_error(common::m_eacces);
  const auto put = dos::write(box.get(), message.data(), message.size());
  const bool whole = put.ok() && put.value == message.size();
  box.reset();
  return whole ? 0 : core::report_error(common::m_enospc);
}

// A message that is not in the mailbox counts as a failure, so that
// "mail anna <note && echo sent" never says sent for a lost message. The
// whole message is read before the mailbox is held: a message typed at the
// console must not keep the others waiting while it is typed.
int16_t send_from_input(const char* recipient, const char* sender) {
  BinaryHandles binary;
  char path[mailbox_buffer_size];
  if (!mailbox_path(path, recipient)) {
    binary.restore();
    return core::report_error(common::m_eacces);
  }
  core::ClosingHandle box;
  if (auto opened = rt::open(path, append_access); opened.ok()) {
    box.reset(opened.value);
  } else {
    binary.restore();
    return core::report_error(common::m_eacces);
  }
  // In binary mode each byte read is one byte of the input; each line feed
  // is stored as carriage return and line feed, every other byte as it is.
  std::string message = message_header(sender);
  long left = bytes_left(dos::stdin_handle);
  for (int c; left != 0 && (c = rt::in_char()) >= 0;) {
    if (left > 0) --left;
    const char byte = char(c);
    append_text(message, &byte, 1);
  }
  rt::in_clear_eof();
  binary.restore();
  return append_message(box, path, message);
}

// The file is read in text mode: its line ends arrive as line feeds and
// are stored as pairs, and a Ctrl-Z ends it.
int16_t send_file(const char* file_name, const char* recipient, const char* sender) {
  char path[mailbox_buffer_size];
  if (!mailbox_path(path, recipient)) return core::report_error(common::m_eacces);
  core::ClosingHandle from;
  if (auto opened = dos::open(file_name, dos::Access::read); opened.ok()) from.reset(opened.value);
  else return core::report_error(common::m_eacces);
  core::ClosingHandle box;
  if (auto opened = rt::open(path, append_access); opened.ok()) box.reset(opened.value);
  else return core::report_error(common::m_eacces);

  std::string message = message_header(sender);
  const long size = bytes_left(from.get());
  char block[copy_block];
  for (long left = size; left != 0;) {
    // A text-mode read of n bytes takes at least n bytes of the file.
    const size_t want = left > 0 && size_t(left) < sizeof block ? size_t(left) : sizeof block;
    const auto got = dos::read(from.get(), block, want);
    // A file that cannot be read to its end sends nothing: no message
    // stays in the mailbox cut short.
    if (!got.ok()) return core::report_error(common::m_eacces);
    if (got.value == 0) break;
    if (size >= 0) {
      const auto position = dos::seek(from.get(), 0, dos::from_current);
      left = position.ok() && position.value < size ? size - position.value : 0;
    }
    append_text(message, block, got.value);
  }
  from.reset();
  return append_message(box, path, message);
}

// Everything an open file holds, read from its start in binary.
bool read_whole(dos::Handle h, std::string& bytes) {
  bytes.clear();
  dos::set_mode(h, dos::Mode::binary);
  if (!dos::seek(h, 0, dos::from_start).ok()) return false;
  char block[4096];
  for (;;) {
    const auto got = dos::read(h, block, sizeof block);
    if (!got.ok()) return false;
    if (got.value == 0) return true;
    bytes.append(block, got.value);
  }
}

// A sum of the first `length` bytes.
uint64_t sum_of(const std::string& bytes, size_t length) {
  return common::fnv1a64(std::string_view(bytes).substr(0, length));
}

// The pager runs through the command processor; what it returns does not
// matter, not even when the mailbox does not exist yet. The mailbox is held
// only while what it holds is noted for -d, not while the pager shows it: a
// reader may page for minutes and senders must not wait for that. A message
// that arrives meanwhile may be shown, and a -d keeps it all the same.
int16_t show_mailbox(const char* user) {
  MailboxShown& shown = sh().mail.shown;
  shown.valid = false;
  char path[mailbox_buffer_size];
  if (!mailbox_path(path, user)) return core::report_error(common::m_eacces);
  char line[pager_line_size];
  std::snprintf(line, sizeof line, pager_format, path);
  // No mailbox yet shows nothing, and a -d then takes nothing away: a
  // message that arrives while the pager runs is kept for the next reading.
  std::string bytes;
  core::ClosingHandle box;
  auto opened = dos::open(path, dos::Access::read);
  if (opened.ok()) box.reset(opened.value);
  if (opened.ok() ? hold_mailbox(box, path, rt::o_read) && (!box.held() || read_whole(box.get(), bytes))
                  : opened.error == dos::e_file_not_found) {
    shown.valid = true;
    std::memcpy(shown.path, path, sizeof path);
    shown.length = long(bytes.size());
    shown.sum = sum_of(bytes, bytes.size());
  }
  box.reset();
  (void)lang::run_command_processor(line);
  return 0;
}

// -d: the messages that reading showed go, and those that came since stay
// in a mailbox written anew beside it and put in its place in one step, so
// that a crash part-way leaves the old mailbox or the new one, whole. When
// reading showed nothing, what came since stays as it is (status 1). When
// this session has not read the mailbox (or it no longer begins with what
// was shown) the whole mailbox goes. 0 when messages went, 1 otherwise.
int16_t remove_mailbox(const char* path) {
  MailboxShown& shown = sh().mail.shown;
  const MailboxShown was = shown;
  shown.valid = false;
  core::ClosingHandle box;
  if (auto opened = dos::open(path, dos::Access::read); opened.ok()) box.reset(opened.value);
  else return 1;
  std::string bytes;
  if (!hold_mailbox(box, path, rt::o_read) || !box.held() || !read_whole(box.get(), bytes)) return 1;
  const size_t seen = size_t(was.length);
  const bool begins_with_shown = was.valid && std::strcmp(was.path, path) == 0 && seen <= bytes.size() &&
                                 sum_of(bytes, seen) == was.sum;
  if (!begins_with_shown || seen == bytes.size()) return dos::remove(path).ok() ? 0 : 1;
  if (seen == 0) return 1;

  char fresh[mailbox_buffer_size + 4];
  std::snprintf(fresh, sizeof fresh, "%s.$$$", path);
  core::ClosingHandle out;
  if (auto made = rt::open(fresh, rt::o_write | rt::o_create | rt::o_truncate | rt::o_binary); made.ok())
    out.reset(made.value);
  else
    return 1;
  const size_t rest = bytes.size() - seen;
  const auto put = dos::write(out.get(), bytes.data() + seen, rest);
  const bool written = put.ok() && put.value == rest;
  out.reset();
  if (written && dos::replace(fresh, path).ok()) return 0;
  (void)dos::remove(fresh);
  return 1;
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
  // What reading showed outlives the command; the flags do not.
  const MailboxShown shown = state.shown;
  state = MailState{};
  state.shown = shown;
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
      if (state.remove) status = remove_mailbox(own);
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
