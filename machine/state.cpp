// The start of a program on the hosted PC and the state DOS keeps for the
// whole machine: the shared block (a memory file every program started by
// the machine maps), the drive map and start directory, handles 0 to 4,
// the DOS environment and command tail, and the Ctrl-C signal.
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "machine/host.h"
#include "machine/program.h"

extern char** environ;

namespace machine {

static_assert(ending_signals[0] == SIGTERM && ending_signals[1] == SIGHUP && ending_signals[2] == SIGQUIT);

volatile sig_atomic_t interrupt_pending = 0;
volatile sig_atomic_t ending_signal = 0;

namespace {

Process the_process;

// What a /proc link names: the host's own name of an open file or of this
// program, every link followed, in one call where walking the path asks
// after each of its components. False for anything but a plain absolute
// path that is still there (a file outside this process's root, or one
// removed meanwhile).
bool proc_link(const char* link, char (&out)[PATH_MAX]) {
  const ssize_t n = readlink(link, out, sizeof out);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof out || out[0] != '/') return false;
  out[n] = 0;
  struct stat st;
  return !std::string_view(out, static_cast<size_t>(n)).ends_with(" (deleted)") || stat(out, &st) == 0;
}

// An absolute path without ".", ".." or empty components, and without a
// trailing "/" (the root itself stays "/"); "" for any other path.
std::string plain_absolute(std::string_view path) {
  if (path.empty() || path[0] != '/') return "";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  for (size_t at = 1; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return "";
    at = end + 1;
  }
  return std::string(path);
}

// Whether `path` is `whole` or one of the directories on its way.
bool leads_to(const std::string& path, const std::string& whole) {
  if (path == "/") return !whole.empty() && whole[0] == '/';
  return whole.compare(0, path.size(), path) == 0 && (whole.size() == path.size() || whole[path.size()] == '/');
}

// The host's own name of a directory, every link followed; "" when it is
// no directory. A plain absolute path that leads to the working directory
// as the host names it (`cwd`, when known), or that the host opens
// without meeting a link, is that name already.
std::string real_directory(const char* path, const std::string& cwd = "") {
  char resolved[PATH_MAX];
  if (path == nullptr || *path == 0) return "";
  const std::string plain = plain_absolute(path);
  if (!plain.empty() && plain.size() < host_path_max) {
    if (!cwd.empty() && leads_to(plain, cwd)) return plain;
    struct open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long plain_fd = syscall(SYS_openat2, AT_FDCWD, plain.c_str(), &how, sizeof how);
    if (plain_fd >= 0) {
      close(static_cast<int>(plain_fd));
      return plain;
    }
  }
  const int fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "";
  char link[32];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const bool told = proc_link(link, resolved);
  close(fd);
  if (!told) {
    struct stat st;
    if (realpath(path, resolved) == nullptr || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  }
  if (strlen(resolved) >= host_path_max) return "";
  return resolved;
}

// The host's own name of this program's file.
bool own_program_file(char (&exe)[PATH_MAX]) {
  return proc_link("/proc/self/exe", exe) || realpath("/proc/self/exe", exe) != nullptr;
}

void set_root(SharedState& s, int index, const std::string& root) {
  DriveState& drive = s.drives[index];
  snprintf(drive.root, sizeof drive.root, "%s", root.c_str());
  drive.cwd[0] = 0;
  if (drive.root[0] != 0)
    s.mapped_drives |= 1u << index;
  else
    s.mapped_drives &= ~(1u << index);
}

// C: by default is the installation the program belongs to.
std::string default_c_root() {
  char exe[PATH_MAX];
  if (!own_program_file(exe)) return "/";
  std::string dir(exe);
  dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
  const std::string tail = "/bin/shell";
  if (dir.size() > tail.size() && dir.compare(dir.size() - tail.size(), tail.size(), tail) == 0) {
    std::string root = real_directory(dir.substr(0, dir.size() - tail.size()).c_str());
    if (!root.empty()) return root;
  }
  return "/";
}

#ifndef ZORBEL_DEFAULT_SYSTEM_DIR
#define ZORBEL_DEFAULT_SYSTEM_DIR ""
#endif

// The first program of a machine keeps its data segment and the shared
// block in one mapping: the segment at the start, so that positions in the
// segment are positions in the file as the far copy reads them, and the
// block behind it. It stays private memory until another program needs to
// see it (a program is started, or the segment's number is asked for):
// most sessions never start one, and a memory file costs a start its
// making and its pages' faults, and the end its freeing. share_block then
// moves the pages into one memory file, in place. A program started by the
// machine maps the block from there and makes a segment of its own if it
// needs one. A block alone is one made after the segment (a re-start).
constexpr size_t block_behind_segment = segment_size + sizeof(SharedState);
static_assert(segment_size % 65536 == 0, "the block starts on a page boundary of any host");

SharedState* map_block(int fd, off_t offset) {
  void* p = mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  return p == MAP_FAILED ? nullptr : static_cast<SharedState*>(p);
}

// A fresh block, all zeros, in private memory.
void create_block(Process& p) {
  const bool with_segment = p.segment.base == nullptr;
  const size_t size = with_segment ? block_behind_segment : sizeof(SharedState);
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    fputs("machine: cannot allocate the machine state\n", stderr);
    _exit(99);
  }
  auto* start = static_cast<uint8_t*>(mem);
  if (with_segment) p.segment = Segment{-1, start, 0};
  p.shared = reinterpret_cast<SharedState*>(with_segment ? start + segment_size : start);
  p.shared_fd = -1;
  p.owns_shared = true;
  p.block_private = true;
}

// Moves private pages at `start` into a fresh memory file mapped at the
// same place, so that every pointer into them stays good: the pages that
// were ever touched are copied into the file's own mapping, which then
// takes the old one's place. Signals wait meanwhile, so that no handler
// writes to the old pages after they were copied. The file, or -1 when the
// host refuses (the pages then stay as they were).
int share_pages(uint8_t* start, size_t size) {
  int fd = memfd_create("zorbel-machine", 0);
  if (fd < 0) return -1;
  fd = move_high_fd(fd);
  void* file = ftruncate(fd, static_cast<off_t>(size)) == 0
                   ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                   : MAP_FAILED;
  if (file == MAP_FAILED) {
    close(fd);
    return -1;
  }
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = (size + page - 1) / page;
  std::string resident(pages, '\1');
  // A page never touched is zero, as the file's pages are.
  if (mincore(start, size, reinterpret_cast<unsigned char*>(resident.data())) != 0) resident.assign(pages, '\1');
  for (size_t i = 0; i < pages; ++i)
    if (resident[i] & 1) memcpy(static_cast<uint8_t*>(file) + i * page, start + i * page, std::min(page, size - i * page));
  const bool moved = mremap(file, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, start) != MAP_FAILED;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!moved) {
    munmap(file, size);
    close(fd);
    return -1;
  }
  return fd;
}

