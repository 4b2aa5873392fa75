// The bytes free on a drive, for dir's last line, as DOS's free-space
// service counts them: clusters of sectors.
#include "machine/command/processor.h"

namespace command {

uint64_t free_bytes(int drive) {
  const auto space = dos::get_disk_space(drive + 1);
  if (!space.ok()) return 0;
  return uint64_t{space.value.sectors_per_cluster} * space.value.bytes_per_sector * space.value.free_clusters;
}

}  // namespace command
