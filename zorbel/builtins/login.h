// Login: the user name is looked up in /etc/login, USER and HOME are set,
// the home directory becomes current and the user's "profile" runs there.
// Start-up logs in once; the built-in login switches users.
#pragma once

#include <cstdint>

namespace zorbel::builtins {

// count includes the command word; words[1] is the user name when given.
// 0 after a successful login, 1 after the usage message.
int16_t login_user(int count, const char* const* words);

// The built-in login [user].
int16_t login();

// An empty or comment line gives 0; an entry gives 1 and is cut in place
// into *name and *home; a malformed line is fatal (m_ebadlog).
int parse_login_line(char* line, char** name, char** home);

// The same reading without the fatal end, for tests and fuzzing: what the
// line is, and for an entry its name and home cut in place.
enum class LoginLine { ignored, entry, malformed };
LoginLine scan_login_line(char* line, char** name, char** home);

}  // namespace zorbel::builtins
