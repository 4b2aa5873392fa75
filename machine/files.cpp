// DOS handles on host descriptors: open, create, close, read, write, seek,
// duplicate, the text and binary modes and file times. Text mode is the
// machine's own translation ("\n" written as "\r\n", "\r\n" read as "\n",
// Ctrl-Z ending the data); output to the terminal goes through the screen.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "machine/host.h"

namespace machine {

namespace {

template <typename T>
T& slot(std::vector<T>& v, int fd) {
  if (static_cast<size_t>(fd) >= v.size()) v.resize(static_cast<size_t>(fd) + 16);
  return v[static_cast<size_t>(fd)];
}

bool seekable(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

// One read(2), retrying when interrupted (after the Ctrl-C check).
ssize_t read_once(int fd, void* buffer, size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0 || !ready_to_retry(fd, POLLIN)) return n;
  }
}

// The next raw byte of a descriptor for a text-mode look-ahead: what a
// pipe left pending first. -1 at the end (or on an error).
int next_raw_byte(int fd) {
  std::string& pending = slot(process().handles.pending, fd);
  if (!pending.empty()) {
    const auto c = static_cast<unsigned char>(pending[0]);
    pending.erase(0, 1);
    return c;
  }
  unsigned char c;
  return read_once(fd, &c, 1) == 1 ? c : -1;
}

dos::Result<int> open_device(Device device, int flags) {
  int fd = -1;
  const int access = flags & O_ACCMODE;
  switch (device) {
    case Device::nul: fd = ::open("/dev/null", access); break;
    case Device::con:
      // The console is the terminal the screen is on, so that reading and
      // writing it go through the screen and the keyboard.
      fd = open_terminal(access);
      if (fd < 0) fd = ::open("/dev/tty", access | O_NOCTTY);
      if (fd < 0) fd = dup(access == O_RDONLY ? 0 : 1);
      break;
    case Device::aux: fd = dup(3); break;
    case Device::prn: fd = dup(4); break;
    case Device::none: break;
  }
  if (fd < 0) return {-1, errno_to_dos(errno, dos::e_access_denied)};
  forget_handle(fd);
  return {fd, dos::e_ok};
}

}  // namespace

uint16_t errno_to_dos(int error, uint16_t fallback) {
  switch (error) {
    case ENOENT: return dos::e_file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos::e_path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case ENOTEMPTY:
    case EBUSY: return dos::e_access_denied;
    case EMFILE:
    case ENFILE: return dos::e_too_many_open_files;
    case EBADF: return dos::e_invalid_handle;
    case EEXIST: return dos::e_file_exists;
    case EXDEV: return dos::e_not_same_device;
    case ENOMEM: return dos::e_not_enough_memory;
    default: return fallback;
  }
}

bool ready_to_retry(int fd, short events) {
  if (errno == EINTR) {
    service_entry();
    return true;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    struct pollfd p = {fd, events, 0};
    poll(&p, 1, -1);
    return true;
  }
  return false;
}

bool is_binary(int fd) {
  const auto& modes = process().handles.binary;
  return fd >= 0 && static_cast<size_t>(fd) < modes.size() && modes[static_cast<size_t>(fd)] != 0;
}

void set_binary(int fd, bool binary) {
  if (fd >= 0) slot(process().handles.binary, fd) = binary ? 1 : 0;
}

void forget_handle(int fd) {
  if (fd < 0) return;
  if (process().rewrite.fd == fd) process().rewrite = Rewrite{};
  HandleTable& t = process().handles;
  if (static_cast<size_t>(fd) < t.binary.size()) t.binary[static_cast<size_t>(fd)] = 0;
  if (static_cast<size_t>(fd) < t.pending.size()) t.pending[static_cast<size_t>(fd)].clear();
  if (static_cast<size_t>(fd) < t.access.size()) t.access[static_cast<size_t>(fd)] = 0;
  if (static_cast<size_t>(fd) < t.file.size()) t.file[static_cast<size_t>(fd)] = HandleFile{};
}

