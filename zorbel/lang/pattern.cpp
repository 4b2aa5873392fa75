// Filename patterns: a pattern word is walked one path component at a time;
// each directory is listed through find first/next with "*.*" and its
// entries are filtered by match_name, which keeps to the DOS conventions
// ("*" and "?" stop at a ".", "*.*" matches every name, dot names are never
// matched). Results come in directory order, upper case, "/"-separated.
#include "zorbel/lang/pattern.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "common/ascii.h"
#include "common/strings.h"
#include "zorbel/core/runner.h"
#include "machine/dos.h"
#include "machine/runtime.h"

namespace zorbel::lang {

namespace {

constexpr size_t max_pattern = 62;  // so that "/*.*" still fits in 66
constexpr size_t buffer_size = 68;
constexpr size_t max_prefix = 64;

}  // namespace

// At the end of the component the set holds only code 0 and the place
// stays where it is, so nothing past the terminator is ever read.
const char* build_charset(const char* p, CharSet& set) {
  set = CharSet{};
  const auto c = static_cast<uint8_t>(*p);
  if (c == '?') {
    for (int k = 1; k < 256; ++k)
      if (k != '.') set.add(uint8_t(k));
    return p + 1;
  }
  if (c == 0) {
    set.add(0);
    return p;
  }
  if (c != '[') {
    set.add(c);
    return p + 1;
  }
  const char* q = p + 1;
  bool negate = false;
  if (*q == '!') {
    negate = true;
    ++q;
  }
  CharSet inside;
  int last = -1;  // the last single character seen, for a following range
  for (;; ++q) {
    const auto ch = static_cast<uint8_t>(*q);
    if (ch == 0) {
      // No closing bracket: the "[" stands for itself.
      set.add('[');
      return p + 1;
    }
    if (ch == ']') break;
    const auto next = static_cast<uint8_t>(q[1]);
    if (ch == '-' && last >= 0 && next != ']' && next != 0) {
      for (int k = last + 1; k <= next; ++k) inside.add(uint8_t(k));
      ++q;
      continue;
    }
    inside.add(ch);
    last = ch;
  }
  if (negate) {
    for (int k = 1; k < 256; ++k)
      if (!inside.has(uint8_t(k))) set.add(uint8_t(k));
  } else {
    set = inside;
  }
  return q + 1;
}

namespace {

// What a name and a component come to without stepping through them:
// equal texts match, a name beginning with a dot is matched by nothing
// else, and "*.*" matches any other name; nullopt when the steps decide.
std::optional<bool> answer_without_steps(const char* name, const char* c) {
  if (std::strcmp(name, c) == 0) return true;
  if (name[0] == '.') return false;
  if (std::strcmp(c, "*.*") == 0) return true;
  return std::nullopt;
}

// The matcher proper. A pattern with many "*" runs against a long host
// name would retry the same (name place, component place) pairs over and
// over; they are remembered once they have failed, so any pattern is
// answered in time proportional to the two lengths multiplied.
class Matcher {
 public:
  Matcher(const char* name, const char* component)
      : name_(name), component_(component), name_length_(std::strlen(name)),
        component_length_(std::strlen(component)) {
    // A directory entry against one component fits the bits on the stack;
    // only an unusually long pair needs memory of its own.
    const size_t bytes = ((name_length_ + 1) * (component_length_ + 1) + 7) / 8;
    if (bytes > sizeof local_) {
      heap_.assign(bytes, 0);
      failed_ = heap_.data();
    } else {
      std::memset(local_, 0, bytes);
    }
  }

  bool match(const char* name, const char* component) {
    const size_t key = size_t(name - name_) * (component_length_ + 1) + size_t(component - component_);
    const uint8_t bit = uint8_t(1u << (key & 7));
    if (failed_[key >> 3] & bit) return false;
    const bool result = attempt(name, component);
    if (!result) failed_[key >> 3] |= bit;
    return result;
  }

 private:
  bool attempt(const char* name, const char* c) {
    if (const std::optional<bool> answer = answer_without_steps(name, c)) return *answer;
    const auto* n = reinterpret_cast<const uint8_t*>(name);
    CharSet set;
    for (;;) {
      if (*c == '*') {
        while (*c == '*') ++c;
        const char* after = build_charset(c, set);
        for (;; ++n) {
          const uint8_t ch = *n;
          if (set.has(ch)) {
            if (ch == 0) return true;
            if (match(reinterpret_cast<const char*>(n + 1), after)) return true;
          } else if (ch == '.' || ch == 0) {
            return false;
          }
        }
      }
      const char* after = build_charset(c, set);
      const uint8_t ch = *n;
      if (!set.has(ch)) return false;
      if (ch == 0) return true;
      ++n;
      c = after;
    }
  }

