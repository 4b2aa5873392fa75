// chmod (+w | -w) file...: "+w" makes files writable (clears the
// read-only attribute), "-w" makes them read-only (sets it).
#include <string>

#include "machine/dos.h"
#include "machine/program.h"
#include "utilities/report.h"

namespace {

int change_modes(const util::Tool& tool, std::vector<std::string>& words) {
  // The size test comes first, so words[0] is not read from an empty list; a mode with no file
  // also gets the usage text.
  if (words.size() < 2 || (words[0] != "+w" && words[0] != "-w")) return util::usage(tool);
  const bool writable = words[0] == "+w";
  // A failure stays recorded: later files are still tried, and their success does not reset it.
  int status = util::success;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& name = words[i];
    const dos::Result<uint8_t> attributes = dos::get_attributes(name.c_str());
    if (!attributes.ok()) {
      status = util::error(tool, "cannot change %s: %s", name.c_str(), util::dos_error_text(attributes.error).c_str());
      continue;
    }
    // Only the read-only bit (1) changes, which is why the attributes are read first: 0x21 becomes
    // 0x20 with "+w", and 0x20 becomes 0x21 with "-w".
    const uint8_t changed = writable ? attributes.value & ~dos::attr_read_only : attributes.value | dos::attr_read_only;
    if (const dos::Status set = dos::set_attributes(name.c_str(), changed); !set.ok())
      status = util::error(tool, "cannot change %s: %s", name.c_str(), util::dos_error_text(set.error).c_str());
  }
  return status;
}

}  // namespace

int dos_main(int argc, char** argv) {
  return util::run({"chmod", "(+w | -w) file..."}, argc, argv, change_modes);
}
