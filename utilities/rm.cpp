// rm file...: removes files. Directories are left to rmdir, and a
// read-only file stays (the machine refuses it, as DOS does); each name
// that cannot be removed is reported and the rest are still removed.
#include "machine/dos.h"
#include "machine/program.h"
#include "utilities/files.h"
#include "utilities/report.h"

namespace {

int remove_files(const util::Tool& tool, std::vector<std::string>& words) {
  if (words.empty()) return util::usage(tool);
  int status = util::success;
  for (const std::string& name : words) {
    const dos::Result<uint8_t> attributes = dos::get_attributes(name.c_str());
    if (!attributes.ok()) {
      status = util::error(tool, "cannot remove %s: %s", name.c_str(), util::dos_error_text(attributes.error).c_str());
      continue;
    }
    if (attributes.value & dos::attr_directory) {
      status = util::error(tool, "cannot remove %s: it is a directory", name.c_str());
      continue;
    }
    if (const dos::Status removed = dos::remove(name.c_str()); !removed.ok())
      status = util::error(tool, "cannot remove %s: %s", name.c_str(), util::dos_error_text(removed.error).c_str());
  }
  return status;
}

}  // namespace

int dos_main(int argc, char** argv) {
  return util::run({"rm", "file..."}, argc, argv, remove_files);
}