const HandleFile* handle_file(int fd) {
  if (fd < 0) return nullptr;
  HandleFile& f = slot(process().handles.file, fd);
  if (f.known) return &f;
  struct stat st;
  if (fstat(fd, &st) != 0) return nullptr;
  f.known = true;
  f.regular = S_ISREG(st.st_mode);
  f.device = st.st_dev;
  f.inode = st.st_ino;
  return &f;
}

void handle_changed(int fd) {
  ++process().handle_changes;
  if (fd == 0) stdin_changed();
  if (fd == 1) process().out.known = false;
}

uint16_t write_raw(int fd, const char* data, size_t count, size_t& written) {
  written = 0;
  // Whatever handle reaches the terminal (1, 2, a CON handle) writes
  // through the screen, so the terminal never shows what the screen lacks.
  if (reaches_terminal(fd)) {
    console_output(data, count);
    written = count;
    return dos::e_ok;
  }
  while (written < count) {
    ssize_t n = ::write(fd, data + written, count - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && ready_to_retry(fd, POLLOUT)) continue;
    // A full disk gives a short count, as DOS reports it.
    if (n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return dos::e_ok;
    if (errno == EBADF) return fcntl(fd, F_GETFL) >= 0 ? dos::e_access_denied : dos::e_invalid_handle;
    return errno_to_dos(errno, dos::e_write_fault);
  }
  return dos::e_ok;
}

dos::Result<size_t> write_handle(int fd, const void* data, size_t count) {
  if (fd < 0 || is_internal_fd(fd)) return {0, dos::e_invalid_handle};
  if (!may_write(fd)) return {0, dos::e_access_denied};
  const char* src = static_cast<const char*>(data);
  size_t written = 0;
  if (is_binary(fd)) {
    uint16_t error = write_raw(fd, src, count, written);
    if (error != dos::e_ok && written == 0) return {0, error};
    return {written, dos::e_ok};
  }
  // Text: translate a chunk at a time; the count is of source bytes taken.
  char chunk[8192];
  size_t taken = 0;
  while (taken < count) {
    size_t used = 0, start = taken;
    while (taken < count && used + 2 <= sizeof chunk) {
      if (src[taken] == '\n') chunk[used++] = '\r';
      chunk[used++] = src[taken++];
    }
    uint16_t error = write_raw(fd, chunk, used, written);
    if (written < used) {
      // Count the source bytes whose translation got out whole.
      size_t raw = 0, source = start;
      while (source < taken && raw + (src[source] == '\n' ? 2 : 1) <= written) raw += src[source++] == '\n' ? 2 : 1;
      if (source == 0 && error != dos::e_ok) return {0, error};
      return {source, dos::e_ok};
    }
  }
  return {count, dos::e_ok};
}

dos::Result<size_t> read_handle(int fd, void* buffer, size_t count) {
  if (fd < 0 || is_internal_fd(fd)) return {0, dos::e_invalid_handle};
  if (count == 0) return {0, dos::e_ok};
  // The keyboard through a CON handle: the terminal's line reading, as
  // through handle 0.
  if (reaches_terminal(fd)) return terminal_read(fd, buffer, count);
  char* buf = static_cast<char*>(buffer);
  std::string& pending = slot(process().handles.pending, fd);
  // A chunk: what a pipe left pending, else one read of the descriptor.
  size_t n;
  if (!pending.empty()) {
    n = std::min(count, pending.size());
    std::copy_n(pending.begin(), n, buf);
    pending.erase(0, n);
  } else {
    ssize_t got = read_once(fd, buf, count);
    if (got < 0) {
      if (errno == EBADF) return {0, fcntl(fd, F_GETFL) >= 0 ? dos::e_access_denied : dos::e_invalid_handle};
      return {0, errno_to_dos(errno, dos::e_read_fault)};
    }
    n = static_cast<size_t>(got);
  }
  if (is_binary(fd) || n == 0) return {n, dos::e_ok};

  // Only a Ctrl-Z, or a carriage return at the end of the chunk, needs to
  // know whether the handle can seek back; most reads never ask.
  int seekable_state = -1;
  auto file = [&] {
    if (seekable_state < 0) seekable_state = seekable(fd) ? 1 : 0;
    return seekable_state == 1;
  };
  // Up to the first Ctrl-Z or carriage return the chunk stands as it was
  // read; most chunks hold neither.
  const void* first_ctrl_z = std::memchr(buf, ctrl_z, n);
  const size_t before_ctrl_z = first_ctrl_z != nullptr ? size_t(static_cast<const char*>(first_ctrl_z) - buf) : n;
  const void* first_return = std::memchr(buf, '\r', before_ctrl_z);
  const char* first = static_cast<const char*>(first_return != nullptr ? first_return : first_ctrl_z);
  if (first == nullptr) return {n, dos::e_ok};
  size_t out = size_t(first - buf);
  for (size_t i = out; i < n; ++i) {
    const char c = buf[i];
    if (c == ctrl_z) {
      // A file stays at the Ctrl-Z, so every later read ends there too; a
      // pipe's Ctrl-Z is used up and what followed it is kept.
      if (file())
        lseek(fd, -static_cast<off_t>(n - i), SEEK_CUR);
      else
        slot(process().handles.pending, fd).insert(0, buf + i + 1, n - i - 1);
      return {out, dos::e_ok};
    }
    if (c != '\r') {
      buf[out++] = c;
      continue;
    }
    int next = i + 1 < n ? static_cast<unsigned char>(buf[i + 1]) : -2;
    if (next == -2) {
      next = next_raw_byte(fd);
      if (next == '\n') {
        buf[out++] = '\n';
        continue;
      }
      if (next >= 0) {
        if (file())
          lseek(fd, -1, SEEK_CUR);
        else
          slot(process().handles.pending, fd).insert(0, 1, static_cast<char>(next));
      }
      buf[out++] = '\r';
      continue;
    }
    if (next == '\n') {
      buf[out++] = '\n';
      ++i;
    } else {
      buf[out++] = '\r';
    }
  }
  return {out, dos::e_ok};
}

bool is_kept_fd(int fd) {
  for (const KeptHandle& k : process().kept)
    if (k.fd == fd) return true;
  return false;
}

namespace {

// Makes target refer to what `from` does, with the given text mode and DOS
// access: the work of a forced duplication once both are known good.
dos::Status duplicate_onto(int from, int target, bool binary, uint8_t access) {
  if (target == dos::stdin_handle) stdin_sync();
  // What the target had open is closed by the duplication, and its locks
  // with it (but not when the duplication cannot be made).
  if (holds_locks(target)) {
    if (fcntl(from, F_GETFD) < 0) return {dos::e_invalid_handle};
    release_locks(target);
  }
  if (dup2(from, target) < 0) return {errno_to_dos(errno, dos::e_invalid_handle)};
  forget_handle(target);
  set_binary(target, binary);
  set_dos_access(target, access);
  handle_changed(target);
  return {dos::e_ok};
}

// Whether a handle may be written over at offsets of its own: opened for
// writing and not appending (looked at once per open).
uint16_t rewritable(int h) {
  HandleFile& file = slot(process().handles.file, h);
  if (!file.rewrite_checked) {
    const int flags = fcntl(h, F_GETFL);
    if (flags < 0) return dos::e_invalid_handle;
    file.rewrite_checked = true;
    file.writable = (flags & O_ACCMODE) != O_RDONLY;
    file.appends = (flags & O_APPEND) != 0;
    // What is written over is most often read back by its writer at once;
    // the host would note each such read as an access, a journal write
    // each time, and DOS shows no access time. A file of another owner
    // refuses it and is read as before.
    if (file.writable && (flags & O_NOATIME) == 0) (void)fcntl(h, F_SETFL, flags | O_NOATIME);
  }
  return file.writable ? dos::e_ok : dos::e_access_denied;
}

// pwrite of all of `count` bytes at `at`, retrying short writes.
uint16_t write_all_at(int fd, const char* data, size_t count, off_t at, size_t& written) {
  written = 0;
  while (written < count) {
    const ssize_t n = ::pwrite(fd, data + written, count - written, at + off_t(written));
    if (n > 0) {
      written += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return dos::e_ok;
    return errno_to_dos(errno, dos::e_write_fault);
  }
  return dos::e_ok;
}

}  // namespace

bool settle_rewrite() {
  Rewrite& w = process().rewrite;
  if (w.fd < 0 || w.settled) return true;
  // Everything since the start of the rewrite was written in order from
  // offset 0 (anything else would have settled it first), so the position
  // is where the new contents end.
  const off_t at = lseek(w.fd, 0, SEEK_CUR);
  if (at < 0) return false;
  if (static_cast<uint64_t>(at) < w.size) {
    if (ftruncate(w.fd, at) != 0) return false;
    w.cut = true;
  }
  w.settled = true;
  w.end = static_cast<uint64_t>(at);
  return true;
}

bool is_program_name(const std::string& host) {
  if (host.size() < 4) return false;
  std::string ext = host.substr(host.size() - 4);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".com" || ext == ".exe";
}

dos::Result<int> open_host(const char* path, int flags, uint8_t create_attributes) {
  bool device = false;
  return open_host(path, flags, create_attributes, device);
}

namespace {

// One try of open_host; `raced` when the file was missing as the path was
// looked up but another program created it before it could be created here.
dos::Result<int> open_host_once(const char* path, int flags, uint8_t create_attributes, bool& is_device,
                                dos::Share share, bool& raced) {
  raced = false;
  const Device device = device_of(path);
  is_device = device != Device::none;
  if (device != Device::none) return open_device(device, flags);
  Resolved r;
  const bool create = (flags & O_CREAT) != 0;
  uint16_t error = resolve(path, create ? Want::creating : Want::existing, r);
  if (error != dos::e_ok) return {-1, error};

  // A regular file takes part in sharing. Its sharing is settled before
  // a create truncates it, so that a file another program holds open
  // denying writes is refused whole instead of emptied first.
  const bool regular = !r.exists || S_ISREG(r.st.st_mode);
  const int requested = flags & O_ACCMODE;
  const dos::Access access = requested == O_RDONLY   ? dos::Access::read
                             : requested == O_WRONLY ? dos::Access::write
                                                     : dos::Access::read_write;
  const bool truncate = regular && r.exists && (flags & O_TRUNC) != 0;
  int host_flags = truncate ? flags & ~O_TRUNC : flags;
  bool widened = false;
  if (regular) {
    bool reads = false, writes = false;
    sharing_needs(access, share, reads, writes);
    if (reads && writes && requested != O_RDWR) {
      host_flags = (host_flags & ~O_ACCMODE) | O_RDWR;
      widened = true;
    }
  }

  int fd;
  if (r.exists) {
    if (create && (flags & O_EXCL)) return {-1, dos::e_file_exists};
    if (S_ISDIR(r.st.st_mode)) return {-1, dos::e_access_denied};
    // Read-only is the machine's to enforce, even where the host would let
    // its super-user write.
    if ((requested != O_RDONLY || (flags & O_TRUNC)) && is_read_only(r.st)) return {-1, dos::e_access_denied};
    for (;;) {
      fd = ::open(r.host.c_str(), host_flags & ~(O_CREAT | O_EXCL));
      if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS) && widened) {
        // The host lets this program only do what DOS was asked for: what
        // the sharing mode needs beyond it cannot be held.
        widened = false;
        host_flags = (host_flags & ~O_ACCMODE) | requested;
        share = sharing_within(share, requested != O_RDONLY);
        bool reads = false, writes = false;
        sharing_needs(access, share, reads, writes);
        if (reads && writes && requested != O_RDWR) return {-1, dos::e_access_denied};
        continue;
      }
      if (fd >= 0 || errno != EINTR) break;
      service_entry();  // a FIFO waits for its other end
    }
    // What the path led to when it was resolved is what was opened.
    is_device = S_ISCHR(r.st.st_mode);
  } else {
    if (!create) return {-1, dos::e_file_not_found};
    // A .com or .exe file is a host program: a copy of one (an installation,
    // cp, copy) must stay startable.
    const mode_t mode = (create_attributes & dos::attr_read_only ? 0444 : 0666) |
                        (is_program_name(r.host) ? 0111 : 0);
    fd = ::open(r.host.c_str(), host_flags | O_CREAT | O_EXCL, mode);
    if (fd < 0 && errno == EEXIST) {
      raced = (flags & O_EXCL) == 0;
      return {-1, (flags & O_EXCL) ? dos::e_file_exists : dos::e_access_denied};
    }
  }
  if (fd < 0) return {-1, errno_to_dos(errno, dos::e_access_denied)};
  forget_handle(fd);
  if (regular) {
    if (uint16_t refused = join_sharing(fd, access, share)) {
      ::close(fd);
      return {-1, refused};
    }
    if (truncate && ftruncate(fd, 0) != 0) {
      const int truncate_error = errno;
      ::close(fd);
      return {-1, errno_to_dos(truncate_error, dos::e_access_denied)};
    }
    if (widened) set_dos_access(fd, uint8_t(1 + uint8_t(access)));
  }
  return {fd, dos::e_ok};
}

}  // namespace

