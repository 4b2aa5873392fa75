// A host directory's entries, read straight from the host in large blocks:
// one open, the reads and one close. (The C library's directory streams
// also ask for the directory's status, which nothing here uses.) A reader
// lives on the stack for one listing, its block with it, so that reading
// a directory never makes the heap grow and shrink again.
#pragma once

#include <dirent.h>

#include <cstddef>

namespace machine {

class DirectoryReader {
 public:
  explicit DirectoryReader(const char* path);
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The next entry, "." and ".." among them; null at the end (or when the
  // host cannot read on).
  const struct dirent64* next();
  // The bytes of entries the last read of the host gave.
  size_t block_bytes() const { return length_; }

 private:
  // As much as the C library reads at once.
  static constexpr size_t block_size = 32768;

  int fd_ = -1;
  size_t length_ = 0;  // bytes of entries in the block
  size_t at_ = 0;      // where the next entry begins
  alignas(struct dirent64) char block_[block_size];
};

}  // namespace machine
