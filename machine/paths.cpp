// DOS paths on the host: a drive letter and components in code page 437,
// found in the drive's host directory without regard to case (an exact
// match first), never climbing above the drive's root. Also the names the
// machine shows (host UTF-8 names in code page 437, upper case) and the
// one walk over a path's components that the whole system reads "." and
// ".." with (dos::PathWalk).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "common/ascii.h"
#include "machine/host.h"

namespace machine {

namespace {

// A name a DOS program may give to a new file or directory.
bool valid_new_name(std::string_view name) {
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || c == '*' || c == '?' || c == ':') return false;
  }
  return true;
}

}  // namespace

bool host_to_dos(std::string_view host, std::string& dos) {
  dos.clear();
  dos.reserve(host.size());
  for (size_t i = 0; i < host.size();) {
    const auto c = static_cast<unsigned char>(host[i]);
    if (c >= 0x20 && c < 0x7F) {
      // A backslash in a host name could never be reached by a DOS path.
      if (c == '\\') return false;
      dos += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t u;
    const int used = decode_utf8(reinterpret_cast<const unsigned char*>(host.data()) + i, host.size() - i, u);
    if (used <= 0) return false;
    i += static_cast<size_t>(used);
    int b = unicode_to_cp437(u);
    if (b <= 0 || b > 255 || b == '\\') return false;
    dos += static_cast<char>(b);
  }
  return true;
}

bool host_to_dos_upper(std::string_view host, std::string& dos) {
  // Most host names are plain ASCII: those are converted in one pass,
  // byte for byte; any other goes the whole way.
  dos.resize(host.size());
  for (size_t i = 0; i < host.size(); ++i) {
    const auto c = static_cast<unsigned char>(host[i]);
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      if (!host_to_dos(host, dos)) return false;
      for (char& d : dos) d = common::upcase_char(d);
      return true;
    }
    dos[i] = common::upcase_char(char(c));
  }
  return true;
}

std::string dos_to_host(std::string_view dos) {
  // Plain ASCII stands for itself.
  if (std::all_of(dos.begin(), dos.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return std::string(dos);
  std::string out;
  out.reserve(dos.size());
  char utf8[utf8_max];
  for (char c : dos) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F)
      out += c;
    else
      out.append(utf8, encode_utf8(cp437_to_unicode(b), utf8));
  }
  return out;
}

