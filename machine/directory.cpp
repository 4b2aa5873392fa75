#include "machine/directory.h"

#include <fcntl.h>
#include <unistd.h>

namespace machine {

namespace {

// As much as the C library reads at once.
constexpr size_t block_size = 32768;

}  // namespace

DirectoryReader::DirectoryReader(const char* path)
    : fd_(::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)) {
  if (fd_ >= 0) block_.reset(new char[block_size]);
}

DirectoryReader::~DirectoryReader() {
  if (fd_ >= 0) ::close(fd_);
}

const struct dirent64* DirectoryReader::next() {
  if (fd_ < 0) return nullptr;
  if (at_ >= length_) {
    const ssize_t n = getdents64(fd_, block_.get(), block_size);
    if (n <= 0) return nullptr;
    length_ = static_cast<size_t>(n);
    at_ = 0;
  }
  const auto* entry = reinterpret_cast<const struct dirent64*>(block_.get() + at_);
  at_ += entry->d_reclen;
  return entry;
}

}  // namespace machine
