// The data segment of a program: the front of one memory file, mapped once
// and carved from the front, that a program started by this one inherits
// and can read (the first program of a machine shares the file with the
// machine's block, behind the segment). Its descriptor number is the
// segment value of the companion handover, and the far copy reads another
// program's segment by it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "machine/host.h"

namespace machine {

namespace {

bool ensure_segment() {
  Segment& s = process().segment;
  if (s.base != nullptr) return true;
  int fd = memfd_create("zorbel-data", 0);
  if (fd < 0) return false;
  fd = move_high_fd(fd);
  if (ftruncate(fd, segment_size) != 0) {
    close(fd);
    return false;
  }
  void* p = mmap(nullptr, segment_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return false;
  }
  s.fd = fd;
  s.base = static_cast<uint8_t*>(p);
  s.used = 0;
  return true;
}

}  // namespace

}  // namespace machine

namespace dos {

using namespace machine;

void* segment_alloc(size_t bytes) {
  if (!ensure_segment()) return nullptr;
  Segment& s = process().segment;
  size_t start = (s.used + 15) & ~static_cast<size_t>(15);
  if (start > segment_size || bytes > segment_size - start) return nullptr;
  s.used = start + bytes;
  return s.base + start;
}

unsigned data_segment() {
  // The number is there for other programs to read the segment by.
  if (!ensure_segment()) return UINT_MAX;
  (void)share_block();
  return static_cast<unsigned>(process().segment.fd);
}

unsigned segment_offset(const void* p) {
  const Segment& s = process().segment;
  const auto* q = static_cast<const uint8_t*>(p);
  if (s.base == nullptr || q < s.base || q >= s.base + segment_size) return UINT_MAX;
  return static_cast<unsigned>(q - s.base);
}

Status far_copy(void* destination, unsigned segment, unsigned offset, size_t length) {
  service_entry();
  if (length == 0) return {e_ok};
  if (segment > static_cast<unsigned>(INT_MAX)) return {e_invalid_handle};
  const int fd = static_cast<int>(segment);
  // Only a memory object is a segment: never an ordinary file or a pipe
  // that a stray number happens to name.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_GET_SEALS) < 0) return {e_invalid_handle};
  // A segment is the first segment_size bytes of its memory file (the
  // machine's block may follow them).
  const auto size = std::min(static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(segment_size));
  if (static_cast<unsigned long long>(offset) + length > size) return {e_read_fault};
  auto* out = static_cast<char*>(destination);
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {e_read_fault};
    done += static_cast<size_t>(n);
  }
  return {e_ok};
}

}  // namespace dos
