// The built-ins' state as plain structs: what the mail command keeps
// while it runs and from one command to the next. Shell gathers it; the
// command itself is in mail.h.
#pragma once

#include <cstdint>

namespace zorbel::builtins {

// What the last reading of the own mailbox showed: the mailbox, how many
// of its bytes, and a sum of them, so that a later -d takes away only the
// messages that were shown (one that came since stays) as long as the
// mailbox still begins with those very bytes.
struct MailboxShown {
  bool valid = false;
  char path[100] = {};
  long length = 0;
  uint64_t sum = 0;
};

// The flags of the mail command in progress, cleared at its start, and
// what reading last showed, kept from one command to the next.
struct MailState {
  bool remove = false;
  bool exists = false;
  bool from_file = false;
  const char* file_name = nullptr;
  MailboxShown shown;
};

}  // namespace zorbel::builtins
