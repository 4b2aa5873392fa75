// What cp and mv share: the words "source... target" turned into pairs of
// a source and the name it gets. A directory target takes any number of
// sources, each keeping its name inside it; any other target takes one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "utilities/files.h"
#include "utilities/report.h"

namespace util {

using Transfers = std::vector<std::pair<std::string, std::string>>;

// False (after the usage or error message) when the words name no valid
// transfer at all.
bool plan_transfers(const Tool& tool, const std::vector<std::string>& words, Transfers& transfers, int& status);

// The message text for a failed copy of `from` to `to`.
std::string copy_failure_text(const Failure& failure, const std::string& from, const std::string& to);

}  // namespace util
