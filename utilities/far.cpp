// far old new file...: replaces every occurrence of the text old by new in
// each file and says how many replacements it made. The new content is
// written to a temporary file beside the original, which takes the
// original's place only when it is complete: a failure leaves the
// original whole. A file without the text is not rewritten.
#include <cstdio>
#include <string>

#include "machine/dos.h"
#include "machine/program.h"
#include "machine/runtime.h"
#include "utilities/files.h"
#include "utilities/report.h"

namespace {

// Occurrences are found from left to right and do not overlap: "aa" in
// "aaa" is replaced once, and text put in is never searched again.
size_t replace_all(std::string& content, const std::string& old_text, const std::string& new_text) {
  std::string result;
  size_t count = 0;
  size_t from = 0;
  for (size_t at = content.find(old_text); at != std::string::npos; at = content.find(old_text, from)) {
    result.append(content, from, at - from);
    result += new_text;
    from = at + old_text.size();
    ++count;
  }
  if (count == 0) return 0;
  result.append(content, from, std::string::npos);
  content = std::move(result);
  return count;
}

int replace_in(const util::Tool& tool, const std::string& name, const std::string& old_text,
               const std::string& new_text) {
  const dos::Result<uint8_t> attributes = dos::get_attributes(name.c_str());
  if (!attributes.ok())
    return util::error(tool, "cannot open %s: %s", name.c_str(), util::dos_error_text(attributes.error).c_str());
  if (attributes.value & dos::attr_directory) return util::error(tool, "%s is a directory", name.c_str());
  std::string content;
  if (const util::Failure failure = util::read_file(name, content); !failure.ok())
    return util::error(tool, "cannot %s %s: %s", failure.side == util::Failure::opening ? "open" : "read",
                       name.c_str(), util::dos_error_text(failure.error).c_str());
  const size_t count = replace_all(content, old_text, new_text);
  if (count > 0) {
    // Checked first, so that no work is done for a file that must stay.
    if (attributes.value & dos::attr_read_only)
      return util::error(tool, "cannot write %s: %s", name.c_str(), util::dos_error_text(dos::e_access_denied).c_str());
    // The new content keeps the file's rights: a program stays runnable,
    // a private file private.
    const dos::Result<dos::AccessRights> rights = dos::get_access_rights(name.c_str());
    util::TemporaryFile temporary;
    dos::Status done{rights.error};
    if (done.ok()) done = temporary.create(util::directory_part(name));
    if (done.ok()) done = temporary.write(content.data(), content.size());
    if (done.ok()) done = temporary.place(name, rights.value);
    if (!done.ok())
      return util::error(tool, "cannot write %s: %s", name.c_str(), util::dos_error_text(done.error).c_str());
  }
  rt::out_printf("%s: %zu replacement%s\n", name.c_str(), count, count == 1 ? "" : "s");
  return util::success;
}

int find_and_replace(const util::Tool& tool, std::vector<std::string>& words) {
  if (words.size() < 3) return util::usage(tool);
  const std::string& old_text = words[0];
  const std::string& new_text = words[1];
  if (old_text.empty()) return util::error(tool, "the text to replace must not be empty");
  int status = util::success;
  for (size_t i = 2; i < words.size(); ++i)
    if (replace_in(tool, words[i], old_text, new_text) != util::success) status = util::failure;
  return status;
}

}  // namespace

int dos_main(int argc, char** argv) {
  return util::run({"far", "old new file..."}, argc, argv, find_and_replace);
}
