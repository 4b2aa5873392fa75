// DOS path routines shared by the interpreter and test. A full path has the
// form drive letter, ":", then the components each preceded by "/", all in
// lower case ("c:/usr/anna"; the root is "c:/").
#pragma once

namespace common {

// The longest full path the routines build: 67 characters and the zero.
constexpr int full_path_size = 68;

// Stores "/" and the current directory of a drive (0 = current, 1 = A) with
// "/" separators, lower-cased ("/" at the root); "" when the drive does not
// exist. buffer holds full_path_size bytes.
char* drive_cwd(char* buffer, int drive);

// Rewrites path in place as a full, normalised path: backslashes become
// "/", the drive and its current directory are put in front where missing,
// "." and ".." components are resolved, and the whole is lower-cased. A
// ".." that climbs above the root leaves the empty string. Returns path, or
// null when the result would not fit in full_path_size bytes (path is then
// left unchanged). path holds full_path_size bytes.
char* full_path(char* path);

// Creates the directory named by a full path and any missing parents.
// 0 on success, -1 when the path exists already or could not be made.
int make_dirs(const char* full);

}  // namespace common
