// ls [-l] [name ...]: lists files and directories. A directory named lists
// its entries, a file itself; with no name the current directory is
// listed. Names are shown as DOS reports them (upper case) in columns that
// fit the 80-column screen, or with -l one a line with attributes, size,
// date and time. A name that does not exist is reported; the rest are
// still listed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/transfer_area.h"
#include "machine/dos.h"
#include "machine/program.h"
#include "machine/runtime.h"
#include "utilities/files.h"
#include "utilities/report.h"

namespace {

constexpr int screen_width = 80;
constexpr int column_gap = 2;

struct Entry {
  std::string name;
  uint8_t attributes = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;
};

Entry entry_of(const std::string& shown, const dos::FindRecord& record) {
  return {shown, record.attribute, record.time, record.date, record.size};
}

// Runs a find with a transfer area of its own and hands each record over.
template <typename Each>
void find_all(const std::string& pattern, uint8_t attributes, Each each) {
  dos::FindRecord record{};
  common::TransferArea area(&record);
  for (dos::Status s = dos::find_first(pattern.c_str(), attributes); s.ok(); s = dos::find_next()) each(record);
}

std::vector<Entry> directory_entries(const std::string& directory) {
  std::vector<Entry> entries;
  find_all(util::join(directory, "*.*"), dos::attr_directory, [&entries](const dos::FindRecord& record) {
    if (std::strcmp(record.name, ".") != 0 && std::strcmp(record.name, "..") != 0)
      entries.push_back(entry_of(record.name, record));
  });
  return entries;
}

// A file named on the command line, shown with the directory part it was
// given. A name that was asked for by name is found even when hidden. A
// "*" or "?" that reaches here was quoted or matched nothing, so it names
// no file.
bool file_entry(const std::string& name, Entry& entry) {
  if (name.find_first_of("*?") != std::string::npos) return false;
  bool found = false;
  find_all(name, dos::attr_directory | dos::attr_hidden, [&](const dos::FindRecord& record) {
    if (found) return;
    entry = entry_of(util::directory_part(name) + record.name, record);
    found = true;
  });
  return found;
}

std::string long_line(const Entry& e) {
  const bool directory = (e.attributes & dos::attr_directory) != 0;
  char size[16];
  if (directory)
    std::snprintf(size, sizeof size, "%10s", "<DIR>");
  else
    std::snprintf(size, sizeof size, "%10lu", static_cast<unsigned long>(e.size));
  char line[64];
  std::snprintf(line, sizeof line, "%c%c%c%c %s %02d.%02d.%04d %02d:%02d ", directory ? 'd' : '-',
                (e.attributes & dos::attr_read_only) ? 'r' : '-', (e.attributes & dos::attr_hidden) ? 'h' : '-',
                (e.attributes & dos::attr_archive) ? 'a' : '-', size, e.date & 31, (e.date >> 5) & 15,
                (e.date >> 9) + 1980, e.time >> 11, (e.time >> 5) & 63);
  return line + e.name + "\n";
}

// Names run down the columns, as many columns as fit: each is the widest
// name and a gap wide, and no line reaches the 80th column, which would
// make the screen wrap.
std::string columns(const std::vector<Entry>& entries) {
  if (entries.empty()) return "";
  size_t widest = 0;
  for (const Entry& e : entries) widest = std::max(widest, e.name.size());
  const size_t width = widest + column_gap;
  const size_t fit = (screen_width - 1 + column_gap) / width;
  const size_t count = std::max<size_t>(1, std::min(fit, entries.size()));
  const size_t rows = (entries.size() + count - 1) / count;
  std::string text;
  for (size_t row = 0; row < rows; ++row) {
    std::string line;
    for (size_t column = 0; column < count; ++column) {
      const size_t index = column * rows + row;
      if (index >= entries.size()) break;
      line.resize(column * width, ' ');
      line += entries[index].name;
    }
    text += line + "\n";
  }
  return text;
}

std::string listing(const std::vector<Entry>& entries, bool long_form) {
  if (!long_form) return columns(entries);
  std::string text;
  for (const Entry& e : entries) text += long_line(e);
  return text;
}

int list(const util::Tool& tool, std::vector<std::string>& words) {
  bool long_form = false;
  size_t first = 0;
  for (; first < words.size() && words[first].size() > 1 && words[first][0] == '-'; ++first) {
    if (words[first] != "-l") return util::usage(tool);
    long_form = true;
  }
  std::vector<std::string> names(words.begin() + static_cast<long>(first), words.end());
  int status = util::success;
  std::vector<Entry> files;
  std::vector<std::string> directories;
  if (names.empty()) directories.push_back("");
  for (const std::string& name : names) {
    if (util::is_directory(name)) {
      directories.push_back(name);
      continue;
    }
    Entry entry;
    if (file_entry(name, entry))
      files.push_back(entry);
    else
      status = util::error(tool, "cannot find %s", name.c_str());
  }
  // The operands' own files first, then each directory under its name
  // when more than one thing is listed.
  std::string text = listing(files, long_form);
  const bool headed = !files.empty() || directories.size() > 1;
  for (size_t i = 0; i < directories.size(); ++i) {
    if (headed) {
      if (!text.empty()) text += "\n";
      text += directories[i] + ":\n";
    }
    text += listing(directory_entries(directories[i]), long_form);
  }
  rt::out(text.data(), text.size());
  return status;
}

}  // namespace

int dos_main(int argc, char** argv) {
  return util::run({"ls", "[-l] [name ...]"}, argc, argv, list);
}
