// The command processor's helpers over the DOS services: output and
// messages, answers read from standard input, the DOS environment, drives
// and paths as DOS shows them, and finds collected before anything is
// changed (a copy or a delete must not disturb the search it came from).
#include <cstring>

#include "common/ascii.h"
#include "common/transfer_area.h"
#include "machine/command/processor.h"
#include "machine/runtime.h"

namespace command {

// The length goes along, so the text need not end in a zero.
void out(std::string_view text) { rt::out(text.data(), text.size()); }

void complain(std::string_view message) {
  // The message bypasses the runtime's output buffer, so what was written earlier must leave it
  // first to appear in order.
  rt::flush_out();
  std::string line(message);
  line += '\n';
  (void)dos::write(dos::stderr_handle, line.data(), line.size());
}

// Joins the pieces of a line longer than the buffer: 600 characters and a line feed arrive as 255,
// 255 and 91. False means the input ended before anything was read; an empty line gives true.
bool read_answer(std::string& line) {
  rt::flush_out();
  line.clear();
  char buffer[256];
  bool any = false, ended = false;
  while (!ended && rt::in_line(buffer, sizeof buffer, &ended) != nullptr) {
    any = true;
    line += buffer;
  }
  if (!any) return false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Redirected input is not shown by typing, so the answer is written after its question.
  if (!dos::is_device(dos::stdin_handle)) out(line + "\n");
  return true;
}

// The first character left after trimming decides. End of input counts as no, and the line feed
// then finishes the question's row.
bool confirm(std::string_view question) {
  out(question);
  std::string answer;
  if (!read_answer(answer)) {
    out("\n");
    return false;
  }
  const std::string t = trim(answer);
  return !t.empty() && (t[0] == 'y' || t[0] == 'Y');
}

// A search that matches nothing may end in e_no_more_files, hence the text it shares with a
// missing file.
const char* error_text(uint16_t error) {
  switch (error) {
    case dos::e_file_not_found:
    case dos::e_no_more_files: return msg::file_not_found;
    case dos::e_path_not_found: return msg::path_not_found;
    case dos::e_too_many_open_files: return msg::too_many_files_open;
    case dos::e_access_denied: return msg::access_denied;
    case dos::e_not_enough_memory: return msg::insufficient_memory;
    case dos::e_invalid_drive: return msg::invalid_drive;
    case dos::e_not_same_device: return "Not same device";
    case dos::e_file_exists: return "File exists";
    case dos::e_write_fault: return "Write fault";
    case dos::e_read_fault: return msg::read_fault;
    case dos::e_sharing_violation: return "Sharing violation";
    default: return "General failure";
  }
}

// True means the complaint has been made, so a command can join these checks with || and stop at
// the first.
bool bad_switch(const std::string& bad) {
  if (bad.empty()) return false;
  complain(msg::invalid_switch + bad);
  return true;
}

bool too_many(const Params& p, size_t most) {
  if (p.args.size() <= most) return false;
  // With most at 1 and three arguments, args[1] is named: the first one too many.
  complain(msg::too_many_parameters + p.args[most]);
  return true;
}

bool too_few(const Params& p, size_t least) {
  if (p.args.size() >= least) return false;
  complain(msg::required_parameter_missing);
  return true;
}

// Compares the whole name before the equals sign, so PATH does not match PATHEXT. An unset
// variable and an empty one both give an empty string.
std::string environment_value(std::string_view name) {
  for (const char* const* e = dos::environment(); *e != nullptr; ++e) {
    const char* eq = strchr(*e, '=');
    if (eq != nullptr && equal_ignoring_case(std::string_view(*e, size_t(eq - *e)), name)) return eq + 1;
  }
  return "";
}

namespace {

bool has_drive(std::string_view path) { return path.size() >= 2 && path[1] == ':' && common::is_ascii_letter(path[0]); }

}  // namespace

int drive_of(std::string_view path) {
  if (has_drive(path)) return drive_index(path[0]);
  return dos::get_current_drive();
}

// A path that names no drive passes without a test, since it means the current drive.
bool drive_valid(std::string_view path) { return !has_drive(path) || dos::drive_exists(drive_of(path)); }

bool drive_missing(std::string_view path) {
  if (drive_valid(path)) return false;
  complain(msg::invalid_drive);
  return true;
}

std::string current_directory(int drive) {
  char buffer[64] = {};
  // Drives count from 0 for A here but from 1 in this service. If it fails, the result is the
  // drive's root, such as C:\.
  if (!dos::get_current_directory(drive + 1, buffer).ok()) buffer[0] = 0;
  std::string out(1, char('A' + drive));
  out += ":\\";
  out += buffer;
  return out;
}

// A relative path starts from its own drive's current directory: with C:\BIN current there,
// C:shell becomes C:\BIN\SHELL. An empty result means the path could not be walked, so callers
// must test for it.
std::string full_dos_path(std::string_view path) {
  const int drive = drive_of(path);
  const std::string_view rest = has_drive(path) ? path.substr(2) : path;
  std::vector<std::string> parts;
  // Dropping three characters removes the drive, colon and backslash, leaving only directory
  // names.
  if (rest.empty() || !common::is_path_separator(rest[0])) (void)dos::walk_path(current_directory(drive).substr(3), parts);
  if (!dos::walk_path(rest, parts)) return "";
  std::string out(1, char('A' + drive));
  out += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += upper(parts[i]);
  }
  return out;
}

bool is_directory(const std::string& path) {
  auto a = dos::get_attributes(path.c_str());
  return a.ok() && (a.value & dos::attr_directory) != 0;
}

// Judges by spelling alone, without asking the disk: a closing separator or a bare drive such as
// C: lets a pattern be appended directly.
bool names_directory_by_form(std::string_view path) {
  if (path.empty()) return false;
  if (common::is_path_separator(path.back())) return true;
  return path.size() == 2 && has_drive(path);
}

uint16_t find_all(const std::string& pattern, uint8_t attributes, std::vector<Found>& found) {
  found.clear();
  dos::FindRecord record{};
  // Declared after the record, so the caller's area is back in place before the record goes away.
  common::TransferArea area(&record);
  dos::Status s = dos::find_first(pattern.c_str(), attributes);
  // The loop overwrites s, so the first search's error is kept for the case that nothing is found.
  const uint16_t first_error = s.error;
  for (; s.ok(); s = dos::find_next())
    found.push_back({record.name, record.attribute, record.time, record.date, record.size});
  // Once something was found, the error that ended the search is not reported.
  if (!found.empty()) return dos::e_ok;
  return first_error == dos::e_ok ? uint16_t{dos::e_no_more_files} : first_error;
}

std::string prompt_text() { return current_directory(dos::get_current_drive()) + ">"; }

}  // namespace command