dos::Result<int> open_host(const char* path, int flags, uint8_t create_attributes, bool& is_device,
                           dos::Share share) {
  // A file that another program creates at the same moment is opened as
  // the existing file it now is: two sessions appending to a mailbox that
  // neither found must both get it.
  bool raced = false;
  dos::Result<int> r;
  for (int tries = 0; tries < 8; ++tries) {
    r = open_host_once(path, flags, create_attributes, is_device, share, raced);
    if (!raced) break;
  }
  return r;
}

}  // namespace machine

namespace dos {

using namespace machine;

Result<Handle> open(const char* path, Access access) {
  service_entry();
  int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  if (static_cast<uint8_t>(access) > 2) return {-1, e_invalid_access};
  auto r = open_host(path, flags, 0);
  return {r.value, r.error};
}

Result<Handle> open(const char* path, Access access, Share share) {
  service_entry();
  if (static_cast<uint8_t>(access) > 2) return {-1, e_invalid_access};
  switch (share) {
    case Share::compatibility:
    case Share::deny_all:
    case Share::deny_write:
    case Share::deny_read:
    case Share::deny_none: break;
    default: return {-1, e_invalid_access};
  }
  int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  bool device = false;
  auto r = open_host(path, flags, 0, device, share);
  return {r.value, r.error};
}

Result<Handle> create(const char* path, uint8_t attributes) {
  service_entry();
  auto r = open_host(path, O_RDWR | O_CREAT | O_TRUNC, attributes);
  return {r.value, r.error};
}

Result<Handle> create_new(const char* path, uint8_t attributes) {
  service_entry();
  auto r = open_host(path, O_RDWR | O_CREAT | O_EXCL, attributes);
  return {r.value, r.error};
}

Status close(Handle h) {
  service_entry();
  if (h < 0 || is_internal_fd(h)) return {e_invalid_handle};
  if (h <= prn_handle) flush_out_stream();
  if (h == stdin_handle) stdin_sync();
  release_locks(h);
  if (::close(h) != 0 && errno == EBADF) return {e_invalid_handle};
  forget_handle(h);
  handle_changed(h);
  return {e_ok};
}

Result<size_t> read(Handle h, void* buffer, size_t count) {
  service_entry();
  if (!may_read(h)) return {0, e_access_denied};
  if (h == stdin_handle) return stdin_read(buffer, count);
  return read_handle(h, buffer, count);
}

Result<size_t> write(Handle h, const void* data, size_t count) {
  quiet_service_entry();
  flush_out_stream();
  return write_handle(h, data, count);
}

Result<long> seek(Handle h, long offset, Origin origin) {
  service_entry();
  if (h < 0 || is_internal_fd(h)) return {0, e_invalid_handle};
  int whence = origin == from_start ? SEEK_SET : origin == from_current ? SEEK_CUR : origin == from_end ? SEEK_END : -1;
  if (whence < 0) return {0, e_invalid_function};
  if (h == stdin_handle) stdin_sync();
  off_t at = lseek(h, offset, whence);
  if (at < 0) return {0, errno == EBADF ? e_invalid_handle : e_invalid_function};
  if (static_cast<size_t>(h) < process().handles.pending.size()) process().handles.pending[static_cast<size_t>(h)].clear();
  return {static_cast<long>(at), e_ok};
}

Result<Handle> duplicate(Handle h) {
  quiet_service_entry();
  if (h < 0 || is_internal_fd(h)) return {-1, e_invalid_handle};
  int fd = dup(h);
  if (fd < 0) return {-1, errno_to_dos(errno, e_invalid_handle)};
  forget_handle(fd);
  set_binary(fd, is_binary(h));
  set_dos_access(fd, dos_access(h));
  return {fd, e_ok};
}

Status force_duplicate(Handle h, Handle target) {
  quiet_service_entry();
  flush_out_stream();
  if (h < 0 || target < 0 || is_internal_fd(h) || is_internal_fd(target)) return {e_invalid_handle};
  // The file being written over would be out of reach once its handle is
  // replaced.
  if (target == process().rewrite.fd) (void)settle_rewrite();
  // dup2 refuses a closed handle by itself; only a handle duplicated onto
  // itself is checked here.
  if (h == target) return {fcntl(h, F_GETFD) < 0 ? e_invalid_handle : e_ok};
  return duplicate_onto(h, target, is_binary(h), dos_access(h));
}

Result<int> keep_duplicate(Handle h) {
  quiet_service_entry();
  if (h < 0 || is_internal_fd(h)) return {-1, e_invalid_handle};
  // Above the handles DOS programs use and closed for started programs, so
  // that neither sees it.
  const int fd = fcntl(h, F_DUPFD_CLOEXEC, internal_fd_floor);
  if (fd < 0) return {-1, errno == EBADF ? uint16_t{e_invalid_handle} : errno_to_dos(errno, e_too_many_open_files)};
  process().kept.push_back({fd, is_binary(h), dos_access(h)});
  return {fd, e_ok};
}

Status refresh_kept(int kept, Handle h) {
  quiet_service_entry();
  if (h < 0 || is_internal_fd(h)) return {e_invalid_handle};
  for (KeptHandle& k : process().kept) {
    if (k.fd != kept) continue;
    // In place, so that the kept descriptor is never missing.
    if (dup3(h, k.fd, O_CLOEXEC) < 0) return {errno_to_dos(errno, e_invalid_handle)};
    k.binary = is_binary(h);
    k.access = dos_access(h);
    return {e_ok};
  }
  return {e_invalid_handle};
}

Status put_back(int kept, Handle target) {
  quiet_service_entry();
  flush_out_stream();
  if (target < 0 || is_internal_fd(target)) return {e_invalid_handle};
  for (const KeptHandle& k : process().kept) {
    if (k.fd != kept) continue;
    if (target == process().rewrite.fd) (void)settle_rewrite();
    return duplicate_onto(k.fd, target, k.binary, k.access);
  }
  return {e_invalid_handle};
}

Status drop_kept(int kept) {
  std::vector<KeptHandle>& all = process().kept;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].fd != kept) continue;
    ::close(kept);
    all.erase(all.begin() + ptrdiff_t(i));
    return {e_ok};
  }
  return {e_invalid_handle};
}

