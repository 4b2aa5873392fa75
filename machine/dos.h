// The DOS services of the hosted PC: files, directories, drives, handles,
// find first/next, the clock, program execution, the Ctrl-C signal and the
// data segment that the companion handover reads. Everything above machine/
// reaches the host only through this header, bios.h and runtime.h.
//
// Like DOS, no service throws: each answers with a DOS error number (0 for
// success). The one exception is the installed Ctrl-C handler, which a
// service calls at a safe point (before it has changed anything) and which
// may unwind through it.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace machine {
// Set when Ctrl-C has been noticed (by the SIGINT handler) and its handler
// has not run yet (service_entry clears it).
extern volatile std::sig_atomic_t interrupt_pending;
}  // namespace machine

namespace dos {

// DOS error numbers, as function 59h would report them.
enum : uint16_t {
  e_ok = 0,
  e_invalid_function = 1,
  e_file_not_found = 2,
  e_path_not_found = 3,
  e_too_many_open_files = 4,
  e_access_denied = 5,
  e_invalid_handle = 6,
  e_not_enough_memory = 8,
  e_invalid_format = 11,
  e_invalid_access = 12,
  e_invalid_data = 13,
  e_invalid_drive = 15,
  e_current_directory = 16,
  e_not_same_device = 17,
  e_no_more_files = 18,
  e_write_fault = 29,
  e_read_fault = 30,
  e_sharing_violation = 32,
  e_lock_violation = 33,
  e_sharing_buffer_exceeded = 36,
  e_file_exists = 80,
};

// The answer of a service that yields nothing but success or an error.
struct [[nodiscard]] Status {
  uint16_t error = e_ok;
  bool ok() const { return error == e_ok; }
};

// The answer of a service that yields a value on success.
template <typename T>
struct [[nodiscard]] Result {
  T value{};
  uint16_t error = e_ok;
  bool ok() const { return error == e_ok; }
};

using Handle = int;
constexpr Handle stdin_handle = 0;
constexpr Handle stdout_handle = 1;
constexpr Handle stderr_handle = 2;
constexpr Handle aux_handle = 3;
constexpr Handle prn_handle = 4;

// File attribute bits.
enum : uint8_t {
  attr_read_only = 0x01,
  attr_hidden = 0x02,
  attr_system = 0x04,
  attr_volume = 0x08,
  attr_directory = 0x10,
  attr_archive = 0x20,
};

// ------------------------------------------------------------ path form
//
// How every part of the system reads the components of a DOS path (what
// follows its drive letter and ":") when it makes the path whole: they are
// separated by "\" or "/"; "." names the directory it stands in and ".."
// the one above it (only a component of exactly one or two dots: ".profile"
// and "..." are names); and nothing lies above a drive's root, so a ".."
// there makes the path name nothing (path not found). Empty components
// (separators in a row, or one at the end) are nothing to the machine's
// services; the interpreter's full path names keep them as written.

class PathWalk {
 public:
  enum Step : uint8_t {
    down,        // into the component name()
    up,          // one level up
    end,         // no component is left
    above_root,  // a ".." at the root: the path names nothing
  };

  // Walks `text` from a place `depth` levels below the drive's root (the
  // root itself is 0). With `empty_levels`, an empty component is a level
  // like any other name.
  explicit PathWalk(std::string_view text, size_t depth = 0, bool empty_levels = false)
      : text_(text), depth_(depth), empty_levels_(empty_levels), done_(text.empty()) {}

  Step next();
  // The component of the last step down.
  std::string_view name() const { return name_; }
  // True when no component follows the one last taken.
  bool last() const;