// The block of the parent machine, when ZORBEL_MACHINE names a valid one.
bool attach_block(Process& p, const char* value) {
  char* end = nullptr;
  errno = 0;
  long fd = strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != 0 || fd < 0 || fd > INT_MAX) return false;
  struct stat st;
  if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<size_t>(st.st_size);
  if (size != sizeof(SharedState) && size != block_behind_segment) return false;
  SharedState* s = map_block(static_cast<int>(fd), size == sizeof(SharedState) ? 0 : segment_size);
  if (s == nullptr) return false;
  if (s->magic != shared_magic || s->version != shared_version) {
    munmap(s, sizeof(SharedState));
    return false;
  }
  p.shared = s;
  p.shared_fd = static_cast<int>(fd);
  p.owns_shared = false;
  return true;
}

void release_block(Process& p) {
  p.block_private = false;
  if (p.shared == nullptr) return;
  // The data segment in front of it stays: its allocations live for ever.
  munmap(p.shared, sizeof(SharedState));
  if (p.owns_shared && p.shared_fd >= 0 && p.shared_fd != p.segment.fd) close(p.shared_fd);
  p.shared = nullptr;
  p.shared_fd = -1;
  p.owns_shared = false;
}

void ensure_standard_handles() {
  // One look at all five: the host marks each that is not open.
  struct pollfd look[5];
  for (int fd = 0; fd <= 4; ++fd) look[fd] = {fd, 0, 0};
  const bool looked = poll(look, 5, 0) >= 0;
  // The null device is opened once; a second missing handle is a copy of
  // the first, which costs the host no look along a path.
  int null_device = -1;
  for (int fd = 0; fd <= 4; ++fd) {
    if (looked ? (look[fd].revents & POLLNVAL) == 0 : fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int n = null_device >= 0 ? dup(null_device) : open("/dev/null", O_RDWR);
    if (n < 0) continue;
    if (n != fd) {
      dup2(n, fd);
      close(n);
    }
    if (null_device < 0) null_device = fd;
  }
}

void on_interrupt(int) { interrupt_pending = 1; }

// The ending signal whose handler is being set, and whether it came
// meanwhile: until the old action is known, it may have been an ignore
// that has to stay.
volatile sig_atomic_t signal_being_set = 0;
volatile sig_atomic_t came_while_set = 0;

// A request to end is noted like Ctrl-C, so that the program puts away
// what it holds at the next safe point, and ends by that signal. A second
// request, while the first is still under way, ends it at once (the
// terminal put back), so that a program that does not get to a safe point
// can still be ended.
void on_ending_signal(int sig) {
  if (sig == signal_being_set) {
    came_while_set = 1;
    return;
  }
  if (ending_signal == 0) {
    ending_signal = sig;
    interrupt_pending = 1;
    return;
  }
  screen_end();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_signals(Process& p) {
  if (p.signals_installed) return;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns and notices it
  sigaction(SIGINT, &sa, nullptr);
  sigemptyset(&p.noted_signals);
  sigaddset(&p.noted_signals, SIGINT);
  sa.sa_handler = on_ending_signal;
  for (int sig : ending_signals) {
    // A signal the host told us to ignore stays ignored, as for any
    // program. The handler is set and the old action read in one call; an
    // ignore is put back before the signal is counted as a request, and a
    // request that came meanwhile is noted once the handler is ours.
    struct sigaction old {};
    came_while_set = 0;
    signal_being_set = sig;
    const bool set = sigaction(sig, &sa, &old) == 0;
    if (set && old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
    signal_being_set = 0;
    if (!set || old.sa_handler == SIG_IGN) continue;
    sigaddset(&p.noted_signals, sig);
    if (came_while_set) on_ending_signal(sig);
  }
  p.signals_installed = true;
}

// While the program's handler runs for a request to end, and while the
// program ends, no service starts it again.
bool handling_ending = false;
bool ending_handled = false;
bool finishing = false;

void build_environment(Process& p) {
  p.environment_strings.clear();
  bool comspec = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (strncmp(*e, "ZORBEL_", 7) == 0) continue;
    if (strncmp(*e, "COMSPEC=", 8) == 0) comspec = true;
    p.environment_strings.emplace_back(*e);
  }
  if (!comspec) p.environment_strings.emplace_back("COMSPEC=Z:\\COMMAND.COM");
  p.environment.clear();
  for (const auto& s : p.environment_strings) p.environment.push_back(s.c_str());
  p.environment.push_back(nullptr);
}

// The DOS path of a host file when it lies on a mapped drive. A plain
// absolute path that begins with a drive's root reaches the file on that
// drive by the names it gives; any other is taken as the host names its
// directory.
bool dos_path_of_host_file(const std::string& file, std::string& out) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string given = slash == 0 ? "/" : file.substr(0, slash);
  std::vector<std::string> rest;
  int drive = plain_absolute(given) == given ? drive_of_host_path(given, rest) : -1;
  if (drive < 0) {
    const std::string dir = real_directory(given.c_str());
    if (dir.empty()) return false;
    drive = drive_of_host_path(dir, rest);
  }
  if (drive < 0) return false;
  rest.push_back(file.substr(slash + 1));
  std::string form;
  if (!dos_directory_form(rest, form)) return false;
  out = std::string(1, static_cast<char>('A' + drive)) + ":\\" + form;
  return true;
}

// A program of ours started from the host sees argument 0 as a DOS path:
// the path it was started by when that lies on a drive, else its file.
void rewrite_argv0(Process& p, char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  std::string dos;
  const std::string given = argv[0];
  bool found = false;
  // A relative path is taken from the current directory as it stands.
  if (given.find('/') != std::string::npos) found = dos_path_of_host_file(given, dos);
  if (!found) {
    char exe[PATH_MAX];
    if (own_program_file(exe)) found = dos_path_of_host_file(exe, dos);
  }
  if (!found) return;
  p.argv0 = dos;
  argv[0] = p.argv0.data();
}

// The host's working directory as the host names it; "" when it has none
// (removed, or outside this process's root).
std::string host_cwd() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr || cwd[0] != '/') return "";
  return cwd;
}

