// File and path helpers of the companion utilities (see files.h).
#include "utilities/files.h"

#include <vector>

#include "common/ascii.h"
#include "common/guards.h"
#include "common/strings.h"

namespace util {

namespace {

// The length of the drive and directory part of a path.
size_t directory_length(const std::string& path) {
  // The colon counts as a separator so that a bare drive is cut off too: "c:a.txt" is cut at index
  // 1 and gives 2, "c:\sub\a.txt" at index 6 and gives 7.
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? 0 : cut + 1;
}

constexpr size_t copy_chunk = 32768;

}  // namespace

bool is_directory(const std::string& path) {
  // A name whose attributes cannot be read counts as no directory, so false does not prove that a
  // file exists.
  const dos::Result<uint8_t> attributes = dos::get_attributes(path.c_str());
  return attributes.ok() && (attributes.value & dos::attr_directory) != 0;
}

std::string base_name(const std::string& path) { return path.substr(directory_length(path)); }

std::string directory_part(const std::string& path) { return path.substr(0, directory_length(path)); }

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  // After "c:" no backslash may be put in: "c:a" is relative to the current directory of that
  // drive, "c:\a" lies in its root.
  if (common::is_path_separator(last) || last == ':') return directory + name;
  return directory + "\\" + name;
}

std::string full_name(const std::string& path) {
  int drive = dos::get_current_drive();
  size_t at = 0;
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = common::upcase_char(path[0]);
    if (letter < 'A' || letter > 'Z') return "";
    drive = letter - 'A';
    at = 2;
  }
  // A stack of the components from the root down; ".." takes the last one off.
  std::vector<std::string> parts;
  auto add = [&parts](const std::string& part) {
    // Empty parts come from leading, doubled or trailing separators and change nothing.
    if (part.empty() || part == ".") return true;
    if (part == "..") {
      if (parts.empty()) return false;  // above the root: no such file
      parts.pop_back();
      return true;
    }
    std::string upper = part;
    common::upcase(upper.data());
    parts.push_back(upper);
    return true;
  };
  auto add_all = [&add](const std::string& text, size_t from) {
    std::string part;
    // Runs one step past the last character, so that the final component is added without a
    // separator after it.
    for (size_t i = from; i <= text.size(); ++i) {
      if (i == text.size() || common::is_path_separator(text[i])) {
        if (!add(part)) return false;
        part.clear();
      } else {
        part += text[i];
      }
    }
    return true;
  };
  // A relative name starts from the drive's current directory, which must go on the stack first so
  // that a ".." in the name can remove parts of it: in \SUB, "..\a.txt" pushes SUB, pops it and
  // leaves A.TXT. A bare "c:" gives the current directory itself.
  if (at >= path.size() || !common::is_path_separator(path[at])) {
    char cwd[64];
    // The drive is counted from 0 for A here, but from 1 in this call, where DOS takes 0 as the
    // current drive.
    if (!dos::get_current_directory(drive + 1, cwd).ok() || !add_all(cwd, 0)) return "";
  }
  if (!add_all(path, at)) return "";
  std::string full(1, static_cast<char>('A' + drive));
  full += ":";
  for (const std::string& part : parts) full += "\\" + part;
  // The root keeps its backslash, as "C:" alone would mean the current directory.
  if (parts.empty()) full += "\\";
  return full;
}

dos::FileTime machine_now() {
  const dos::Date date = dos::get_date();
  const dos::Time time = dos::get_time();
  dos::FileTime packed;
  // Hours start at bit 11, minutes at bit 5, and seconds are halved to fit five bits: 13:45:30
  // becomes 26624 + 1440 + 15 = 28079, and an odd second is rounded down.
  packed.time = static_cast<uint16_t>(time.hour << 11 | time.minute << 5 | time.second / 2);
  packed.date = static_cast<uint16_t>((date.year - 1980) << 9 | date.month << 5 | date.day);
  return packed;
}

bool same_file(const std::string& a, const std::string& b) {
  const dos::Result<dos::FileIdentity> first = dos::get_file_identity(a.c_str());
  const dos::Result<dos::FileIdentity> second = dos::get_file_identity(b.c_str());
  // If either identity cannot be had the answer is false, so a target that does not exist yet is
  // never the same file.
  return first.ok() && second.ok() && first.value == second.value;
}

