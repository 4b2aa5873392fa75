// Temporary files beside the file they are to replace (see runtime.h),
// made of DOS services alone: created for their owner only, removed on
// every way out unless they took their place. A copy onto a target holds
// that target's one copy name under a region lock while it is made.
#include <cstdint>
#include <cstdio>

#include "common/ascii.h"
#include "common/hash.h"
#include "machine/host.h"
#include "machine/runtime.h"

namespace rt {

namespace {

constexpr int name_tries = 4096;
// Each try past the first follows a copy name that went away or was
// forsaken meanwhile; so many in a row mean others keep taking it.
constexpr int copy_name_tries = 16;

size_t directory_length(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? 0 : cut + 1;
}

std::string directory_of(const std::string& path) { return path.substr(0, directory_length(path)); }

// The name of the copy under way onto the file named `leaf`: the same for
// every spelling the machine takes for that name, so it is made from the
// upper-case form. It is as long as any other temporary's name (a target
// path that leaves room for one leaves room for it), and its digit
// extension keeps it apart from them. Two targets in one directory share
// it only by a chance of one in 1.6 thousand million.
std::string copy_leaf(const std::string& leaf) {
  std::string upper = leaf;
  for (char& c : upper) c = common::upcase_char(c);
  uint64_t hash = common::fnv1a64(upper);
  static constexpr char digits36[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char name[16] = "_zrb";
  for (int i = 4; i < 8; ++i, hash /= 36) name[i] = digits36[hash % 36];
  std::snprintf(name + 8, sizeof name - 8, ".%03u", unsigned(hash % 1000));
  return name;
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
      put_away();
      return;
    } catch (...) {
    }
  }
}

// Each step notes what it has done before the next service call, which an
// interrupt may unwind from: a step is never done twice.
void TemporaryFile::put_away() {
  (void)close();
  if (!name_.empty() && !kept_) (void)dos::remove(name_.c_str());
  kept_ = true;
  let_go();
  name_.clear();
}

void TemporaryFile::let_go() {
  if (held_ < 0) return;
  (void)dos::close(held_);
  held_ = -1;
}

dos::Status TemporaryFile::hold() {
  const dos::Result<dos::Handle> opened = dos::open(name_.c_str(), dos::Access::read_write);
  if (!opened.ok()) return {opened.error};
  held_ = opened.value;
  return dos::lock(held_, 0, dos::whole_file);
}

namespace {

// Closes a handle on every way out.
struct Probe {
  dos::Handle handle = -1;
  ~Probe() {
    for (;;) {
      try {
        if (handle >= 0) (void)dos::close(handle);
        return;
      } catch (...) {
      }
    }
  }
};

enum class Found : uint8_t { gone, busy };

// A copy name that is taken: held by a copy under way, or left behind by a
// program that ended without putting it away, which is removed. Whoever
// holds the copy name took its lock before the name was given to it and
// keeps it until the name has gone, so an unheld file under the name is a
// forsaken one, unless the name has passed to another file meanwhile.
Found look_at(const std::string& name) {
  const dos::Result<dos::Handle> opened = dos::open(name.c_str(), dos::Access::read_write);
  if (opened.error == dos::e_file_not_found) return Found::gone;
  // Another user's copy cannot be looked into: it counts as under way.
  if (!opened.ok()) return Found::busy;
  Probe probe{opened.value};
  if (!dos::lock(probe.handle, 0, dos::whole_file).ok()) return Found::busy;
  const dos::Result<dos::FileIdentity> file = dos::get_file_identity(name.c_str());
  const dos::Result<dos::FileIdentity> held = dos::get_handle_identity(probe.handle);
  if (file.ok() && held.ok() && file.value == held.value && !dos::remove(name.c_str()).ok()) return Found::busy;
  return Found::gone;
}

}  // namespace

dos::Status TemporaryFile::create_for(const std::string& target) {
  const size_t cut = directory_length(target);
  const std::string copy_name = target.substr(0, cut) + copy_leaf(target.substr(cut));
  if (dos::Status made = create(target.substr(0, cut)); !made.ok()) return made;
  // Held before it takes the copy name, so that it is never seen there
  // unheld while its program lives.
  if (dos::Status held = hold(); !held.ok()) {
    if (held.error == dos::e_invalid_function) {
      // Nothing can be held on this file system: nothing is shared.
      let_go();
      return {dos::e_ok};
    }
    put_away();
    return held;
  }
  for (int n = 0; n < copy_name_tries; ++n) {
    const dos::Status renamed = dos::rename(name_.c_str(), copy_name.c_str());
    if (renamed.ok()) {
      name_ = copy_name;
      return {dos::e_ok};
    }
    // An existing name refuses a rename with access denied.
    if (renamed.error != dos::e_access_denied) {
      put_away();
      return renamed;
    }
    if (look_at(copy_name) == Found::busy) break;
  }
  put_away();
  return {dos::e_sharing_violation};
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
  let_go();
  if ((rights & owner_write) == 0) return dos::set_attributes(target.c_str(), dos::attr_read_only);
  return {dos::e_ok};
}

}  // namespace rt
