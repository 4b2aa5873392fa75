/*
 * Turns command-line words, a settings file and the host's environment into what a hosted machine
 * is started with: its drive map, its environment and its positional words. Drive texts stay raw
 * in the parsed options; parse_drive is what checks and resolves one, for a settings line as well.
 * The resulting entries are layered by drive_map and then joined into one string by
 * drives_variable. Checks report through strings, where empty means success, and no state is kept
 * between calls.
 */
#include "machine/launcher/launcher.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/ascii.h"

namespace fs = std::filesystem;

namespace launcher {

namespace {

// Carriage returns count as blanks, so a settings file with CRLF line ends reads the same.
std::string trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The absolute form of `path` with symbolic links, "." and ".." resolved,
// also for a path whose end does not exist yet.
std::string resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // The fallback works on the text alone: symbolic links stay unresolved and a relative path stays
  // relative.
  return ec ? fs::path(path).lexically_normal().string() : p.string();
}

// A prefix counts only where a path component ends: "/a/b" holds "/a/b/c" but not "/a/bc", whose
// next character is "c". An outer path ending in "/", such as the root, already ends at such a
// place.
bool inside(const std::string& dir, const std::string& outer) {
  return dir == outer || (dir.size() > outer.size() && dir.compare(0, outer.size(), outer) == 0 &&
                          (outer.back() == '/' || dir[outer.size()] == '/'));
}

}  // namespace

// Options end at the first word, so "-d D=/x run -h" gives the words "run" and "-h" and no help.
// On an error the options read so far are returned with it.
Options parse_options(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      o.words.assign(args.begin() + long(i) + 1, args.end());
      break;
    }
    if (a.empty() || a[0] != '-' || a == "-") {
      // The first word that is not an option begins the words.
      o.words.assign(args.begin() + long(i), args.end());
      break;
    }
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--install") {
      o.reinstall = true;
    } else if (a == "-d" || a == "--drive") {
      if (i + 1 == args.size()) {
        o.error = a + " needs a drive and a directory, as in " + a + " D=~/projects";
        return o;
      }
      // Taking the next argument here keeps it from being read as an option or as the first word.
      o.drives.push_back(args[++i]);
    } else if (a.rfind("--drive=", 0) == 0) {
      o.drives.push_back(a.substr(8));
    } else if (a.rfind("-d", 0) == 0) {
      // "-dD=/x" gives "D=/x". The exact "-d" was handled above; other text after it, as in
      // "-dfoo", is left for parse_drive to refuse.
      o.drives.push_back(a.substr(2));
    } else {
      o.error = "unknown option " + a;
      return o;
    }
  }
  return o;
}

Places places(const std::string& home, const char* xdg_data_home, const char* xdg_config_home) {
  // Only an absolute XDG path is used; an unset, empty or relative one gives way to the fallback
  // under home.
  auto base = [&home](const char* xdg, const char* fallback) {
    return xdg != nullptr && xdg[0] == '/' ? std::string(xdg) : home + "/" + fallback;
  };
  Places p;
  p.home = home;
  p.personal = base(xdg_data_home, ".local/share") + "/zorbel/c";
  p.settings = base(xdg_config_home, ".config") + "/zorbel/drives";
  return p;
}

// Returns the error text, or "" on success; `out` is written only on success. A relative directory
// is taken from `base`, and only "~" alone or "~/" stands for home, so "~other/x" is relative.
std::string parse_drive(const std::string& text, const std::string& home, const std::string& base, DriveEntry& out) {
  if (text.size() < 2 || text[1] != '=' || !common::is_ascii_letter(text[0]))
    return "\"" + text + "\": a drive is a letter, \"=\" and a directory, as in D=~/projects";
  // Upper case first, so that "c=" is refused like "C=" and duplicates are found whatever their
  // case.
  const char letter = common::upcase_char(text[0]);
  if (letter == 'C') return "\"" + text + "\": C: is your personal drive; map the directory as another letter";
  if (letter == 'Z') return "\"" + text + "\": Z: is the system drive (COMMAND.COM); map the directory as another letter";
  std::string dir = text.substr(2);
  if (dir.empty()) return "\"" + text + "\" names no directory";
  if (dir == "~" || dir.rfind("~/", 0) == 0) {
    dir = home + dir.substr(1);
  } else if (dir[0] != '/') {
    dir = base + "/" + dir;
  }
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (ec || !fs::exists(status)) return "\"" + text + "\": there is no directory " + dir;
  if (!fs::is_directory(status)) return "\"" + text + "\": " + dir + " is not a directory";
  // Links are followed before the search for ";", because a link without one in its name can lead
  // to a path that has one.
  const std::string real = fs::canonical(dir, ec).string();
  if (ec) return "\"" + text + "\": " + dir + ": " + ec.message();
  // The machine's drive map separates its entries with ";".
  if (real.find(';') != std::string::npos)
    return "\"" + text + "\": a directory whose path holds \";\" cannot be a drive (" + real + ")";
  out.letter = letter;
  out.dir = real;
  return "";
}

