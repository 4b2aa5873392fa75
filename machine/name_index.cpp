// The names of the host directories that the case-blind lookup has read,
// kept so that a name which is not there (each extension a command lookup
// tries, in the current directory and along PATH) costs no read of the
// directory, however many names it holds. An index is trusted only while
// the host vouches for it: a directory watch that has reported no change
// since the names were read (a change by any process is queued before the
// call that made it returns), and the path still leading to the directory
// that was read. Where the host cannot watch a directory (no watch left,
// a file system whose changes may come from elsewhere), the directory's
// times must be as they were and lie a second or more before the reading.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "machine/host.h"

namespace machine {

namespace {

// Beyond this many names a directory is read each time: its index would
// take more memory than a program of this machine may.
constexpr size_t max_indexed_names = 50000;

// Every change to the names of a directory, and the directory itself going.
constexpr uint32_t watched_events =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

NameIndexes& indexes() { return process().name_indexes; }

uint32_t name_hash(std::string_view upper) {
  uint32_t h = 2166136261u;
  for (char c : upper) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// File systems whose every change passes through this host, so that a
// watch sees it; on others (network file systems above all) another host
// may change a directory without a word.
bool watchable(const std::string& directory) {
  struct statfs fs;
  if (statfs(directory.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlayfs
    case 0x2FC12FC1:  // zfs
      return true;
    default:
      return false;
  }
}

void forget(NameIndex& index) {
  index.current = false;
  index.names.clear();
  index.starts.clear();
  index.hashes.clear();
  index.table.clear();
}

// Takes every change the watches have reported since the last look; an
// index whose directory changed is no longer current. When the host had
// to drop reports, no index can be trusted.
void take_changes() {
  NameIndexes& x = indexes();
  if (x.watcher < 0) return;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(x.watcher, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      for (NameIndex& index : x.slots) {
        if ((event->mask & IN_Q_OVERFLOW) == 0 && index.watch != event->wd) continue;
        index.current = false;
        // The host has let go of the watch (the directory went, or it was
        // given up for another slot): the next reading asks for a new one.
        if (index.watch == event->wd && (event->mask & IN_IGNORED) != 0) index.watch = -1;
      }
    }
  }
}

// Whether a kept index still answers for the directory the path names.
bool still_current(NameIndex& index, const struct stat* known) {
  take_changes();
  if (!index.current) return false;
  struct stat st;
  if (known == nullptr) {
    if (stat(index.directory.c_str(), &st) != 0) return false;
    known = &st;
  }
  // Another directory may have come to stand at the path.
  if (known->st_dev != index.device || known->st_ino != index.inode) return false;
  if (index.watch >= 0) return true;
  return same_time(known->st_mtim, index.modified) && same_time(known->st_ctim, index.changed);
}

// A watch of the directory for its index; false when the host gives none.
bool watch(NameIndex& index) {
  NameIndexes& x = indexes();
  if (index.watch >= 0) return true;
  if (x.watcher < 0 && !x.watcher_refused) {
    x.watcher = move_high_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    x.watcher_refused = x.watcher < 0;
  }
  if (x.watcher < 0 || !watchable(index.directory)) return false;
  index.watch = inotify_add_watch(x.watcher, index.directory.c_str(), watched_events);
  return index.watch >= 0;
}

// The slot for a directory about to be read: its own (`seen`), else the
// one used longest ago, whose watch is given up.
NameIndex& slot_for(const std::string& directory, bool& seen) {
  NameIndexes& x = indexes();
  NameIndex* chosen = &x.slots[0];
  seen = false;
  for (NameIndex& index : x.slots) {
    if (index.directory == directory) {
      seen = true;
      return index;
    }
    if (index.age < chosen->age) chosen = &index;
  }
  if (chosen->watch >= 0) {
    // Other slots of the same directory (reached by another path) share
    // the watch: its end, reported, makes them read again.
    inotify_rm_watch(x.watcher, chosen->watch);
    chosen->watch = -1;
  }
  forget(*chosen);
  chosen->directory = directory;
  return *chosen;
}

void add_name(NameIndex& index, const char* host, std::string_view upper) {
  index.starts.push_back(static_cast<uint32_t>(index.names.size()));
  index.hashes.push_back(name_hash(upper));
  index.names.append(host, strlen(host) + 1);
}

// Open addressing over the entries, at most half full.
void build_table(NameIndex& index) {
  size_t size = 16;
  while (size < 2 * index.starts.size()) size *= 2;
  index.table.assign(size, 0);
  for (uint32_t i = 0; i < index.starts.size(); ++i) {
    size_t at = index.hashes[i] & (size - 1);
    while (index.table[at] != 0) at = (at + 1) & (size - 1);
    index.table[at] = i + 1;
  }
}

// Of the host names whose DOS form is `wanted`: the exact form of the name
// asked for, else the lower-case one the machine makes names in, else the
// smallest, so that names differing only in case give the same one always.
struct Choice {
  std::string_view exact, lower;
  std::string found;
  bool lower_there = false, exact_there = false;

  void offer(const char* host) {
    if (exact_there) return;
    if (host == exact) {
      exact_there = true;
      found = host;
      return;
    }
    lower_there |= host == lower;
    if (found.empty() || strcmp(host, found.c_str()) < 0) found = host;
  }
  std::string result() const { return exact_there ? found : lower_there ? std::string(lower) : found; }
};

std::string find_in(const NameIndex& index, std::string_view wanted, Choice& choice) {
  const uint32_t h = name_hash(wanted);
  const size_t mask = index.table.size() - 1;
  std::string upper;
  for (size_t at = h & mask; index.table[at] != 0; at = (at + 1) & mask) {
    const uint32_t i = index.table[at] - 1;
    if (index.hashes[i] != h) continue;
    const char* host = index.names.data() + index.starts[i];
    if (host_to_dos_upper(host, upper) && upper == wanted) choice.offer(host);
  }
  return choice.result();
}

}  // namespace

std::string indexed_lookup(const std::string& directory, const struct stat* known, std::string_view wanted,
                           std::string_view exact, std::string_view lower) {
  NameIndexes& x = indexes();
  Choice choice{exact, lower, {}};
  for (NameIndex& index : x.slots) {
    if (index.directory != directory || !still_current(index, known)) continue;
    index.age = ++x.clock;
    return find_in(index, wanted, choice);
  }

  // Read afresh: the watch first, so that a change made while the names
  // are read is reported and the index read again next time. A directory
  // missed in for the first time is only read: one look (a start-up's for
  // a profile, say) is not worth a watch and an index.
  bool seen = false;
  NameIndex& index = slot_for(directory, seen);
  index.age = ++x.clock;
  struct stat st {};
  bool keep = seen && stat(directory.c_str(), &st) == 0;
  if (keep && !watch(index)) {
    // Unwatched, a change within the same tick of the host's clock would
    // leave the directory's times as they are: only a directory whose
    // last change lies a second or more back is kept.
    struct timespec now;
    keep = clock_gettime(CLOCK_REALTIME, &now) == 0 && st.st_mtim.tv_sec + 1 < now.tv_sec &&
           st.st_ctim.tv_sec + 1 < now.tv_sec;
  }
  if (keep) take_changes();
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return "";
  index.device = st.st_dev;
  index.inode = st.st_ino;
  index.modified = st.st_mtim;
  index.changed = st.st_ctim;
  std::string upper;
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!keep) {
      // Each code page 437 byte stands for one to three UTF-8 bytes.
      const size_t n = strlen(e->d_name);
      if (n < wanted.size() || n > 3 * wanted.size()) continue;
    }
    if (!host_to_dos_upper(e->d_name, upper)) continue;
    if (keep) {
      add_name(index, e->d_name, upper);
      if (index.starts.size() > max_indexed_names) {
        forget(index);
        keep = false;
      }
    }
    if (upper == wanted) choice.offer(e->d_name);
  }
  closedir(dir);
  if (keep) {
    build_table(index);
    index.current = true;
  } else {
    forget(index);
  }
  return choice.result();
}

void reset_name_indexes() {
  NameIndexes& x = indexes();
  if (x.watcher >= 0) close(x.watcher);
  x = NameIndexes{};
}

bool is_watch_fd(int fd) { return fd >= 0 && fd == indexes().watcher; }

}  // namespace machine
