// The parser: recursive descent over the lexer's tokens into Nodes and
// RedirRecords in the CommandBuffer, one and-or list per call, with a
// numbered message for every syntax error. The grammar is written out at
// the top of parser.h; chains (lists, and-or lists, pipelines, words) are
// built in loops, so only the nesting of compound commands recurses.
#include "zorbel/lang/parser.h"

#include <cstring>
#include <utility>

#include "common/ascii.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/lang/lexer.h"

namespace zorbel::lang {

namespace {

using common::MsgId;

Lexer& lexer() { return sh().lexer; }
core::Area& command_buffer() { return sh().buffers.command; }
[[noreturn]] void fail(MsgId id) { core::raise_error(id); }

// Every node is built whole here, so no operand is left over from an
// earlier tree that used the same bytes.
Near new_node(int16_t kind) {
  const Near at = command_buffer().alloc(sizeof(Node));
  Node* node = node_at(at);
  node->kind = kind;
  node->redir = 0;
  node->first = node->second = node->third = node->fourth = 0;
  return at;
}

Near new_record() {
  const Near at = command_buffer().alloc(sizeof(RedirRecord));
  RedirRecord* record = redir_at(at);
  for (int h = 0; h < 5; ++h) {
    record->mode[h] = redir_none;
    record->name[h] = 0;
  }
  return at;
}

// A chain of nodes of one kind (a list, an and-or list, a pipeline), each
// linked to the next through the kind's link operand; the last node's link
// holds the final item. A chain of one item is the item itself.
template <NodeKind kind>
class Chain {
  static_assert(link_operands[kind] != 0, "a chain goes on through a link");

 public:
  // A new node at the end of the chain.
  Near add() {
    const Near node = new_node(kind);
    if (last_) {
      set_link(kind, last_, node);
    } else {
      head_ = node;
    }
    last_ = node;
    return node;
  }
  Near finish(Near item) {
    if (!last_) return item;
    set_link(kind, last_, item);
    return head_;
  }

