// File sharing between the programs on a drive, whichever session started
// them: the sharing modes of open and the region locks, both held with the
// host's open file description locks, which work between processes and go
// with a process however it ends.
//
// A sharing mode is a set of records on the opened file's own description,
// far beyond any byte a DOS region can name, so that it lasts exactly as
// long as the open (duplicates and inherited handles included). Two spaces
// of slots stand for reading and for writing. Whoever reads holds a shared
// record over the whole read space; whoever denies reading holds one slot
// of it exclusively, so the two exclude each other while readers share and
// deniers take different slots. Writing is the other way round: a writer
// holds one slot of the write space, a denier of writing the whole space
// shared.
//
// A region lock is an exclusive record on a description the machine opens
// for itself (close-on-exec, above the handles DOS programs use), so that a
// started program that inherits the handle neither holds the lock nor can
// undo it, and the lock goes as soon as this program ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "machine/host.h"

namespace machine {

namespace {

// Beyond the 8 GiB that a DOS offset and length of 32 bits each can reach.
constexpr off_t sharing_base = off_t{1} << 40;
constexpr off_t sharing_slots = 1024;
constexpr off_t read_space = sharing_base;
constexpr off_t write_space = sharing_base + sharing_slots;  // right after the read space

// Lock descriptions kept open without locks for the next lock of their file.
constexpr size_t idle_descriptions_kept = 8;

// How often a wait for a lock looks at the Ctrl-C flag when no signal has
// woken it: an interrupt that arrives just before the wait starts is seen
// within this time.
constexpr long wait_slice_us = 50000;

int set_record(int fd, short type, off_t start, off_t length, bool wait = false) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = length;
  return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &l);
}

bool held_by_another(int error) { return error == EAGAIN || error == EACCES; }

// A file system without record locks shares nothing, as DOS without SHARE.
bool no_record_locks(int error) { return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

uint16_t take_space(int fd, off_t start, off_t length) {
  if (set_record(fd, F_RDLCK, start, length) == 0 || no_record_locks(errno)) return dos::e_ok;
  return dos::e_sharing_violation;
}

// One free slot of a space: a slot another denier or user holds is passed
// over; a record over the whole space means the open is refused.
uint16_t take_slot(int fd, off_t space) {
  int retries = 0;
  LockTable& t = process().locks;
  if (t.next_slot == 0) t.next_slot = uint32_t(getpid()) * 7919u;
  const off_t first = off_t(t.next_slot++ % uint32_t(sharing_slots));
  for (off_t tried = 0; tried < sharing_slots;) {
    const off_t k = (first + tried) % sharing_slots;
    if (set_record(fd, F_WRLCK, space + k, 1) == 0) return dos::e_ok;
    if (no_record_locks(errno)) return dos::e_ok;
    if (!held_by_another(errno)) return dos::e_sharing_violation;
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = space + k;
    l.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &l) != 0) return dos::e_sharing_violation;
    if (l.l_type == F_RDLCK) return dos::e_sharing_violation;
    // Let go between the two looks: once more at the same slot.
    if (l.l_type == F_UNLCK && ++retries < 3) continue;
    ++tried;
  }
  return dos::e_sharing_buffer_exceeded;
}

bool denies_read(dos::Share share) { return share == dos::Share::deny_all || share == dos::Share::deny_read; }
bool denies_write(dos::Share share) { return share == dos::Share::deny_all || share == dos::Share::deny_write; }

// ---------------------------------------------------------- region locks

LockTable& table() { return process().locks; }

bool overlaps(const RegionLock& r, dev_t device, ino_t inode, uint64_t start, uint64_t length) {
  return r.device == device && r.inode == inode && start < r.offset + r.length && r.offset < start + length;
}

bool in_use(const LockDescription& d) {
  for (const RegionLock& r : table().regions)
    if (r.device == d.device && r.inode == d.inode) return true;
  return false;
}

// Closes a description and gives up its place.
void drop_description(LockDescription& d) {
  ::close(d.fd);
  auto& descriptions = table().descriptions;
  d = descriptions.back();
  descriptions.pop_back();
}

LockDescription* find_description(dev_t device, ino_t inode) {
  for (LockDescription& d : table().descriptions)
    if (d.device == device && d.inode == inode) return &d;
  return nullptr;
}

