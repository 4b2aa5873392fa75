// The command processor's text work that needs no machine: splitting a
// command line into pipeline stages and redirections, parameters and
// switches, DOS names and their wildcard renaming, and the dates, times
// and numbers as DOS users read and type them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos.h"

namespace command {

// ------------------------------------------------------------ lines

// Where one stage of a command line takes its standard input and sends
// its standard output ("" = not redirected).
struct Redirection {
  std::string input;
  std::string output;
  bool append = false;  // ">>"
};
struct Stage {
  std::string text;  // the command without its redirections
  Redirection redirection;
};
// Splits a line at "|" into stages and takes "<", ">" and ">>" with their
// file names out of each. Inside double quotes these characters are text.
// False (with `error` naming the fault) for a redirection without a file
// or an empty stage between bars.
bool split_pipeline(std::string_view line, std::vector<Stage>& stages, std::string& error);

// Blank-separated words; double quotes group blanks into a word and are
// removed.
std::vector<std::string> split_words(std::string_view text);
// Batch parameters, split where DOS splits them: blanks, tabs, ",", ";"
// and "=".
std::vector<std::string> split_batch_params(std::string_view text);

// The parameters of an internal command: its arguments and the switches
// it was given ("/W", "/-Y"), upper case, without the "/".
struct Params {
  std::vector<std::string> args;
  std::vector<std::string> switches;
  bool has(std::string_view name) const;
};
// Splits a parameter text. A word made only of switches ("/W", "/w/p",
// "/-Y") gives switches; any other word, "/etc/manual" among them, is an
// argument, since paths on this machine may begin with "/". `allowed` is
// a blank-separated list of switch names; the first switch outside it is
// returned as written ("/X"), else "".
std::string parse_params(std::string_view text, std::string_view allowed, Params& out);

std::string trim(std::string_view text);
std::string upper(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);

// ------------------------------------------------------------ names

bool has_wildcards(std::string_view text);
// The components of a path between its "\" and "/" separators.
std::vector<std::string> split_at_separators(std::string_view path);
// A list such as PATH split at `separator`; empty elements stay.
std::vector<std::string> split_list(std::string_view text, char separator);
// A drive letter as a drive number (0 = A).
int drive_index(char letter);
// A path as its directory part (with its drive and the trailing "\" or
// "/", "" for none) and its last component.
struct PathParts {
  std::string directory;
  std::string name;
};
PathParts split_path(std::string_view path);
// A file name as base and extension, split at its last "."; "." and ".."
// are all base.
struct NameParts {
  std::string base;
  std::string extension;
  bool dot = false;  // the name has a "." between the two
};
NameParts split_name(std::string_view name);
// The name a file gets from a target with wildcards, as copy and rename do
// it: in the base and the extension separately, "?" keeps the character at
// its place, "*" keeps the rest, other characters replace. A target
// without "." gives a name without extension.
std::string map_name(std::string_view name, std::string_view target);

// ------------------------------------------------------------ numbers, dates

// 1234567 as "1,234,567".
std::string group_digits(uint64_t value);
std::string pad_left(std::string_view text, size_t width);
std::string pad_right(std::string_view text, size_t width);

// What the user types: "mm-dd-yy" or "mm-dd-yyyy" ("-", "/" or "." between
// the parts; two-digit years 80 to 99 are 19xx, the others 20xx), and
// "hh[:mm[:ss[.hh]]]" with an optional "a"/"p" ("am"/"pm") for the 12-hour
// clock. Only the form is checked here; the machine refuses impossible
// dates.
bool parse_date(std::string_view text, dos::Date& date);
bool parse_time(std::string_view text, dos::Time& time);
// "Tue 03-05-2024" and " 2:07:09.00p", as date and time show them.
std::string format_date(const dos::Date& date);
std::string format_time(const dos::Time& time);
// A directory entry's packed date and time: "03-05-24" and " 2:07p".
std::string format_entry_date(uint16_t date);
std::string format_entry_time(uint16_t time);

}  // namespace command