void start_directory(SharedState& s, const std::string& cwd) {
  int current = -1;
  if (!cwd.empty()) {
    std::vector<std::string> rest;
    int drive = drive_of_host_path(cwd, rest);
    if (drive >= 0) {
      current = drive;
      std::string form;
      if (!rest.empty() && dos_directory_form(rest, form) && form.size() < dos_cwd_max) {
        std::string joined;
        for (const auto& part : rest) joined += (joined.empty() ? "" : "/") + part;
        if (joined.size() < host_path_max) snprintf(s.drives[drive].cwd, host_path_max, "%s", joined.c_str());
      }
    }
  }
  if (current < 0) {
    current = 2;
    if (s.drives[2].root[0] == 0 && s.mapped_drives != 0) current = std::countr_zero(s.mapped_drives);
  }
  s.current_drive = current;
}

}  // namespace

Process& process() { return the_process; }

bool share_block() {
  Process& p = the_process;
  if (p.block_private) {
    auto* block = reinterpret_cast<uint8_t*>(p.shared);
    const bool with_segment = p.segment.fd < 0 && p.segment.base != nullptr && block == p.segment.base + segment_size;
    const int fd = with_segment ? share_pages(p.segment.base, block_behind_segment) : share_pages(block, sizeof(SharedState));
    if (fd < 0) return false;
    if (with_segment) p.segment.fd = fd;
    p.shared_fd = fd;
    p.block_private = false;
  }
  // A segment left private by an earlier start of the machine.
  if (p.segment.fd < 0 && p.segment.base != nullptr) {
    const int fd = share_pages(p.segment.base, segment_size);
    if (fd < 0) return false;
    p.segment.fd = fd;
  }
  return p.shared_fd >= 0;
}

