// test's file lookup through DOS find-first with the directory attribute,
// so ordinary files and directories are found and hidden ones are not: a
// name with "*" or "?" asks whether any entry matches, and the root of a
// drive, which no directory lists, is a directory of size 0.
#include <cstring>

#include "common/paths.h"
#include "common/transfer_area.h"
#include "machine/dos.h"
#include "test/evaluator.h"

namespace condition {

namespace {

// True when the name, made a full path, is the root of a drive that exists
// ("c:/", "\", or "c:" or "." while at the root).
bool is_drive_root(const char* name) {
  if (std::strlen(name) >= static_cast<size_t>(common::full_path_size)) return false;
  char path[common::full_path_size];
  std::strcpy(path, name);
  if (common::full_path(path) == nullptr) return false;
  if (!(path[0] >= 'a' && path[0] <= 'z') || path[1] != ':' || path[2] != '/' || path[3] != 0) return false;
  return dos::drive_exists(path[0] - 'a');
}

}  // namespace

bool find_file(const char* name, FileFacts& facts) {
  dos::FindRecord record{};
  {
    common::TransferArea area(&record);
    if (dos::find_first(name, dos::attr_directory).ok()) {
      facts.attribute = record.attribute;
      facts.size = record.size;
      return true;
    }
  }
  if (is_drive_root(name)) {
    facts.attribute = dos::attr_directory;
    facts.size = 0;
    return true;
  }
  return false;
}

}  // namespace condition
