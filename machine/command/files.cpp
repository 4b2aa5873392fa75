// The internal commands that work on files: copy (one file to a file or a
// directory, patterns to a directory or with a wildcard target, and the
// joining of files with "+"), del and erase, rename and ren with DOS
// wildcards, and type. Matches are collected before anything changes, so
// that what a command does cannot disturb the search it came from. A copy
// streams its sources, so that a file larger than memory copies too.
#include <cstring>

#include "common/ascii.h"
#include "common/guards.h"
#include "machine/command/processor.h"
#include "machine/runtime.h"

namespace command {

namespace {

constexpr char ctrl_z = 26;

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
    case dos::e_invalid_drive:
    case dos::e_sharing_violation: return error_text(error);
    default: return msg::file_creation_error;
  }
}

// The same file under two names: the same text, or one file to the host
// (a drive inside another, two letters on one directory, a link).
bool same_file(const std::string& a, const std::string& b) {
  const std::string full_a = full_dos_path(a);
  if (!full_a.empty() && full_a == full_dos_path(b)) return true;
  const auto first = dos::get_file_identity(a.c_str());
  const auto second = dos::get_file_identity(b.c_str());
  return first.ok() && second.ok() && first.value == second.value;
}

// Where a copy goes while it is made: a device is written straight away;
// a file gets a temporary file beside it, which takes its name only when
// complete, so that a full disk, a failure or an interrupt leaves what the
// destination held, and a destination that is one of the sources is read
// before it is replaced.
class Destination {
 public:
  explicit Destination(const std::string& path) : path_(path), device_(device_name(path)) {}

  bool open() {
    if (device_) {
      auto h = dos::create(path_.c_str());
      if (!h.ok()) return refuse(h.error);
      device_handle_.reset(h.value);
      (void)dos::set_mode(h.value, dos::Mode::binary);
      return true;
    }
    const auto existing = dos::get_attributes(path_.c_str());
    if (existing.ok() && (existing.value & (dos::attr_read_only | dos::attr_directory))) return refuse(dos::e_access_denied);
    const auto rights = dos::get_access_rights(path_.c_str());
    if (!rights.ok()) return refuse(rights.error);
    rights_ = rights.value;
    // Refused while another session copies onto the same file.
    if (dos::Status made = file_.create_for(path_); !made.ok()) return refuse(made.error);
    return true;
  }

  dos::Handle handle() const { return device_ ? device_handle_.get() : file_.handle(); }

  // Writes all of the data; a destination that cannot take it all says so.
  bool write(const char* data, size_t length) {
    while (length > 0) {
      auto w = dos::write(handle(), data, length);
      if (!w.ok() || w.value == 0) return no_space();
      data += w.value;
      length -= w.value;
    }
    return true;
  }

  // The copy takes the destination's name, keeping its rights (a new file
  // gets those of any new file).
  bool finish(const dos::FileTime* when) {
    if (when != nullptr) (void)dos::set_file_time(handle(), *when);
    if (device_) return true;
    if (!file_.finish(rights_).ok()) return no_space();
    if (dos::Status placed = file_.place(path_, rights_); !placed.ok()) return refuse(placed.error);
    return true;
  }

 private:
  bool refuse(uint16_t error) {
    complain(creation_error(error));
    return false;
  }
  bool no_space() {
    complain("Insufficient disk space");
    return false;
  }

  std::string path_;
  bool device_;
  common::OwnedHandle device_handle_;
  rt::TemporaryFile file_;
  dos::AccessRights rights_ = 0;
};

// Streams a source into the destination: binary, or up to its first
// Ctrl-Z for /A. A device is read as text, so that Ctrl-Z ends what is
// typed.
bool copy_source(const SourceFile& source, bool ascii, Destination& destination) {
  auto h = dos::open(source.path.c_str(), dos::Access::read);
  if (!h.ok()) {
    complain(error_text(h.error));
    return false;
  }
  common::OwnedHandle closer{h.value};
  if (!source.device) (void)dos::set_mode(h.value, dos::Mode::binary);
  char buffer[16384];
  for (;;) {
    auto r = dos::read(h.value, buffer, sizeof buffer);
    if (!r.ok()) {
      complain(msg::read_fault);
      return false;
    }
    if (r.value == 0) return true;
    size_t length = r.value;
    const char* z = ascii ? static_cast<const char*>(memchr(buffer, ctrl_z, length)) : nullptr;
    if (z != nullptr) length = static_cast<size_t>(z - buffer);
    if (!destination.write(buffer, length)) return false;
    if (z != nullptr) return true;
  }
}

// One file to one file, keeping the source's date and time as DOS does.
bool copy_one(const SourceFile& source, const std::string& destination, bool ascii) {
  if (!source.device && same_file(source.path, destination)) {
    complain("File cannot be copied onto itself");
    return false;
  }
  dos::FileTime when{};
  bool have_time = false;
  if (!source.device) {
    auto h = dos::open(source.path.c_str(), dos::Access::read);
    if (h.ok()) {
      common::OwnedHandle closer{h.value};
      auto t = dos::get_file_time(h.value);
      have_time = t.ok();
      when = t.value;
    }
  }
  Destination to(destination);
  if (!to.open() || !copy_source(source, ascii, to)) return false;
  if (ascii && !to.write(&ctrl_z, 1)) return false;
  return to.finish(have_time ? &when : nullptr);
}

// Several files into one, through a temporary file: a destination that is
// also one of the sources keeps what it held ("copy a+b b" gives a
// followed by b).
bool join_files(const std::vector<SourceFile>& files, const std::string& destination, bool ascii) {
  Destination to(destination);
  if (!to.open()) return false;
  for (const SourceFile& f : files) {
    out(f.shown + "\n");
    if (!copy_source(f, ascii, to)) return false;
  }
  if (ascii && !to.write(&ctrl_z, 1)) return false;
  return to.finish(nullptr);
}

// "a + b" is "a+b": the sources to join form one parameter.
std::string close_plus_signs(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (common::is_space_or_tab(text[i])) {
      size_t j = i;
      while (j < text.size() && common::is_space_or_tab(text[j])) ++j;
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

int cmd_copy(Processor&, std::string_view rest) {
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

int cmd_del(Processor&, std::string_view rest) {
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

int cmd_rename(Processor&, std::string_view rest) {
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

int cmd_type(Processor&, std::string_view rest) {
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
  common::OwnedHandle closer{h.value};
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