uint64_t handle_changes() { return process().handle_changes; }

Status begin_rewrite(Handle h, uint32_t length) {
  service_entry();
  if (h < 0 || is_internal_fd(h)) return {e_invalid_handle};
  if (!may_write(h)) return {e_access_denied};
  if (const uint16_t refused = rewritable(h)) return {refused};
  if (lseek(h, 0, SEEK_SET) < 0) return {errno == ESPIPE ? uint16_t{e_invalid_function} : uint16_t{e_invalid_handle}};
  if (static_cast<size_t>(h) < process().handles.pending.size()) process().handles.pending[static_cast<size_t>(h)].clear();
  process().rewrite = Rewrite{h, length, false, false, 0};
  return {e_ok};
}

Result<size_t> write_over(Handle h, const void* data, size_t count, uint32_t length) {
  service_entry();
  if (h < 0 || is_internal_fd(h)) return {0, e_invalid_handle};
  if (!may_write(h)) return {0, e_access_denied};
  if (reaches_terminal(h)) return {0, e_invalid_function};
  if (const uint16_t refused = rewritable(h)) return {0, refused};
  if (slot(process().handles.file, h).appends) return {0, e_access_denied};
  const char* src = static_cast<const char*>(data);
  const bool binary = is_binary(h);
  // Text: translated a chunk at a time, each written where the one before
  // ended; the count is of source bytes whose translation got out whole.
  char chunk[8192];
  size_t taken = 0;
  off_t at = 0;
  uint16_t error = e_ok;
  while (taken < count) {
    const char* out = src + taken;
    size_t used = 0;
    const size_t start = taken;
    if (binary) {
      used = count - taken;
      taken = count;
    } else {
      out = chunk;
      while (taken < count && used + 2 <= sizeof chunk) {
        if (src[taken] == '\n') chunk[used++] = '\r';
        chunk[used++] = src[taken++];
      }
    }
    size_t written = 0;
    error = write_all_at(h, out, used, at, written);
    at += off_t(written);
    if (written < used) {
      if (binary) {
        taken = start + written;
      } else {
        size_t raw = 0;
        taken = start;
        while (taken < count && raw + (src[taken] == '\n' ? 2u : 1u) <= written) raw += src[taken++] == '\n' ? 2 : 1;
      }
      break;
    }
  }
  // Cut even when the write failed, so that no old bytes stay behind the
  // new ones; a cut that fails is what is reported then.
  uint16_t cut_error = e_ok;
  if (static_cast<uint64_t>(at) < length) {
    if (ftruncate(h, at) != 0) cut_error = errno_to_dos(errno, e_write_fault);
  } else if (at == 0 && error == e_ok) {
    // Nothing written and nothing cut: the file has been written anew all
    // the same, and gets the time of that, as emptying it gives it.
    (void)futimens(h, nullptr);
  }
  if (cut_error != e_ok) return {taken, cut_error};
  if (taken == 0 && error != e_ok) return {0, error};
  return {taken, e_ok};
}

