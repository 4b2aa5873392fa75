// File and path helpers the companion utilities share: names and their
// parts, whether two names are one file, copying a file exactly, the
// machine's clock as a file time, and temporary files that vanish unless
// they take their place, so that an interrupted or failed change leaves
// the original as it was.
#pragma once

#include <cstdint>
#include <string>

#include "machine/dos.h"
#include "machine/runtime.h"

namespace util {

bool is_directory(const std::string& path);
// The last component ("a.txt" of "c:\sub\a.txt"); "" for "c:\sub\".
std::string base_name(const std::string& path);
// The drive and directory part, with its trailing separator ("c:\sub\").
std::string directory_part(const std::string& path);
// A directory and a name in it; an empty directory is the current one.
std::string join(const std::string& directory, const std::string& name);
// The name's full form: drive, the current directory for a relative name,
// "." and ".." resolved, upper case ("C:\SUB\A.TXT"). Two names of the
// same file give the same text. "" when the drive or directory is unknown.
std::string full_name(const std::string& path);

// The machine's clock now, packed as a file time.
dos::FileTime machine_now();

// What went wrong while working on a file: the DOS error and on which
// side, so that the message can name the right file.
struct Failure {
  enum Side : uint8_t { none, opening, creating, reading, writing } side = none;
  uint16_t error = dos::e_ok;
  bool ok() const { return side == none; }
};

// True when two names lead to one file, whatever their texts: a drive
// mapped inside another, two letters on one directory, a link.
bool same_file(const std::string& a, const std::string& b);

// Where a copy's rights come from: the file it replaces (a new file gets
// those a file created under its name gets), or the file copied.
enum class Rights : uint8_t { of_target, of_source };

// Copies the bytes of `from` to `to` exactly (binary). The copy is written
// beside `to` and takes its name only when complete, so that a failure or
// an interrupt leaves an existing `to` as it was and no half copy; a
// read-only `to` is not replaced. While another program copies onto `to`
// the copy is refused (creating, e_sharing_violation), so that of two
// sessions copying onto one file one wins and the other says so. A device
// is written to directly. With keep_time the copy gets the source's
// modification time.
Failure copy_file(const std::string& from, const std::string& to, bool keep_time, Rights rights);

// A new file beside the one it is to replace (see rt::TemporaryFile).
using TemporaryFile = rt::TemporaryFile;

// Puts the closed file `replacement` in the place of `target`, which may
// exist, in one step: a failure leaves both as they were.
dos::Status replace_file(const std::string& replacement, const std::string& target);

// Reads a whole file in binary mode.
Failure read_file(const std::string& path, std::string& content);

}  // namespace util
