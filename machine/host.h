// The DOS side's own inside: the per-process state of the machine (handle
// modes, active searches, the standard-input stream, the buffered standard
// output, the data segment, the environment) and the helpers that the DOS
// service files share (path resolution, name conversion, raw host I/O).
// Only the DOS-side files of machine/ include it.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos.h"
#include "machine/internal.h"

namespace rt {
struct File;
}

namespace machine {

// ------------------------------------------------------ per-process state

// What a descriptor has open, as fstat(2) told it.
struct HandleFile {
  bool known = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  // Looked at by dos::begin_rewrite, once: whether the descriptor was
  // opened for writing (no later change can alter that), and O_NOATIME
  // asked for.
  bool rewrite_checked = false;
  bool writable = false;
  bool appends = false;  // O_APPEND: a write at an offset would append
};

// Text or binary mode of each host descriptor, and the bytes a text-mode
// read of a pipe had to take without handing them out (a byte after "\r",
// what followed a Ctrl-Z). Handle 0 keeps its own in the stdin stream.
struct HandleTable {
  std::vector<uint8_t> binary;        // indexed by descriptor; 1 = binary
  std::vector<std::string> pending;   // indexed by descriptor
  // A sharing mode may need a host descriptor that reads and writes where
  // DOS was asked for one of the two: what DOS allows, by descriptor
  // (0 = whatever the descriptor allows, else 1 + dos::Access).
  std::vector<uint8_t> access;
  // The file each descriptor has open, once it has been looked at: an open
  // file stays the same file, so one look lasts until the descriptor is
  // closed or replaced.
  std::vector<HandleFile> file;
};

// A region lock this program holds, and the descriptions of their own that
// hold such locks on the host: one per file, opened by the machine, never
// inherited by a started program, kept after an unlock (without locks)
// for the next lock of the same file.
struct RegionLock {
  int handle = -1;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t offset = 0, length = 0;
};
struct LockDescription {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t age = 0;
};
struct LockTable {
  std::vector<RegionLock> regions;
  std::vector<LockDescription> descriptions;
  uint64_t clock = 0;
  // Where this program's next writer looks for a free slot first, so that
  // its own opens of one file (and other programs') rarely meet.
  uint32_t next_slot = 0;
};

// One active find first/next: the matching entries of one directory,
// listed once and handed out in order.
// The names of all entries of a search lie in one text, so a directory
// of thousands of names costs one growing allocation, not two per name.
struct SearchEntry {
  uint32_t name_at = 0;  // upper-case code page 437, as the record shows it
  uint32_t host_at = 0;  // the host name in its directory
  uint16_t name_length = 0, host_length = 0;
  bool directory = false;  // as the listing saw it
};
struct Search {
  uint32_t id = 0;  // 0 = free
  uint64_t age = 0;
  bool names_only = false;  // find_first_names: no look at each entry
  std::string directory;  // host directory the entries live in
  std::string text;       // the entries' names
  std::vector<SearchEntry> entries;
  size_t next = 0;