Result<size_t> read_at(Handle h, void* buffer, size_t count, uint32_t offset) {
  service_entry();
  if (h < 0 || is_internal_fd(h)) return {0, e_invalid_handle};
  if (!may_read(h)) return {0, e_access_denied};
  if (reaches_terminal(h)) return {0, e_invalid_function};
  char* buf = static_cast<char*>(buffer);
  ssize_t got;
  do got = ::pread(h, buf, count, off_t(offset));
  while (got < 0 && errno == EINTR);
  if (got < 0) return {0, errno == ESPIPE ? uint16_t{e_invalid_function} : errno_to_dos(errno, e_read_fault)};
  const size_t n = size_t(got);
  if (is_binary(h)) return {n, e_ok};
  // Text as a read gives it: carriage return and line feed become a line
  // feed, and a Ctrl-Z ends what the file holds.
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = buf[i];
    if (c == ctrl_z) break;
    if (c != '\r') {
      buf[out++] = c;
      continue;
    }
    char next = 0;
    if (i + 1 < n) {
      next = buf[i + 1];
    } else {
      ssize_t more;
      do more = ::pread(h, &next, 1, off_t(offset) + off_t(n));
      while (more < 0 && errno == EINTR);
      if (more != 1) next = 0;
    }
    if (next == '\n') {
      buf[out++] = '\n';
      ++i;
    } else {
      buf[out++] = '\r';
    }
  }
  return {out, e_ok};
}

