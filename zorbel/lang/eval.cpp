// The tree evaluator: walks a syntax tree and returns its exit status. It
// runs simple commands through command execution, implements the control
// structures with their break and continue levels (the jumps are the
// Break and Continue exceptions, caught by the loops that own them), times
// pipelines, and copies function definitions into the FunctionBuffer.
#include "zorbel/lang/eval.h"

#include <cstring>

#include "common/ascii.h"
#include "common/guards.h"
#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/core/names.h"
#include "zorbel/core/output.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/input/console.h"
#include "zorbel/input/prompt.h"
#include "zorbel/lang/exec.h"
#include "zorbel/lang/expand.h"
#include "zorbel/lang/lexer.h"
#include "zorbel/lang/parser.h"

namespace zorbel::lang {

namespace {

core::Area& command_buffer() { return sh().buffers.command; }
core::NameTable& variables() { return sh().names.env; }

// The words that expand_word left between two fill positions, one after
// another, each with its zero.
Near next_word(Near word) { return Near(word + std::strlen(core::near_ptr(word)) + 1); }

[[noreturn]] void internal_error(int16_t kind) {
  core::put_str("eval: internal error", 2);
  rt::out_printf("%04X", unsigned(uint16_t(kind)));
  rt::exit(99);
}

// A break that reached the loop it counts: one level ends this loop, more
// go on outwards. Callers return from the loop's evaluation with this, so
// the loop's guard of the fill position puts it back on either path.
int16_t break_out(const core::Break& jump) {
  if (jump.levels > 1) throw core::Break{int16_t(jump.levels - 1)};
  return 0;
}
void continue_out(const core::Continue& jump) {
  if (jump.levels > 1) throw core::Continue{int16_t(jump.levels - 1)};
}

// Sequence and Pipe: the items in order, left to right; a pipeline's
// stages are not connected. The status is that of the last item that
// exists, so a list ending in a separator ("if let 0; then") does not take
// the status of the empty item after it. Chains are walked, not recursed,
// so a long list costs no stack.
int16_t eval_chain(Near position) {
  const int16_t kind = node_at(position)->kind;
  int16_t status = 0;
  while (position && node_at(position)->kind == kind) {
    const Node* node = node_at(position);
    if (node->first) status = eval(node->first);
    position = node->second;
  }
  if (position) status = eval(position);
  return status;
}

// "&&" goes on while the status is 0, "||" while it is not; the status is
// that of the last pipeline run.
int16_t eval_and_or(Near position) {
  int16_t status = 0;
  while (position) {
    const Node* node = node_at(position);
    if (node->kind != nk_and_or) return eval(position);
    status = eval(node->second);
    const bool go_on = node->first == tk_and_if ? status == 0 : status != 0;
    if (!go_on) return status;
    position = node->third;
  }
  return status;
}

// eval recurses once or twice for every open compound, so the kinds that
// need more than a few bytes of stack (guards, exception handlers, buffers)
// have functions of their own that are kept out of its frame.

// The value is the first word the value text expands to, the empty text
// when it expands to none; further words are ignored.
[[gnu::noinline]] int16_t eval_assign(const Node* node) {
  const common::Restore mark(command_buffer().fill);
  expand_word(text_at(node->second), false);
  const char* value = command_buffer().fill != mark.saved() ? core::near_ptr(mark.saved()) : "";
  core::nt_set(variables(), text_at(node->first), value);
  return 0;
}

int16_t eval_if(const Node* node) {
  for (;;) {
    const int16_t status = eval(node->first);
    if (status == 0) return eval(node->second);
    if (node->third) {
      node = node_at(node->third);
      continue;
    }
    if (node->fourth) return eval(node->fourth);
    return status;
  }
}

[[gnu::noinline]] int16_t eval_for(const Node* node) {
  const common::Restore start(command_buffer().fill);
  int16_t status = 0;
  try {
    for (Near word = node->second; word; word = node_at(word)->second) {
      start.reset();
      expand_word(text_at(node_at(word)->first), true);
      const Near end = command_buffer().fill;
      for (Near value = start.saved(); value < end; value = next_word(value)) {
        // Every round is a point where Ctrl-C is acted on, so that no loop
        // runs on unstoppably when its commands call no DOS service.
        dos::poll_ctrl_c();
        core::nt_set(variables(), text_at(node->first), core::near_ptr(value));
        try {
          status = eval(node->third);
        } catch (const core::Continue& jump) {
          continue_out(jump);
          command_buffer().fill = end;
        }
      }
    }
  } catch (const core::Break& jump) {
    return break_out(jump);
  }
  return status;
}

// while and until. The loop's continue point comes into force with the
// first run of the body and stays until the loop ends, so a continue in
// the first condition acts on the enclosing loop and one in a later
// condition starts the next round of this one.
[[gnu::noinline]] int16_t eval_loop(const Node* node) {
  const common::Restore start(command_buffer().fill);
  const bool until = node->kind == nk_until;
  bool own_continue = false;
  int16_t status = 0;
  try {
    for (;;) {
      dos::poll_ctrl_c();  // as for every round of a for loop
      int16_t condition;
      try {
        condition = eval(node->first);
      } catch (const core::Continue& jump) {
        if (!own_continue) throw;
        continue_out(jump);
        start.reset();
        continue;
      }
      if (until ? condition == 0 : condition != 0) break;
      own_continue = true;
      try {
        status = eval(node->second);
      } catch (const core::Continue& jump) {
        continue_out(jump);
        start.reset();
      }
    }
  } catch (const core::Break& jump) {
    return break_out(jump);
  }
  return status;
}

// The answer to the select prompt as a decimal number: leading white
// space, an optional sign, digits; 0 when there are none.
int answer_number(const char* text) {
  while (common::is_blank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int number = 0;
  for (; common::is_digit(*text) && number < 10000; ++text) number = number * 10 + (*text - '0');
  return negative ? -number : number;
}

// select has a break point but no continue point: a continue in its body
// leaves it for the enclosing loop, and it is not counted as a level.
[[gnu::noinline]] int16_t eval_select(const Node* node) {
  const common::Restore start(command_buffer().fill);
  try {
    for (Near word = node->second; word; word = node_at(word)->second) {
      expand_word(text_at(node_at(word)->first), true);
    }
    const Near end = command_buffer().fill;
    int count = 0;
    for (Near item = start.saved(); item < end; item = next_word(item)) ++count;

    for (;;) {
      int number = 1;
      for (Near item = start.saved(); item < end; item = next_word(item)) {
        const char* text = core::near_ptr(item);
        rt::out_printf("%d %s\n", number++, text ? text : "");
      }
      // The menu must be on the screen before the prompt and the wait.
      rt::flush_out();
      core::put_str("\n", 2);
      sh().prompt.kind = 3;
      input::print_prompt();
      // At most three characters: a longer answer is taken in pieces.
      char answer[4];
      const char* line = rt::in_line(answer, sizeof answer);
      sh().prompt.kind = 1;
      // At the end of the input no answer will ever come: the loop ends as
      // a break in its body would end it.
      if (!line) return 0;
      const int chosen = answer_number(answer);
      if (chosen >= 1 && chosen <= count) {
        Near item = start.saved();
        for (int i = 1; i < chosen; ++i) item = next_word(item);
        core::nt_set(variables(), text_at(node->first), core::near_ptr(item));
        eval(node->third);
      }
      core::put_str("\n", 2);
    }
  } catch (const core::Break& jump) {
    return break_out(jump);
  }
}

[[gnu::noinline]] int16_t eval_tim(const Node* node) {
  const long long before = dos::seconds_since_1970();
  eval(node->first);
  const long long after = dos::seconds_since_1970();
  core::put_num(int32_t(after - before), 1);
  return 0;
}

// The copy goes to the head of the FunctionList, in front of any older
// definition of the same name. A full FunctionBuffer drops the partial
// copy (the rollback mark) and leaves the list as it was.
[[gnu::noinline]] int16_t define_function(Near position) {
  core::Buffers& buffers = sh().buffers;
  buffers.function.rollback = buffers.function.fill;
  const Near copy = cptree(position);
  node_at(copy)->third = buffers.function_list;
  buffers.function_list = copy;
  return 0;
}

}  // namespace

int16_t eval(Near position) {
  if (!position) return 0;
  const Node* node = node_at(position);
  switch (node->kind) {
    case nk_sequence:
    case nk_pipe:
      return eval_chain(position);
    case nk_and_or:
      return eval_and_or(position);
    case nk_drive_change:
      return int16_t(input::set_drive(node->first) == 0 ? 0 : 1);
    case nk_assign:
      return eval_assign(node);
    case nk_simple_command: {
      const int16_t status = run_simple_command(position);
      core::nt_set_num(variables(), "ECODE", status);
      return status;
    }
    case nk_case:
      return 0;
    case nk_if:
      return eval_if(node);
    case nk_for:
      return eval_for(node);
    case nk_select:
      return eval_select(node);
    case nk_until:
    case nk_while:
      return eval_loop(node);
    case nk_function_def:
      return define_function(position);
    case nk_tim:
      return eval_tim(node);
    case nk_break:
      throw core::Break{int16_t(node->first)};
    case nk_continue:
      throw core::Continue{int16_t(node->first)};
    default:
      internal_error(node->kind);
  }
}

FunctionCall::FunctionCall() {
  int& depth = sh().exec.function_depth;
  if (depth >= max_function_depth) core::raise_error(common::m_efunest);
  ++depth;
}

FunctionCall::~FunctionCall() { --sh().exec.function_depth; }

}  // namespace zorbel::lang
