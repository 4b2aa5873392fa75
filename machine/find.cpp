// Find first and find next. A search lists its directory once (one
// reading, each name converted once), keeps the matching entries in
// directory order in a small table of active searches, and hands them out
// one at a time; only an entry handed out is looked at with fstatat. The
// find record's reserved bytes name the search.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "common/ascii.h"
#include "machine/directory.h"
#include "machine/host.h"

namespace machine {

namespace {

constexpr uint8_t record_tag[4] = {'Z', 'F', 'N', 'D'};

struct NameParts {
  std::string_view base, extension;
};

// A name's base and extension, split at its last "."; "." and ".." are
// all base.
NameParts split_name(std::string_view name) {
  if (name == "." || name == "..") return {name, {}};
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool only_wildcards(std::string_view p) {
  return std::all_of(p.begin(), p.end(), [](char c) { return c == '?' || c == '*'; });
}

// "*" matches any run, "?" one character, or nothing at the end of the part.
bool match_part(std::string_view p, std::string_view n) {
  while (!p.empty()) {
    if (p[0] == '*') {
      while (!p.empty() && p[0] == '*') p.remove_prefix(1);
      if (p.empty()) return true;
      for (size_t k = 0; k <= n.size(); ++k)
        if (match_part(p, n.substr(k))) return true;
      return false;
    }
    if (p[0] == '?') {
      if (n.empty()) return only_wildcards(p);
      if (match_part(p.substr(1), n.substr(1))) return true;
      return only_wildcards(p) && match_part(p.substr(1), n);
    }
    if (n.empty() || p[0] != n[0]) return false;
    p.remove_prefix(1);
    n.remove_prefix(1);
  }
  return n.empty();
}

bool has_wildcards(std::string_view p) { return p.find_first_of("*?") != std::string_view::npos; }

void free_search(Search& s) { s = Search{}; }

Search& new_search() {
  SearchTable& t = process().searches;
  Search* chosen = nullptr;
  for (auto& s : t.slots)
    if (s.id == 0) {
      chosen = &s;
      break;
    }
  if (chosen == nullptr) {
    chosen = &t.slots[0];
    for (auto& s : t.slots)
      if (s.age < chosen->age) chosen = &s;
  }
  free_search(*chosen);
  if (++t.last_id == 0) ++t.last_id;
  chosen->id = t.last_id;
  chosen->age = ++t.clock;
  return *chosen;
}

Search* search_of(const dos::FindRecord& record) {
  if (memcmp(record.reserved, record_tag, sizeof record_tag) != 0) return nullptr;
  uint32_t id;
  memcpy(&id, record.reserved + sizeof record_tag, sizeof id);
  if (id == 0) return nullptr;
  for (auto& s : process().searches.slots)
    if (s.id == id) return &s;
  return nullptr;
}

bool fits(uint8_t attributes, uint8_t wanted) {
  if ((attributes & dos::attr_directory) && !(wanted & dos::attr_directory)) return false;
  if ((attributes & dos::attr_hidden) && !(wanted & dos::attr_hidden)) return false;
  return true;
}

// Hands out the next entry that still exists; frees the search at its end.
uint16_t hand_out(Search& s, uint8_t wanted, dos::FindRecord& record) {
  while (s.next < s.entries.size()) {
    const SearchEntry& e = s.entries[s.next++];
    const std::string_view entry_host = s.host(e);
    uint8_t attributes;
    dos::FileTime when;
    uint32_t size = 0;
    if (s.names_only) {
      attributes = e.directory ? dos::attr_directory : dos::attr_archive;
      if (entry_host[0] == '.' && entry_host != "." && entry_host != "..") attributes |= dos::attr_hidden;
    } else {
      struct stat st;
      const std::string host = join_host(s.directory, {std::string(entry_host)});
      if (fstatat(AT_FDCWD, host.c_str(), &st, 0) != 0) continue;
      attributes = attributes_of(st, entry_host);
      when = pack_file_time(st.st_mtime);
      size = S_ISDIR(st.st_mode) ? 0 : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    }
    if (!fits(attributes, wanted)) continue;
    memcpy(record.reserved, record_tag, sizeof record_tag);
    memcpy(record.reserved + sizeof record_tag, &s.id, sizeof s.id);
    record.reserved[sizeof record_tag + sizeof s.id] = wanted;
    record.attribute = attributes;
    record.time = when.time;
    record.date = when.date;
    record.size = size;
    const std::string_view entry_name = s.name(e);
    const size_t n = std::min(entry_name.size(), sizeof record.name - 1);
    memcpy(record.name, entry_name.data(), n);
    record.name[n] = 0;
    return dos::e_ok;
  }
  free_search(s);
  return dos::e_no_more_files;
}

// The letters a pattern's names must begin with: the run of plain
// characters before its first wildcard, when they are letters, digits,
// "_" or "-", characters that only an ASCII byte of a host name can
// stand for.
std::string_view literal_start(std::string_view pattern) {
  size_t n = 0;
  while (n < pattern.size() && common::is_plain_file_char(pattern[n])) ++n;
  return pattern.substr(0, n);
}

// Whether a host name's code page 437 form could begin with `start`
// (upper case), looked at before the name is converted: a byte past
// ASCII stands for a character that is none of those `start` holds.
bool may_begin_with(const char* host, std::string_view start) {
  for (size_t i = 0; i < start.size(); ++i) {
    const auto b = static_cast<unsigned char>(host[i]);
    if (b == 0 || b >= 0x80 || common::upcase_char(char(b)) != start[i]) return false;
  }
  return true;
}

// The first eight bytes of a name as one number, in the order of
// comparing the names byte by byte: most comparisons end there.
uint64_t order_key(std::string_view name) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, name.data(), std::min(name.size(), sizeof bytes));
  uint64_t key = 0;
  for (unsigned char b : bytes) key = key << 8 | b;
  return key;
}

struct Keyed {
  uint64_t key;
  uint32_t index;
};

// Sorts by key (equal keys in no particular order): by their bytes from
// the last to the first, one counting pass each, and only the bytes that
// are not the same in every key (a directory's names mostly share their
// beginnings and their extensions). A few entries are sorted directly.
void sort_by_key(std::vector<Keyed>& keyed) {
  const size_t n = keyed.size();
  if (n < 64) {
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) { return x.key < y.key; });
    return;
  }
  uint64_t differing = 0;
  for (const Keyed& k : keyed) differing |= k.key ^ keyed[0].key;
  std::vector<Keyed> spare(n);
  Keyed* from = keyed.data();
  Keyed* to = spare.data();
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if (((differing >> shift) & 0xFF) == 0) continue;
    uint32_t start[256] = {};
    for (size_t i = 0; i < n; ++i) ++start[(from[i].key >> shift) & 0xFF];
    uint32_t at = 0;
    for (uint32_t& s : start) {
      const uint32_t count = s;
      s = at;
      at += count;
    }
    for (size_t i = 0; i < n; ++i) to[start[(from[i].key >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != keyed.data()) std::copy(from, from + n, keyed.data());
}

void list_directory(Search& s, std::string_view pattern, uint8_t wanted, bool at_root) {
  const NameParts p = split_name(pattern);
  const bool pattern_has_dot = pattern.find('.') != std::string_view::npos;
  const bool every_name = pattern == "*.*";
  auto matches = [&](std::string_view name) {
    if (every_name) return true;
    const NameParts n = split_name(name);
    if (!pattern_has_dot) return n.extension.empty() && match_part(pattern, n.base);
    return match_part(p.base, n.base) && match_part(p.extension, n.extension);
  };
  // A name the pattern matches begins with the pattern's literal start
  // (its base is the name's beginning): most names of a large directory
  // are passed over on their first bytes.
  const std::string_view start = literal_start(p.base);
  DirectoryReader dir(s.directory.c_str());
  if (!dir.is_open()) return;
  std::string name;
  bool reserved = false;
  while (const struct dirent64* e = dir.next()) {
    if (!reserved && start.empty()) {
      // Most entries will be kept: room for what the first block holds, so
      // that the lists are not copied again and again as they grow (two
      // names of an entry take about as many bytes as its record, and no
      // record is shorter than 24).
      reserved = true;
      s.text.reserve(dir.block_bytes());
      s.entries.reserve(dir.block_bytes() / 24);
    }
    if (!may_begin_with(e->d_name, start)) continue;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!host_to_dos_upper(e->d_name, name) || name.size() >= sizeof(dos::FindRecord::name)) continue;
    if (!matches(name)) continue;
    const bool hidden = e->d_name[0] == '.';
    if (hidden && !(wanted & dos::attr_hidden)) continue;
    bool directory = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dir.fd(), e->d_name, &st, 0) != 0) continue;
      directory = S_ISDIR(st.st_mode);
    }
    if (directory && !(wanted & dos::attr_directory)) continue;
    s.add(name, e->d_name, directory);
  }
  // In order of the names, host names deciding between names that differ
  // only in case on the host; the rest of the names only where their first
  // eight bytes are the same.
  std::vector<Keyed> order(s.entries.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = {order_key(s.name(s.entries[i])), i};
  sort_by_key(order);
  for (auto run = order.begin(); run != order.end();) {
    auto after = run + 1;
    while (after != order.end() && after->key == run->key) ++after;
    if (after - run > 1)
      std::sort(run, after, [&](const Keyed& x, const Keyed& y) {
        const SearchEntry& a = s.entries[x.index];
        const SearchEntry& b = s.entries[y.index];
        const int by_name = s.name(a).compare(s.name(b));
        return by_name != 0 ? by_name < 0 : s.host(a) < s.host(b);
      });
    run = after;
  }
  std::vector<SearchEntry> sorted;
  sorted.reserve(order.size() + 2);
  if (!at_root && (wanted & dos::attr_directory))
    for (const char* d : {".", ".."})
      if (matches(d)) {
        s.add(d, d, true);
        sorted.push_back(s.entries.back());
      }
  for (const Keyed& k : order) sorted.push_back(s.entries[k.index]);
  s.entries = std::move(sorted);
}

}  // namespace

