/*
 * Fetches directory records a block at a time and hands out pointers into that block, which the
 * next refill overwrites.
 */
#include "machine/directory.h"

#include <fcntl.h>
#include <unistd.h>

namespace machine {

DirectoryReader::DirectoryReader(const char* path)
    : fd_(::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)) {}

DirectoryReader::~DirectoryReader() {
  if (fd_ >= 0) ::close(fd_);
}

const struct dirent64* DirectoryReader::next() {
  if (fd_ < 0) return nullptr;
  if (at_ >= length_) {
    const ssize_t n = getdents64(fd_, block_, block_size);
    if (n <= 0) return nullptr;
    length_ = static_cast<size_t>(n);
    at_ = 0;
  }
  const auto* entry = reinterpret_cast<const struct dirent64*>(block_ + at_);
  // Records vary in length, so each one tells where the next begins.
  at_ += entry->d_reclen;
  return entry;
}

}  // namespace machine