Result<uint32_t> end_rewrite(Handle h) {
  quiet_service_entry();
  Rewrite& w = process().rewrite;
  if (h < 0 || is_internal_fd(h)) return {0, e_invalid_handle};
  // The length is where the writing ended, unless the rewrite was cut
  // earlier: by another (a nested one) that took its place, or before
  // writes, seeks or programs that came after. What was written since
  // stays, so the length is then the file's.
  bool cut = false, end_known = false;
  off_t length = 0;
  if (w.fd == h) {
    const bool was_settled = w.settled;
    if (!settle_rewrite()) {
      const int error = errno;
      w = Rewrite{};
      return {0, errno_to_dos(error, e_write_fault)};
    }
    cut = w.cut;
    length = static_cast<off_t>(w.end);
    end_known = !was_settled;
    w = Rewrite{};
  }
  if (!end_known) {
    struct stat st;
    if (fstat(h, &st) != 0) return {0, e_invalid_handle};
    length = st.st_size;
  }
  // Nothing written and nothing cut: the file is as it was, but it has
  // been written anew and gets the time of that, as emptying it gives it.
  if (length == 0 && !cut) (void)futimens(h, nullptr);
  return {static_cast<uint32_t>(std::min<off_t>(length, 0xFFFFFFFF)), e_ok};
}

