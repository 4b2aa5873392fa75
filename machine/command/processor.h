// The command processor's state and the pieces its files share: running a
// line (pipeline, redirections, an internal command or a program, batch
// files), the internal commands, and the helpers over the DOS services
// (messages, answers read from the keyboard, paths, finds, the
// environment).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/command/editor.h"
#include "machine/command/messages.h"
#include "machine/command/text.h"
#include "machine/dos.h"

namespace command {

// The version this machine's DOS reports (ver and the start-up line).
inline constexpr const char* version_line = "Zorbel DOS Version 1.00";

// A batch file that a line of another batch file started: as in DOS it
// takes the place of the running one instead of returning to it.
struct BatchStart {
  std::string path;    // the DOS path that was found
  std::string name;    // the command word as written, %0
  std::string params;  // the rest of the line, split into %1 to %9
};

// Everything one command processor holds; it lives in dos_main.
struct Processor {
  bool echo = true;             // batch lines are shown before they run
  bool verify = false;          // the VERIFY setting (writes go through the host either way)
  bool in_batch = false;        // a batch file is running its lines
  bool exit_requested = false;  // "exit" ends the prompt or the batch
  std::optional<BatchStart> chain;  // set by a batch line that names a batch file
  PromptHistory history;        // the lines typed at the prompt
};

// Runs one command line: its pipeline stages with their redirections, each
// an internal command or a program. The exit code of the last stage.
int run_line(Processor& shell, std::string_view line);
// Runs a batch file and the batch files it passes control to.
int run_batch(Processor& shell, BatchStart start);
// The prompt: the current drive and directory followed by ">".
std::string prompt_text();

// ------------------------------------------------------ internal commands

using CommandHandler = int (*)(Processor& shell, std::string_view rest);
struct InternalCommand {
  const char* name;
  CommandHandler run;
};
// The handler for a command name (any case), or null.
CommandHandler find_internal(std::string_view name);

int cmd_cd(Processor&, std::string_view rest);
int cmd_copy(Processor&, std::string_view rest);
int cmd_date(Processor&, std::string_view rest);
int cmd_del(Processor&, std::string_view rest);
int cmd_dir(Processor&, std::string_view rest);
int cmd_echo(Processor&, std::string_view rest);
int cmd_exit(Processor&, std::string_view rest);
int cmd_rem(Processor&, std::string_view rest);
int cmd_rename(Processor&, std::string_view rest);
int cmd_time(Processor&, std::string_view rest);
int cmd_type(Processor&, std::string_view rest);
int cmd_ver(Processor&, std::string_view rest);
int cmd_verify(Processor&, std::string_view rest);
int cmd_vol(Processor&, std::string_view rest);

// ------------------------------------------------------ the DOS side

// Normal output goes to the buffered standard output; messages that say
// something failed go to standard error, so that a listing redirected to
// a file holds only the listing.
void out(std::string_view text);
void complain(std::string_view message);
// A line typed in answer to a question (without its line end); false at
// the end of the input. Input that does not come from the keyboard is
// shown as it is read, as DOS shows redirected input, so that the
// dialogue reads the same in a file.
bool read_answer(std::string& line);
// Asks a yes/no question; true for an answer that begins with "Y".
bool confirm(std::string_view question);

// The message for a DOS error number.
const char* error_text(uint16_t error);

// The checks every internal command makes of its parameters. Each gives
// its message and answers true when the command must stop there.
bool bad_switch(const std::string& bad);      // the switch parse_params refused ("" for none)
bool too_many(const Params& p, size_t most);  // more arguments than `most`
bool too_few(const Params& p, size_t least);  // fewer arguments than `least`
bool drive_missing(std::string_view path);    // a drive letter that names no drive
// The value of a variable of the DOS environment ("" when unset); names
// compare without regard to case.
std::string environment_value(std::string_view name);

// The drive a path names (0 = A), the current one when it names none.
int drive_of(std::string_view path);
// True when a path's drive letter (if it has one) names a mapped drive.
bool drive_valid(std::string_view path);
// The current directory of a drive as DOS shows it: "C:\SUB".
std::string current_directory(int drive);
// A path made absolute and upper case, "." and ".." resolved: "C:\SUB\A.TXT";
// "" for a path that climbs above its drive's root, which names nothing.
std::string full_dos_path(std::string_view path);
bool is_directory(const std::string& path);
// True for a path that ends in a separator or is a bare drive ("sub\", "d:").
bool names_directory_by_form(std::string_view path);

// One entry found by find first/next.
struct Found {
  std::string name;
  uint8_t attribute = 0;
  uint16_t time = 0, date = 0;
  uint32_t size = 0;
};
// Every entry matching a pattern, in directory order. e_ok when some were
// found, else the error of the search (e_no_more_files when none match).
uint16_t find_all(const std::string& pattern, uint8_t attributes, std::vector<Found>& found);

// The bytes free on a drive (0 = A).
uint64_t free_bytes(int drive);

}  // namespace command
