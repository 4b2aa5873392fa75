// The names of the host directories that the case-blind lookup has read,
// kept so that a name which is not there (each extension a command lookup
// tries, in the current directory and along PATH) costs no read of the
// directory, however many names it holds. An index is trusted while the
// path still leads to the directory that was read and the directory's
// times are as they were then: any change to its names, by any process,
// sets them anew. Two changes within one tick of the host's clock may
// leave the same times, so a directory is kept only when its last change
// lies before the tick in which it is read. That holds on the file
// systems whose times come from this host's clock; on others (a network
// file system keeps the times of the host that serves it) only a
// directory last changed a second or more before is kept.
//
// A directory watch would vouch for a directory as well, but a process
// that held one leaves the host waiting for milliseconds when it ends,
// and every program of this machine would pay for it.
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstring>
#include <ctime>

#include "common/hash.h"
#include "machine/directory.h"
#include "machine/host.h"

namespace machine {

namespace {

// Beyond this many names a directory is read each time: its index would
// take more memory than a program of this machine may.
constexpr size_t max_indexed_names = 50000;

NameIndexes& indexes() { return process().name_indexes; }

uint32_t name_hash(std::string_view upper) { return common::fnv1a32(upper); }

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// File systems whose every change passes through this host and takes its
// times from this host's clock.
bool local_times(const std::string& directory) {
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

// Whether a kept index still answers for the directory the path names,
// `known` being what the path names now (null: nothing).
bool still_current(const NameIndex& index, const struct stat* known) {
  if (!index.current || known == nullptr) return false;
  // Another directory may have come to stand at the path.
  return known->st_dev == index.device && known->st_ino == index.inode &&
         same_time(known->st_mtim, index.modified) && same_time(known->st_ctim, index.changed);
}

// Whether a directory with these times may be kept: whatever changes it
// from now on gives it other times.
bool settled(const std::string& directory, const struct stat& st) {
  const auto before = [](const struct timespec& t, const struct timespec& limit) {
    return t.tv_sec < limit.tv_sec || (t.tv_sec == limit.tv_sec && t.tv_nsec < limit.tv_nsec);
  };
  struct timespec now, tick;
  // Last changed a second or more before: settled on any file system, and
  // no need to ask which one this is.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const bool long_ago = st.st_mtim.tv_sec + 1 < now.tv_sec && st.st_ctim.tv_sec + 1 < now.tv_sec;
  if (long_ago) return true;
  if (local_times(directory) && clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
      clock_getres(CLOCK_REALTIME_COARSE, &tick) == 0) {
    // The tick now running began no later than one tick ago.
    struct timespec limit = now;
    limit.tv_sec -= tick.tv_sec;
    limit.tv_nsec -= tick.tv_nsec;
    if (limit.tv_nsec < 0) {
      limit.tv_nsec += 1000000000L;
      --limit.tv_sec;
    }
    return before(st.st_mtim, limit) && before(st.st_ctim, limit);
  }
  return false;
}

// The slot for a directory about to be read: its own, else the one used
// longest ago.
NameIndex& slot_for(const std::string& directory) {
  NameIndexes& x = indexes();
  NameIndex* chosen = &x.slots[0];
  for (NameIndex& index : x.slots) {
    if (index.directory == directory) return index;
    if (index.age < chosen->age) chosen = &index;
  }
  chosen->directory = directory;
  return *chosen;
}

void add_name(NameIndex& index, const char* host, size_t n, std::string_view upper) {
  index.starts.push_back(static_cast<uint32_t>(index.names.size()));
  index.hashes.push_back(name_hash(upper));
  index.names.append(host, n + 1);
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
  // One look at the directory serves both the kept index and a new one.
  struct stat st {};
  if (known == nullptr && stat(directory.c_str(), &st) == 0) known = &st;
  for (NameIndex& index : x.slots) {
    if (index.directory != directory || !still_current(index, known)) continue;
    index.age = ++x.clock;
    return find_in(index, wanted, choice);
  }

  // Read afresh, the times first: a change made while the names are read
  // gives the directory other times, and the index is read again.
  NameIndex& index = slot_for(directory);
  forget(index);
  index.age = ++x.clock;
  if (known != nullptr) st = *known;
  bool keep = known != nullptr && settled(directory, st);
  DirectoryReader dir(directory.c_str());
  if (!dir.is_open()) return "";
  index.device = st.st_dev;
  index.inode = st.st_ino;
  index.modified = st.st_mtim;
  index.changed = st.st_ctim;
  std::string upper;
  while (const struct dirent64* e = dir.next()) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    const size_t n = strlen(e->d_name);
    // Each code page 437 byte stands for one to three UTF-8 bytes.
    if (!keep && (n < wanted.size() || n > 3 * wanted.size())) continue;
    if (!host_to_dos_upper(std::string_view(e->d_name, n), upper)) continue;
    if (keep) {
      add_name(index, e->d_name, n, upper);
      if (index.starts.size() > max_indexed_names) {
        forget(index);
        keep = false;
      }
    }
    if (upper == wanted) choice.offer(e->d_name);
  }
  if (keep) {
    build_table(index);
    index.current = true;
  } else {
    forget(index);
  }
  return choice.result();
}

void reset_name_indexes() { indexes() = NameIndexes{}; }

}  // namespace machine
