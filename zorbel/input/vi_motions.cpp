// The motions of the vi-mode editor, each in two forms: as a cursor move in
// command mode, and as the range of characters an operator acts on. The two
// share their scans but differ at the line ends: a range may take the last
// character where the cursor move rings. All motions stay on the one line.
#include <cstring>

#include "zorbel/input/charclass.h"
#include "zorbel/input/console.h"
#include "zorbel/input/vi_internal.h"

namespace zorbel::input::vi {

namespace {

// What a character is to the word motions. A character of no kind (a
// control character such as 127) ends every run and is a run of its own.
enum class Kind : uint8_t { blank, word, punct, nonblank, none };

Kind kind_of(uint8_t c, bool big) {
  if (common::is_blank_or_placeholder(c)) return Kind::blank;
  const bool word = is_letter(c) || is_digit(c) || c == '_';
  const bool punct = is_punct(c) && c != '_';
  if (!word && !punct) return Kind::none;
  if (big) return Kind::nonblank;
  return word ? Kind::word : Kind::punct;
}

uint8_t at(const char* s, int i) { return static_cast<uint8_t>(s[i]); }

// The end (one past) of the run that begins at p.
int run_end(const char* s, int len, int p, bool big) {
  const Kind k = kind_of(at(s, p), big);
  if (k == Kind::none) return p + 1;
  while (p < len && kind_of(at(s, p), big) == k) ++p;
  return p;
}

int skip_blanks(const char* s, int len, int p) {
  while (p < len && common::is_blank_or_placeholder(at(s, p))) ++p;
  return p;
}

// Where w or W stops after n words; at_end is set (and len returned) when
// the scan ran into the end of the line instead.
int scan_forward(const char* s, int len, int p, int n, bool big, bool& at_end) {
  at_end = false;
  int steps = 0;
  // A small-word scan that starts on blanks counts them as one step and
  // may stop on the end position behind them.
  if (!big && common::is_blank_or_placeholder(at(s, p))) {
    p = skip_blanks(s, len, p);
    if (++steps == n) return p;
  }
  for (;;) {
    if (p >= len) break;
    if (!common::is_blank_or_placeholder(at(s, p))) p = run_end(s, len, p, big);
    p = skip_blanks(s, len, p);
    if (p >= len) break;
    if (++steps == n) return p;
  }
  at_end = true;
  return len;
}

// The last character of the n-th word after p (e and E): each word begins
// one place right of where the last one ended.
int scan_word_end(const char* s, int len, int p, int n, bool big) {
  for (int i = 0; i < n; ++i) {
    p = skip_blanks(s, len, p + 1);
    if (p >= len) return len - 1;
    p = run_end(s, len, p, big) - 1;
  }
  return p;
}

// The first character of the n-th word before p (b and B); passing the
// start of the line gives offset 0, blank or not.
int scan_backward(const char* s, int p, int n, bool big) {
  for (int i = 0; i < n; ++i) {
    --p;
    while (p >= 0 && common::is_blank_or_placeholder(at(s, p))) --p;
    if (p < 0) return 0;
    const Kind k = kind_of(at(s, p), big);
    if (k != Kind::none)
      while (p > 0 && kind_of(at(s, p - 1), big) == k) --p;
  }
  return p;
}

// The last character of the n-th small word from p, counting the word
// under the cursor as the first (cw): on a word's last character that is
// the character itself; a run of blanks under the cursor is a word too.
int scan_change_word(const char* s, int len, int p, int n) {
  int left = n;
  if (common::is_blank_or_placeholder(at(s, p))) {
    p = skip_blanks(s, len, p);
    if (--left == 0) return p - 1;
  }
  for (;;) {
    if (p >= len) return len - 1;
    p = run_end(s, len, p, false);
    if (--left == 0) return p - 1;
    p = skip_blanks(s, len, p);
  }
}

// The n-th c after p or before p, or -1.
int find_after(const char* s, int len, int p, uint8_t c, int n) {
  for (int i = p + 1; i < len; ++i)
    if (at(s, i) == c && --n == 0) return i;
  return -1;
}

int find_before(const char* s, int p, uint8_t c, int n) {
  for (int i = p - 1; i >= 0; --i)
    if (at(s, i) == c && --n == 0) return i;
  return -1;
}

// ; repeats the last find as it was, , in the other direction.
int resolve_repeat(const ViEditor& e, int key) {
  if (e.last_find_key == 0) return 0;
  if (key == ';') return e.last_find_key;
  switch (e.last_find_key) {
    case 'f': return 'F';
    case 'F': return 'f';
    case 't': return 'T';
    default: return 't';
  }
}

bool forward_find(int key) { return key == 'f' || key == 't'; }

// The position of the n-th target for a find key, or -1. Forward finds
// need a character after the cursor, backward ones a character before.
int find_position(const ViEditor& e, int key, int n, uint8_t c) {
  const int len = length(e);
  if (forward_find(key)) {
    if (len - e.cursor < 2) return -1;
    return find_after(e.line, len, e.cursor, c, n);
  }
  if (e.cursor == 0) return -1;
  return find_before(e.line, e.cursor, c, n);
}

// Resolves ; and , and remembers a fresh find; the key and character of
// the find to do, or false when there is none.
bool prepare_find(ViEditor& e, int& key, int& target) {
  if (key == ';' || key == ',') {
    key = resolve_repeat(e, key);
    target = e.last_find_char;
    return key != 0;
  }
  return target >= 0 && !common::is_extended(target);
}

void remember_find(ViEditor& e, int key, int target, int original_key) {
  if (original_key == ';' || original_key == ',') return;
  e.last_find_key = key;
  e.last_find_char = static_cast<uint8_t>(target);
}

int find_target(ViEditor& e, int key, int n, int target) {
  const int original = key;
  if (!prepare_find(e, key, target)) return -1;
  const int pos = find_position(e, key, n, static_cast<uint8_t>(target));
  if (pos < 0) return -1;
  remember_find(e, key, target, original);
  switch (key) {
    case 't': return pos - 1;
    case 'T': return pos + 1;
    default: return pos;
  }
}

bool find_range(ViEditor& e, int key, int n, int target, Range& r) {
  const int original = key;
  if (!prepare_find(e, key, target)) return false;
  const int pos = find_position(e, key, n, static_cast<uint8_t>(target));
  if (pos < 0) return false;
  switch (key) {
    case 'f': r = {e.cursor, pos}; break;
    case 't': r = {e.cursor, pos - 1}; break;
    case 'F': r = {pos, e.cursor - 1}; break;
    default: r = {pos + 1, e.cursor - 1}; break;
  }
  // A T whose character stands right before the cursor leaves nothing
  // between them.
  if (r.size() <= 0) return false;
  remember_find(e, key, target, original);
  return true;
}

// The earlier and the later of the cursor and a target, the later one
// not included.
bool span_to(int cursor, int target, Range& r) {
  if (cursor == target) return false;
  r = cursor < target ? Range{cursor, target - 1} : Range{target, cursor - 1};
  return true;
}

}  // namespace

bool is_find_key(int key) { return key == 'f' || key == 'F' || key == 't' || key == 'T'; }

int first_nonblank(const char* s) {
  return skip_blanks(s, static_cast<int>(std::strlen(s)), 0);
}

int caret_target(const char* s) {
  const int len = static_cast<int>(std::strlen(s));
  const int p = skip_blanks(s, len, 0);
  if (p < len) return p;
  return len > 0 ? len - 1 : 0;
}

int big_word_back(const char* s, int p) { return p > 0 ? scan_backward(s, p, 1, true) : 0; }

int motion_target(ViEditor& e, int key, int n, int target) {
  const int len = length(e);
  const int p = e.cursor;
  const char* s = e.line;
  bool at_end = false;
  switch (key) {
    case 'h':
    case key_backspace:
    case key_left:
      return p < n ? -1 : p - n;
    case 'l':
    case ' ':
    case key_right:
      // l never reaches the end position.
      return n >= len - p ? -1 : p + n;
    case '0':
      return 0;
    case '^':
      return caret_target(s);
    case '$':
      return len == 0 ? -1 : len - 1;
    case '|':
      return n >= len ? -1 : n - 1;
    case 'w':
    case 'W': {
      if (len - p < 2) return -1;
      const int stop = scan_forward(s, len, p, n, key == 'W', at_end);
      return at_end ? len - 1 : stop;
    }
    case 'e':
    case 'E':
      if (len - p < 2) return -1;
      return scan_word_end(s, len, p, n, key == 'E');
    case 'b':
    case 'B':
      if (p == 0) return -1;
      return scan_backward(s, p, n, key == 'B');
    case 'f':
    case 'F':
    case 't':
    case 'T':
    case ';':
    case ',':
      return find_target(e, key, n, target);
    default:
      return -1;
  }
}

bool motion_range(ViEditor& e, int key, int n, int op, int target, Range& r) {
  const int len = length(e);
  const int p = e.cursor;
  const char* s = e.line;
  bool at_end = false;
  switch (key) {
    case 'l':
    case ' ':
    case key_right:
      if (p >= len || len - p < n) return false;
      r = {p, p + n - 1};
      return true;
    case 'h':
    case key_left:
      if (p < n) return false;
      r = {p - n, p - 1};
      return true;
    case '$':
      if (p >= len) return false;
      r = {p, len - 1};
      return true;
    case '0':
      if (p == 0) return false;
      r = {0, p - 1};
      return true;
    case '^':
      if (p == 0) return false;
      return span_to(p, caret_target(s), r);
    case '|':
      if (n > len || p >= len) return false;
      return span_to(p, n - 1, r);
    case 'w':
      if (p >= len) return false;
      if (op == 'c') {
        r = {p, scan_change_word(s, len, p, n)};
      } else {
        r = {p, scan_forward(s, len, p, n, false, at_end) - 1};
      }
      return true;
    case 'W':
      if (p >= len) return false;
      if (op == 'c') {
        r = {p, scan_word_end(s, len, p, n, true)};
      } else {
        r = {p, scan_forward(s, len, p, n, true, at_end) - 1};
      }
      return true;
    case 'e':
    case 'E':
      if (p >= len) return false;
      r = {p, scan_word_end(s, len, p, n, key == 'E')};
      return true;
    case 'b':
    case 'B':
      if (p == 0) return false;
      r = {scan_backward(s, p, n, key == 'B'), p - 1};
      return true;
    case 'f':
    case 'F':
    case 't':
    case 'T':
    case ';':
    case ',':
      return find_range(e, key, n, target, r);
    case 'c':
      // cc: from the first non-blank to the end (nothing on a line of
      // blanks or an empty line).
      if (op != 'c') return false;
      r = {first_nonblank(s), len - 1};
      return true;
    case 'y':
      if (op != 'y' || p >= len) return false;
      r = {p, len - 1};
      return true;
    default:
      return false;
  }
}

}  // namespace zorbel::input::vi