 private:
  Near head_ = 0, last_ = 0;
};

// The tree keeps its own copy of the token text, which the next token
// overwrites.
Near copy_text(const char* text) { return core::area_copy(command_buffer(), text); }

bool at_separator() { return (lexer().kind & (tk_semicolon | tk_end_of_line)) != 0; }
bool at_keyword(Keyword keyword) { return lexer().kind == tk_word && lexer().keyword == keyword; }
void expect(Keyword keyword, MsgId id) {
  if (!at_keyword(keyword)) fail(id);
}

Near parse_list();
Near parse_pipeline();
Near parse_command();
Near parse_compound();

// Words (and, with a record, redirections) up to any other token; the
// first Word of the chain, or 0 when it is empty.
Near parse_words(Near record) {
  Near head = 0, tail = 0, before_tail = 0;
  Near candidate = 0;  // a Word "0" to "4" just before a redirection names its handle
  for (;;) {
    Lexer& lx = lexer();
    if (lx.kind == tk_word) {
      const Near word = new_node(nk_word);
      node_at(word)->first = copy_text(lx.text);
      if (tail) {
        set_link(nk_word, tail, word);
      } else {
        head = word;
      }
      before_tail = tail;
      tail = word;
      const bool digit = lx.text[0] >= '0' && lx.text[0] <= '4' && lx.text[1] == 0;
      candidate = record && digit ? word : 0;
    } else if (record && (lx.kind & (tk_input | tk_output | tk_append))) {
      int handle = lx.kind == tk_input ? 0 : 1;
      const int16_t mode = lx.kind == tk_input ? redir_read : lx.kind == tk_output ? redir_write : redir_append;
      if (candidate) {
        // The candidate is the last Word of the chain: it was a handle
        // number, not an argument.
        handle = text_at(node_at(candidate)->first)[0] - '0';
        tail = before_tail;
        if (tail) {
          set_link(nk_word, tail, 0);
        } else {
          head = 0;
        }
        candidate = 0;
      }
      next_token();
      if (lexer().kind != tk_word) fail(common::m_ewlist);
      RedirRecord* r = redir_at(record);
      r->mode[handle] = mode;
      r->name[handle] = copy_text(lexer().text);
    } else {
      return head;
    }
    next_token();
  }
}

// An assignment must stand alone on its line.
Near finish_assign(Near name, Near value) {
  const Near assign = new_node(nk_assign);
  node_at(assign)->first = name;
  node_at(assign)->second = value;
  next_token();
  if (lexer().kind != tk_end_of_line) fail(common::m_eassignc);
  return assign;
}

// The value of "name =" or "name=" followed by a blank: the next word.
Near value_word() {
  next_token();
  if (lexer().kind != tk_word) fail(common::m_ewordx);
  return copy_text(lexer().text);
}

Near parse_if() {
  const Near head = new_node(nk_if);
  Near current = head;
  for (;;) {
    next_token();
    const Near condition = parse_list();
    if (!condition) fail(common::m_econdx);
    node_at(current)->first = condition;
    expect(kw_then, common::m_ethenx);
    next_token();
    node_at(current)->second = parse_list();
    if (!at_keyword(kw_elif)) break;
    const Near elif = new_node(nk_if);
    set_link(nk_if, current, elif);
    current = elif;
  }
  if (at_keyword(kw_else)) {
    next_token();
    node_at(current)->fourth = parse_list();
  }
  expect(kw_fi, common::m_efix);
  next_token();
  return head;
}

// for and select: a name, "in", a word list that must not be empty, exactly
// one separator, "do", the body, "done".
Near parse_for(int16_t kind) {
  const Near loop = new_node(kind);
  next_token();
  if (lexer().kind != tk_word || !is_identifier(lexer().text)) fail(common::m_eidentx);
  node_at(loop)->first = copy_text(lexer().text);
  next_token();
  expect(kw_in, common::m_einx);
  next_token();
  // No record: a redirection operator ends the list, and is then refused
  // below for not being a separator.
  const Near words = parse_words(0);
  if (!words) fail(common::m_ewordx);
  node_at(loop)->second = words;
  if (!at_separator()) fail(common::m_ewlist);
  next_token();
  expect(kw_do, common::m_edox);
  next_token();
  node_at(loop)->third = parse_list();
  expect(kw_done, common::m_edonex);
  next_token();
  return loop;
}

Near parse_loop(int16_t kind) {
  const Near loop = new_node(kind);
  next_token();
  const Near condition = parse_list();
  if (!condition) fail(common::m_econdx);
  node_at(loop)->first = condition;
  expect(kw_do, common::m_edox);
  next_token();
  node_at(loop)->second = parse_list();
  expect(kw_done, common::m_edonex);
  next_token();
  return loop;
}

Near parse_function() {
  const Near definition = new_node(nk_function_def);
  next_token();
  if (lexer().kind != tk_word || !is_identifier(lexer().text)) fail(common::m_eidentx);
  node_at(definition)->first = copy_text(lexer().text);
  do next_token();
  while (lexer().kind == tk_end_of_line);
  expect(kw_lbrace, common::m_elcurlyx);
  next_token();
  node_at(definition)->second = parse_list();
  expect(kw_rbrace, common::m_ercurlyx);
  next_token();
  return definition;
}

// break and continue, with an optional count of loop levels. The token
// after them stays current.
Near parse_jump(int16_t kind) {
  const Near jump = new_node(kind);
  next_token();
  int count = 1;
  if (!at_separator()) {
    count = 0;
    if (lexer().kind == tk_word) {
      // A count too big for 16 bits is still more levels than any loop
      // nesting has, so it is held at the largest one.
      for (const char* p = lexer().text; common::is_digit(*p); ++p) {
        count = count * 10 + (*p - '0');
        if (count > INT16_MAX) count = INT16_MAX;
      }
      next_token();
    }
    if (count <= 0 || !at_separator()) fail(common::m_esyntax);
  }
  node_at(jump)->first = uint16_t(count);
  return jump;
}

Near parse_compound() {
  const int keyword = lexer().keyword;
  const bool nests = keyword == kw_if || keyword == kw_for || keyword == kw_select || keyword == kw_while ||
                     keyword == kw_until || keyword == kw_function || keyword == kw_tim;
  // Each open compound holds a few frames of this parser and of the
  // evaluator; the depth is bounded so that any tree keeps well inside the
  // stack. The depth counts this compound already.
  if (nests && lexer().continuation > max_compound_depth) fail(common::m_ecmispc);
  switch (keyword) {
    case kw_if:
      return parse_if();
    case kw_for:
      return parse_for(nk_for);
    case kw_select:
      return parse_for(nk_select);
    case kw_while:
      return parse_loop(nk_while);
    case kw_until:
      return parse_loop(nk_until);
    case kw_function:
      return parse_function();
    case kw_tim: {
      const Near timed = new_node(nk_tim);
      next_token();
      node_at(timed)->first = parse_pipeline();
      return timed;
    }
    case kw_break:
      return parse_jump(nk_break);
    case kw_continue:
      return parse_jump(nk_continue);
    case kw_case:
      // Reserved, but the construct does not exist.
      fail(common::m_einx);
    default:
      // A closing word: inside a compound it ends the list it stands in,
      // and the compound that owns it checks it.
      if (lexer().continuation > 1) return 0;
      fail(common::m_eunxkey);
  }
}

Near parse_command() {
  Lexer& lx = lexer();
  if (lx.kind == tk_end_of_input) return 0;
  // Blank lines and extra semicolons vanish. While the first command of
  // a run's list is sought, the end of a script may come as the
  // end-of-input token (see Lexer::quiet_end).
  {
    lx.quiet_end = std::exchange(lx.list_start, false);
    const common::AtScopeEnd quiet([&] { lx.quiet_end = false; });
    while (at_separator()) next_token();
  }
  if (lx.kind == tk_end_of_input) return 0;

  if (lx.kind == tk_word && lx.keyword != kw_none) {
    // The continuation depth is raised while a compound command is read.
    const auto compound = raise_continuation();
    return parse_compound();
  }
  if (lx.kind != tk_word) fail(common::m_esyntax);

  // A drive change ("c:") stands alone on its line.
  if (lx.text[0] != 0 && lx.text[1] == ':' && lx.text[2] == 0) {
    const Near change = new_node(nk_drive_change);
    int letter = (unsigned char)lx.text[0];
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    node_at(change)->first = uint8_t(letter - 64);
    next_token();
    if (lx.kind != tk_end_of_line) fail(common::m_edrivec);
    return change;
  }

  const Near word = copy_text(lx.text);
  char* text = core::near_ptr(word);
  if (char* equals = std::strchr(text, '=')) {
    // "name=value", or "name=" with the value as the next word; the copy
    // is split in place into name and value.
    *equals = 0;
    const Near value = equals[1] ? Near(word + (equals - text) + 1) : value_word();
    return finish_assign(word, value);
  }
  next_token();
  if (lx.kind == tk_word && lx.text[0] == '=') {
    // "name =value" or "name = value".
    const Near value = lx.text[1] ? copy_text(lx.text + 1) : value_word();
    return finish_assign(word, value);
  }
  const Near command = new_node(nk_simple_command);
  node_at(command)->first = word;
  const Near record = new_record();
  node_at(command)->redir = record;
  node_at(command)->second = parse_words(record);
  return command;
}

Near parse_pipeline() {
  Near command = parse_command();
  Chain<nk_pipe> pipeline;
  while (lexer().kind == tk_bar) {
    node_at(pipeline.add())->first = command;
    next_token();
    command = parse_command();
  }
  return pipeline.finish(command);
}

Near parse_list() {
  Near item = parse_andor();
  Chain<nk_sequence> list;
  while (at_separator()) {
    node_at(list.add())->first = item;
    next_token();
    item = parse_andor();
  }
  return list.finish(item);
}

}  // namespace

Near parse_andor() {
  Near pipeline = parse_pipeline();
  Chain<nk_and_or> and_or;
  while (lexer().kind & (tk_and_if | tk_or_if)) {
    Node* node = node_at(and_or.add());
    node->first = lexer().kind;
    node->second = pipeline;
    next_token();
    pipeline = parse_pipeline();
  }
  return and_or.finish(pipeline);
}

bool is_identifier(const char* text) {
  if (!text || !common::is_name_start(text[0])) return false;
  for (const char* p = text + 1; *p; ++p) {
    if (!common::is_name_char(*p)) return false;
  }
  return true;
}

}  // namespace zorbel::lang
