// The internal commands that work on files: copy (one file to a file or a
// directory, patterns to a directory or with a wildcard target, and the
// joining of files with "+"), del and erase, rename and ren with DOS
// wildcards, and type. Matches are collected before anything changes, so
// that what a command does cannot disturb the search it came from.
#include "machine/command/shell.h"
#include "machine/runtime.h"

namespace command {

namespace {

constexpr char ctrl_z = 26;

// Closes a handle on every way out.
struct HandleCloser {
  dos::Handle handle = -1;
  ~HandleCloser() {
    if (handle >= 0) (void)dos::close(handle);
  }
};

// A name that stands for the whole of a directory gets "*.*" put after
// it: "sub", "sub\" and "d:" mean every file there.
std::string whole_directory(const std::string& path) {
  if (names_directory_by_form(path)) return path + "*.*";
  if (!has_wildcards(path) && is_directory(path)) return path + "\\*.*";
  return path;
}

// The character devices a copy may read from or write to by name.
bool device_name(std::string_view path) {
  const std::string base = upper(split_name(split_path(path).name).base);
  return base == "CON" || base == "NUL" || base == "AUX" || base == "PRN";
}

void report_copied(int count) { out(pad_left(std::to_string(count), 9) + " file(s) copied\n"); }

// ------------------------------------------------------ copy

struct SourceFile {
  std::string path;   // as the machine finds it
  std::string shown;  // as the listing shows it
  bool device = false;
};

// The files one source of a copy names; false (with the message given)
// when it names none.
bool expand_source(const std::string& source, std::vector<SourceFile>& files, bool& listed) {
  if (device_name(source)) {
    files.push_back({source, upper(source), true});
    return true;
  }
  const std::string pattern = whole_directory(source);
  listed = listed || has_wildcards(pattern);
  std::vector<Found> found;
  const uint16_t error = find_all(pattern, 0, found);
  if (error != dos::e_ok) {
    complain(error_text(error));
    return false;
  }
  const std::string directory = split_path(pattern).directory;
  for (const Found& f : found) files.push_back({directory + f.name, upper(directory) + f.name, false});
  return true;
}

const char* creation_error(uint16_t error) {
  switch (error) {
    case dos::e_access_denied:
    case dos::e_path_not_found:
    case dos::e_invalid_drive: return error_text(error);
    default: return msg::file_creation_error;
  }
}

bool same_file(const std::string& a, const std::string& b) { return full_dos_path(a) == full_dos_path(b); }

// Reads a source whole: binary, or up to its first Ctrl-Z for /A.
bool read_source(const SourceFile& source, bool ascii, std::string& data) {
  auto h = dos::open(source.path.c_str(), dos::Access::read);
  if (!h.ok()) {
    complain(error_text(h.error));
    return false;
  }
  HandleCloser closer{h.value};
  // A device is read as text, so that Ctrl-Z ends what is typed.
  if (!source.device) (void)dos::set_mode(h.value, dos::Mode::binary);
  char buffer[8192];
  for (;;) {
    auto r = dos::read(h.value, buffer, sizeof buffer);
    if (!r.ok()) {
      complain(msg::read_fault);
      return false;
    }
    if (r.value == 0) break;
    data.append(buffer, r.value);
  }
  if (ascii) {
    const size_t z = data.find(ctrl_z);
    if (z != std::string::npos) data.resize(z);
  }
  return true;
}

// Writes a destination whole. A destination that cannot take all of it is
// removed, so that no half copy is left looking like a whole one.
bool write_destination(const std::string& path, const std::string& data, const dos::FileTime* when) {
  auto h = dos::create(path.c_str());
  if (!h.ok()) {
    complain(creation_error(h.error));
    return false;
  }
  bool ok = true;
  {
    HandleCloser closer{h.value};
    (void)dos::set_mode(h.value, dos::Mode::binary);
    size_t done = 0;
    while (ok && done < data.size()) {
      auto w = dos::write(h.value, data.data() + done, data.size() - done);
      ok = w.ok() && w.value > 0;
      if (ok) done += w.value;
    }
    if (ok && when != nullptr) (void)dos::set_file_time(h.value, *when);
  }
  if (!ok) {
    complain("Insufficient disk space");
    if (!device_name(path)) (void)dos::remove(path.c_str());
  }
  return ok;
}

// One file to one file, keeping the source's date and time as DOS does.
bool copy_one(const SourceFile& source, const std::string& destination, bool ascii) {
  if (!source.device && same_file(source.path, destination)) {
    complain("File cannot be copied onto itself");
    return false;
  }
  std::string data;
  if (!read_source(source, ascii, data)) return false;
  dos::FileTime when{};
  bool have_time = false;
  if (!source.device) {
    auto h = dos::open(source.path.c_str(), dos::Access::read);
    if (h.ok()) {
      HandleCloser closer{h.value};
      auto t = dos::get_file_time(h.value);
      have_time = t.ok();
      when = t.value;
    }
  }
  if (ascii) data += ctrl_z;
  return write_destination(destination, data, have_time ? &when : nullptr);
}

// Several files into one. Every source is read before the destination is
// written, so a destination that is also one of the sources keeps what it
// held ("copy a+b b" gives a followed by b).
bool join_files(const std::vector<SourceFile>& files, const std::string& destination, bool ascii) {
  std::string data;
  for (const SourceFile& f : files) {
    out(f.shown + "\n");
    if (!read_source(f, ascii, data)) return false;
  }
  if (ascii) data += ctrl_z;
  return write_destination(destination, data, nullptr);
}

// "a + b" is "a+b": the sources to join form one parameter.
std::string close_plus_signs(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' || text[i] == '\t') {
      size_t j = i;
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if ((j < text.size() && text[j] == '+') || (!out.empty() && out.back() == '+')) {
        i = j - 1;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string into_directory(const std::string& directory, const std::string& name) {
  if (directory.empty() || names_directory_by_form(directory)) return directory + name;
  return directory + "\\" + name;
}

}  // namespace

int cmd_copy(Shell&, std::string_view rest) {
  Params p;
  if (bad_switch(parse_params(close_plus_signs(rest), "A B V Y -Y", p))) return 1;
  if (too_few(p, 1) || too_many(p, 2)) return 1;
  const bool ascii = p.has("A") && !p.has("B");
  std::vector<std::string> sources;
  for (std::string& s : split_list(p.args[0], '+'))
    if (!s.empty()) sources.push_back(std::move(s));
  const std::string destination = p.args.size() == 2 ? p.args[1] : "";
  if (sources.empty()) {
    complain(msg::required_parameter_missing);
    return 1;
  }
  for (const std::string& s : sources)
    if (drive_missing(s)) return 1;
  if (drive_missing(destination)) return 1;

  std::vector<SourceFile> files;
  bool listed = sources.size() > 1;
  for (const std::string& s : sources)
    if (!expand_source(s, files, listed)) {
      report_copied(0);
      return 1;
    }

  const bool to_directory = destination.empty() || names_directory_by_form(destination) ||
                            (!has_wildcards(destination) && is_directory(destination));
  const PathParts target = split_path(destination);
  auto destination_for = [&](const std::string& name) {
    if (to_directory) return into_directory(destination, name);
    if (has_wildcards(target.name)) return target.directory + map_name(name, target.name);
    return destination;
  };

  // Joining: sources given with "+", or a pattern copied to one file.
  const bool join = sources.size() > 1 || (files.size() > 1 && !to_directory && !has_wildcards(target.name));
  if (join) {
    std::string into;
    if (destination.empty())
      into = files[0].path;  // "copy a+b" adds b to a
    else
      into = destination_for(split_path(files[0].path).name);
    const bool ok = join_files(files, into, ascii);
    report_copied(ok ? 1 : 0);
    return ok ? 0 : 1;
  }

  int copied = 0;
  bool failed = false;
  for (const SourceFile& f : files) {
    if (listed) out(f.shown + "\n");
    const std::string name = f.device ? upper(split_path(f.path).name) : split_path(f.path).name;
    if (copy_one(f, destination_for(name), ascii))
      ++copied;
    else
      failed = true;
  }
  report_copied(copied);
  return failed || copied == 0 ? 1 : 0;
}

int cmd_del(Shell&, std::string_view rest) {
  Params p;
  if (bad_switch(parse_params(rest, "P", p))) return 1;
  if (too_few(p, 1) || too_many(p, 1) || drive_missing(p.args[0])) return 1;
  const std::string pattern = whole_directory(p.args[0]);
  const PathParts parts = split_path(pattern);
  std::vector<Found> files;
  const uint16_t error = find_all(pattern, 0, files);
  if (error != dos::e_ok) {
    complain(error_text(error));
    return 1;
  }
  if (parts.name == "*.*" && !p.has("P") &&
      !confirm("All files in directory will be deleted!\nAre you sure (Y/N)?"))
    return 0;
  int status = 0;
  for (const Found& f : files) {
    const std::string path = parts.directory + f.name;
    if (p.has("P") && !confirm(full_dos_path(path) + ",    Delete (Y/N)?")) continue;
    if (dos::Status s = dos::remove(path.c_str()); !s.ok()) {
      complain(error_text(s.error));
      status = 1;
    }
  }
  return status;
}

int cmd_rename(Shell&, std::string_view rest) {
  Params p;
  if (bad_switch(parse_params(rest, "", p))) return 1;
  if (too_few(p, 2) || too_many(p, 2)) return 1;
  const std::string& source = p.args[0];
  const std::string& target = p.args[1];
  // The new name stays in the file's directory: it carries no path.
  if (target.find_first_of(":\\/") != std::string::npos) {
    complain("Invalid parameter");
    return 1;
  }
  if (drive_missing(source)) return 1;
  std::vector<Found> files;
  if (find_all(source, 0, files) != dos::e_ok) {
    complain(msg::duplicate_or_missing);
    return 1;
  }
  const std::string directory = split_path(source).directory;
  int status = 0;
  for (const Found& f : files) {
    const std::string name = has_wildcards(target) ? map_name(f.name, target) : target;
    const std::string from = directory + f.name, to = directory + name;
    // Another case of the same name is the file itself; any other
    // existing name, a directory among them, is never replaced.
    if (name.empty() || (!equal_ignoring_case(name, f.name) && dos::get_attributes(to.c_str()).ok())) {
      complain(msg::duplicate_or_missing);
      status = 1;
      continue;
    }
    if (dos::Status s = dos::rename(from.c_str(), to.c_str()); !s.ok()) {
      complain(error_text(s.error));
      status = 1;
    }
  }
  return status;
}

int cmd_type(Shell&, std::string_view rest) {
  Params p;
  if (bad_switch(parse_params(rest, "", p))) return 1;
  if (too_few(p, 1) || too_many(p, 1)) return 1;
  const std::string& name = p.args[0];
  if (has_wildcards(name)) {
    complain("Invalid filename or file not found");
    return 1;
  }
  if (drive_missing(name)) return 1;
  auto h = dos::open(name.c_str(), dos::Access::read);
  if (!h.ok()) {
    complain(error_text(h.error));
    return 1;
  }
  HandleCloser closer{h.value};
  // Text mode: the file ends at its Ctrl-Z, as DOS shows text files.
  char buffer[4096];
  for (;;) {
    auto r = dos::read(h.value, buffer, sizeof buffer);
    if (!r.ok()) {
      complain(msg::read_fault);
      return 1;
    }
    if (r.value == 0) break;
    out(std::string_view(buffer, r.value));
  }
  return 0;
}

}  // namespace command