// The machine's own description of the file a handle has open: reopened
// through /proc, so it is the very file even when its name has gone.
LockDescription* description_for(int handle, dev_t device, ino_t inode, uint16_t& error) {
  LockTable& t = table();
  if (LockDescription* d = find_description(device, inode)) {
    d->age = ++t.clock;
    return d;
  }
  char path[40];
  snprintf(path, sizeof path, "/proc/self/fd/%d", handle);
  int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = errno == ENOENT ? uint16_t{dos::e_invalid_function} : errno_to_dos(errno, dos::e_access_denied);
    return nullptr;
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || opened.st_dev != device || opened.st_ino != inode) {
    ::close(fd);
    error = dos::e_invalid_function;
    return nullptr;
  }
  if (fd < internal_fd_floor) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, internal_fd_floor);
    if (high >= 0) {
      ::close(fd);
      fd = high;
    }
  }
  // Room for it: the description idle longest makes way.
  if (t.descriptions.size() >= idle_descriptions_kept) {
    LockDescription* oldest = nullptr;
    for (LockDescription& d : t.descriptions)
      if (!in_use(d) && (oldest == nullptr || d.age < oldest->age)) oldest = &d;
    if (oldest != nullptr) drop_description(*oldest);
  }
  t.descriptions.push_back({fd, device, inode, ++t.clock});
  return &t.descriptions.back();
}

// Looks at the Ctrl-C flag again every slice while a wait lasts, and puts
// the alarm signal and timer back however the wait ends.
void on_tick(int) {}

struct WaitTicker {
  struct sigaction previous {};
  itimerval previous_timer {};
  WaitTicker() {
    struct sigaction tick {};
    tick.sa_handler = on_tick;
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0;  // no SA_RESTART: the tick ends the wait's call
    sigaction(SIGALRM, &tick, &previous);
    const itimerval slice = {{0, wait_slice_us}, {0, wait_slice_us}};
    setitimer(ITIMER_REAL, &slice, &previous_timer);
  }
  ~WaitTicker() {
    setitimer(ITIMER_REAL, &previous_timer, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
  }
  WaitTicker(const WaitTicker&) = delete;
  WaitTicker& operator=(const WaitTicker&) = delete;
};

uint16_t take_region(int fd, off_t start, off_t length, bool wait) {
  if (set_record(fd, F_WRLCK, start, length) == 0) return dos::e_ok;
  if (no_record_locks(errno)) return dos::e_invalid_function;
  if (!held_by_another(errno)) return errno_to_dos(errno, dos::e_lock_violation);
  if (!wait) return dos::e_lock_violation;
  WaitTicker ticker;
  for (;;) {
    // The Ctrl-C handler may unwind from here: nothing is held yet.
    service_entry();
    if (set_record(fd, F_WRLCK, start, length, true) == 0) return dos::e_ok;
    if (errno != EINTR) return errno_to_dos(errno, dos::e_lock_violation);
  }
}

uint16_t lock_region(dos::Handle h, uint32_t offset, uint32_t length, bool wait) {
  service_entry();
  if (h < 0 || is_internal_fd(h)) return dos::e_invalid_handle;
  const HandleFile* file = handle_file(h);
  if (file == nullptr) return dos::e_invalid_handle;
  if (!file->regular) return dos::e_invalid_function;
  if (length == 0) return dos::e_ok;  // no byte, so nothing to keep from anyone
  const dev_t device = file->device;
  const ino_t inode = file->inode;
  const uint64_t start = offset;
  for (const RegionLock& r : table().regions)
    if (overlaps(r, device, inode, start, length)) return dos::e_lock_violation;
  uint16_t error = dos::e_ok;
  LockDescription* d = description_for(h, device, inode, error);
  if (d == nullptr) return error;
  const int fd = d->fd;
  error = take_region(fd, off_t(start), off_t(length), wait);
  if (error != dos::e_ok) return error;
  table().regions.push_back({h, device, inode, start, length});
  return dos::e_ok;
}

void drop_region(const RegionLock& r) {
  if (LockDescription* d = find_description(r.device, r.inode))
    (void)set_record(d->fd, F_UNLCK, off_t(r.offset), off_t(r.length));
}

}  // namespace

