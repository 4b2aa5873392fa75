// test's lookups through DOS find-first with the directory attribute, so
// ordinary files and directories are found and hidden ones are not: the
// file tests (a name with "*" or "?" asks whether any entry matches; the
// root of a drive, which no directory lists, is a directory of size 0) and
// the names that a pattern of the command tail stands for.
#include <cstring>

#include "common/paths.h"
#include "machine/dos.h"
#include "test/arguments.h"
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

// The length of the directory part of a pattern: up to its last "/" or "\",
// or its drive.
size_t directory_part(const char* pattern) {
  size_t part = (pattern[0] != 0 && pattern[1] == ':') ? 2 : 0;
  for (size_t i = 0; pattern[i] != 0; ++i)
    if (pattern[i] == '/' || pattern[i] == '\\') part = i + 1;
  return part;
}

// Puts the caller's transfer area back however the search ends.
class TransferArea {
 public:
  explicit TransferArea(dos::FindRecord* record) : saved_(dos::get_transfer_area()) { dos::set_transfer_area(record); }
  ~TransferArea() { dos::set_transfer_area(saved_); }
  TransferArea(const TransferArea&) = delete;
  TransferArea& operator=(const TransferArea&) = delete;

 private:
  dos::FindRecord* saved_;
};

}  // namespace

bool find_file(const char* name, FileFacts& facts) {
  dos::FindRecord record{};
  {
    TransferArea area(&record);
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

std::vector<std::string> matching_names(const char* pattern) {
  std::vector<std::string> names;
  const std::string directory(pattern, directory_part(pattern));
  dos::FindRecord record{};
  TransferArea area(&record);
  for (dos::Status found = dos::find_first(pattern, dos::attr_directory); found.ok(); found = dos::find_next()) {
    if (std::strcmp(record.name, ".") == 0 || std::strcmp(record.name, "..") == 0) continue;
    names.push_back(directory + record.name);
  }
  return names;
}

}  // namespace condition
