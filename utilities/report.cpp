// Messages and the common start of the companion utilities (see report.h).
// Messages go straight to handle 2, which the run time flushes standard
// output before, so they appear in order with what the utility printed.
#include "utilities/report.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "common/arguments.h"
#include "machine/dos.h"

namespace util {

namespace {

void write_error_line(const std::string& line) {
  // A message that cannot be written has nowhere else to go.
  (void)dos::write(dos::stderr_handle, line.data(), line.size());
}

// Ctrl-C, and the host's request to end (TERM, HUP, QUIT), unwind the
// utility first, so that what it holds (a temporary file, a key in
// memory) is put away on the way out; then it ends as an interrupted
// program does, so that whoever waits sees what ended it.
struct Interrupted {};

void unwind_on_interrupt() { throw Interrupted{}; }

}  // namespace

int usage(const Tool& tool) {
  write_error_line(std::string("usage: ") + tool.name + " " + tool.usage + "\n");
  return failure;
}

int error(const Tool& tool, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  write_error_line(std::string(tool.name) + ": " + text + "\n");
  return failure;
}

std::string dos_error_text(uint16_t error) {
  switch (error) {
    case dos::e_invalid_function: return "invalid function";
    case dos::e_file_not_found: return "file not found";
    case dos::e_path_not_found: return "path not found";
    case dos::e_too_many_open_files: return "too many open files";
    case dos::e_access_denied: return "access denied";
    case dos::e_invalid_handle: return "invalid handle";
    case dos::e_not_enough_memory: return "not enough memory";
    case dos::e_invalid_format: return "invalid format";
    case dos::e_invalid_access: return "invalid access";
    case dos::e_invalid_data: return "invalid data";
    case dos::e_invalid_drive: return "invalid drive";
    case dos::e_current_directory: return "it is a current directory";
    case dos::e_not_same_device: return "not the same device";
    case dos::e_no_more_files: return "no more files";
    case dos::e_write_fault: return "write fault";
    case dos::e_read_fault: return "read fault";
    case dos::e_sharing_violation: return "sharing violation";
    case dos::e_lock_violation: return "lock violation";
    case dos::e_file_exists: return "file exists";
    default: return "DOS error " + std::to_string(error);
  }
}

int run(const Tool& tool, int argc, char** argv, Body body) {
  dos::set_ctrl_c_handler(unwind_on_interrupt);
  try {
    std::vector<std::string> words;
    switch (common::receive_arguments(argc, argv, dos::command_tail(), words)) {
      case common::Received::ok:
        break;
      case common::Received::out_of_memory:
        return error(tool, "out of memory");
      case common::Received::unreadable:
        return error(tool, "cannot read the arguments");
    }
    // The command word is the interpreter's; only what follows it counts.
    if (!words.empty()) words.erase(words.begin());
    return body(tool, words);
  } catch (const Interrupted&) {
    dos::set_ctrl_c_handler(nullptr);
    dos::end_interrupted();
  } catch (const std::bad_alloc&) {
    return error(tool, "out of memory");
  }
}

}  // namespace util
