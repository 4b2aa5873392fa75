// The watch over the current directory's names: one inotify descriptor,
// watching the current directory (every name in it), each directory from
// the drive's root down to it (the name on the way), and the host
// directories above the root (only their own move or removal). Any event
// that may have changed where a name of the current directory leads moves
// the count; so do lost events (the queue overflowed), a watch the host
// dropped and a change of the current directory. Events are read only
// when the count is asked for.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "machine/host.h"
#include "machine/internal.h"

namespace machine {

namespace {

constexpr uint32_t names_mask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The directories above the drive's root are the host's own (the root
// was made canonical at start): one can only be moved away or removed,
// and a removed one held nothing.
constexpr uint32_t self_mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Events after which the host watches that directory no longer, or no
// longer where it was.
constexpr uint32_t self_events = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
constexpr std::string_view only_itself = "/";

void drop_chain(NameWatch& w) {
  for (const WatchedDirectory& d : w.chain) (void)inotify_rm_watch(w.fd, d.wd);
  w.chain.clear();
  w.drive = -1;
}

// Whether an event about `name` ("" for the directory itself) in a
// watched directory can change where a name of the current directory
// leads.
bool counts(const WatchedDirectory& d, uint32_t mask, std::string_view name) {
  if (mask & self_events) return true;
  if (d.counts == only_itself) return false;
  if (d.counts.empty() || name.empty()) return true;
  std::string upper;
  // A name the code page cannot show is taken to be the one on the way.
  return !host_to_dos_upper(name, upper) || upper == d.counts;
}

// Reads every event waiting; true when one of them counts. Lost events,
// or a directory the host watches no longer, break the chain: it is made
// anew at this ask.
bool read_events(NameWatch& w) {
  alignas(struct inotify_event) char buffer[4096];
  bool changed = false, broken = false;
  for (;;) {
    const ssize_t got = ::read(w.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= got;) {
      struct inotify_event e;
      std::memcpy(&e, buffer + at, sizeof e);
      const char* name = buffer + at + sizeof e;
      at += ssize_t(sizeof e + e.len);
      if (e.mask & IN_Q_OVERFLOW) {
        changed = broken = true;
        continue;
      }
      for (const WatchedDirectory& d : w.chain) {
        if (d.wd != e.wd) continue;
        // The name is padded with zeros to the event's length.
        if (counts(d, e.mask, e.len == 0 ? std::string_view() : std::string_view(name, strnlen(name, e.len))))
          changed = true;
        if (e.mask & self_events) broken = true;
      }
    }
  }
  if (broken) drop_chain(w);
  return changed;
}

bool add(NameWatch& w, const std::string& host, uint32_t mask, std::string counts) {
  // Added to what the directory is watched for already: one directory met
  // twice on the way (through a link) keeps every event either asks for.
  const int wd = inotify_add_watch(w.fd, host.empty() ? "/" : host.c_str(), mask | IN_MASK_ADD);
  if (wd < 0) return false;
  w.chain.push_back({wd, std::move(counts)});
  return true;
}

std::string upper_form(std::string_view host) {
  std::string upper;
  // A name the code page cannot show cannot be on a DOS path either; it
  // is kept as it is, so that it still counts.
  return host_to_dos_upper(host, upper) ? upper : std::string(host);
}

// Watches the drive's current directory and the way to it.
bool make_chain(NameWatch& w, int drive, const std::string& root, const std::string& cwd) {
  drop_chain(w);
  // Above the root: "/", then each directory down to the root's parent.
  for (size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1))
    if (!add(w, root.substr(0, slash), self_mask, std::string(only_itself))) return false;
  if (root.size() > 1 && !add(w, "/", self_mask, std::string(only_itself))) return false;
  const std::vector<std::string> parts = split_host(cwd.c_str());
  std::string directory = root;
  for (size_t i = 0; i <= parts.size(); ++i) {
    if (!add(w, directory, names_mask, i < parts.size() ? upper_form(parts[i]) : std::string())) return false;
    if (i < parts.size()) directory = join_name(directory, parts[i]);
  }
  w.drive = drive;
  w.root = root;
  w.cwd = cwd;
  return true;
}

bool open_watch(NameWatch& w) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  // Above the handles DOS programs use, as every descriptor of the
  // machine's own.
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, internal_fd_floor);
  ::close(fd);
  if (high < 0) return false;
  w.fd = high;
  return true;
}

}  // namespace

void reset_watch() {
  NameWatch& w = process().watch;
  if (w.fd >= 0) ::close(w.fd);
  w = NameWatch{};
}

bool is_watch_fd(int fd) { return fd >= 0 && fd == process().watch.fd; }

}  // namespace machine

namespace dos {

using namespace machine;

Result<uint64_t> watch_current_directory() {
  // It looks at no file: a file being written over stays as it is.
  quiet_service_entry();
  NameWatch& w = process().watch;
  if (w.unavailable) return {0, e_invalid_function};
  if (w.fd < 0 && !open_watch(w)) {
    w.unavailable = true;
    return {0, e_invalid_function};
  }
  if (read_events(w)) ++w.generation;
  const SharedState& s = shared();
  const int drive = s.current_drive;
  if (drive < 0 || drive >= drive_count || s.drives[drive].root[0] == 0) return {0, e_invalid_drive};
  const DriveState& d = s.drives[drive];
  if (w.chain.empty() || w.drive != drive || w.root != d.root || w.cwd != d.cwd) {
    ++w.generation;
    if (!make_chain(w, drive, d.root, d.cwd)) {
      const int error = errno;
      drop_chain(w);
      // No room for the watches (the host's limits): this program looks
      // at the names from now on. A directory that is not there (removed
      // under this program) is watched again at the next ask.
      if (error == ENOSPC || error == ENOMEM) {
        reset_watch();
        w.unavailable = true;
        return {0, e_invalid_function};
      }
      return {0, e_path_not_found};
    }
  }
  return {w.generation, e_ok};
}

}  // namespace dos
