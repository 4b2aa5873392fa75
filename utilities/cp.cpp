// cp source... target: copies files byte for byte. A directory target
// takes several sources, each under its own name. A file is not copied
// onto itself, under whatever name it is reached; each copy takes the
// target's name only when it is complete.
#include "machine/dos.h"
#include "machine/program.h"
#include "utilities/files.h"
#include "utilities/report.h"
#include "utilities/transfer.h"

namespace {

int copy_files(const util::Tool& tool, std::vector<std::string>& words) {
  util::Transfers transfers;
  int status;
  if (!util::plan_transfers(tool, words, transfers, status)) return status;
  for (const auto& [from, to] : transfers) {
    const dos::Result<uint8_t> attributes = dos::get_attributes(from.c_str());
    if (!attributes.ok()) {
      status = util::error(tool, "cannot open %s: %s", from.c_str(), util::dos_error_text(attributes.error).c_str());
      continue;
    }
    if (attributes.value & dos::attr_directory) {
      status = util::error(tool, "%s is a directory", from.c_str());
      continue;
    }
    if (util::same_file(from, to)) {
      status = util::error(tool, "%s and %s are the same file", from.c_str(), to.c_str());
      continue;
    }
    if (util::is_directory(to)) {
      status = util::error(tool, "cannot overwrite directory %s", to.c_str());
      continue;
    }
    const util::Failure failure = util::copy_file(from, to, false, util::Rights::of_target);
    if (!failure.ok()) status = util::error(tool, "%s", util::copy_failure_text(failure, from, to).c_str());
  }
  return status;
}

}  // namespace

int dos_main(int argc, char** argv) {
  return util::run({"cp", "source... target"}, argc, argv, copy_files);
}
