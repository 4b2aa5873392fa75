// Copying and printing a tree, both walked by the node layouts: every
// operand is copied or printed by what it holds, and chains go on in a
// loop through their link operand.
#include "zorbel/lang/tree.h"

#include <cstdio>

#include "machine/runtime.h"
#include "zorbel/core/shell.h"
#include "zorbel/lang/lexer.h"

namespace zorbel::lang {

namespace {

// ------------------------------------------------------------ cptree

core::Area& function_buffer() { return sh().buffers.function; }

Near copy_text(Near text) { return text ? core::area_copy(function_buffer(), text_at(text)) : Near(0); }

// A node of the same kind, with its RedirRecord. The record's file names
// are copied too: the tree they came from is dropped after this list.
Near copy_node(const Node* from) {
  const Near copy = function_buffer().alloc(sizeof(Node));
  Node* to = node_at(copy);
  to->kind = from->kind;
  to->redir = 0;
  to->first = to->second = to->third = to->fourth = 0;
  if (const RedirRecord* record = redir_at(from->redir)) {
    const Near at = function_buffer().alloc(sizeof(RedirRecord));
    RedirRecord* copied = redir_at(at);
    to->redir = at;
    for (int h = 0; h < 5; ++h) {
      copied->mode[h] = record->mode[h];
      copied->name[h] = record->mode[h] != redir_none ? copy_text(record->name[h]) : Near(0);
    }
  }
  return copy;
}

// ------------------------------------------------------------ printing

void put_text(std::string& out, Near position) {
  const char* text = text_at(position);
  if (!text) {
    out += '-';
    return;
  }
  for (; *text; ++text) {
    const unsigned char c = *text;
    if (c == quote_mark) {
      out += "\\1";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
}

void put_words(std::string& out, Near word) {
  for (bool first = true; word; word = operand(node_at(word), link_operands[nk_word]), first = false) {
    if (!first) out += ',';
    put_text(out, node_at(word)->first);
  }
}

void put_tree(std::string& out, Near position);

// The operands of a node other than its link, each after a comma but the
// first.
void put_operands(std::string& out, const Node* node, const NodeLayout& layout) {
  bool first = true;
  auto comma = [&] {
    if (!first) out += ',';
    first = false;
  };
  for (int i = 1; i <= 4; ++i) {
    const uint16_t value = operand(node, i);
    switch (layout.operand[i - 1]) {
      case Operand::number:
        comma();
        out += std::to_string(value);
        break;
      case Operand::connector:
        comma();
        out += value == tk_and_if ? "&&" : value == tk_or_if ? "||" : "?";
        break;
      case Operand::text:
        comma();
        put_text(out, value);
        break;
      case Operand::tree:
        comma();
        put_tree(out, value);
        break;
      case Operand::word_list:
        comma();
        out += '[';
        put_words(out, value);
        out += ']';
        break;
      case Operand::else_part:
        if (!value) break;
        comma();
        out += "else:";
        put_tree(out, value);
        break;
      default:  // nothing, or the link, printed by put_tree
        break;
    }
  }
}

void put_redirections(std::string& out, const Node* node) {
  const RedirRecord* r = redir_at(node->redir);
  if (!r) return;
  for (int h = 0; h < 5; ++h) {
    if (r->mode[h] == redir_none) continue;
    out += ',' + std::to_string(h);
    out += r->mode[h] == redir_read ? "<" : r->mode[h] == redir_append ? ">>" : ">";
    put_text(out, r->name[h]);
  }
}

void put_tree(std::string& out, Near position) {
  int open = 0;  // parentheses of the chain walked so far
  for (;;) {
    if (!position) {
      out += '-';
      break;
    }
    const Node* node = node_at(position);
    const NodeLayout* layout = layout_of(node->kind);
    if (!layout) {
      out += "?(" + std::to_string(node->kind) + ")";
      break;
    }
    out += layout->name;
    const int link = layout->link();
    if (link == 0 && layout->operand[0] == Operand::none) break;  // no operands, no parentheses
    out += '(';
    put_operands(out, node, *layout);
    if (link != 0) {
      const Near rest = operand(node, link);
      const Operand kind = layout->operand[link - 1];
      if (kind == Operand::next) {
        // The rest of the chain prints as the last operand.
        out += ',';
        ++open;
        position = rest;
        continue;
      }
      if (kind == Operand::words && rest) {
        out += ',';
        put_words(out, rest);
      }
      if (kind == Operand::elif) {
        for (const Node* part = node_at(rest); part; part = node_at(operand(part, link))) {
          out += ",elif:";
          put_operands(out, part, *layout);
        }
      }
    }
    put_redirections(out, node);
    out += ')';
    break;
  }
  out.append(size_t(open), ')');
}

}  // namespace

Near cptree(Near position) {
  Near result = 0;
  Near parent = 0;  // the copy whose link receives the next copy (0: result)
  while (position) {
    const Node* from = node_at(position);
    const Near copy = copy_node(from);
    if (parent) {
      set_link(parent, copy);
    } else {
      result = copy;
    }
    const NodeLayout* layout = layout_of(from->kind);
    if (!layout) {
      rt::out_printf("cptree: internal error (%04X)\n", unsigned(uint16_t(from->kind)));
      rt::exit(99);
    }
    Near next = 0;  // the rest of the chain, copied by the next round
    for (int i = 1; i <= 4; ++i) {
      const uint16_t value = operand(from, i);
      switch (layout->operand[i - 1]) {
        case Operand::none:
          break;
        case Operand::number:
        case Operand::connector:
          set_operand(node_at(copy), i, value);
          break;
        case Operand::text:
          set_operand(node_at(copy), i, copy_text(value));
          break;
        case Operand::tree:
        case Operand::word_list:
        case Operand::else_part:
          set_operand(node_at(copy), i, cptree(value));
          break;
        case Operand::next:
        case Operand::words:
        case Operand::elif:
          next = value;
          break;
      }
    }
    parent = copy;
    position = next;
  }
  return result;
}

std::string format_tree(Near node) {
  std::string out;
  put_tree(out, node);
  return out;
}

}  // namespace zorbel::lang
