// File and path helpers of the companion utilities (see files.h).
#include "utilities/files.h"

#include <cstdio>
#include <vector>

#include "common/strings.h"

namespace util {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The length of the drive and directory part of a path.
size_t directory_length(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? 0 : cut + 1;
}

constexpr size_t copy_chunk = 32768;
constexpr int name_tries = 4096;

std::string candidate_name(const std::string& directory, int n) {
  char name[16];
  std::snprintf(name, sizeof name, "_zrb%04x.tmp", n);
  return join(directory, name);
}

}  // namespace

bool is_directory(const std::string& path) {
  const dos::Result<uint8_t> attributes = dos::get_attributes(path.c_str());
  return attributes.ok() && (attributes.value & dos::attr_directory) != 0;
}

std::string base_name(const std::string& path) { return path.substr(directory_length(path)); }

std::string directory_part(const std::string& path) { return path.substr(0, directory_length(path)); }

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  if (is_separator(last) || last == ':') return directory + name;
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
  std::vector<std::string> parts;
  auto add = [&parts](const std::string& part) {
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
    for (size_t i = from; i <= text.size(); ++i) {
      if (i == text.size() || is_separator(text[i])) {
        if (!add(part)) return false;
        part.clear();
      } else {
        part += text[i];
      }
    }
    return true;
  };
  if (at >= path.size() || !is_separator(path[at])) {
    char cwd[64];
    if (!dos::get_current_directory(drive + 1, cwd).ok() || !add_all(cwd, 0)) return "";
  }
  if (!add_all(path, at)) return "";
  std::string full(1, static_cast<char>('A' + drive));
  full += ":";
  for (const std::string& part : parts) full += "\\" + part;
  if (parts.empty()) full += "\\";
  return full;
}

dos::FileTime machine_now() {
  const dos::Date date = dos::get_date();
  const dos::Time time = dos::get_time();
  dos::FileTime packed;
  packed.time = static_cast<uint16_t>(time.hour << 11 | time.minute << 5 | time.second / 2);
  packed.date = static_cast<uint16_t>((date.year - 1980) << 9 | date.month << 5 | date.day);
  return packed;
}

Failure copy_file(const std::string& from, const std::string& to, bool keep_time) {
  Failure failure;
  const dos::Result<dos::Handle> source = dos::open(from.c_str(), dos::Access::read);
  if (!source.ok()) return {Failure::opening, source.error};
  const dos::Result<dos::Handle> target = dos::create(to.c_str());
  if (!target.ok()) {
    (void)dos::close(source.value);
    return {Failure::creating, target.error};
  }
  dos::set_mode(source.value, dos::Mode::binary);
  dos::set_mode(target.value, dos::Mode::binary);
  std::vector<char> buffer(copy_chunk);
  for (;;) {
    const dos::Result<size_t> got = dos::read(source.value, buffer.data(), buffer.size());
    if (!got.ok()) {
      failure = {Failure::reading, got.error};
      break;
    }
    if (got.value == 0) break;
    const dos::Result<size_t> put = dos::write(target.value, buffer.data(), got.value);
    if (!put.ok() || put.value != got.value) {
      // A short count is how a full disk shows.
      failure = {Failure::writing, put.ok() ? uint16_t{dos::e_write_fault} : put.error};
      break;
    }
  }
  if (failure.ok() && keep_time) {
    const dos::Result<dos::FileTime> when = dos::get_file_time(source.value);
    if (when.ok()) (void)dos::set_file_time(target.value, when.value);
  }
  (void)dos::close(source.value);
  const bool device = dos::is_device(target.value);
  const dos::Status closed = dos::close(target.value);
  if (failure.ok() && !closed.ok()) failure = {Failure::writing, closed.error};
  // Half a copy is worse than none: it looks like the file.
  if (!failure.ok() && !device) (void)dos::remove(to.c_str());
  return failure;
}

TemporaryFile::~TemporaryFile() {
  if (handle_ >= 0) (void)dos::close(handle_);
  if (!name_.empty() && !kept_) (void)dos::remove(name_.c_str());
}

dos::Status TemporaryFile::create(const std::string& directory) {
  for (int n = 0; n < name_tries; ++n) {
    const std::string name = candidate_name(directory, n);
    const dos::Result<dos::Handle> made = dos::create_new(name.c_str());
    if (made.error == dos::e_file_exists) continue;
    if (!made.ok()) return {made.error};
    name_ = name;
    handle_ = made.value;
    dos::set_mode(handle_, dos::Mode::binary);
    return {dos::e_ok};
  }
  return {dos::e_file_exists};
}

dos::Status TemporaryFile::write(const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const dos::Result<size_t> put = dos::write(handle_, bytes, length);
    if (!put.ok()) return {put.error};
    if (put.value == 0) return {dos::e_write_fault};
    bytes += put.value;
    length -= put.value;
  }
  return {dos::e_ok};
}

dos::Status TemporaryFile::close() {
  if (handle_ < 0) return {dos::e_ok};
  const dos::Status closed = dos::close(handle_);
  handle_ = -1;
  return closed;
}

std::string unused_name(const std::string& directory) {
  for (int n = 0; n < name_tries; ++n) {
    const std::string name = candidate_name(directory, n);
    const dos::Result<uint8_t> there = dos::get_attributes(name.c_str());
    if (there.error == dos::e_file_not_found) return name;
  }
  return "";
}

dos::Status replace_file(const std::string& replacement, const std::string& target) {
  const dos::Result<uint8_t> existing = dos::get_attributes(target.c_str());
  if (existing.error == dos::e_file_not_found) return dos::rename(replacement.c_str(), target.c_str());
  if (!existing.ok()) return {existing.error};
  if (existing.value & dos::attr_directory) return {dos::e_access_denied};
  const std::string aside = unused_name(directory_part(target));
  if (aside.empty()) return {dos::e_file_exists};
  if (dos::Status moved = dos::rename(target.c_str(), aside.c_str()); !moved.ok()) return moved;
  if (dos::Status placed = dos::rename(replacement.c_str(), target.c_str()); !placed.ok()) {
    (void)dos::rename(aside.c_str(), target.c_str());
    return placed;
  }
  (void)dos::remove(aside.c_str());
  return {dos::e_ok};
}

Failure read_file(const std::string& path, std::string& content) {
  const dos::Result<dos::Handle> opened = dos::open(path.c_str(), dos::Access::read);
  if (!opened.ok()) return {Failure::opening, opened.error};
  dos::set_mode(opened.value, dos::Mode::binary);
  content.clear();
  std::vector<char> buffer(copy_chunk);
  Failure failure;
  for (;;) {
    const dos::Result<size_t> got = dos::read(opened.value, buffer.data(), buffer.size());
    if (!got.ok()) {
      failure = {Failure::reading, got.error};
      break;
    }
    if (got.value == 0) break;
    content.append(buffer.data(), got.value);
  }
  (void)dos::close(opened.value);
  return failure;
}

}  // namespace util