Status truncate(Handle h) {
  service_entry();
  if (h < 0 || is_internal_fd(h)) return {e_invalid_handle};
  if (!may_write(h)) return {e_access_denied};
  if (h == stdin_handle) stdin_sync();
  const off_t at = lseek(h, 0, SEEK_CUR);
  if (at >= 0 && ftruncate(h, at) == 0) return {e_ok};
  const int error = errno;
  struct stat st;
  if (fstat(h, &st) != 0) return {e_invalid_handle};
  // A device or a pipe has no end to move.
  if (!S_ISREG(st.st_mode)) return {e_ok};
  return {error == EBADF || error == EINVAL ? uint16_t{e_access_denied} : errno_to_dos(error, e_access_denied)};
}

bool is_device(Handle h) {
  struct stat st;
  return h >= 0 && fstat(h, &st) == 0 && S_ISCHR(st.st_mode);
}

Mode set_mode(Handle h, Mode mode) {
  Mode previous = get_mode(h);
  set_binary(h, mode == Mode::binary);
  return previous;
}

Mode get_mode(Handle h) { return is_binary(h) ? Mode::binary : Mode::text; }

Result<FileTime> get_file_time(Handle h) {
  service_entry();
  struct stat st;
  if (h < 0 || is_internal_fd(h) || fstat(h, &st) != 0) return {{}, e_invalid_handle};
  return {pack_file_time(st.st_mtime), e_ok};
}

Status set_file_time(Handle h, FileTime when) {
  service_entry();
  if (h < 0 || is_internal_fd(h)) return {e_invalid_handle};
  struct tm tm {};
  tm.tm_year = (when.date >> 9) + 80;
  tm.tm_mon = ((when.date >> 5) & 15) - 1;
  tm.tm_mday = when.date & 31;
  tm.tm_hour = when.time >> 11;
  tm.tm_min = (when.time >> 5) & 63;
  tm.tm_sec = (when.time & 31) * 2;
  tm.tm_isdst = -1;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
    return {e_invalid_data};
  time_t t = mktime(&tm);
  struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
  if (futimens(h, times) != 0) return {errno_to_dos(errno, e_access_denied)};
  return {e_ok};
}

}  // namespace dos