// Stops at the first bad line; entries from the lines before it are already in `out`. Entries that
// `out` held at the call also count as duplicates.
std::string read_settings(const std::string& content, const std::string& file_name, const std::string& home,
                          std::vector<DriveEntry>& out) {
  size_t start = 0;
  // Blank and comment lines are counted too, so the number in a message matches the file: in
  // "#x\n\nq" the error is at 2 + 1 = 3.
  for (int number = 1; start < content.size(); ++number) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = trim(content.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    DriveEntry entry;
    const std::string error = parse_drive(line, home, home, entry);
    const std::string where = file_name + ":" + std::to_string(number) + ": ";
    if (!error.empty()) return where + error;
    for (const DriveEntry& e : out)
      if (e.letter == entry.letter) return where + "drive " + std::string(1, entry.letter) + ": is mapped twice";
    out.push_back(entry);
  }
  return "";
}

// Later sources replace earlier ones: with D=/x in the settings and D=/y on the command line, D:
// is /y. A: can be replaced the same way. Letters must be 'A' to 'Z', as they index the array; the
// result is in letter order without the unmapped ones.
std::vector<DriveEntry> drive_map(const std::string& diskette, const std::string& personal,
                                  const std::vector<DriveEntry>& settings, const std::vector<DriveEntry>& command_line) {
  std::array<std::string, 26> dirs;
  dirs['A' - 'A'] = diskette;
  dirs['C' - 'A'] = personal;
  for (const auto* entries : {&settings, &command_line})
    for (const DriveEntry& e : *entries) dirs[size_t(e.letter - 'A')] = e.dir;
  std::vector<DriveEntry> drives;
  for (size_t d = 0; d < dirs.size(); ++d)
    if (!dirs[d].empty()) drives.push_back({char('A' + d), dirs[d]});
  return drives;
}

// Gives, for example, "A=/disk;D=/y". Nothing is escaped, which is why parse_drive refuses a path
// with ";".
std::string drives_variable(const std::vector<DriveEntry>& drives) {
  std::string value;
  for (const DriveEntry& d : drives) {
    if (!value.empty()) value += ';';
    value += std::string(1, d.letter) + "=" + d.dir;
  }
  return value;
}

// Either directory inside the other is refused, not just equal ones. Both are resolved first, so a
// link or ".." cannot hide the overlap, and the personal drive need not exist yet.
std::string check_apart(const std::string& personal, const std::string& diskette) {
  const std::string c = resolved(personal), a = resolved(diskette);
  if (inside(c, a) || inside(a, c))
    return "the personal drive " + c + " and the diskette " + a +
           " must be separate directories: set XDG_DATA_HOME to another place";
  return "";
}

std::vector<std::string> machine_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  // An unset variable is left out, while one set to nothing is passed on as "NAME=".
  for (const char* name : {"TZ", "TERM", "ZORBEL_SCREEN", "ZORBEL_CLOCK"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::string help_text() {
  // In a raw string the backslashes of DOS paths stand as they are; a closing parenthesis directly
  // followed by a double quote would end the text.
  return R"(Usage: zorbel [-d D=DIR]... [--install] [--] [WORD]...
Starts Zorbel, a Unix-style command environment for MS-DOS, in this terminal.

The first start installs Zorbel from its delivery diskette onto your personal
drive C:, the directory DATA/zorbel/c (DATA is $XDG_DATA_HOME, or
~/.local/share when that is unset), and says so; later starts work on what is
there, with everything you changed. The diskette is drive A:, the system drive
with COMMAND.COM is Z:.

  -d, --drive D=DIR  map the host directory DIR as drive D: (any letter but C
                     and Z; ~/ stands for your home directory); give it once
                     for each drive
      --install      install from the diskette again, for example after an
                     update: the programs, \etc\login, \etc\profile and the
                     manual become the diskette's, your own files stay
  -h, --help         show this text
      --version      show the version
  WORD...            the interpreter's positional parameters $1, $2, ...

Drives for every start: the file CONFIG/zorbel/drives (CONFIG is
$XDG_CONFIG_HOME, or ~/.config when that is unset) holds one D=DIR a line;
blank lines and lines beginning with # are ignored, a relative DIR is taken
from your home directory. -d replaces a letter that the file maps.

Zorbel starts at C:\, and of the host's environment only TERM and TZ are
passed on.
At "login:" press Enter to work as gast; inside, "man zorbel" tells about the
interpreter and "exit" leaves.
)";
}

}  // namespace launcher
