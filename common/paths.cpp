// DOS path routines (see paths.h): the current directory of a drive in our
// "/" form, full path names, and creating a directory with its parents.
// Results are limited to full_path_size bytes; what does not fit is refused
// rather than written past the end of a caller's buffer.
#include "common/paths.h"

#include <cstring>

#include "common/strings.h"
#include "machine/dos.h"

namespace common {

namespace {

// The current drive, 1 = A (the console layer's get_drive).
int current_drive() { return dos::get_current_drive() + 1; }

// Room for the unresolved text of full_path: the drive, a current directory
// of up to 63 characters with its "/" in front and after it, and a path as
// long as the caller's buffer. Dots are resolved here; only the final result
// has to fit in full_path_size bytes, so "../x" from a deep directory works.
constexpr size_t scratch_size = 2 + 1 + 63 + 1 + full_path_size;

// True when the component that starts at p is exactly `length` dots.
bool dots_component(const char* p, size_t length) {
  for (size_t k = 0; k < length; ++k)
    if (p[k] != '.') return false;
  return p[length] == '/' || p[length] == 0;
}

// Resolves the "." and ".." components of r ("d:" followed by the rest).
// False when a ".." climbs above the root. A name that merely begins with
// a dot (".profile", "..x") is a name like any other: taking it for "."
// or ".." would make the path name another file.
bool resolve_dots(char* r) {
  size_t i = 0;
  while (r[i] != 0) {
    if (r[i] != '.' || i == 0 || r[i - 1] != '/' || !(dots_component(r + i, 1) || dots_component(r + i, 2))) {
      ++i;
      continue;
    }
    if (r[i + 1] == '.') {
      // "..": back from two characters before the first dot to the "/" that
      // begins the previous component; reaching the drive's ":" means there
      // is no previous component.
      size_t j = i - 2;
      while (j > 1 && r[j] != '/') --j;
      if (j <= 1) return false;
      cut_chars(r + j, i + 2 - j);
      i = j;
    } else {
      // ".": the "/" and the dot go; the root keeps its "/".
      cut_chars(r + i - 1, 2);
      i -= 1;
      if (r[2] == 0) {
        r[2] = '/';
        r[3] = 0;
      }
    }
  }
  return true;
}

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

  char input[full_path_size];
  std::memcpy(input, path, path_length + 1);
  for (char* p = input; *p != 0; ++p)
    if (*p == '\\') *p = '/';

  char letter;
  int drive;
  const char* rest;
  if (input[1] == ':') {
    letter = input[0];
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    // Anything but a letter names no drive, so it has no current directory.
    drive = (letter >= 'a' && letter <= 'z') ? letter - 'a' + 1 : -1;
    rest = input + 2;
  } else {
    drive = current_drive();
    letter = static_cast<char>('a' + drive - 1);
    rest = input;
  }

  char r[scratch_size];
  r[0] = letter;
  r[1] = ':';
  r[2] = 0;
  if (rest[0] != '/') {
    char cwd[full_path_size];
    if (drive > 0)
      drive_cwd(cwd, drive);
    else
      cwd[0] = 0;
    std::strcat(r, cwd);
    const size_t n = std::strlen(cwd);
    if ((n == 0 || cwd[n - 1] != '/') && rest[0] != 0) std::strcat(r, "/");
  }
  std::strcat(r, rest);

  if (!resolve_dots(r)) {
    path[0] = 0;
    return path;
  }
  if (r[2] == 0) std::strcat(r, "/");
  const size_t length = std::strlen(r);
  if (length >= full_path_size) return nullptr;
  std::memcpy(path, r, length + 1);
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
