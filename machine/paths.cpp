// DOS paths on the host: a drive letter and components in code page 437,
// found in the drive's host directory without regard to case (an exact
// match first), never climbing above the drive's root. Also the names the
// machine shows (host UTF-8 names in code page 437, upper case) and the
// one walk over a path's components that the whole system reads "." and
// ".." with (dos::PathWalk).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

std::string join_name(const std::string& directory, std::string_view name) {
  std::string out = directory;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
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
  for_each_mapped_drive(s, [&](int d) {
    const char* root = s.drives[d].root;
    size_t n = strlen(root);
    bool holds = strcmp(root, "/") == 0 ||
                 (host.compare(0, n, root) == 0 && (host.size() == n || host[n] == '/'));
    if (holds && (best < 0 || n > best_length)) {
      best = d;
      best_length = n;
    }
  });
  if (best >= 0) rest = split_host(host.c_str() + (best_length == 1 ? 0 : best_length));
  return best;
}

namespace {

// stat(2) of a host path, the times only when asked for; with `follow`
// false a link at the end is itself what is looked at (lstat(2)).
bool stat_of(const char* path, struct stat& st, Times times, bool follow) {
  if (times == Times::read) return (follow ? stat(path, &st) : lstat(path, &st)) == 0;
  struct statx x;
  constexpr unsigned untimed = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO |
                               STATX_SIZE | STATX_BLOCKS;
  if (statx(AT_FDCWD, path, follow ? 0 : AT_SYMLINK_NOFOLLOW, untimed, &x) != 0) return false;
  st = {};
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_ino = x.stx_ino;
  st.st_mode = x.stx_mode;
  st.st_nlink = x.stx_nlink;
  st.st_uid = x.stx_uid;
  st.st_gid = x.stx_gid;
  st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st.st_size = static_cast<off_t>(x.stx_size);
  st.st_blksize = x.stx_blksize;
  st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  return true;
}

}  // namespace

bool host_stat(const char* path, struct stat& st, Times times) { return stat_of(path, st, times, true); }

std::string lookup_component(const std::string& directory, std::string_view dos, struct stat& followed,
                             bool& have_followed, const struct stat* directory_stat, Times times) {
  have_followed = false;
  std::string exact = dos_to_host(dos);
  // Most names are an entry in just the spelling given, and what they
  // lead to is what the caller asks next. The entry itself is looked at
  // first: a link is then followed, and a link that leads nowhere is
  // still the entry of that name.
  const std::string exact_path = join_name(directory, exact);
  if (stat_of(exact_path.c_str(), followed, times, false)) {
    have_followed = !S_ISLNK(followed.st_mode) || host_stat(exact_path.c_str(), followed, times);
    return exact;
  }
  // No entry has the exact form: the name leads to its lower-case one,
  // the form the machine makes names in, whenever that is there, without
  // a reading of the directory. Any other spelling is looked for among
  // the directory's names.
  const bool exact_missing = errno == ENOENT;
  std::string lower(dos);
  for (char& c : lower) c = common::downcase_char(c);
  const std::string lower_host = dos_to_host(lower);
  if (exact_missing && lower_host != exact && host_stat(join_name(directory, lower_host).c_str(), followed, times)) {
    have_followed = true;
    return lower_host;
  }
  std::string wanted(dos);
  for (char& c : wanted) c = common::upcase_char(c);
  std::string found = indexed_lookup(directory, directory_stat, wanted, exact, lower_host);
  if (!found.empty()) have_followed = host_stat(join_name(directory, found).c_str(), followed, times);
  return found;
}

namespace {

// Most paths name what is there in just the spelling given: then one stat
// of the whole host path answers for every component, each one matched
// exactly, as the walk would take it first. A path whose ".." leaves a
// name given in it is left to the walk, which looks that name up too; so
// is a path of one name, which the walk answers with one stat as well.
bool resolve_exactly(std::string_view s, const std::string& root, Resolved& out, Times times) {
  std::vector<std::string> parts = out.parts;
  size_t given = 0;  // of the parts, how many the path itself names, at the end
  for (dos::PathWalk walk(s, parts.size());;) {
    const dos::PathWalk::Step step = walk.next();
    if (step == dos::PathWalk::end) break;
    if (step == dos::PathWalk::above_root || (step == dos::PathWalk::up && given > 0)) return false;
    if (step == dos::PathWalk::up) {
      parts.pop_back();
      continue;
    }
    parts.push_back(dos_to_host(walk.name()));
    ++given;
  }
  if (given < 2) return false;
  std::string host = join_host(root, parts);
  struct stat st;
  if (!host_stat(host.c_str(), st, times)) return false;
  out.parts = std::move(parts);
  out.host = std::move(host);
  out.st = st;
  out.exists = true;
  return true;
}

}  // namespace

uint16_t resolve(const char* path, Want want, Resolved& out, Times times) {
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
  if (resolve_exactly(s, root, out, times)) return dos::e_ok;

  struct stat st, directory_st;
  // The stat of the directory the next component is looked up in, once
  // the walk has been through it.
  bool directory_known = false;
  for (dos::PathWalk walk(s, out.parts.size());;) {
    const dos::PathWalk::Step step = walk.next();
    if (step == dos::PathWalk::end) break;
    if (step == dos::PathWalk::above_root) return dos::e_path_not_found;
    if (step == dos::PathWalk::up) {
      out.parts.pop_back();
      directory_known = false;
      continue;
    }
    const std::string_view c = walk.name();
    const bool last = walk.last();
    const std::string directory = join_host(root, out.parts);
    bool have_followed = false;
    // A directory on the way keeps its times: its name index is checked
    // by them.
    std::string name = lookup_component(directory, c, st, have_followed, directory_known ? &directory_st : nullptr,
                                        last ? times : Times::read);
    if (name.empty()) {
      if (!last) return dos::e_path_not_found;
      if (want == Want::existing) return dos::e_file_not_found;
      if (!valid_new_name(c)) return dos::e_path_not_found;
      std::string lower(c);
      for (char& ch : lower) ch = common::downcase_char(ch);
      out.parts.push_back(dos_to_host(lower));
      out.host = join_name(directory, out.parts.back());
      out.exists = false;
      return dos::e_ok;
    }
    out.parts.push_back(std::move(name));
    if (!last) {
      if (!have_followed || !S_ISDIR(st.st_mode)) return dos::e_path_not_found;
      directory_st = st;
      directory_known = true;
    } else if (have_followed) {
      out.host = join_name(directory, out.parts.back());
      out.st = st;
      out.exists = true;
      return dos::e_ok;
    }
  }
  out.host = join_host(root, out.parts);
  if (!host_stat(out.host.c_str(), out.st, times)) {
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