int move_high_fd(int fd) {
  if (fd < 0 || fd >= internal_fd_floor) return fd;
  int high = fcntl(fd, F_DUPFD, internal_fd_floor);
  if (high < 0) return fd;
  close(fd);
  return high;
}

SharedState& shared() {
  // A service used before the start (a unit test that forgot it) starts
  // the machine rather than failing on a missing block.
  if (the_process.shared == nullptr) start(0, nullptr);
  return *the_process.shared;
}

bool top_level() { return the_process.top_level; }

bool is_internal_fd(int fd) {
  const Process& p = the_process;
  return fd >= 0 && ((p.shared_fd >= 0 && fd == p.shared_fd) || (p.segment.fd >= 0 && fd == p.segment.fd) ||
                     is_lock_fd(fd) || (fd >= internal_fd_floor && is_kept_fd(fd)));
}

bool build_drives(SharedState& s, bool report, const std::string& cwd) {
  for_each_mapped_drive(s, [&](int d) { s.drives[d].root[0] = s.drives[d].cwd[0] = 0; });
  s.mapped_drives = 0;
  const char* map = getenv("ZORBEL_DRIVES");
  bool mapped_z = false, usable = true;
  if (map != nullptr && *map != 0) {
    common::ListWalk walk(map);
    for (std::string_view element; walk.next(element);) {
      if (element.empty()) continue;
      const std::string entry(element);
      std::string root;
      bool letter = entry.size() >= 3 && entry[1] == '=' && common::is_ascii_letter(entry[0]);
      if (letter) root = real_directory(entry.c_str() + 2, cwd);
      // An entry that cannot be used is not passed over: the drive it
      // meant would be missing, or another directory would stand in for it.
      if (root.empty()) {
        if (report) fprintf(stderr, "machine: unusable drive entry \"%s\" in ZORBEL_DRIVES\n", entry.c_str());
        usable = false;
        continue;
      }
      int drive = (entry[0] & ~0x20) - 'A';
      set_root(s, drive, root);
      mapped_z |= drive == 25;
    }
  } else {
    // Only without a map (unset or empty) is C: found by itself; a map
    // names every drive there is.
    set_root(s, 2, default_c_root());
  }
  if (!mapped_z) {
    const char* system = getenv("ZORBEL_SYSTEM");
    std::string root = real_directory(system != nullptr ? system : ZORBEL_DEFAULT_SYSTEM_DIR, cwd);
    if (!root.empty())
      set_root(s, 25, root);
    else if (report && system != nullptr)
      fprintf(stderr, "machine: ignoring ZORBEL_SYSTEM \"%s\"\n", system);
  }
  return usable;
}

