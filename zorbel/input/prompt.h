// The prompt in its two dialects, chosen afresh each time by zPROMPT: DOS
// prompting (PROMPT with "$" codes) and Unix prompting (PS1, PS2, PS3 with
// "^" codes, whose clock fields keep ticking while a line is edited).
#pragma once

#include <cstdint>

#include "zorbel/input/input_state.h"

namespace zorbel::input {

void print_prompt();
void prompt_idle();
// True while the last Unix prompt shows an hour, minute or second on the
// screen, which prompt_idle keeps ticking.
bool prompt_clock_ticks();
void put_2digits(int n);

}  // namespace zorbel::input