std::string join_host(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const auto& part : parts) {
    if (out.empty() || out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

std::vector<std::string> split_host(const char* cwd) {
  std::vector<std::string> parts;
  std::string_view s(cwd);
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) parts.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

bool dos_directory_form(const std::vector<std::string>& parts, std::string& out) {
  out.clear();
  std::string name;
  for (const auto& part : parts) {
    if (!host_to_dos_upper(part, name)) return false;
    if (!out.empty()) out += '\\';
    out += name;
  }
  return true;
}

int drive_of_host_path(const std::string& host, std::vector<std::string>& rest) {
  const SharedState& s = shared();
  int best = -1;
  size_t best_length = 0;
  for (int d = 0; d < drive_count; ++d) {
    const char* root = s.drives[d].root;
    size_t n = strlen(root);
    if (n == 0) continue;
    bool holds = strcmp(root, "/") == 0 ||
                 (host.compare(0, n, root) == 0 && (host.size() == n || host[n] == '/'));
    if (holds && (best < 0 || n > best_length)) {
      best = d;
      best_length = n;
    }
  }
  if (best >= 0) rest = split_host(host.c_str() + (best_length == 1 ? 0 : best_length));
  return best;
}

namespace {

// A directory with more names than this is read each time rather than kept.
constexpr size_t max_listed_names = 4096;

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The kept names of a directory, when it has not changed since they were
// read.
const DirectoryListing* current_listing(const std::string& directory) {
  Process& p = process();
  for (DirectoryListing& listing : p.listings) {
    if (listing.directory.empty() || listing.directory != directory) continue;
    struct stat st;
    if (stat(directory.c_str(), &st) != 0 || st.st_dev != listing.device || st.st_ino != listing.inode ||
        !same_time(st.st_mtim, listing.modified) || !same_time(st.st_ctim, listing.changed)) {
      listing.directory.clear();
      return nullptr;
    }
    listing.age = ++p.listing_clock;
    return &listing;
  }
  return nullptr;
}

// A slot for the names of a directory about to be read, or null when the
// directory changed so lately that a change in the same tick of the host's
// clock would leave its times as they are: a directory is kept only when
// its last change lies a second or more before it is read.
DirectoryListing* new_listing(const std::string& directory) {
  struct stat st;
  struct timespec now;
  if (stat(directory.c_str(), &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return nullptr;
  const auto recent = [&](const struct timespec& t) { return t.tv_sec + 1 >= now.tv_sec; };
  if (recent(st.st_mtim) || recent(st.st_ctim)) return nullptr;
  Process& p = process();
  DirectoryListing* chosen = &p.listings[0];
  for (DirectoryListing& listing : p.listings)
    if (listing.directory == directory || listing.age < chosen->age) chosen = &listing;
  *chosen = DirectoryListing{};
  chosen->directory = directory;
  chosen->device = st.st_dev;
  chosen->inode = st.st_ino;
  chosen->modified = st.st_mtim;
  chosen->changed = st.st_ctim;
  chosen->age = ++p.listing_clock;
  return chosen;
}

}  // namespace

std::string lookup_component(const std::string& directory, std::string_view dos) {
  struct stat followed;
  bool have_followed = false;
  return lookup_component(directory, dos, followed, have_followed);
}

std::string lookup_component(const std::string& directory, std::string_view dos, struct stat& followed,
                             bool& have_followed) {
  have_followed = false;
  std::string exact = dos_to_host(dos);
  struct stat st;
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += exact;
  // Most names lead somewhere, and what they lead to is what the caller
  // asks next; only a name that leads nowhere needs the link itself.
  if (stat(path.c_str(), &followed) == 0) {
    have_followed = true;
    return exact;
  }
  std::string lower(dos);
  for (char& c : lower) c = common::downcase_char(c);
  std::string lower_host = dos_to_host(lower);
  std::string wanted(dos);
  for (char& c : wanted) c = common::upcase_char(c);

  // A directory read before and unchanged since answers from its names,
  // in the same order of preference as below.
  if (const DirectoryListing* listing = current_listing(directory)) {
    std::string found;
    bool lower_there = false;
    for (const auto& [upper, host] : listing->names) {
      if (upper != wanted) continue;
      if (host == exact) return exact;
      lower_there |= host == lower_host;
      if (found.empty() || host < found) found = host;
    }
    return lower_there ? lower_host : found;
  }

  if (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
  // The machine names what it creates in lower case: try that form before
  // reading the whole directory.
  if (lower_host != exact) {
    path = join_host(directory, {lower_host});
    if (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return lower_host;
  }

  DirectoryListing* listing = new_listing(directory);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    if (listing != nullptr) listing->directory.clear();
    return "";
  }
  std::string found, name;
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (listing != nullptr) {
      const bool shown = host_to_dos_upper(e->d_name, name);
      if (shown) listing->names.emplace_back(name, e->d_name);
      if (listing->names.size() > max_listed_names) {
        listing->directory.clear();
        listing = nullptr;
      }
      if (!shown || name != wanted) continue;
    } else {
      // Each code page 437 byte stands for one to three UTF-8 bytes.
      const size_t n = strlen(e->d_name);
      if (n < wanted.size() || n > 3 * wanted.size()) continue;
      if (!host_to_dos_upper(e->d_name, name) || name != wanted) continue;
    }
    // Host names that differ only in case: take the same one every time.
    if (found.empty() || strcmp(e->d_name, found.c_str()) < 0) found = e->d_name;
  }
  closedir(dir);
  return found;
}

uint16_t resolve(const char* path, Want want, Resolved& out) {
  out = Resolved{};
  if (path == nullptr) return dos::e_path_not_found;
  std::string_view s(path);
  if (s.size() > dos_path_max) return dos::e_path_not_found;
  const SharedState& state = shared();
  int drive = state.current_drive;
  if (s.size() >= 2 && s[1] == ':' && common::is_ascii_letter(s[0])) {
    drive = (s[0] & ~0x20) - 'A';
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[1] == ':') {
    return dos::e_path_not_found;
  }
  if (drive < 0 || drive >= drive_count || state.drives[drive].root[0] == 0) return dos::e_path_not_found;
  const std::string root = state.drives[drive].root;
  out.drive = drive;
  if (s.empty() || !common::is_path_separator(s[0])) out.parts = split_host(state.drives[drive].cwd);

  // A name in the current directory whose exact host form is there, the
  // most common path of all, is settled by the one look that the walk
  // below would take first, without building the directory's path twice.
  if (!s.empty() && s != "." && s != ".." &&
      std::none_of(s.begin(), s.end(), [](char c) { return common::is_path_separator(c); })) {
    std::string exact = dos_to_host(s);
    out.host = root;
    for (const auto& part : out.parts) {
      if (out.host.empty() || out.host.back() != '/') out.host += '/';
      out.host += part;
    }
    if (out.host.empty() || out.host.back() != '/') out.host += '/';
    out.host += exact;
    if (stat(out.host.c_str(), &out.st) == 0) {
      out.parts.push_back(std::move(exact));
      out.exists = true;
      return dos::e_ok;
    }
    out.host.clear();
    out.st = {};
  }

  struct stat st;
  for (dos::PathWalk walk(s, out.parts.size());;) {
    const dos::PathWalk::Step step = walk.next();
    if (step == dos::PathWalk::end) break;
    if (step == dos::PathWalk::above_root) return dos::e_path_not_found;
    if (step == dos::PathWalk::up) {
      out.parts.pop_back();
      continue;
    }
    const std::string_view c = walk.name();
    const bool last = walk.last();
    const std::string directory = join_host(root, out.parts);
    bool have_followed = false;
    std::string name = lookup_component(directory, c, st, have_followed);
    if (name.empty()) {
      if (!last) return dos::e_path_not_found;
      if (want == Want::existing) return dos::e_file_not_found;
      if (!valid_new_name(c)) return dos::e_path_not_found;
      std::string lower(c);
      for (char& ch : lower) ch = common::downcase_char(ch);
      out.parts.push_back(dos_to_host(lower));
      out.host = join_host(root, out.parts);
      out.exists = false;
      return dos::e_ok;
    }
    out.parts.push_back(std::move(name));
    if (!last) {
      if (!have_followed) {
        std::string sub = join_host(root, out.parts);
        if (stat(sub.c_str(), &st) != 0) return dos::e_path_not_found;
      }
      if (!S_ISDIR(st.st_mode)) return dos::e_path_not_found;
    } else if (have_followed) {
      out.host = join_host(root, out.parts);
      out.st = st;
      out.exists = true;
      return dos::e_ok;
    }
  }
  out.host = join_host(root, out.parts);
  if (stat(out.host.c_str(), &out.st) != 0) {
    // A link to nowhere: the name is there but leads to nothing.
    if (want == Want::existing) return dos::e_file_not_found;
    out.exists = false;
    return dos::e_ok;
  }
  out.exists = true;
  return dos::e_ok;
}

uint16_t resolve_pattern(const char* path, Resolved& directory, std::string& pattern) {
  if (path == nullptr) return dos::e_path_not_found;
  std::string_view s(path);
  if (s.size() > dos_path_max) return dos::e_path_not_found;
  size_t start = s.size() >= 2 && s[1] == ':' ? 2 : 0;
  size_t cut = start;
  for (size_t i = start; i < s.size(); ++i)
    if (common::is_path_separator(s[i])) cut = i + 1;
  pattern = std::string(s.substr(cut));
  std::string dir(s.substr(0, cut));
  uint16_t error = resolve(dir.c_str(), Want::existing, directory);
  if (error != dos::e_ok) return dos::e_path_not_found;
  if (!S_ISDIR(directory.st.st_mode)) return dos::e_path_not_found;
  return dos::e_ok;
}

Device device_of(const char* path) {
  if (path == nullptr) return Device::none;
  std::string_view s(path);
  size_t cut = s.size() >= 2 && s[1] == ':' ? 2 : 0;
  for (size_t i = cut; i < s.size(); ++i)
    if (common::is_path_separator(s[i])) cut = i + 1;
  std::string_view name = s.substr(cut);
  name = name.substr(0, name.find('.'));
  if (name.size() != 3) return Device::none;
  char upper[4] = {};
  for (int i = 0; i < 3; ++i) upper[i] = common::upcase_char(name[i]);
  constexpr struct {
    const char* name;
    Device device;
  } devices[] = {{"NUL", Device::nul}, {"CON", Device::con}, {"AUX", Device::aux}, {"PRN", Device::prn}};
  for (const auto& d : devices)
    if (strcmp(upper, d.name) == 0) {
      // The device is there only in a directory that is.
      Resolved directory;
      std::string last;
      return resolve_pattern(path, directory, last) == dos::e_ok ? d.device : Device::none;
    }
  return Device::none;
}

bool is_read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

uint8_t attributes_of(const struct stat& st, std::string_view name) {
  uint8_t a = S_ISDIR(st.st_mode) ? dos::attr_directory : dos::attr_archive;
  if (is_read_only(st)) a |= dos::attr_read_only;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= dos::attr_hidden;
  return a;
}

}  // namespace machine

namespace dos {

PathWalk::Step PathWalk::next() {
  while (!done_) {
    size_t stop = at_;
    while (stop < text_.size() && !common::is_path_separator(text_[stop])) ++stop;
    const std::string_view component = text_.substr(at_, stop - at_);
    done_ = stop == text_.size();
    at_ = done_ ? stop : stop + 1;
    if ((component.empty() && !empty_levels_) || component == ".") continue;
    if (component == "..") {
      if (depth_ == 0) {
        done_ = true;
        return above_root;
      }
      --depth_;
      return up;
    }
    name_ = component;
    ++depth_;
    return down;
  }
  return end;
}

bool PathWalk::last() const {
  if (done_) return true;
  if (empty_levels_) return false;
  for (size_t i = at_; i < text_.size(); ++i)
    if (!common::is_path_separator(text_[i])) return false;
  return true;
}

}  // namespace dos