  std::string_view name(const SearchEntry& e) const { return std::string_view(text).substr(e.name_at, e.name_length); }
  std::string_view host(const SearchEntry& e) const { return std::string_view(text).substr(e.host_at, e.host_length); }
  void add(std::string_view dos_name, std::string_view host_name, bool is_directory) {
    SearchEntry e;
    e.name_at = uint32_t(text.size());
    e.name_length = uint16_t(dos_name.size());
    text += dos_name;
    e.host_at = uint32_t(text.size());
    e.host_length = uint16_t(host_name.size());
    text += host_name;
    e.directory = is_directory;
    entries.push_back(e);
  }
};
constexpr int search_slots = 16;
struct SearchTable {
  std::array<Search, search_slots> slots;
  uint32_t last_id = 0;
  uint64_t clock = 0;
};

// The one standard-input stream of the process. What fd 0 is decides how
// it is read: lines from the terminal, single bytes from a pipe or device
// (never ahead), blocks from a regular file (given back by seeking).
enum class InputKind : uint8_t { unknown, terminal, stream, file };
struct StdinStream {
  InputKind kind = InputKind::unknown;
  dev_t dev = 0;  // what fd 0 refers to, for the pushed-back byte
  ino_t ino = 0;
  // Block buffer of a regular file.
  std::array<char, 4096> block{};
  size_t block_pos = 0, block_len = 0;
  // The line the terminal gave, through handle 0 or a CON handle.
  std::string line;
  size_t line_pos = 0;
  // A typed Ctrl-Z ended a read that had text before it: the next read of
  // the terminal gets the end of the input.
  bool end_pending = false;
  // A byte read from a pipe that nobody has taken yet, and what it came from.
  // A look two bytes ahead ("\r" and what follows) may leave a second one.
  int pushback = -1;
  int pushback_after = -1;
  dev_t pushback_dev = 0;
  ino_t pushback_ino = 0;
  bool eof = false;
  // Bytes of fd 0 that were seen waiting at the last wait, before any
  // interrupt came: each is taken with a read that cannot block, without
  // a wait of its own. Reset whenever another program may read fd 0.
  size_t waiting = 0;
  bool unwaited_refused = false;  // the host cannot read fd 0 without waiting
  // The pipe whose writer has been seen, so that a wait wakes at its end.
  bool writer_seen = false;
  dev_t writer_dev = 0;
  ino_t writer_ino = 0;
};

// The buffered standard output stream of the run time.
struct OutStream {
  std::array<char, 4096> data{};
  size_t length = 0;
  bool line_buffered = false;  // handle 1 is a terminal
  bool known = false;          // line_buffered is up to date
};

// The data segment: one memory file, carved from the front.
constexpr size_t segment_size = 64 * 1024;
struct Segment {
  int fd = -1;
  uint8_t* base = nullptr;
  size_t used = 0;
};

// The names of a host directory as the case-blind lookup last read them
// (name_index.cpp), so that a name that is not there (each extension a
// command lookup tries) needs no read of the whole directory. Current
// while the directory's times are as they were when it was read.
struct NameIndex {
  std::string directory;  // the host path ("" = slot unused)
  dev_t device = 0;
  ino_t inode = 0;
  bool current = false;   // the names are kept
  struct timespec modified {}, changed {};
  uint64_t age = 0;
  std::string names;             // the host names, each ended by a zero byte
  std::vector<uint32_t> starts;  // where each name begins in `names`
  std::vector<uint32_t> hashes;  // of each name's upper-case DOS form
  std::vector<uint32_t> table;   // open addressing: 1 + name number, 0 = free
};
constexpr int name_index_slots = 8;
struct NameIndexes {
  std::array<NameIndex, name_index_slots> slots;
  uint64_t clock = 0;
};

// The file being written over from its start (dos::begin_rewrite): its
// descriptor (-1: none), its length when the rewrite began, and whether
// what lay beyond the written bytes has been cut off yet (where they
// ended then, and whether that cut changed the file).
struct Rewrite {
  int fd = -1;
  uint64_t size = 0;
  bool settled = false;
  bool cut = false;
  uint64_t end = 0;
};

// A duplicate of a handle kept above the handles DOS programs use
// (dos::keep_duplicate): its descriptor and the text mode and DOS access
// of the handle it was made from.
struct KeptHandle {
  int fd = -1;
  bool binary = false;
  uint8_t access = 0;
};

struct Process {
  SharedState* shared = nullptr;
  int shared_fd = -1;
  bool owns_shared = false;  // this process made the block (and unmaps it)
  bool block_private = false;  // the block is private memory yet (share_block)
  bool top_level = true;
  bool signals_installed = false;
  sigset_t noted_signals{};  // SIGINT and the requests to end given our handler

