// The parser and the syntax tree: recursive descent over the lexer's tokens
// into Nodes and RedirRecords in the CommandBuffer, one and-or list at a
// time, with the numbered syntax errors.
//
// Grammar ("separator" is ";" or an end of line; lists run across lines):
//   list          and-or { separator and-or }
//   and-or        pipeline { ("&&" | "||") pipeline }
//   pipeline      command { "|" command }
//   command       compound | drive change | assignment | simple command
//   simple        word { word | redirection }
#pragma once

#include <cstdint>
#include <string>

#include "zorbel/core/buffers.h"

namespace zorbel::lang {

using core::Near;

enum NodeKind : int16_t {
  nk_sequence = 1,
  nk_and_or = 2,
  nk_pipe = 3,
  nk_drive_change = 4,
  nk_assign = 5,
  nk_simple_command = 6,
  nk_case = 7,
  nk_if = 8,
  nk_for = 9,
  nk_function_def = 10,
  nk_select = 11,
  nk_tim = 12,
  nk_until = 13,
  nk_while = 14,
  nk_break = 15,
  nk_continue = 16,
  nk_word = 17,
};

// A node of the tree, 12 bytes in the CommandBuffer (or, copied, in the
// FunctionBuffer). The operands are, by kind, the position of a child node,
// the position of a text, or a small number.
struct Node {
  int16_t kind;
  Near redir;  // the RedirRecord of a SimpleCommand, 0 otherwise
  uint16_t first, second, third, fourth;
} __attribute__((packed));
static_assert(sizeof(Node) == 12);

// What a redirection does to one handle: the open() flags of runtime.h
// (text mode), or none.
enum RedirMode : int16_t {
  redir_none = -1,
  redir_read = 0x0000,    // o_read
  redir_write = 0x0301,   // o_write | o_create | o_truncate
  redir_append = 0x0109,  // o_write | o_create | o_append
};

// The redirections of a simple command for handles 0 to 4, 20 bytes.
struct RedirRecord {
  int16_t mode[5];
  Near name[5];  // the file name as written, where mode is not redir_none
} __attribute__((packed));
static_assert(sizeof(RedirRecord) == 20);

inline Node* node_at(Near position) { return core::near_as<Node>(position); }
inline RedirRecord* redir_at(Near position) { return core::near_as<RedirRecord>(position); }
inline const char* text_at(Near position) { return core::near_ptr(position); }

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

// A compact printed form of a tree, for tests and debugging, such as
// "and(&&,pipe(cmd(x),cmd(y)),and(||,cmd(z),cmd(w)))".
std::string format_tree(Near node);

}  // namespace zorbel::lang
