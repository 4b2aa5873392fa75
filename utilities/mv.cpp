// mv source... target: renames files and directories, or moves them into
// a directory target. An existing file target is replaced, but only once
// the source has taken its name; between drives a file is copied (keeping
// its time) and the original removed only after the copy is complete. No
// move is made onto a file that another session is copying onto.
#include "machine/dos.h"
#include "machine/program.h"
#include "utilities/files.h"
#include "utilities/report.h"
#include "utilities/transfer.h"

namespace {

// Moves a file to another drive: the copy goes to a temporary file beside
// the target first, so a failed copy leaves an existing target whole, and
// it keeps the original's time and rights (a program stays runnable, a
// private file private).
int move_across(const util::Tool& tool, const std::string& from, const std::string& to, uint8_t attributes) {
  if (attributes & dos::attr_directory)
    return util::error(tool, "cannot move directory %s to another drive", from.c_str());
  // The original could not be removed afterwards.
  if (attributes & dos::attr_read_only)
    return util::error(tool, "cannot move %s: %s", from.c_str(), util::dos_error_text(dos::e_access_denied).c_str());
  const util::Failure failure = util::copy_file(from, to, true, util::Rights::of_source);
  if (!failure.ok()) return util::error(tool, "%s", util::copy_failure_text(failure, from, to).c_str());
  if (const dos::Status removed = dos::remove(from.c_str()); !removed.ok())
    return util::error(tool, "copied %s to %s but cannot remove it: %s", from.c_str(), to.c_str(),
                       util::dos_error_text(removed.error).c_str());
  return util::success;
}

int move_one(const util::Tool& tool, const std::string& from, const std::string& to) {
  const dos::Result<uint8_t> attributes = dos::get_attributes(from.c_str());
  if (!attributes.ok())
    return util::error(tool, "cannot move %s: %s", from.c_str(), util::dos_error_text(attributes.error).c_str());
  if (util::same_file(from, to))
    return util::error(tool, "%s and %s are the same file", from.c_str(), to.c_str());

  const dos::Result<uint8_t> existing = dos::get_attributes(to.c_str());
  if (existing.ok() && ((existing.value | attributes.value) & dos::attr_directory))
    return util::error(tool, "cannot replace %s", to.c_str());
  // Between drives the copy holds the target as any copy does.
  const std::string from_full = util::full_name(from), to_full = util::full_name(to);
  if (!from_full.empty() && !to_full.empty() && from_full[0] != to_full[0])
    return move_across(tool, from, to, attributes.value);
  dos::Status moved;
  {
    // A copy that another session makes onto the target meanwhile would
    // replace what is moved there a moment later: the move waits for no
    // copy, it is refused while one is under way.
    util::TemporaryFile copy_name;
    moved = copy_name.create_for(to);
    if (moved.ok()) moved = existing.ok() ? util::replace_file(from, to) : dos::rename(from.c_str(), to.c_str());
  }
  if (moved.error == dos::e_not_same_device) return move_across(tool, from, to, attributes.value);
  if (!moved.ok())
    return util::error(tool, "cannot move %s to %s: %s", from.c_str(), to.c_str(),
                       util::dos_error_text(moved.error).c_str());
  return util::success;
}

int move_files(const util::Tool& tool, std::vector<std::string>& words) {
  util::Transfers transfers;
  int status;
  if (!util::plan_transfers(tool, words, transfers, status)) return status;
  for (const auto& [from, to] : transfers)
    if (move_one(tool, from, to) != util::success) status = util::failure;
  return status;
}

}  // namespace

int dos_main(int argc, char** argv) {
  return util::run({"mv", "source... target"}, argc, argv, move_files);
}