  std::vector<std::string> environment_strings;
  std::vector<const char*> environment;
  std::string tail;
  std::string argv0;

  dos::FindRecord default_transfer_area{};
  dos::FindRecord* transfer_area = nullptr;
  void (*ctrl_c_handler)() = nullptr;

  HandleTable handles;
  LockTable locks;
  SearchTable searches;
  NameIndexes name_indexes;
  Rewrite rewrite;
  std::vector<KeptHandle> kept;
  // Counts closes and forced duplications (dos::handle_changes).
  uint64_t handle_changes = 0;
  StdinStream in;
  OutStream out;
  Segment segment;
  rt::File* files = nullptr;  // open file streams, flushed at exit
};

Process& process();

// interrupt_pending (dos.h) is set by the SIGINT handler (and by a request
// to end) and cleared by service_entry.
//
// service_entry also cuts a file being written over (dos::begin_rewrite),
// since the service might look at it. A service that cannot see what any
// file holds or how long it is (a write, a duplicated handle, the current
// directory) enters through quiet_service_entry instead, which leaves the
// rewrite as it is.
void quiet_service_entry();

// ------------------------------------------------------------ names

// A host (UTF-8) name in code page 437; false when it cannot be shown
// (invalid UTF-8, a character without a code page 437 byte, a backslash).
bool host_to_dos(std::string_view host, std::string& dos);
// A code page 437 name as a host (UTF-8) name.
std::string dos_to_host(std::string_view dos);
// The upper-case code page 437 form of a host name; false as host_to_dos.
bool host_to_dos_upper(std::string_view host, std::string& dos);

// ------------------------------------------------------------ paths

constexpr size_t dos_path_max = 127;

enum class Want : uint8_t {
  existing,  // every component must exist
  creating,  // the last component may be missing; it is then named in lower case
};

// Whether a lookup also reads a file's times. The host notes that they
// were read, and the next write to the file then stamps it anew with a
// finer time, which costs an inode write-back per write; most lookups
// never use the times, and a file written over and over (a substitution's
// pair) would pay that on every write.
enum class Times : uint8_t { skipped, read };
// stat(2) of a host path; with Times::skipped the three times are 0.
bool host_stat(const char* path, struct stat& st, Times times);

// A DOS path found on the host.
struct Resolved {
  int drive = 0;                   // 0 = A
  std::vector<std::string> parts;  // host names below the drive's root
  std::string host;                // the full host path
  bool exists = false;             // the last component exists
  struct stat st {};               // of the host path when it exists
};

// Finds a DOS path. e_path_not_found for an unmapped drive, a missing
// directory, an overlong path or a ".." above the root; e_file_not_found
// for a missing last component (Want::existing). `st` holds the last
// component's times only with Times::read.
uint16_t resolve(const char* path, Want want, Resolved& out, Times times = Times::skipped);
// Splits a find pattern into its directory (resolved) and last component.
uint16_t resolve_pattern(const char* path, Resolved& directory, std::string& pattern);
// Looks one DOS component up in a host directory: an exact match of its
// host form first, else a match of upper-case code page 437 forms. The
// host name found, or "" when none. When the name found leads somewhere,
// `followed` is set to what it leads to (the stat(2) of the host path, its
// times as `times` asks) and `have_followed` to true. `directory_stat` is
// the stat(2) of the directory when the caller has it.
std::string lookup_component(const std::string& directory, std::string_view dos, struct stat& followed,
                             bool& have_followed, const struct stat* directory_stat = nullptr,
                             Times times = Times::skipped);
// The host name in a directory whose upper-case code page 437 form is
// `wanted`: `exact` when that is there, else `lower`, else the smallest;
// "" when none. Answered from the directory's index while it is current.
std::string indexed_lookup(const std::string& directory, const struct stat* directory_stat,
                           std::string_view wanted, std::string_view exact, std::string_view lower);
// Drops every index (a fresh start of the machine).
void reset_name_indexes();
std::string join_host(const std::string& root, const std::vector<std::string>& parts);
// `name` in the host directory `directory`.
std::string join_name(const std::string& directory, std::string_view name);
// The current directory of a drive in the DOS form (upper case, "\"
// separators, no leading "\"); false when a name cannot be shown.
bool dos_directory_form(const std::vector<std::string>& parts, std::string& out);
std::vector<std::string> split_host(const char* cwd);
// The drive a host path lies on (deepest root holding it) and the rest as
// host names; -1 when none holds it.
int drive_of_host_path(const std::string& host, std::vector<std::string>& rest);
// The attributes of a host entry, its name deciding hidden.
uint8_t attributes_of(const struct stat& st, std::string_view host_name);
bool is_read_only(const struct stat& st);
// The host's identity of a file (dos::get_file_identity).
dos::FileIdentity identity_of(const struct stat& st);
// A host time as a DOS file time and date in local time (clamped to the
// years DOS can show).
dos::FileTime pack_file_time(time_t t);
// A DOS device name (NUL, CON, AUX, PRN, with any extension) as the last
// component of a path whose directory exists.
enum class Device : uint8_t { none, nul, con, aux, prn };
Device device_of(const char* path);

// ------------------------------------------------------------ handles

// Ctrl-Z: the end of a text-mode file's data, and of typed text.
constexpr char ctrl_z = 26;

bool is_binary(int fd);
void set_binary(int fd, bool binary);
// Forgets what the machine kept about a descriptor (mode, pending bytes,
// a rewrite through it).
void forget_handle(int fd);
// Cuts the file being written over (dos::begin_rewrite) to what has been
// written, before something could look at it; false when the cut failed
// (it is tried again at the end of the rewrite).
bool settle_rewrite();
// The file a descriptor has open (looked at once); null when it cannot be
// looked at.
const HandleFile* handle_file(int fd);
inline bool rewrite_unsettled() {
  const Rewrite& w = process().rewrite;
  return w.fd >= 0 && !w.settled;
}
// The machine's own descriptors (shared block, data segment), which DOS
// programs may neither close nor overwrite.
bool is_internal_fd(int fd);
// One of the duplicates dos::keep_duplicate made.
bool is_kept_fd(int fd);
// The machine's own descriptors live above the handles DOS programs use,
// so a program that closes "all its files" cannot take them away.
constexpr int internal_fd_floor = 64;
// Moves one of those above the range of handles DOS programs use.
int move_high_fd(int fd);
// Puts the block, and a segment made with it, into a memory file that the
// programs this one starts can map, if they are not in one yet; false when
// the host has none (the programs then rebuild the state from what exec
// passes them).
bool share_block();
// Text-mode aware write of a handle, without the Ctrl-C check and without
// flushing the output stream: what dos::write and the streams use.
dos::Result<size_t> write_handle(int fd, const void* data, size_t count);
// Writes all bytes as they are (retrying on interruption and short writes),
// through the screen when the descriptor reaches the terminal.
uint16_t write_raw(int fd, const char* data, size_t count, size_t& written);
// Reads a handle other than 0 with text translation.
dos::Result<size_t> read_handle(int fd, void* buffer, size_t count);
// True for a host name ending in .com or .exe: a host program, created
// runnable so that a copy of one stays startable.
bool is_program_name(const std::string& host);
// Opens a host file for a DOS open: the flags of open(2), refusing read-only
// files for writing and directories. Text mode.
dos::Result<int> open_host(const char* path, int flags, uint8_t create_attributes);
// The same, telling whether the file opened is a character device, and
// with a sharing mode (see dos.h) that a regular file's open takes part in.
dos::Result<int> open_host(const char* path, int flags, uint8_t create_attributes, bool& device,
                           dos::Share share = dos::Share::compatibility);
uint16_t errno_to_dos(int error, uint16_t fallback);
// After a read or write of `fd` that failed (errno as it left it): true
// when trying again is right, once what stopped it has been dealt with:
// an interrupt has had its Ctrl-C check, or a descriptor that does not
// block has become ready for `events` (POLLIN, POLLOUT). False for any
// other failure, errno unchanged, for the caller to report.
bool ready_to_retry(int fd, short events);
// Flushes the run time's standard output stream (no Ctrl-C check).
void flush_out_stream();
// Notes that a standard handle changed what it refers to.
void handle_changed(int fd);

// ------------------------------------------------------------ sharing

// Enters a just opened regular file in the sharing of its file with the
// DOS access and sharing mode it was opened for (the descriptor must allow
// what they need: see sharing_needs). e_ok, e_sharing_violation or
// e_sharing_buffer_exceeded; the caller closes the descriptor on failure.
uint16_t join_sharing(int fd, dos::Access access, dos::Share share);
// Whether an open needs a descriptor that reads, and one that writes.
void sharing_needs(dos::Access access, dos::Share share, bool& reads, bool& writes);
// Drops a sharing need that the descriptor cannot carry (a file this
// program may only read cannot be denied for reading).
dos::Share sharing_within(dos::Share share, bool can_write);
// Releases the region locks taken through a handle (it is being closed or
// replaced).
void release_locks(int fd);
bool holds_locks(int fd);
// True for the machine's own lock descriptions.
bool is_lock_fd(int fd);
// Lets go of every region lock (a fresh start of the machine).
void reset_locks();
// What DOS allows a descriptor: false when the sharing mode widened the
// host access beyond the DOS one and this is not part of it.
bool may_read(int fd);
bool may_write(int fd);
void set_dos_access(int fd, uint8_t access);
uint8_t dos_access(int fd);

// ------------------------------------------------------------ standard input

// Gives back what was read ahead from a regular file (seeks fd 0 back).
void stdin_sync();
// Forgets what is known about fd 0 (it was redirected or restored).
void stdin_changed();
dos::Result<size_t> stdin_read(void* buffer, size_t count);
// A read of the terminal through any handle that refers to it (handle 0,
// a CON handle): at most the rest of one line, in the handle's mode.
dos::Result<size_t> terminal_read(int fd, void* buffer, size_t count);
void reset_stdin();

// ------------------------------------------------------------ programs

// ------------------------------------------------------------ state

// Builds the drive map from the variables; false when an entry of
// ZORBEL_DRIVES names no usable directory (said on stderr with `report`).
// `cwd` is the host's working directory as it names it, when known.
bool build_drives(SharedState& state, bool report, const std::string& cwd = "");
std::string drives_variable(const SharedState& state);
std::string cwd_variable(const SharedState& state);
void apply_cwd_variable(SharedState& state, const char* value);
void reset_searches();
long long clock_offset_for(const char* setting, bool& ok);
// Ends the program after Ctrl-C (the default handler).
[[noreturn]] void end_by_interrupt();
// Flushes what must be flushed before the process ends.
void finish_streams();

// The line reading of fgets shared by file streams and standard input: at
// most size - 1 bytes up to and including a line feed, zero-terminated.
// `next` gives the next byte or -1 at the end; when the line fills the
// buffer exactly, `take_line_end` takes a line end that follows (true when
// it did), so such a line does not come back as an extra empty one. The
// value is the number of bytes read; `ended` says the end was reached.
template <typename Next, typename TakeLineEnd>
int fill_line(char* buffer, int size, Next next, TakeLineEnd take_line_end, bool& ended, bool& line_end) {
  int n = 0;
  ended = false;
  while (n < size - 1) {
    const int c = next();
    if (c < 0) {
      ended = true;
      break;
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  line_end = n > 0 && buffer[n - 1] == '\n';
  if (n > 0 && n == size - 1 && !line_end && !ended) line_end = take_line_end();
  return n;
}

}  // namespace machine
