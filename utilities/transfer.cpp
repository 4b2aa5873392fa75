// Planning the transfers of cp and mv (see transfer.h).
#include "utilities/transfer.h"

namespace util {

// Sets status on every path, since the caller returns it as the exit code when this gives false;
// pairs are added only after both checks pass.
bool plan_transfers(const Tool& tool, const std::vector<std::string>& words, Transfers& transfers, int& status) {
  if (words.size() < 2) {
    status = usage(tool);
    return false;
  }
  const std::string& target = words.back();
  const bool into_directory = is_directory(target);
  // With just two words, a target that is no directory is accepted as the new name itself.
  if (!into_directory && words.size() > 2) {
    status = error(tool, "%s is not a directory", target.c_str());
    return false;
  }
  // Stops before the last word, the target: three words give two pairs.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& source = words[i];
    transfers.emplace_back(source, into_directory ? join(target, base_name(source)) : target);
  }
  status = success;
  return true;
}

// Opening and reading failures name the source, creating and writing ones the target.
std::string copy_failure_text(const Failure& failure, const std::string& from, const std::string& to) {
  const std::string why = dos_error_text(failure.error);
  switch (failure.side) {
    case Failure::opening: return "cannot open " + from + ": " + why;
    case Failure::reading: return "cannot read " + from + ": " + why;
    case Failure::creating: return "cannot create " + to + ": " + why;
    case Failure::writing: return "cannot write " + to + ": " + why;
    case Failure::none: break;
  }
  return "";
}

}  // namespace util
