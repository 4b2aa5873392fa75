// The syntax tree: Nodes and RedirRecords in the CommandBuffer (or, copied
// for a function, in the FunctionBuffer), and one table of what each node
// kind's four operands hold. The parser links its chains, cptree copies
// and format_tree prints by that table, so a node's layout is written down
// once.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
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
// the position of a text, or a small number (see node_layouts).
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

// What one operand of a node holds.
enum class Operand : uint8_t {
  none,       // nothing (0), or what no copy takes along
  number,     // a small number, kept as it is
  connector,  // the token kind of "&&" or "||"
  text,       // the position of a text
  tree,       // the position of a subtree (0: none)
  word_list,  // the first Word of a list of words, printed in brackets
  else_part,  // an optional subtree, printed after "else:"
  // The links of chains (lists, and-or lists, pipelines, word lists, elif
  // parts): a chain is copied and printed in a loop along them, so only
  // the nesting of compound commands recurses.
  next,       // the next node of the chain, or on its last node the last item
  words,      // the next Word, printed as one more word of the list
  elif,       // the next part of an if, printed after "elif:"
};

constexpr bool is_link(Operand o) { return o == Operand::next || o == Operand::words || o == Operand::elif; }

struct NodeLayout {
  const char* name;    // as format_tree prints it
  Operand operand[4];  // first, second, third, fourth
  // The operand (1 to 4) through which the node's chain goes on, 0 for none.
  constexpr int link() const {
    for (int i = 0; i < 4; ++i)
      if (is_link(operand[i])) return i + 1;
    return 0;
  }
};

// By kind; entry 0 stands for no kind.
inline constexpr NodeLayout node_layouts[] = {
    {nullptr, {}},
    /* nk_sequence */ {"seq", {Operand::tree, Operand::next}},
    /* nk_and_or */ {"and", {Operand::connector, Operand::tree, Operand::next}},
    /* nk_pipe */ {"pipe", {Operand::tree, Operand::next}},
    /* nk_drive_change */ {"drive", {Operand::number}},  // 1 = A
    /* nk_assign */ {"set", {Operand::text, Operand::text}},  // name, value
    /* nk_simple_command */ {"cmd", {Operand::text, Operand::words}},  // command word, arguments
    /* nk_case */ {"case", {}},
    // condition, then-list, the next elif part, else-list
    /* nk_if */ {"if", {Operand::tree, Operand::tree, Operand::elif, Operand::else_part}},
    /* nk_for */ {"for", {Operand::text, Operand::word_list, Operand::tree}},  // name, words, body
    // name, body; the third operand of a copy links the FunctionList
    /* nk_function_def */ {"fun", {Operand::text, Operand::tree}},
    /* nk_select */ {"select", {Operand::text, Operand::word_list, Operand::tree}},
    /* nk_tim */ {"tim", {Operand::tree}},
    /* nk_until */ {"until", {Operand::tree, Operand::tree}},  // condition, body
    /* nk_while */ {"while", {Operand::tree, Operand::tree}},
    /* nk_break */ {"break", {Operand::number}},  // levels
    /* nk_continue */ {"continue", {Operand::number}},
    /* nk_word */ {"word", {Operand::text, Operand::words}},
};
constexpr int node_kind_count = int(std::size(node_layouts));
static_assert(node_kind_count == nk_word + 1, "a layout for every kind");

constexpr bool layouts_sound() {
  for (const NodeLayout& layout : node_layouts) {
    int links = 0;
    for (Operand o : layout.operand) links += is_link(o);
    if (links > 1) return false;
  }
  return true;
}
static_assert(layouts_sound(), "a node goes on through one chain at most");

// The layout of a kind, or null for a kind the parser never builds.
constexpr const NodeLayout* layout_of(int16_t kind) {
  return kind > 0 && kind < node_kind_count ? &node_layouts[kind] : nullptr;
}

// Operand 1 to 4 of a node (any other index: none).
inline uint16_t operand(const Node* node, int index) {
  switch (index) {
    case 1: return node->first;
    case 2: return node->second;
    case 3: return node->third;
    case 4: return node->fourth;
    default: return 0;
  }
}
inline void set_operand(Node* node, int index, uint16_t value) {
  switch (index) {
    case 1: node->first = value; break;
    case 2: node->second = value; break;
    case 3: node->third = value; break;
    case 4: node->fourth = value; break;
    default: break;
  }
}

// The link operand of each kind (0: none), worked out once from the
// layouts so that linking a chain costs no search.
inline constexpr auto link_operands = [] {
  std::array<uint8_t, node_kind_count> links{};
  for (int kind = 0; kind < node_kind_count; ++kind) links[kind] = uint8_t(node_layouts[kind].link());
  return links;
}();

// Sets the operand through which a chain node of `kind` goes on: the next
// node of its chain, or the last item.
inline void set_link(NodeKind kind, Near node, Near value) { set_operand(node_at(node), link_operands[kind], value); }
inline void set_link(Near node, Near value) { set_link(NodeKind(node_at(node)->kind), node, value); }

// A copy of a tree in the FunctionBuffer (0 for none); m_efunspc when full.
Near cptree(Near node);

// A compact printed form of a tree, for tests and debugging, such as
// "and(&&,pipe(cmd(x),cmd(y)),and(||,cmd(z),cmd(w)))".
std::string format_tree(Near node);

}  // namespace zorbel::lang