void sharing_needs(dos::Access access, dos::Share share, bool& reads, bool& writes) {
  reads = access != dos::Access::write || denies_write(share);
  writes = access != dos::Access::read || denies_read(share);
}

dos::Share sharing_within(dos::Share share, bool can_write) {
  if (can_write) return share;
  if (share == dos::Share::deny_all) return dos::Share::deny_write;
  if (share == dos::Share::deny_read) return dos::Share::deny_none;
  return share;
}

uint16_t join_sharing(int fd, dos::Access access, dos::Share share) {
  const bool reads = access != dos::Access::write;
  const bool writes = access != dos::Access::read;
  // The shared records first: a slot taken afterwards on the same
  // description turns one byte of them exclusive, where a shared record
  // taken after a slot would swallow it.
  uint16_t error = dos::e_ok;
  if (reads && denies_write(share))
    error = take_space(fd, read_space, 2 * sharing_slots);
  else if (reads)
    error = take_space(fd, read_space, sharing_slots);
  else if (denies_write(share))
    error = take_space(fd, write_space, sharing_slots);
  if (error == dos::e_ok && writes) error = take_slot(fd, write_space);
  if (error == dos::e_ok && denies_read(share)) error = take_slot(fd, read_space);
  return error;
}

// A handle closed with its locks still held is done with its file: the
// description goes too, instead of waiting for the next lock of the file.
// Kept, it would keep a file that is then replaced or removed (a mailbox
// emptied by -d, the file a copy has replaced) taking up its room on the
// disk as long as this program runs. A handle that unlocks first (command
// substitution's, kept open for the next lock) keeps it.
void release_locks(int fd) {
  auto& regions = table().regions;
  if (regions.empty()) return;
  for (size_t i = 0; i < regions.size();) {
    if (regions[i].handle != fd) {
      ++i;
      continue;
    }
    const RegionLock released = regions[i];
    drop_region(released);
    regions.erase(regions.begin() + long(i));
    LockDescription* d = find_description(released.device, released.inode);
    if (d != nullptr && !in_use(*d)) drop_description(*d);
  }
}

bool holds_locks(int fd) {
  for (const RegionLock& r : table().regions)
    if (r.handle == fd) return true;
  return false;
}

bool is_lock_fd(int fd) {
  for (const LockDescription& d : table().descriptions)
    if (d.fd == fd) return true;
  return false;
}

void reset_locks() {
  for (const LockDescription& d : table().descriptions) ::close(d.fd);
  table() = LockTable{};
}

bool may_read(int fd) {
  const uint8_t a = dos_access(fd);
  return a == 0 || a - 1 != uint8_t(dos::Access::write);
}

bool may_write(int fd) {
  const uint8_t a = dos_access(fd);
  return a == 0 || a - 1 != uint8_t(dos::Access::read);
}

uint8_t dos_access(int fd) {
  const auto& a = process().handles.access;
  return fd >= 0 && size_t(fd) < a.size() ? a[size_t(fd)] : 0;
}

void set_dos_access(int fd, uint8_t access) {
  if (fd < 0) return;
  auto& a = process().handles.access;
  if (access == 0 && size_t(fd) >= a.size()) return;
  if (size_t(fd) >= a.size()) a.resize(size_t(fd) + 16);
  a[size_t(fd)] = access;
}

}  // namespace machine

namespace dos {

using namespace machine;

Status lock(Handle h, uint32_t offset, uint32_t length) { return {lock_region(h, offset, length, false)}; }

Status lock_wait(Handle h, uint32_t offset, uint32_t length) { return {lock_region(h, offset, length, true)}; }

Status unlock(Handle h, uint32_t offset, uint32_t length) {
  service_entry();
  if (h < 0 || is_internal_fd(h)) return {e_invalid_handle};
  auto& regions = process().locks.regions;
  for (size_t i = 0; i < regions.size(); ++i) {
    const RegionLock& r = regions[i];
    if (r.handle != h || r.offset != offset || r.length != length) continue;
    drop_region(r);
    regions.erase(regions.begin() + long(i));
    return {e_ok};
  }
  if (fcntl(h, F_GETFD) < 0) return {e_invalid_handle};
  return {length == 0 ? e_ok : e_lock_violation};
}

}  // namespace dos
