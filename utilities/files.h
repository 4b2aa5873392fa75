// File and path helpers the companion utilities share: names and their
// parts, whether two names are one file, copying a file exactly, the
// machine's clock as a file time, and temporary files that vanish unless
// they are kept, so that an interrupted or failed change leaves the
// original as it was.
#pragma once

#include <cstdint>
#include <string>

#include "machine/dos.h"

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

// Copies the bytes of `from` to `to` exactly (both in binary mode),
// creating or truncating `to`. With keep_time the copy gets the source's
// modification time. A copy that fails part-way is removed.
Failure copy_file(const std::string& from, const std::string& to, bool keep_time);

// A new file in a directory under a name nobody uses, removed when the
// object goes unless keep() was called. The handle is in binary mode.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the file in `directory` ("" for the current one).
  dos::Status create(const std::string& directory);
  dos::Handle handle() const { return handle_; }
  const std::string& name() const { return name_; }
  // Writes all of the data; a short write is a write fault.
  dos::Status write(const void* data, size_t length);
  // Closes the handle, reporting a failed close (the last data lost).
  dos::Status close();
  // The file is no longer removed: it has been renamed into place.
  void keep() { kept_ = true; }

 private:
  std::string name_;
  dos::Handle handle_ = -1;
  bool kept_ = false;
};

// A name in `directory` that no file has now.
std::string unused_name(const std::string& directory);

// Puts the closed file `replacement` in the place of `target`, which may
// exist: the old target is moved aside first and put back if the
// replacement cannot take its name, so that a failure loses neither.
dos::Status replace_file(const std::string& replacement, const std::string& target);

// Reads a whole file in binary mode.
Failure read_file(const std::string& path, std::string& content);

}  // namespace util
