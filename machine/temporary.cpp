// Temporary files beside the file they are to replace (see runtime.h),
// made of DOS services alone: created for their owner only, removed on
// every way out unless they took their place.
#include <cstdio>

#include "machine/runtime.h"

namespace rt {

namespace {

constexpr int name_tries = 4096;

std::string directory_of(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string candidate_name(const std::string& directory, int n) {
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "_zrb%04x.tmp", n);
  if (directory.empty()) return leaf;
  const char last = directory.back();
  return directory + (last == '\\' || last == '/' || last == ':' ? "" : "\\") + leaf;
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  // The file is put away even when an interrupt comes in the middle: each
  // step is tried again until it has been done.
  for (;;) {
    try {
      (void)close();
      if (!name_.empty() && !kept_) (void)dos::remove(name_.c_str());
      kept_ = true;
      return;
    } catch (...) {
    }
  }
}

dos::Status TemporaryFile::create(const std::string& directory) {
  for (int n = 0; n < name_tries; ++n) {
    const std::string name = candidate_name(directory, n);
    const dos::Result<dos::Handle> made = dos::create_new_private(name.c_str());
    if (made.error == dos::e_file_exists) continue;
    if (!made.ok()) return {made.error};
    name_ = name;
    handle_ = made.value;
    kept_ = false;
    dos::set_mode(handle_, dos::Mode::binary);
    return {dos::e_ok};
  }
  return {dos::e_file_exists};
}

dos::Status TemporaryFile::create_beside(const std::string& path) { return create(directory_of(path)); }

dos::Status TemporaryFile::write(const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const dos::Result<size_t> put = dos::write(handle_, bytes, length);
    if (!put.ok()) return {put.error};
    if (put.value == 0) return {dos::e_write_fault};
    bytes += put.value;
    length -= put.value;
  }
  return {dos::e_ok};
}

dos::Status TemporaryFile::close() {
  if (handle_ < 0) return {dos::e_ok};
  // An interrupt noticed by the close comes before it closes anything, so
  // the handle is forgotten only once the close has run.
  const dos::Status closed = dos::close(handle_);
  handle_ = -1;
  return closed;
}

// A read-only file is not renamed: the file becomes read-only once it has
// taken its name.
constexpr dos::AccessRights owner_write = 0200;

dos::Status TemporaryFile::finish(dos::AccessRights rights) {
  if (handle_ >= 0) {
    if (dos::Status given = dos::set_access_rights(handle_, rights | owner_write); !given.ok()) return given;
  }
  return close();
}

dos::Status TemporaryFile::place(const std::string& target, dos::AccessRights rights) {
  if (dos::Status finished = finish(rights); !finished.ok()) return finished;
  if (dos::Status placed = dos::replace(name_.c_str(), target.c_str()); !placed.ok()) return placed;
  kept_ = true;
  if ((rights & owner_write) == 0) return dos::set_attributes(target.c_str(), dos::attr_read_only);
  return {dos::e_ok};
}

}  // namespace rt
