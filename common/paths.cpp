// DOS path routines (see paths.h): the current directory of a drive in our
// "/" form, full path names, and creating a directory with its parents.
// Results are limited to full_path_size bytes; what does not fit is refused
// rather than written past the end of a caller's buffer.
#include "common/paths.h"

#include <cstring>
#include <string_view>

#include "common/ascii.h"
#include "common/strings.h"
#include "machine/dos.h"

namespace common {

namespace {

// The current drive, 1 = A (the console layer's get_drive).
int current_drive() { return dos::get_current_drive() + 1; }

// The levels of a full path as views of the texts they came from: the
// current directory (at most 32 levels in 63 characters) and a path that
// fits in full_path_size bytes (at most one level a character).
struct Levels {
  std::string_view level[32 + full_path_size];
  size_t count = 0;
  size_t size() const { return count; }
  void emplace_back(std::string_view name) { level[count++] = name; }
  void pop_back() { --count; }
};

}  // namespace

char* drive_cwd(char* buffer, int drive) {
  char dir[64];
  if (!dos::get_current_directory(drive, dir).ok()) {
    buffer[0] = 0;
    return buffer;
  }
  dir[sizeof dir - 1] = 0;
  buffer[0] = '/';
  copy_max(buffer + 1, dir, full_path_size - 2);
  for (char* p = buffer; *p != 0; ++p)
    if (*p == '\\') *p = '/';
  return downcase(buffer);
}

char* full_path(char* path) {
  if (path[0] == 0) return path;
  const size_t path_length = std::strlen(path);
  if (path_length >= full_path_size) return nullptr;
  // Every backslash becomes "/" first, even one where a drive letter would
  // stand ("\\:x" gives "/:/x", a drive that names nothing).
  char text[full_path_size];
  for (size_t i = 0; i <= path_length; ++i) text[i] = path[i] == '\\' ? '/' : path[i];
  const std::string_view input(text, path_length);

  char letter;
  int drive;
  std::string_view rest;
  if (input.size() >= 2 && input[1] == ':') {
    letter = downcase_char(input[0]);
    // Anything but a letter names no drive, so it has no current directory.
    drive = is_ascii_letter(letter) ? letter - 'a' + 1 : -1;
    rest = input.substr(2);
  } else {
    drive = current_drive();
    letter = static_cast<char>('a' + drive - 1);
    rest = input;
  }

  // The names are kept as they are written, empty ones included ("a//b"
  // stays so): only "." and ".." are resolved.
  Levels levels;
  char cwd[full_path_size] = "";
  if (rest.empty() || !is_path_separator(rest[0])) {
    if (drive > 0) drive_cwd(cwd, drive);
    (void)dos::walk_path(cwd[0] == '/' ? cwd + 1 : cwd, levels);
  } else {
    rest.remove_prefix(1);
  }
  if (!dos::walk_path(rest, levels, true)) {
    path[0] = 0;
    return path;
  }

  size_t length = 2;
  for (size_t i = 0; i < levels.count; ++i) length += 1 + levels.level[i].size();
  if (levels.count == 0) length = 3;
  if (length >= full_path_size) return nullptr;
  // The levels are views of text and cwd, never of path itself.
  char* p = path;
  *p++ = letter;
  *p++ = ':';
  for (size_t i = 0; i < levels.count; ++i) {
    *p++ = '/';
    std::memcpy(p, levels.level[i].data(), levels.level[i].size());
    p += levels.level[i].size();
  }
  if (levels.count == 0) *p++ = '/';
  *p = 0;
  return downcase(path);
}

int make_dirs(const char* full) {
  if (dos::get_attributes(full).ok()) return -1;
  const size_t length = std::strlen(full);
  char work[full_path_size - 1] = {};
  // The last partial path is the whole path: refusing it now leaves no
  // half-made parents behind.
  if (length < 2 || length >= sizeof work) return -1;

  work[0] = full[0];
  work[1] = full[1];
  size_t used = 2;
  size_t position = 2;
  while (position < length) {
    const char* slash = std::strchr(full + position + 1, '/');
    const size_t end = slash != nullptr ? static_cast<size_t>(slash - full) : length;
    std::memcpy(work + used, full + position, end - position);
    used += end - position;
    work[used] = 0;
    // A refusal is expected for every parent that exists already.
    (void)dos::make_directory(work);
    position = end;
  }
  return dos::get_attributes(full).ok() ? 0 : -1;
}

}  // namespace common
