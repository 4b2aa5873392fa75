// The parser: recursive descent over the lexer's tokens into the Nodes and
// RedirRecords of a tree (tree.h) in the CommandBuffer, one and-or list at
// a time, with the numbered syntax errors.
//
// Grammar ("separator" is ";" or an end of line; lists run across lines):
//   list          and-or { separator and-or }
//   and-or        pipeline { ("&&" | "||") pipeline }
//   pipeline      command { "|" command }
//   command       compound | drive change | assignment | simple command
//   simple        word { word | redirection }
#pragma once

#include <cstdint>

#include "zorbel/lang/tree.h"

namespace zorbel::lang {

// Compound commands nest at most this deep; a deeper one raises
// m_ecmispc. Parsing and evaluating a tree recurse once per open compound,
// so this keeps any tree, run inside nested function calls too, well
// within the stack.
constexpr int max_compound_depth = 100;

// One and-or list, or 0 at the end of input. The current token must have
// been read; on return it is the token that ended the list.
Near parse_andor();

// An ASCII letter or "_", then ASCII letters, digits and "_".
bool is_identifier(const char* text);

}  // namespace zorbel::lang
