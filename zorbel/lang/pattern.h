// Filename patterns: a word with "*", "?" or "[" becomes the path names that
// match it, component by component, in the machine's directory order and in
// upper case, with the DOS rules ("*" and "?" never cross "."; "*.*"
// matches every name; names beginning with "." are never matched).
#pragma once

#include <cstdint>

namespace zorbel::lang {

// A set of the 256 character codes (code 0 stands for the end of a name).
struct CharSet {
  uint8_t bits[32] = {};
  bool has(uint8_t c) const { return bits[c >> 3] & (1u << (c & 7)); }
  void add(uint8_t c) { bits[c >> 3] |= uint8_t(1u << (c & 7)); }
};

// Stores the matching names (or the word itself when nothing matches) from
// `output` on, never at or beyond `end`; returns the position after the
// last stored name. The word has its quote marks removed.
char* expand_pattern(char* output, const char* word, char* end);

// True when a directory entry name matches one pattern component.
bool match_name(const char* name, const char* component);

// The set of the pattern element at `element` (a character, "?" or a
// bracket expression; the end of the component gives the set of code 0);
// returns the place after the element.
const char* build_charset(const char* element, CharSet& set);

}  // namespace zorbel::lang
