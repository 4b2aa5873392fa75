// The tree evaluator: runs a syntax tree and returns its exit status, with
// the control structures, their break and continue levels, timed pipelines,
// and function definitions copied into the FunctionBuffer.
#pragma once

#include <cstdint>

#include "zorbel/core/buffers.h"

namespace zorbel::lang {

using core::Near;

// The status of a tree (0 for none). Sets ECODE after every simple command.
int16_t eval(Near node);

// Function calls nest at most this deep; a deeper call raises m_efunest
// instead of running out of stack.
constexpr int max_function_depth = 100;

// One function call in progress, counted in ExecState::function_depth for
// as long as the guard lives. Constructing it when max_function_depth calls
// are already in progress raises m_efunest (and counts nothing), so a
// function that calls itself without end is stopped with a message.
class FunctionCall {
 public:
  FunctionCall();
  ~FunctionCall();
  FunctionCall(const FunctionCall&) = delete;
  FunctionCall& operator=(const FunctionCall&) = delete;
};

}  // namespace zorbel::lang