 private:
  std::string_view text_;
  size_t at_ = 0;  // where the next component begins
  size_t depth_;
  bool empty_levels_;
  bool done_;
  std::string_view name_;
};

// Walks the whole of `text` over `levels`, the names of the levels reached
// so far (any container with size, emplace_back of a std::string_view and
// pop_back). False when a ".." climbs above the root.
template <typename Levels>
bool walk_path(std::string_view text, Levels& levels, bool empty_levels = false) {
  PathWalk walk(text, levels.size(), empty_levels);
  for (;;) {
    switch (walk.next()) {
      case PathWalk::down: levels.emplace_back(walk.name()); break;
      case PathWalk::up: levels.pop_back(); break;
      case PathWalk::end: return true;
      case PathWalk::above_root: return false;
    }
  }
}

// ---------------------------------------------------------------- handles
//
// Paths are DOS paths in code page 437: an optional drive letter and ":",
// then components separated by "\" or "/", found without regard to case.
// New files and directories get their names in lower case. Every handle is
// in text mode when it is opened or created (see set_mode).

enum class Access : uint8_t { read = 0, write = 1, read_write = 2 };

Result<Handle> open(const char* path, Access access);               // 3Dh
Result<Handle> create(const char* path, uint8_t attributes = 0);    // 3Ch, truncates
Result<Handle> create_new(const char* path, uint8_t attributes = 0);// 5Bh, e_file_exists
Status close(Handle h);                                             // 3Eh
// Reads at most `count` bytes. A text-mode handle turns "\r\n" into "\n"
// and stops at Ctrl-Z (a file then stays positioned at the Ctrl-Z, so every
// later read returns 0 bytes). Reads of handle 0 go through the one
// standard-input stream (runtime.h) so nothing read ahead is lost.
Result<size_t> read(Handle h, void* buffer, size_t count);          // 3Fh
// Writes `count` bytes; a text-mode handle writes "\n" as "\r\n". The value
// is the number of bytes of `data` taken. Output to handles 1 and 2 that
// reaches the terminal of handle 0 passes through the screen's teletype.
Result<size_t> write(Handle h, const void* data, size_t count);     // 40h
enum Origin : uint8_t { from_start = 0, from_current = 1, from_end = 2 };
Result<long> seek(Handle h, long offset, Origin origin);            // 42h
Result<Handle> duplicate(Handle h);                                 // 45h
Status force_duplicate(Handle h, Handle target);                    // 46h
// True when the handle is a character device (terminal, null device).
bool is_device(Handle h);                                           // 4400h

// Text or binary mode of a handle (the run time's setmode). Duplicates
// take the mode of the handle they copy. Returns the previous mode.
enum class Mode : uint8_t { text, binary };
Mode set_mode(Handle h, Mode mode);
Mode get_mode(Handle h);

// File time and date in the packed DOS form:
// time = hour << 11 | minute << 5 | second / 2,
// date = (year - 1980) << 9 | month << 5 | day.
struct FileTime {
  uint16_t time = 0;
  uint16_t date = 0;
};
Result<FileTime> get_file_time(Handle h);                           // 5700h
Status set_file_time(Handle h, FileTime when);                      // 5701h

// ------------------------------------------------------------ file sharing
//
// Several programs, of this session or of another one on the same drive,
// may have one file open at once. What one of them asks for holds against
// all the others, whichever machine started them, through the host's
// record locks; a program's own other handles count as others too.
//
// Sharing modes (bits 4 to 6 of the open mode): what the handle lets the
// others do while it is open. An open is refused with e_sharing_violation
// when it denies what another open handle does, or does what another open
// handle denies. The plain open, create and create_new (compatibility
// mode) deny nothing and are refused like deny_none. The mode lasts until
// the last handle of that open is closed: duplicates and the handles a
// started program inherits are that same open. Devices and pipes take no
// part. Deny-read asked for a file that this program may only read is not
// held: nobody can change such a file under the reader.
enum class Share : uint8_t {
  compatibility = 0x00,
  deny_all = 0x10,    // deny read and write
  deny_write = 0x20,
  deny_read = 0x30,
  deny_none = 0x40,
};
Result<Handle> open(const char* path, Access access, Share share);  // 3Dh

// Region locks (function 5Ch). A lock keeps every other program (and every
// other handle of this one) from locking any byte of the region until it is
// unlocked; reads and writes do not look at locks, so programs that share a
// file take the lock before they touch the region. A lock belongs to the
// handle it was taken through and to this program alone: a started program
// that inherits the handle does not hold it. It goes when it is unlocked,
// when that handle is closed or replaced by force_duplicate, and when the
// program ends, however it ends. Offsets and lengths are those of DOS
// (32 bits each); `whole_file` from offset 0 covers every byte a file can
// hold. The file must be one this program could open for writing
// (e_access_denied); a device or a pipe has no regions (e_invalid_function).
constexpr uint32_t whole_file = 0xFFFFFFFF;
// e_lock_violation when any byte of the region is locked by another.
Status lock(Handle h, uint32_t offset, uint32_t length);          // 5C00h
// Unlocks exactly a region locked through this handle; e_lock_violation
// for anything else.
Status unlock(Handle h, uint32_t offset, uint32_t length);        // 5C01h
// As lock, but waits as long as the others hold the region instead of
// failing (the machine's own service: a multitasking DOS would poll 5C00h).
// Ctrl-C still reaches its handler while it waits; a handler that returns
// lets the wait go on. e_lock_violation only when this program itself
// holds the region through another handle, which no wait could end.
Status lock_wait(Handle h, uint32_t offset, uint32_t length);

// Ends the file at the handle's current position: what DOS does for a
// write of 0 bytes (40h with CX = 0), which write() here leaves alone.
Status truncate(Handle h);

// Writing a file over from its start instead of emptying it first (the
// machine's own service: on a host file system emptying a file costs far
// more than writing it). begin_rewrite seeks the handle to offset 0;
// `length` is the file's length as the caller saw it while holding the
// file locked (more than it is does no harm; less would leave old bytes).
// What the file holds beyond the bytes then written in order through that
// open (the handle, its duplicates, the programs that inherit it) is cut
// off before anything could see it: before every other service (a write,
// a duplicated handle and the current directory excepted: they see no
// file) and at end_rewrite, which gives the file's length. One rewrite at
// a time: another service cuts the one before, and end_rewrite of that
// one then gives the file's length as it is by then. A rewrite that
// writes nothing still gives the file the time of its writing.
Status begin_rewrite(Handle h, uint32_t length);
Result<uint32_t> end_rewrite(Handle h);
// A whole rewrite in one service, where what the file is to hold is known
// beforehand: `count` bytes written at offset 0 (text mode as write), the
// old tail beyond them cut off, `length` as for begin_rewrite. The
// handle's position is left where it was. Gives the count written, as
// write; refused for a handle that appends or is not a file.
Result<size_t> write_over(Handle h, const void* data, size_t count, uint32_t length);
// Reads up to `count` bytes from `offset` (text mode as read) without
// moving the handle's position.
Result<size_t> read_at(Handle h, void* buffer, size_t count, uint32_t offset);

// A duplicate of handle h that no DOS handle, service or started program
// can reach (the machine's own service), for putting back what h referred
// to later with put_back (as force_duplicate would, with h's text mode
// and access) and closing with drop_kept; refresh_kept makes it a
// duplicate of h as h is now. handle_changes counts the closes
// and forced duplications of this program: while it stays the same, every
// handle still refers to what it did.
Result<int> keep_duplicate(Handle h);
Status refresh_kept(int kept, Handle h);
Status put_back(int kept, Handle target);
Status drop_kept(int kept);
uint64_t handle_changes();
// A program that waited for a lock on a file that others replace (see
// replace below) or remove compares get_handle_identity with the
// get_file_identity of its name before it writes.

// ------------------------------------------------------ files and folders

Result<uint8_t> get_attributes(const char* path);                   // 4300h
// Only the read-only bit can be changed; the others are facts of the host.
Status set_attributes(const char* path, uint8_t attributes);        // 4301h
Status remove(const char* path);                                    // 41h
Status rename(const char* from, const char* to);                    // 56h
Status make_directory(const char* path);                            // 39h
Status remove_directory(const char* path);                          // 3Ah
// Changes the current directory of the drive the path names (or of the
// current drive); never changes the current drive.
Status change_directory(const char* path);                          // 3Bh
// The current directory of a drive (0 = current, 1 = A) as DOS reports it:
// upper case, backslashes, no drive and no leading backslash ("" at the
// root). `buffer` holds 64 bytes.
Status get_current_directory(int drive, char* buffer);              // 47h
int get_current_drive();                                            // 19h, 0 = A
// Selects drive 0 = A ...; an unmapped drive leaves the current one.
// Returns the number of drive letters (26), as DOS does.
int set_current_drive(int drive);                                   // 0Eh
// True when the drive letter (0 = A) is mapped to a host directory.
bool drive_exists(int drive);
// The room on a drive, in DOS's units: clusters of sectors. The counts are
// not cut to 16 bits as DOS's registers would cut them: host disks are far
// larger than DOS could count, and "bytes free" should say what they hold.
struct DiskSpace {
  uint32_t sectors_per_cluster = 0;
  uint32_t bytes_per_sector = 0;
  uint64_t free_clusters = 0;   // the room an ordinary user may fill
  uint64_t total_clusters = 0;
};
// drive 0 = current, 1 = A; e_invalid_drive for a drive that is not mapped.
Result<DiskSpace> get_disk_space(int drive);                        // 36h

// ------------------------------------------- what the host knows of files
//
// DOS names cannot tell whether two of them are one file: a drive may be
// mapped inside another, two letters may name one directory, a link may
// lead anywhere. The host can, as the file information of function 71A6h
// (volume serial number and file index) tells it. The host also keeps who
// may read, write and run a file (the rights DOS attributes do not show,
// kept as the extended attributes of 5702h and 5703h are), and can put a
// finished file in the place of another in one step.

// The host's identity of a file: the same for every name and every handle
// of it, different for any two files.
struct FileIdentity {
  uint64_t volume = 0;  // the host device the file lies on
  uint64_t index = 0;   // its number on that device
  bool device = false;  // a character device or a pipe, not a file on a disk
  bool operator==(const FileIdentity&) const = default;
};
// The identity of what a path names: a file, a directory or a device name.
Result<FileIdentity> get_file_identity(const char* path);
Result<FileIdentity> get_handle_identity(Handle h);

// Who may read, write and run a file, in the host's layout: three octal
// digits for the owner, the group and everybody else (4 read, 2 write,
// 1 run). Only these permission bits are kept or given.
using AccessRights = uint16_t;
constexpr AccessRights owner_rights = 0700;
// The rights of an existing file, or those a file created under that name
// would get now (a .com or .exe file is runnable).
Result<AccessRights> get_access_rights(const char* path);
Result<AccessRights> get_access_rights(Handle h);
Status set_access_rights(Handle h, AccessRights rights);

// As create_new (5Bh), but only the owner may read or write the new file:
// for unfinished work and secrets, which nobody else may open meanwhile.
Result<Handle> create_new_private(const char* path);

// Renames a file (56h) to a name that may be taken, replacing that file in
// one step: at every moment the name holds the old file or the new one.
// e_not_same_device across drives; e_access_denied when either is a
// directory or read-only.
Status replace(const char* from, const char* to);

// ------------------------------------------------------------ find

// The find record (the disk transfer area of find first/next). The first
// 21 bytes belong to the machine; the rest is as DOS lays it out, except
// that a name may hold up to 255 bytes. Names are upper case.
struct FindRecord {
  uint8_t reserved[21];
  uint8_t attribute;  // offset 21
  uint16_t time;      // offset 22, packed as in FileTime
  uint16_t date;      // offset 24
  uint32_t size;      // offset 26
  char name[256];     // offset 30, zero-terminated
} __attribute__((packed));
static_assert(offsetof(FindRecord, attribute) == 21);
static_assert(offsetof(FindRecord, name) == 30);

void set_transfer_area(FindRecord* record);                         // 1Ah
FindRecord* get_transfer_area();                                    // 2Fh
// Finds the first entry matching the pattern (DOS wildcards "*" and "?" in
// its last component) whose attributes fit: ordinary files always,
// directories with attr_directory, hidden entries with attr_hidden. The
// entries come in directory order: "." and ".." first (not at a root),
// then sorted by their upper-case names. e_no_more_files when none.
Status find_first(const char* pattern, uint8_t attributes);         // 4Eh
Status find_next();                                                 // 4Fh
// find_first for a caller that needs only the names and which of them are
// directories (a pattern expander walking a large directory): the same
// entries in the same order, but nothing is looked at beyond the listing,
// so the record's attribute holds only attr_directory, attr_hidden and
// attr_archive, and its time, date and size are 0. find_next goes on in
// the same way.
Status find_first_names(const char* pattern, uint8_t attributes);

// ------------------------------------------------------------ clock

struct Date {
  uint16_t year = 1980;
  uint8_t month = 1;  // 1 to 12
  uint8_t day = 1;    // 1 to 31
  uint8_t weekday = 0;  // 0 = Sunday
};
struct Time {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
Date get_date();                                                    // 2Ah
Time get_time();                                                    // 2Ch
Status set_date(Date date);                                         // 2Bh
Status set_time(Time time);                                         // 2Dh
// The machine's clock as seconds since 1 January 1970 (the run time's time()).
long long seconds_since_1970();

// ------------------------------------------------------------ console
//
// These read the keyboard (handle 0) and write to the screen. A key that
// the PC delivers as two bytes (0, then the scan code) arrives as two
// reads. The end of input while a key is awaited ends the program with
// exit code 0.

int direct_console_input();         // 06h with DL = FFh: a byte, or -1 when none waits
int direct_console_input_wait();    // 07h: waits; no echo, no Ctrl-C check
int console_input_no_echo();        // 08h: waits; no echo
void direct_console_output(uint8_t c);  // 06h: teletype to the screen (7 rings the bell)

// ------------------------------------------------------------ programs

// Loads and executes a program (4B00h) and waits for it; the value is its
// exit code (4Dh). `tail` is the DOS command tail (at most 126 characters,
// without the leading length byte and the carriage return); the program
// receives it split as the DOS C run time splits it. `environment` is the
// DOS environment, a null-terminated list of NAME=value strings.
// e_file_not_found, e_access_denied, e_invalid_format (not executable) or
// e_not_enough_memory (tail too long) when it cannot be started.
Result<int> exec(const char* path, const char* tail, const char* const* environment);

// The DOS environment this program was given (NAME=value strings, ending
// with a null entry), without the machine's own ZORBEL_* variables.
const char* const* environment();
// The command tail this program was started with, exactly as its parent
// gave it (for a program started from the host, its arguments joined).
const char* command_tail();

// ------------------------------------------------------------ Ctrl-C

// Installs the routine that runs when Ctrl-C or Ctrl-Break is noticed (the
// interrupt 23h handler). It runs at the next service call after the
// interrupt, or when a started program ends; it may unwind. Null restores
// the default, which ends the program. When the host asks the program to
// end, the handler runs once in the same way, and the program then ends at
// the first service called after its unwinding (or when the handler
// returns, or at its exit).
void set_ctrl_c_handler(void (*handler)());
// Runs the handler now if an interrupt is pending (a safe point for code
// that runs long without calling a service).
void check_ctrl_c();
// The same where it must cost next to nothing (every command an
// interpreter starts): a look at a flag, and the call only when it is set.
inline void poll_ctrl_c() {
  if (machine::interrupt_pending) check_ctrl_c();
}
// Ends the program as the default handler does, for a handler that has
// unwound the program to put away what it held: as the interrupt ends a
// host program (status 130 to whoever waits), or, when the host asked the
// program to end (TERM, HUP, QUIT, which run the installed handler as
// Ctrl-C does), by that signal (128 + its number).
[[noreturn]] void end_interrupted();

// ------------------------------------------------------------ memory

// The data segment: one memory object per program that a started program
// can read. The companion handover names it by `data_segment()` and
// positions in it by `segment_offset()`. Allocations are never freed, and
// their bytes are zero when they are handed out.
void* segment_alloc(size_t bytes);
unsigned data_segment();
unsigned segment_offset(const void* p);
// Far copy from another program's data segment (the receiving side of the
// handover): `length` bytes at `offset` of segment `segment`.
Status far_copy(void* destination, unsigned segment, unsigned offset, size_t length);

}  // namespace dos
