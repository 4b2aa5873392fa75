// touch file...: creates each file that does not exist (empty), and gives
// each file the machine's time now as its modification time.
#include "machine/dos.h"
#include "machine/program.h"
#include "utilities/files.h"
#include "utilities/report.h"

namespace {

// The time is set through a handle opened for reading, so that a
// read-only file can be touched without being opened for writing.
dos::Status touch(const std::string& name) {
  const dos::Result<uint8_t> attributes = dos::get_attributes(name.c_str());
  dos::Result<dos::Handle> handle;
  if (attributes.ok()) {
    handle = dos::open(name.c_str(), dos::Access::read);
  } else if (attributes.error == dos::e_file_not_found) {
    handle = dos::create_new(name.c_str());
  } else {
    return {attributes.error};
  }
  if (!handle.ok()) return {handle.error};
  const dos::Status stamped = dos::set_file_time(handle.value, util::machine_now());
  const dos::Status closed = dos::close(handle.value);
  return stamped.ok() ? closed : stamped;
}

int touch_files(const util::Tool& tool, std::vector<std::string>& words) {
  if (words.empty()) return util::usage(tool);
  int status = util::success;
  for (const std::string& name : words) {
    if (util::is_directory(name)) {
      status = util::error(tool, "cannot touch %s: it is a directory", name.c_str());
      continue;
    }
    if (const dos::Status touched = touch(name); !touched.ok())
      status = util::error(tool, "cannot touch %s: %s", name.c_str(), util::dos_error_text(touched.error).c_str());
  }
  return status;
}

}  // namespace

int dos_main(int argc, char** argv) {
  return util::run({"touch", "file..."}, argc, argv, touch_files);
}
