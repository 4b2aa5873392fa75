// The words of a DOS command tail, split as the DOS C run time splits
// them: the machine splits the tail it hands to a started program this
// way, and a program that gets an ordinary tail reads it back the same way.
#pragma once

#include <string>
#include <vector>

#include "common/ascii.h"

namespace common {

// One word of a DOS command tail, and whether any of it stood in quotes.
struct TailWord {
  std::string text;
  bool quoted = false;
};

// Blanks and tabs separate, double quotes group and are dropped, a
// backslash before a double quote makes it literal; other backslashes are
// themselves.
inline std::vector<TailWord> split_tail(const char* tail) {
  std::vector<TailWord> words;
  const char* p = tail;
  for (;;) {
    while (is_space_or_tab(*p)) ++p;
    if (*p == 0) return words;
    TailWord word;
    bool in_quotes = false;
    while (*p != 0 && (in_quotes || !is_space_or_tab(*p))) {
      if (p[0] == '\\' && p[1] == '"') {
        word.text += '"';
        p += 2;
      } else if (*p == '"') {
        in_quotes = !in_quotes;
        word.quoted = true;
        ++p;
      } else {
        word.text += *p++;
      }
    }
    words.push_back(std::move(word));
  }
}

}  // namespace common
