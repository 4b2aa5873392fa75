// The prompt in its two dialects, chosen afresh each time by zPROMPT: DOS
// prompting (PROMPT with "$" codes) and Unix prompting (PS1, PS2, PS3 with
// "^" codes, whose clock fields keep ticking while a line is edited).
#pragma once

#include <cstdint>

#include "zorbel/input/console.h"

namespace zorbel::input {

// The nine date and time codes that remember where they were written.
enum ClockField : uint8_t {
  cf_hour, cf_minute, cf_second, cf_year2, cf_year4, cf_day, cf_month_name,
  cf_weekday_name, cf_month, clock_field_count,
};

// One list per field: up to 10 screen positions, a column of -1 ends it.
struct ClockPositions {
  static constexpr int entries = 11;
  int16_t column[clock_field_count][entries];
  int16_t row[clock_field_count][entries];
  ClockPositions() { clear(); }
  void clear() {
    for (auto& list : column)
      for (auto& c : list) c = -1;
  }
};

struct PromptState {
  int16_t kind = 1;  // 1: PS1, 2: PS2 (continuation), 3: PS3 (read, select)
  ClockPositions positions;
  DateTime last_shown;  // the time prompt_idle last wrote
};

void print_prompt();
void prompt_idle();
void put_2digits(int n);

}  // namespace zorbel::input
