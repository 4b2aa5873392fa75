// The run-time pieces every program of the system shares, as a DOS C run
// time provides them: the buffered standard output stream, the one
// standard-input stream, file streams on DOS paths, open() with flags,
// spawning a program with an argument vector, file status and local time.
//
// The buffered streams never reorder output: the standard output stream is
// flushed before every direct write to a handle, before a handle is
// redirected or restored, and before a program starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/dos.h"

namespace rt {

// ------------------------------------------- the standard output stream

void out(const char* text);
void out(const char* data, size_t length);
void out_char(char c);
int out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void flush_out();

// -------------------------------------------- the standard input stream
//
// One byte stream for the whole process: line reads here and key reads of
// dos.h consume it in order, and nothing is read ahead from a pipe or a
// terminal. Handle 0's mode applies (text: "\r\n" is "\n", Ctrl-Z ends the
// input). From a terminal a line is read with the terminal's own editing
// and echo.

// The next byte, or -1 at the end of the input.
int in_char();
// Like fgets: at most size - 1 bytes, up to and including a line feed,
// zero-terminated. Null at the end of the input with nothing read. A line
// of exactly size - 1 bytes takes its line feed along without storing it,
// so it never comes back as an empty line of its own; *line_ended, when
// given, says whether the line's end was read (stored or taken so).
char* in_line(char* buffer, int size, bool* line_ended = nullptr);
bool in_eof();
void in_clear_eof();

// ------------------------------------------------------- file streams

struct File;
// Modes as fopen takes them: "r", "w", "a", "r+", "w+", "a+", each with an
// optional "t" (text, the default) or "b" (binary). Null on failure, with
// the DOS error in *error when it is given.
File* open_file(const char* path, const char* mode, uint16_t* error = nullptr);
// A stream that reads `text` as a text-mode file holding those bytes would
// read (a Ctrl-Z ends it); nothing is written anywhere.
File* open_text(const char* text, size_t length);
int close_file(File* f);
// Like in_line: a line of exactly size - 1 bytes takes its line feed
// along; a longer line comes in pieces of size - 1 bytes.
char* read_line(File* f, char* buffer, int size, bool* line_ended = nullptr);
size_t read_bytes(File* f, void* buffer, size_t length);
size_t write_bytes(File* f, const void* data, size_t length);
int write_text(File* f, const char* text);
int file_printf(File* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
int flush_file(File* f);
bool file_eof(File* f);
bool file_error(File* f);
dos::Handle file_handle(File* f);

// ----------------------------------------------------- open() with flags

enum OpenFlags : unsigned {
  o_read = 0x0000,
  o_write = 0x0001,
  o_read_write = 0x0002,
  o_append = 0x0008,
  o_create = 0x0100,
  o_truncate = 0x0200,
  o_exclusive = 0x0400,
  o_text = 0x4000,
  o_binary = 0x8000,
};
dos::Result<dos::Handle> open(const char* path, unsigned flags);

// ------------------------------------------------------------- programs

// spawnve with P_WAIT: starts `path` with the command tail made of argv[1]
// and on joined by single blanks, and `environment`, and waits. The exit
// code, or -1 when the program cannot be started (no such file, not
// executable, a tail longer than 126 characters).
int spawn(const char* path, const char* const* argv, const char* const* environment);

// ---------------------------------------------------------- file status

struct FileStatus {
  uint8_t attributes = 0;
  uint32_t size = 0;
  long long modified = 0;  // seconds since 1970
  dos::FileIdentity identity;  // as dos::get_file_identity gives it
};
dos::Result<FileStatus> stat(const char* path);
// The same with `modified` left 0, for a file that is written next: a
// file whose time was looked at costs the host more at its next write.
dos::Result<FileStatus> stat_without_time(const char* path);

// Broken-down local time of a count of seconds since 1970.
struct LocalTime {
  int year = 1970, month = 1, day = 1, weekday = 4;
  int hour = 0, minute = 0, second = 0;
};
LocalTime local_time(long long seconds);

// ------------------------------------------------- files replaced whole
//
// A file that is copied, changed or installed is written to a temporary
// file beside it, which takes its name only when it is complete: a full
// disk, a failure or an interrupt leaves the old file whole (and a
// running program keeps its old copy). The temporary is readable by its
// owner only until it is placed, so that nobody else opens unfinished
// work or a secret meanwhile. Its name is "_zrbNNNN.tmp" in the directory
// of the file it is to replace.
//
// A copy made with create_for has instead the one name that every program
// writing onto that target uses meanwhile, and holds it with a region
// lock, so that programs of several sessions never copy onto one target at
// once: the second is refused rather than have its copy silently replaced.
// The lock goes with its program however that ends; the name a killed
// program leaves is taken over by the next copy onto the same target.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();  // closes it, and removes it unless it was placed or kept
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the file in a directory ("" for the current one), under a
  // name nobody uses, its handle in binary mode.
  dos::Status create(const std::string& directory);
  // Creates it in the directory of `path`.
  dos::Status create_beside(const std::string& path);
  // Creates it beside `target` as the one copy being made onto that target
  // (see above), held until it is placed or removed: e_sharing_violation
  // while another program, or another copy of this one, makes one. On a
  // file system without record locks it is an ordinary temporary.
  dos::Status create_for(const std::string& target);
  dos::Handle handle() const { return handle_; }
  const std::string& name() const { return name_; }
  // Writes all of the data; a short write (a full disk) is a write fault.
  dos::Status write(const void* data, size_t length);
  // Closes the handle, reporting a failed close (the last data lost).
  dos::Status close();
  // The file is no longer removed: it has been put in its place.
  void keep() { kept_ = true; }
  // Gives the finished file `rights` and closes it (a failed close has
  // lost the last data); place() does it when it has not been done.
  dos::Status finish(dos::AccessRights rights);
  // Puts the finished file in the place of `target` in one step
  // (dos::replace), with `rights`; on failure it is removed when the
  // object goes, and the target is as it was.
  dos::Status place(const std::string& target, dos::AccessRights rights);

 private:
  // Takes the region lock that marks the file as a copy under way.
  dos::Status hold();
  // Closes the file, removes it unless it was placed or kept (while it is
  // still held, so that nobody takes its name for a forsaken one), and
  // lets it go.
  void put_away();
  void let_go();

  std::string name_;
  dos::Handle handle_ = -1;
  dos::Handle held_ = -1;  // the handle the lock is held through, past the close of handle_
  bool kept_ = false;
};

// Ends the program: flushes the streams, puts the terminal back as it was,
// writes the screen dump when one was asked for.
[[noreturn]] void exit(int code);

}  // namespace rt
