// The bytes free on a drive, for dir's last line. DOS answers this with
// its free-space service; the machine's disks are host directories, so the
// answer is the host file system's room for an ordinary user there.
#include <sys/statvfs.h>

#include "machine/command/processor.h"
#include "machine/host.h"

namespace command {

uint64_t free_bytes(int drive) {
  const std::string root = std::string(1, char('A' + drive)) + ":\\";
  machine::Resolved r;
  if (machine::resolve(root.c_str(), machine::Want::existing, r) != dos::e_ok) return 0;
  struct statvfs s {};
  if (statvfs(r.host.c_str(), &s) != 0) return 0;
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

}  // namespace command
