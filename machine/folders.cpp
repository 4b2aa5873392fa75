// Files and folders by name: attributes, remove, rename, make and remove
// directories, the current directory of each drive and the current drive.
// The read-only attribute is the machine's to enforce: a file the owner may
// not write is neither written, replaced, removed nor renamed.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/ascii.h"
#include "machine/host.h"

namespace machine {
namespace {

std::string last_name(const Resolved& r) { return r.parts.empty() ? std::string() : r.parts.back(); }

// True when a host directory is, or holds, the current directory of a drive.
bool holds_a_current_directory(const std::string& host) {
  const SharedState& s = shared();
  bool holds = false;
  for_each_mapped_drive(s, [&](int index) {
    const DriveState& d = s.drives[index];
    const std::string cwd = join_host(d.root, split_host(d.cwd));
    holds |= cwd == host || (cwd.size() > host.size() && cwd.compare(0, host.size(), host) == 0 && cwd[host.size()] == '/');
  });
  return holds;
}

int drive_index(int drive) { return drive == 0 ? shared().current_drive : drive - 1; }

bool mapped(int index) { return index >= 0 && index < drive_count && shared().drives[index].root[0] != 0; }

}  // namespace
}  // namespace machine

namespace dos {

using namespace machine;

Result<uint8_t> get_attributes(const char* path) {
  service_entry();
  Resolved r;
  if (uint16_t error = resolve(path, Want::existing, r)) return {0, error};
  return {attributes_of(r.st, last_name(r)), e_ok};
}

Status set_attributes(const char* path, uint8_t attributes) {
  service_entry();
  Resolved r;
  if (uint16_t error = resolve(path, Want::existing, r)) return {error};
  mode_t mode = r.st.st_mode & 07777;
  mode = (attributes & attr_read_only) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (mode != (r.st.st_mode & 07777) && chmod(r.host.c_str(), mode) != 0) return {errno_to_dos(errno, e_access_denied)};
  return {e_ok};
}

Status remove(const char* path) {
  service_entry();
  Resolved r;
  if (uint16_t error = resolve(path, Want::existing, r)) return {error};
  if (S_ISDIR(r.st.st_mode) || is_read_only(r.st)) return {e_access_denied};
  if (unlink(r.host.c_str()) != 0) return {errno_to_dos(errno, e_access_denied)};
  return {e_ok};
}

Status rename(const char* from, const char* to) {
  service_entry();
  Resolved source, target;
  if (uint16_t error = resolve(from, Want::existing, source)) return {error};
  if (uint16_t error = resolve(to, Want::creating, target)) return {error == e_file_not_found ? uint16_t{e_path_not_found} : error};
  if (source.drive != target.drive) return {e_not_same_device};
  if (source.parts.empty() || target.parts.empty()) return {e_access_denied};
  if (is_read_only(source.st)) return {e_access_denied};
  if (target.exists) {
    // The one existing target allowed is the file itself under another
    // case of its name: that renames it to the lower-case form.
    if (target.host != source.host) return {e_access_denied};
    std::string name(to);
    size_t cut = name.find_last_of("\\/:");
    name = cut == std::string::npos ? name : name.substr(cut + 1);
    for (char& c : name) c = common::downcase_char(c);
    target.parts.back() = dos_to_host(name);
    target.host = join_host(shared().drives[target.drive].root, target.parts);
    if (target.host == source.host) return {e_ok};
    if (::rename(source.host.c_str(), target.host.c_str()) != 0) return {errno_to_dos(errno, e_access_denied)};
    return {e_ok};
  }
  // Never replace a file that appeared meanwhile.
  if (renameat2(AT_FDCWD, source.host.c_str(), AT_FDCWD, target.host.c_str(), RENAME_NOREPLACE) == 0) return {e_ok};
  if (errno != EINVAL && errno != ENOSYS) return {errno == EEXIST ? uint16_t{e_access_denied} : errno_to_dos(errno, e_access_denied)};
  struct stat st;
  if (lstat(target.host.c_str(), &st) == 0) return {e_access_denied};
  if (::rename(source.host.c_str(), target.host.c_str()) != 0) return {errno_to_dos(errno, e_access_denied)};
  return {e_ok};
}

Status make_directory(const char* path) {
  service_entry();
  Resolved r;
  if (uint16_t error = resolve(path, Want::creating, r)) return {error == e_file_not_found ? uint16_t{e_path_not_found} : error};
  if (r.exists || r.parts.empty()) return {e_access_denied};
  if (mkdir(r.host.c_str(), 0777) != 0) return {errno_to_dos(errno, e_access_denied)};
  return {e_ok};
}

Status remove_directory(const char* path) {
  service_entry();
  Resolved r;
  if (resolve(path, Want::existing, r) != e_ok || !S_ISDIR(r.st.st_mode)) return {e_path_not_found};
  if (r.parts.empty()) return {e_access_denied};
  if (holds_a_current_directory(r.host)) return {e_current_directory};
  if (is_read_only(r.st)) return {e_access_denied};
  if (rmdir(r.host.c_str()) != 0) return {errno_to_dos(errno, e_access_denied)};
  return {e_ok};
}

Status change_directory(const char* path) {
  service_entry();
  Resolved r;
  if (resolve(path, Want::existing, r) != e_ok || !S_ISDIR(r.st.st_mode)) return {e_path_not_found};
  // DOS keeps a current directory of at most 63 characters.
  std::string form;
  if (!dos_directory_form(r.parts, form) || form.size() >= dos_cwd_max) return {e_path_not_found};
  std::string cwd;
  for (const auto& part : r.parts) cwd += (cwd.empty() ? "" : "/") + part;
  if (cwd.size() >= host_path_max) return {e_path_not_found};
  memcpy(shared().drives[r.drive].cwd, cwd.c_str(), cwd.size() + 1);
  return {e_ok};
}

namespace {

// The DOS form of the host directory last asked for: the interpreter asks
// after every command line, and the directory seldom changes. The form
// depends on nothing but the host text, so the pair never goes stale.
struct DirectoryForm {
  std::string host, form;
};
DirectoryForm last_form;

}  // namespace

Status get_current_directory(int drive, char* buffer) {
  quiet_service_entry();
  const int index = drive_index(drive);
  if (!mapped(index)) return {e_invalid_drive};
  const char* cwd = shared().drives[index].cwd;
  if (last_form.host != cwd) {
    std::string form;
    if (!dos_directory_form(split_host(cwd), form) || form.size() >= dos_cwd_max) form.clear();
    last_form = {cwd, std::move(form)};
  }
  memcpy(buffer, last_form.form.c_str(), last_form.form.size() + 1);
  return {e_ok};
}

int get_current_drive() {
  quiet_service_entry();
  return shared().current_drive;
}

int set_current_drive(int drive) {
  service_entry();
  if (mapped(drive)) shared().current_drive = drive;
  return drive_count;
}

bool drive_exists(int drive) { return mapped(drive); }

Result<DiskSpace> get_disk_space(int drive) {
  service_entry();
  const int index = drive_index(drive);
  if (!mapped(index)) return {{}, e_invalid_drive};
  struct statvfs s {};
  if (statvfs(shared().drives[index].root, &s) != 0) return {{}, errno_to_dos(errno, e_invalid_drive)};
  // The host counts in blocks of f_frsize bytes: as sectors of 512 bytes
  // where they divide into them, else as one sector of the block's size.
  DiskSpace space;
  const bool in_sectors = s.f_frsize >= 512 && s.f_frsize % 512 == 0;
  space.bytes_per_sector = in_sectors ? 512 : static_cast<uint32_t>(s.f_frsize);
  space.sectors_per_cluster = in_sectors ? static_cast<uint32_t>(s.f_frsize / 512) : 1;
  space.free_clusters = s.f_bavail;
  space.total_clusters = s.f_blocks;
  return {space, e_ok};
}

}  // namespace dos
