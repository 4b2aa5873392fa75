// rmdir dir...: removes empty directories. Each one that cannot go is
// reported with the reason (not empty, a current directory, no such
// directory) and the rest are still removed.
#include <cstring>

#include "common/transfer_area.h"
#include "machine/dos.h"
#include "machine/program.h"
#include "utilities/files.h"
#include "utilities/report.h"

namespace {

// Whether anything but "." and ".." is in the directory, hidden names too.
bool has_entries(const std::string& directory) {
  const std::string pattern = util::join(directory, "*.*");
  dos::FindRecord record{};
  common::TransferArea area(&record);
  bool found = false;
  for (dos::Status s = dos::find_first(pattern.c_str(), dos::attr_directory | dos::attr_hidden); s.ok() && !found;
       s = dos::find_next())
    found = std::strcmp(record.name, ".") != 0 && std::strcmp(record.name, "..") != 0;
  return found;
}

std::string reason(const std::string& name, uint16_t error) {
  if (error == dos::e_path_not_found) return "no such directory";
  if (error == dos::e_access_denied && util::is_directory(name) && has_entries(name)) return "directory not empty";
  return util::dos_error_text(error);
}

int remove_directories(const util::Tool& tool, std::vector<std::string>& words) {
  if (words.empty()) return util::usage(tool);
  int status = util::success;
  for (const std::string& name : words) {
    if (const dos::Status removed = dos::remove_directory(name.c_str()); !removed.ok())
      status = util::error(tool, "cannot remove %s: %s", name.c_str(), reason(name, removed.error).c_str());
  }
  return status;
}

}  // namespace

int dos_main(int argc, char** argv) {
  return util::run({"rmdir", "dir..."}, argc, argv, remove_directories);
}