std::string drives_variable(const SharedState& s) {
  std::string out;
  for_each_mapped_drive(s, [&](int d) {
    if (!out.empty()) out += ';';
    out += static_cast<char>('A' + d);
    out += '=';
    out += s.drives[d].root;
  });
  return out;
}

// "C;C=usr/anna;D=docs": the current drive, then each drive's directory
// below its root, with "%" and ";" written as %25 and %3B.
std::string cwd_variable(const SharedState& s) {
  std::string out(1, static_cast<char>('A' + s.current_drive));
  for_each_mapped_drive(s, [&](int d) {
    if (s.drives[d].cwd[0] == 0) return;
    out += ';';
    out += static_cast<char>('A' + d);
    out += '=';
    for (const char* c = s.drives[d].cwd; *c; ++c) {
      if (*c == '%')
        out += "%25";
      else if (*c == ';')
        out += "%3B";
      else
        out += *c;
    }
  });
  return out;
}

void apply_cwd_variable(SharedState& s, const char* value) {
  if (value == nullptr || *value == 0) return;
  common::ListWalk walk(value);
  bool first = true;
  for (std::string_view entry; walk.next(entry);) {
    if (entry.empty()) continue;
    int drive = (entry[0] & ~0x20) - 'A';
    if (drive < 0 || drive >= drive_count || s.drives[drive].root[0] == 0) {
      first = false;
      continue;
    }
    if (first && entry.size() == 1) {
      s.current_drive = drive;
      first = false;
      continue;
    }
    first = false;
    if (entry.size() < 2 || entry[1] != '=') continue;
    std::string cwd;
    for (size_t i = 2; i < entry.size(); ++i) {
      if (entry.compare(i, 3, "%25") == 0) {
        cwd += '%';
        i += 2;
      } else if (entry.compare(i, 3, "%3B") == 0) {
        cwd += ';';
        i += 2;
      } else {
        cwd += entry[i];
      }
    }
    // Only names below the root, that DOS can show in 63 characters.
    const std::vector<std::string> parts = split_host(cwd.c_str());
    std::string form;
    bool plain = dos_directory_form(parts, form) && form.size() < dos_cwd_max && cwd.size() < host_path_max;
    for (const auto& part : parts) plain &= part != "." && part != "..";
    struct stat st;
    std::string host = join_host(s.drives[drive].root, parts);
    if (plain && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string joined;
      for (const auto& part : parts) joined += (joined.empty() ? "" : "/") + part;
      snprintf(s.drives[drive].cwd, host_path_max, "%s", joined.c_str());
    }
  }
}

