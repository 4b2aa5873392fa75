// The host command zorbel: a program of the host (not of the hosted PC)
// that installs the system from the diskette onto the user's personal
// drive at the first start and then starts the installed interpreter, with
// the host directories the user maps as further drives. These are its
// pieces that decide something; main.cpp runs processes with them.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// One mapped drive: an upper-case letter and the host directory, resolved
// to its real absolute path.
struct DriveEntry {
  char letter = 0;
  std::string dir;
};

// What the command line asks for. `error` is set when it cannot be used.
struct Options {
  std::vector<std::string> drives;  // the -d values, as given ("D=~/src")
  std::vector<std::string> words;   // the interpreter's positional parameters
  bool help = false;
  bool version = false;
  bool reinstall = false;
  std::string error;
};

Options parse_options(const std::vector<std::string>& args);

// The directories of the host that the launcher works with.
struct Places {
  std::string home;         // the user's home directory
  std::string personal;     // drive C:, the installation the user works on
  std::string settings;     // the file of permanent drives
};

// XDG_DATA_HOME and XDG_CONFIG_HOME count only when they are absolute, as
// the XDG rules say; otherwise ~/.local/share and ~/.config.
Places places(const std::string& home, const char* xdg_data_home, const char* xdg_config_home);

// "D=DIR" read into `out`: the letter is any of A to Y but C (the personal
// drive) and Z (the system drive); the directory must exist. A directory
// of "~" or "~/..." is taken from `home`; a relative one from `base`.
// Returns "" or what is wrong.
std::string parse_drive(const std::string& text, const std::string& home, const std::string& base, DriveEntry& out);

// The settings file: one "D=DIR" a line, blank lines and "#" comments
// ignored, relative directories taken from the home directory. Returns ""
// or the first fault as "FILE:LINE: what is wrong".
std::string read_settings(const std::string& content, const std::string& file_name, const std::string& home,
                          std::vector<DriveEntry>& out);

// The drives of one start: the diskette as A:, the personal drive as C:,
// then the settings file's entries, then the command line's (a letter of
// the command line replaces the same letter of the file).
std::vector<DriveEntry> drive_map(const std::string& diskette, const std::string& personal,
                                  const std::vector<DriveEntry>& settings, const std::vector<DriveEntry>& command_line);

// The machine's ZORBEL_DRIVES value for them: "A=/x;C=/y", by letter.
std::string drives_variable(const std::vector<DriveEntry>& drives);

// "" when the personal drive and the diskette are distinct directories,
// neither inside the other (the installer would otherwise overwrite the
// files it copies); else what is wrong.
std::string check_apart(const std::string& personal, const std::string& diskette);

// The environment a program of the machine starts with: a DOS machine has
// a small environment of its own, and the host's variables mean nothing
// there. Kept from the host: TZ and TERM, and the machine's own screen
// dump and clock settings; `extra` is added ("NAME=value").
std::vector<std::string> machine_environment(const std::vector<std::string>& extra);

// The text of zorbel --help.
std::string help_text();

}  // namespace launcher