void reset_searches() { process().searches = SearchTable{}; }

dos::FileTime pack_file_time(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return {0, static_cast<uint16_t>(1 << 5 | 1)};
  if (tm.tm_year > 207)
    return {static_cast<uint16_t>(23 << 11 | 59 << 5 | 29), static_cast<uint16_t>(127 << 9 | 12 << 5 | 31)};
  return {static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2),
          static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday)};
}

}  // namespace machine

namespace dos {

using namespace machine;

void set_transfer_area(FindRecord* record) {
  process().transfer_area = record != nullptr ? record : &process().default_transfer_area;
}

FindRecord* get_transfer_area() {
  Process& p = process();
  if (p.transfer_area == nullptr) p.transfer_area = &p.default_transfer_area;
  return p.transfer_area;
}

namespace {

Status start_search(const char* pattern, uint8_t attributes, bool names_only) {
  Resolved directory;
  std::string last;
  if (uint16_t error = resolve_pattern(pattern, directory, last)) return {error};
  // This machine's disks carry no volume label.
  if (last.empty() || attributes == attr_volume) return {e_no_more_files};
  std::string upper = last;
  for (char& c : upper) c = common::upcase_char(c);
  const bool at_root = directory.parts.empty();

  Search& s = new_search();
  s.directory = directory.host;
  s.names_only = names_only;
  if (upper == "." || upper == "..") {
    if (!at_root) s.add(upper, upper, true);
  } else if (!has_wildcards(upper)) {
    // A plain name finds that one entry.
    struct stat followed;
    bool have_followed = false;
    std::string host = lookup_component(directory.host, last, followed, have_followed);
    std::string name;
    // A name that leads nowhere is no entry to hand out.
    if (names_only && !have_followed) host.clear();
    if (!host.empty() && host_to_dos_upper(host, name))
      s.add(name, host, have_followed && S_ISDIR(followed.st_mode));
  } else {
    list_directory(s, upper, attributes, at_root);
  }
  return {hand_out(s, attributes, *get_transfer_area())};
}

}  // namespace

Status find_first(const char* pattern, uint8_t attributes) {
  service_entry();
  return start_search(pattern, attributes, false);
}

Status find_first_names(const char* pattern, uint8_t attributes) {
  service_entry();
  return start_search(pattern, attributes, true);
}

Status find_next() {
  service_entry();
  FindRecord& record = *get_transfer_area();
  Search* s = search_of(record);
  if (s == nullptr) return {e_no_more_files};
  return {hand_out(*s, record.reserved[sizeof record_tag + sizeof s->id], record)};
}

}  // namespace dos