namespace {

// Reads `source` to its end and writes it all to `target`.
Failure copy_bytes(dos::Handle source, dos::Handle target) {
  std::vector<char> buffer(copy_chunk);
  for (;;) {
    const dos::Result<size_t> got = dos::read(source, buffer.data(), buffer.size());
    if (!got.ok()) return {Failure::reading, got.error};
    if (got.value == 0) return {};
    // Only the bytes just read are written; the rest of the buffer may hold data of an earlier
    // round.
    const dos::Result<size_t> put = dos::write(target, buffer.data(), got.value);
    // A short count is how a full disk shows.
    if (!put.ok() || put.value != got.value) return {Failure::writing, put.ok() ? uint16_t{dos::e_write_fault} : put.error};
  }
}

// A copy onto a device: there is nothing to replace, and nothing to remove.
Failure copy_to_device(dos::Handle source, const std::string& to) {
  const dos::Result<dos::Handle> target = dos::create(to.c_str());
  if (!target.ok()) return {Failure::creating, target.error};
  common::OwnedHandle output{target.value};
  dos::set_mode(output.get(), dos::Mode::binary);
  return copy_bytes(source, output.get());
}

}  // namespace

Failure copy_file(const std::string& from, const std::string& to, bool keep_time, Rights rights) {
  const dos::Result<dos::Handle> opened = dos::open(from.c_str(), dos::Access::read);
  if (!opened.ok()) return {Failure::opening, opened.error};
  common::OwnedHandle source{opened.value};
  dos::set_mode(source.get(), dos::Mode::binary);
  const dos::Result<dos::FileIdentity> target_identity = dos::get_file_identity(to.c_str());
  // Devices branch off before the temporary file is made, since a device cannot be replaced by
  // one.
  if (target_identity.ok() && target_identity.value.device) return copy_to_device(source.get(), to);

  const dos::Result<uint8_t> existing = dos::get_attributes(to.c_str());
  // Refused before any copying. A target whose attributes cannot be read, such as a new name,
  // passes on to the steps below.
  if (existing.ok() && (existing.value & dos::attr_read_only)) return {Failure::creating, dos::e_access_denied};
  const dos::Result<dos::AccessRights> given =
      rights == Rights::of_source ? dos::get_access_rights(source.get()) : dos::get_access_rights(to.c_str());
  if (!given.ok()) return {Failure::creating, given.error};
  TemporaryFile copy;
  if (const dos::Status made = copy.create_for(to); !made.ok()) return {Failure::creating, made.error};
  if (const Failure failure = copy_bytes(source.get(), copy.handle()); !failure.ok()) return failure;
  // The time is set after the last byte is written, because a later write would change it again.
  // Failing to read or set it does not fail the copy, whose content is complete.
  if (keep_time) {
    const dos::Result<dos::FileTime> when = dos::get_file_time(source.get());
    if (when.ok()) (void)dos::set_file_time(copy.handle(), when.value);
  }
  if (const dos::Status finished = copy.finish(given.value); !finished.ok()) return {Failure::writing, finished.error};
  // Placing comes last, so each earlier return leaves the target untouched.
  if (const dos::Status placed = copy.place(to, given.value); !placed.ok()) return {Failure::creating, placed.error};
  return {};
}

dos::Status replace_file(const std::string& replacement, const std::string& target) {
  return dos::replace(replacement.c_str(), target.c_str());
}

Failure read_file(const std::string& path, std::string& content) {
  const dos::Result<dos::Handle> opened = dos::open(path.c_str(), dos::Access::read);
  if (!opened.ok()) return {Failure::opening, opened.error};
  dos::set_mode(opened.value, dos::Mode::binary);
  // Cleared only once the file is open: a failed open leaves the caller's text alone, while a
  // failed read leaves the part read so far.
  content.clear();
  std::vector<char> buffer(copy_chunk);
  Failure failure;
  for (;;) {
    const dos::Result<size_t> got = dos::read(opened.value, buffer.data(), buffer.size());
    if (!got.ok()) {
      failure = {Failure::reading, got.error};
      // Leaves the loop instead of returning, so that the handle is closed below on this path as
      // well.
      break;
    }
    if (got.value == 0) break;
    content.append(buffer.data(), got.value);
  }
  (void)dos::close(opened.value);
  return failure;
}

}  // namespace util
