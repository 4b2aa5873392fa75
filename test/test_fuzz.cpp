// Fuzzes test's argument handling and evaluator: the input is read as a
// handover block (words split at zero bytes, the first being the command
// word) and evaluated with a file lookup that knows two names, so scanning,
// the grammar and the error paths run without touching any disk.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/arguments.h"
#include "test/evaluator.h"

namespace {

bool fake_files(const char* name, condition::FileFacts& facts) {
  if (std::strcmp(name, "dir") == 0) {
    facts = {0x10, 0};
    return true;
  }
  if (std::strcmp(name, "file") == 0) {
    facts = {0x01, 12};
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto expression = std::make_unique<condition::Expression>();
  const std::vector<std::string> words = common::split_block(reinterpret_cast<const char*>(data), size);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const condition::Outcome outcome =
      condition::evaluate(static_cast<int>(words.size()), argv.data(), *expression, fake_files);
  if (outcome.status != 0 && outcome.status != 1) __builtin_trap();
  if (outcome.error != nullptr && outcome.status != 1) __builtin_trap();
  return 0;
}
