// dir and vol: the volume line, the directory line, one line per entry
// (name, extension or <DIR>, size, date and time), the file count with the
// bytes they hold and the bytes free, in the columns DOS users know; the
// wide (/W) and bare (/B) forms and the pause after each screenful (/P).
#include "machine/command/processor.h"
#include "machine/runtime.h"

namespace command {

namespace {

// Lines of a listing that fit on the 25-row screen with the pause line.
constexpr int page_lines = 23;

std::string volume_line(int drive) { return std::string(" Volume in drive ") + char('A' + drive) + " has no label"; }

// Writes a listing's lines and, when asked, stops after each screenful
// until a key is pressed.
struct Pager {
  bool pause = false;
  std::string directory;  // shown when the listing goes on
  int lines = 0;

  void line(const std::string& text) {
    out(text);
    out("\n");
    if (!pause || ++lines < page_lines) return;
    out("Press any key to continue . . .");
    rt::flush_out();
    // An extended key is two bytes; both belong to the one key press.
    if (dos::console_input_no_echo() == 0) (void)dos::console_input_no_echo();
    out("\n\n(continuing " + directory + ")\n");
    lines = 2;
  }
};

std::string entry_line(const Found& e) {
  const NameParts n = split_name(e.name);
  std::string line = pad_right(n.base, 8) + " " + pad_right(n.extension, 3);
  if (e.attribute & dos::attr_directory)
    line += " <DIR>        ";
  else
    line += pad_left(group_digits(e.size), 14);
  return line + " " + format_entry_date(e.date) + "  " + format_entry_time(e.time);
}

std::string wide_name(const Found& e) {
  return (e.attribute & dos::attr_directory) ? "[" + e.name + "]" : e.name;
}

bool dot_entry(const Found& e) { return e.name == "." || e.name == ".."; }

}  // namespace

int cmd_dir(Processor&, std::string_view rest) {
  Params p;
  if (bad_switch(parse_params(rest, "W P B", p)) || too_many(p, 1)) return 1;
  const std::string target = p.args.empty() ? "" : p.args[0];
  if (drive_missing(target)) return 1;

  // A directory lists all it holds; a name without an extension stands
  // for every extension, as "readme" lists README.TXT and README.DOC.
  std::string directory, pattern = "*.*";
  if (names_directory_by_form(target)) {
    directory = target;
  } else if (!target.empty() && !has_wildcards(target) && is_directory(target)) {
    directory = target + "\\";
  } else if (!target.empty()) {
    const PathParts parts = split_path(target);
    directory = parts.directory;
    pattern = parts.name;
    if (pattern.find('.') == std::string::npos)
      pattern += ".*";
    else if (pattern[0] == '.' && pattern != "." && pattern != "..")
      pattern = "*" + pattern;
  }
  const int drive = drive_of(target);
  const std::string shown = full_dos_path(directory.empty() ? "." : directory);
  if (shown.empty()) {
    complain(msg::file_not_found);
    return 1;
  }

  const bool bare = p.has("B"), wide = p.has("W");
  Pager pager{p.has("P"), shown};
  if (!bare) {
    out("\n");
    pager.line(volume_line(drive));
    pager.line(" Directory of " + shown);
    pager.line("");
  }
  std::vector<Found> entries;
  if (find_all(directory + pattern, dos::attr_directory, entries) != dos::e_ok) {
    complain(msg::file_not_found);
    return 1;
  }

  uint64_t bytes = 0;
  std::string row;
  int in_row = 0;
  for (const Found& e : entries) {
    bytes += e.size;
    if (bare) {
      if (!dot_entry(e)) pager.line(e.name);
    } else if (wide) {
      row += pad_right(wide_name(e), 15) + " ";
      if (++in_row == 5) {
        pager.line(trim(row));
        row.clear();
        in_row = 0;
      }
    } else {
      pager.line(entry_line(e));
    }
  }
  if (bare) return 0;
  if (in_row > 0) pager.line(trim(row));
  pager.line(pad_left(group_digits(entries.size()), 9) + " file(s) " + pad_left(group_digits(bytes), 14) + " bytes");
  pager.line(pad_left(group_digits(free_bytes(drive)), 32) + " bytes free");
  return 0;
}

int cmd_vol(Processor&, std::string_view rest) {
  Params p;
  if (bad_switch(parse_params(rest, "", p)) || too_many(p, 1)) return 1;
  int drive = dos::get_current_drive();
  if (!p.args.empty()) {
    const std::string& a = p.args[0];
    if (a.size() != 2 || a[1] != ':' || !dos::drive_exists(drive_index(a[0]))) {
      complain(msg::invalid_drive);
      return 1;
    }
    drive = drive_index(a[0]);
  }
  out("\n" + volume_line(drive) + "\n");
  return 0;
}

}  // namespace command
