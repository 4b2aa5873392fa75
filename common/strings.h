// String routines on zero-terminated strings, shared by the interpreter and
// test. Letters are converted by upcase and downcase, which know the German
// umlauts of code page 437 (a to z, ae, oe, ue; sharp s has no capital and
// stays as it is).
#pragma once

#include <cstddef>

#include "common/ascii.h"

namespace common {

// Copies at most n characters of source, filling with zero bytes when the
// source is shorter, and stores a zero at position n. dest holds n + 1 bytes.
char* copy_max(char* dest, const char* source, size_t n);
// Removes n characters at position; when fewer remain the string ends there.
void cut_chars(char* position, size_t n);
// Inserts c before position; the caller guarantees the room.
void insert_char(char* position, char c);
// Inserts text before position; the caller guarantees the room. text must
// not lie in the part of the string that moves.
void insert_text(char* position, const char* text);
// In place; return their argument. Their single-character forms,
// upcase_char and downcase_char, are those of ascii.h.
char* upcase(char* s);
char* downcase(char* s);

}  // namespace common
