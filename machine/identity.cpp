// What the host knows of files and DOS cannot say: the identity that tells
// two names of one file apart from two files, the rights of owner, group
// and others, files created for their owner only, and a rename that puts
// a finished file in the place of another in one step.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "machine/host.h"

namespace machine {

dos::FileIdentity identity_of(const struct stat& st) {
  dos::FileIdentity id;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  id.device = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  return id;
}

namespace {

constexpr mode_t permission_bits = 0777;

// What a device name stands for on the host, as open() would open it.
bool device_status(Device device, struct stat& st) {
  switch (device) {
    case Device::nul: return ::stat("/dev/null", &st) == 0;
    case Device::con: return ::stat("/dev/tty", &st) == 0 || fstat(1, &st) == 0;
    case Device::aux: return fstat(3, &st) == 0;
    case Device::prn: return fstat(4, &st) == 0;
    case Device::none: break;
  }
  return false;
}

mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace
}  // namespace machine

namespace dos {

using namespace machine;

Result<FileIdentity> get_file_identity(const char* path) {
  service_entry();
  struct stat st;
  if (const Device device = device_of(path); device != Device::none) {
    if (!device_status(device, st)) return {{}, e_file_not_found};
    FileIdentity id = identity_of(st);
    id.device = true;
    return {id, e_ok};
  }
  Resolved r;
  if (uint16_t error = resolve(path, Want::existing, r)) return {{}, error};
  return {identity_of(r.st), e_ok};
}

Result<FileIdentity> get_handle_identity(Handle h) {
  service_entry();
  struct stat st;
  if (h < 0 || is_internal_fd(h) || fstat(h, &st) != 0) return {{}, e_invalid_handle};
  return {identity_of(st), e_ok};
}

Result<AccessRights> get_access_rights(const char* path) {
  service_entry();
  Resolved r;
  if (uint16_t error = resolve(path, Want::creating, r)) return {0, error};
  if (r.exists) return {static_cast<AccessRights>(r.st.st_mode & permission_bits), e_ok};
  // As a create would make it: readable and writable, runnable for a
  // program, less what the host's mask takes away.
  const mode_t mode = (0666 | (is_program_name(r.host) ? 0111 : 0)) & ~current_umask();
  return {static_cast<AccessRights>(mode & permission_bits), e_ok};
}

Result<AccessRights> get_access_rights(Handle h) {
  service_entry();
  struct stat st;
  if (h < 0 || is_internal_fd(h) || fstat(h, &st) != 0) return {0, e_invalid_handle};
  return {static_cast<AccessRights>(st.st_mode & permission_bits), e_ok};
}

Status set_access_rights(Handle h, AccessRights rights) {
  service_entry();
  if (h < 0 || is_internal_fd(h)) return {e_invalid_handle};
  // Never the set-user or set-group bits: a file written anew must not
  // take over a privilege the old one had.
  if (fchmod(h, static_cast<mode_t>(rights) & permission_bits) != 0) return {errno_to_dos(errno, e_access_denied)};
  return {e_ok};
}

Result<Handle> create_new_private(const char* path) {
  service_entry();
  if (device_of(path) != Device::none) return {-1, e_file_exists};
  Resolved r;
  uint16_t error = resolve(path, Want::creating, r);
  if (error != e_ok) return {-1, error == e_file_not_found ? uint16_t{e_path_not_found} : error};
  if (r.exists || r.parts.empty()) return {-1, e_file_exists};
  const int fd = ::open(r.host.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return {-1, errno_to_dos(errno, e_access_denied)};
  forget_handle(fd);
  // Shared as a created file is (compatibility mode).
  if (uint16_t refused = join_sharing(fd, Access::read_write, Share::compatibility)) {
    ::close(fd);
    return {-1, refused};
  }
  return {fd, e_ok};
}

Status replace(const char* from, const char* to) {
  service_entry();
  Resolved source, target;
  if (uint16_t error = resolve(from, Want::existing, source)) return {error};
  if (uint16_t error = resolve(to, Want::creating, target))
    return {error == e_file_not_found ? uint16_t{e_path_not_found} : error};
  if (source.drive != target.drive) return {e_not_same_device};
  // Read-only files are neither renamed nor replaced, as by rename.
  if (source.parts.empty() || target.parts.empty() || S_ISDIR(source.st.st_mode) || is_read_only(source.st))
    return {e_access_denied};
  if (target.exists && (S_ISDIR(target.st.st_mode) || is_read_only(target.st))) return {e_access_denied};
  // rename(2) replaces the target atomically: no moment without either.
  if (::rename(source.host.c_str(), target.host.c_str()) != 0) return {errno_to_dos(errno, e_access_denied)};
  return {e_ok};
}

}  // namespace dos