  const char* name_;
  const char* component_;
  size_t name_length_, component_length_;
  // One bit per (name place, component place) pair that has failed.
  uint8_t local_[512];
  std::vector<uint8_t> heap_;
  uint8_t* failed_ = local_;
};

// One expansion: where names go, where they must stop, and the one find
// record that every level shares.
struct Expansion {
  char* end;
  dos::FindRecord record;
};

void store(Expansion& x, char*& output, const char* prefix, size_t prefix_length, const char* name) {
  const size_t length = prefix_length + std::strlen(name);
  // The names have to fit before the end; there is no way to go on without
  // them, so the interpreter ends.
  if (size_t(x.end - output) <= length + 1) rt::exit(1);
  std::memcpy(output, prefix, prefix_length);
  std::strcpy(output + prefix_length, name);
  output += length + 1;
}

// Lists the directory named by prefix (which has room for "*.*") and stores
// prefix + name for each entry matching component; only directories unless
// files are wanted.
void list_level(Expansion& x, char*& output, char* prefix, const char* component, bool files_wanted) {
  dos::set_transfer_area(&x.record);
  const size_t prefix_length = std::strlen(prefix);
  const size_t component_length = std::strlen(component);
  // A component without wildcards matches only the entry of its own name:
  // that one entry is asked for instead of a listing of the directory.
  // (Not "." and "..", which a listing never gives, nor a name longer than
  // a listing's names.)
  if (std::strpbrk(component, "*?[") == nullptr && std::strcmp(component, ".") != 0 &&
      std::strcmp(component, "..") != 0 && component_length < sizeof x.record.name &&
      prefix_length + component_length < buffer_size) {
    std::memcpy(prefix + prefix_length, component, component_length + 1);
    const bool found = dos::find_first_names(prefix, dos::attr_directory).ok();
    prefix[prefix_length] = 0;
    if (!found) return;
    x.record.name[sizeof x.record.name - 1] = 0;
    if (match_name(x.record.name, component) && (files_wanted || (x.record.attribute & dos::attr_directory)))
      store(x, output, prefix, prefix_length, x.record.name);
    return;
  }
  // The directory is asked only for the names that begin as the component
  // does: every name the component matches begins with its letters, digits,
  // "_" and "-" up to the first wildcard, and none of those is special to
  // the listing. As many of them as fit before the "*.*".
  size_t literal = 0;
  while (prefix_length + literal + 3 < buffer_size - 1 && common::is_plain_file_char(component[literal])) ++literal;
  std::memcpy(prefix + prefix_length, component, literal);
  std::strcpy(prefix + prefix_length + literal, "*.*");
  // Only the names and the directory bit are looked at, so the machine
  // need not look at each entry of a large directory.
  const bool found = dos::find_first_names(prefix, dos::attr_directory).ok();
  prefix[prefix_length] = 0;
  if (!found) return;
  // "*.*", the usual component, matches every name but "." and "..".
  const bool every_name = std::strcmp(component, "*.*") == 0;
  do {
    x.record.name[sizeof x.record.name - 1] = 0;
    if (every_name ? x.record.name[0] == '.' : !match_name(x.record.name, component)) continue;
    if (files_wanted || (x.record.attribute & dos::attr_directory))
      store(x, output, prefix, prefix_length, x.record.name);
  } while (dos::find_next().ok());
}

char* walk(Expansion& x, char* output, char* prefix, const char* rest) {
  const char* slash = std::strchr(rest, '/');
  if (slash == nullptr) {
    list_level(x, output, prefix, rest, true);
    return output;
  }
  char component[buffer_size];
  const size_t component_length = size_t(slash - rest);
  std::memcpy(component, rest, component_length);
  component[component_length] = 0;
  const char* remainder = slash + 1;

  char* const level_start = output;
  char* level_end = output;
  list_level(x, level_end, prefix, component, false);
  const size_t bytes = size_t(level_end - level_start);
  if (bytes == 0) return output;

  // The directories found are overwritten by what lies below them, so they
  // are walked from a copy.
  std::unique_ptr<char[]> scratch(new (std::nothrow) char[bytes]);
  if (!scratch) {
    rt::out("alloc\n");
    rt::exit(1);
  }
  std::memcpy(scratch.get(), level_start, bytes);
  for (const char* dir = scratch.get(); dir < scratch.get() + bytes; dir += std::strlen(dir) + 1) {
    // A directory path that leaves no room for "/" and "*.*" holds no
    // matches we could name.
    const size_t length = std::strlen(dir);
    if (length + 1 > max_prefix) continue;
    char next_prefix[buffer_size];
    std::memcpy(next_prefix, dir, length);
    next_prefix[length] = '/';
    next_prefix[length + 1] = 0;
    output = walk(x, output, next_prefix, remainder);
  }
  return output;
}

}  // namespace

bool match_name(const char* name, const char* component) {
  // Answered before the matcher is built where it can be: "*.*" over a
  // whole directory is the usual pattern.
  if (const std::optional<bool> answer = answer_without_steps(name, component)) return *answer;
  Matcher matcher(name, component);
  return matcher.match(name, component);
}

char* expand_pattern(char* output, const char* word, char* end) {
  const size_t word_length = std::strlen(word);
  if (word_length > max_pattern) return output;

  char pattern[buffer_size];
  std::memcpy(pattern, word, word_length + 1);
  common::upcase(pattern);
  for (char* p = pattern; *p != 0; ++p)
    if (*p == '\\') *p = '/';

  char prefix[buffer_size] = {};
  size_t prefix_length = 0;
  const char* rest = pattern;
  if (rest[0] != 0 && rest[1] == ':') {
    prefix[prefix_length++] = rest[0];
    prefix[prefix_length++] = ':';
    rest += 2;
  }
  if (*rest == '/') {
    prefix[prefix_length++] = '/';
    ++rest;
  }
  prefix[prefix_length] = 0;

  auto x = std::make_unique<Expansion>();
  x->end = end;
  char* after = walk(*x, output, prefix, rest);
  if (after != output) return after;

  // Nothing matched: the word stands for itself, as it was written.
  if (size_t(end - output) <= word_length) core::raise_error(common::m_ecmispc);
  std::memcpy(output, word, word_length + 1);
  return output + word_length + 1;
}

}  // namespace zorbel::lang
