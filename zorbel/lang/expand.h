// Word expansion and command substitution: one word of the tree becomes
// zero or more argument strings appended to the CommandBuffer at its fill
// position ($name, $digits, $#, $*, $?, backquoted command substitution,
// splitting at blanks, quote-mark removal, filename patterns).
#pragma once

namespace zorbel::lang {

// Appends the words that `word` expands to; the caller finds them between
// the fill position before and after the call.
void expand_word(const char* word, bool patterns_allowed);

}  // namespace zorbel::lang