void start(int argc, char** argv) {
  Process& p = the_process;
  ensure_standard_handles();
  install_signals(p);

  // A re-start (tests do it) begins from nothing but the data segment,
  // whose allocations stay valid for ever.
  release_block(p);
  p.handles = HandleTable{};
  reset_locks();
  reset_searches();
  reset_name_indexes();
  reset_stdin();
  p.out.length = 0;
  p.out.known = false;
  p.ctrl_c_handler = nullptr;
  p.default_transfer_area = dos::FindRecord{};
  p.transfer_area = &p.default_transfer_area;
  interrupt_pending = 0;
  ending_signal = 0;
  handling_ending = ending_handled = finishing = false;

  const char* machine_var = getenv("ZORBEL_MACHINE");
  p.top_level = machine_var == nullptr;
  bool attached = machine_var != nullptr && attach_block(p, machine_var);
  if (!attached) {
    create_block(p);
    // A fresh block is all zeros, as every field starts; writing them again
    // would only make the host provide each of its pages at start-up.
    SharedState& s = *p.shared;
    s.magic = shared_magic;
    s.version = shared_version;
    memset(s.screen.cells, ' ', sizeof s.screen.cells);
    const std::string cwd = host_cwd();
    if (!build_drives(s, p.top_level, cwd) && p.top_level) _exit(99);
    start_directory(s, cwd);
    if (p.top_level) {
      if (const char* clock = getenv("ZORBEL_CLOCK")) {
        bool ok = false;
        long long offset = clock_offset_for(clock, ok);
        if (ok)
          s.clock_offset = offset;
        else
          fprintf(stderr, "machine: ignoring ZORBEL_CLOCK \"%s\"\n", clock);
      }
    } else {
      // Started by the machine but without its block: what exec passes.
      if (const char* cwd = getenv("ZORBEL_CWD")) {
        for (auto& d : s.drives) d.cwd[0] = 0;
        s.current_drive = 2;
        apply_cwd_variable(s, cwd);
      }
      if (const char* offset = getenv("ZORBEL_CLOCK_OFFSET")) s.clock_offset = strtoll(offset, nullptr, 10);
    }
  }

  build_environment(p);
  if (!p.top_level && getenv("ZORBEL_TAIL") != nullptr) {
    p.tail = getenv("ZORBEL_TAIL");
  } else {
    p.tail.clear();
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
      if (i > 1) p.tail += ' ';
      p.tail += argv[i];
    }
  }
  if (p.top_level) rewrite_argv0(p, argv);
  screen_start(p.top_level);
}

void service_entry() {
  if (rewrite_unsettled()) (void)settle_rewrite();
  quiet_service_entry();
}

void quiet_service_entry() {
  if (!interrupt_pending || finishing || handling_ending) return;
  void (*handler)() = the_process.ctrl_c_handler;
  if (ending_signal != 0) {
    // Asked to end (TERM, HUP, QUIT): the program's handler may unwind, as
    // for Ctrl-C, so that temporaries and secrets are put away on the way.
    // While that unwinding runs its clean-up calls services as usual; the
    // first service after it, or the end of the program, ends it.
    if (std::uncaught_exceptions() > 0) return;
    if (ending_handled || handler == nullptr) end_by_interrupt();
    ending_handled = true;
    struct Handling {
      Handling() { handling_ending = true; }
      ~Handling() { handling_ending = false; }
    } handling;
    handler();
    end_by_interrupt();  // it did not unwind: nothing more to put away
  }
  interrupt_pending = 0;
  if (handler != nullptr)
    handler();
  else
    end_by_interrupt();
}

bool ending_requested() { return ending_signal != 0; }

int requested_ending_signal() { return ending_signal; }

// The default Ctrl-C handler ends the program as the interrupt would have
// ended a host program, so that whoever waits for it sees the interrupt
// (exit status 130 to a parent on this machine); a request to end by TERM,
// HUP or QUIT ends it by that signal (128 + its number).
void end_by_interrupt() {
  finishing = true;
  const int sig = ending_signal != 0 ? ending_signal : SIGINT;
  finish_streams();
  const char* dump = getenv("ZORBEL_SCREEN");
  if (the_process.top_level && dump != nullptr && *dump != 0) write_screen_dump(dump);
  screen_end();
  // The program has put its things away: a memory dump would hold nothing
  // worth keeping, and might hold a secret.
  if (sig == SIGQUIT) {
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace machine

namespace dos {

const char* const* environment() {
  static const char* const none[] = {nullptr};
  const auto& env = machine::process().environment;
  return env.empty() ? none : env.data();
}

const char* command_tail() { return machine::process().tail.c_str(); }

void set_ctrl_c_handler(void (*handler)()) { machine::process().ctrl_c_handler = handler; }

void check_ctrl_c() { machine::service_entry(); }

void end_interrupted() { machine::end_by_interrupt(); }

}  // namespace dos
