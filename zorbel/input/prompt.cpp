// The prompt, written on handle 2 in one of two dialects chosen afresh each
// time by zPROMPT: the DOS style (PROMPT with "$" codes) or the Unix style
// (PS1, PS2 or PS3 with "^" codes). A Unix prompt remembers where it wrote
// its clock fields so that prompt_idle can keep the hour, minute and second
// ticking in place while a line is edited.
#include "zorbel/input/prompt.h"

#include <string>

#include "common/strings.h"
#include "machine/bios.h"
#include "machine/runtime.h"
#include "zorbel/core/names.h"
#include "zorbel/core/output.h"
#include "zorbel/core/shell.h"
#include "zorbel/core/sysdefs.h"
#include "zorbel/input/console.h"

namespace zorbel::input {

namespace {

using core::put_char;
using core::put_str;

constexpr int out_handle = 2;
constexpr int bottom_row = 24;
// A list holds ten positions; its eleventh entry always stays free and
// ends the list.
constexpr int recorded_positions = ClockPositions::entries - 1;

const char* variable(const char* name) {
  const char* value = core::nt_get(sh().names.env, name);
  return value != nullptr ? value : "";
}

bool unix_prompting() {
  const char* mode = variable("zPROMPT");
  const char* unix = "unix";
  for (; *mode != 0 && *unix != 0; ++mode, ++unix)
    if (common::downcase_char(*mode) != *unix) return false;
  return *mode == 0 && *unix == 0;
}

// PWD as the prompt shows it with $p, ^P: upper case. The stored value is
// left alone, so a PWD set by hand keeps its own spelling.
void put_pwd_upper() {
  std::string text = variable("PWD");
  for (char& c : text) c = common::upcase_char(c);
  put_str(text.c_str(), out_handle);
}

void put_drive_letter() {
  const char* pwd = variable("PWD");
  if (*pwd != 0) put_char(common::upcase_char(*pwd), out_handle);
}

// A code whose output does not depend on the clock.
struct PlainCode {
  char code;
  void (*write)();
};

// DOS codes are taken without regard to case, so this table is in lower case.
constexpr PlainCode dos_codes[] = {
    {'$', [] { put_char('$', out_handle); }},
    // Handle 2 is in text mode, so the line feed arrives as CR LF.
    {'_', [] { put_str("\n", out_handle); }},
    {'b', [] { put_char('|', out_handle); }},
    {'e', [] { put_char(27, out_handle); }},
    {'g', [] { put_char('>', out_handle); }},
    {'l', [] { put_char('<', out_handle); }},
    {'n', put_drive_letter},
    {'p', put_pwd_upper},
    {'s', [] { put_char(' ', out_handle); }},
};

constexpr PlainCode unix_plain_codes[] = {
    {'^', [] { put_char('^', out_handle); }},
    {'e', [] { put_char(27, out_handle); }},
    {'N', put_drive_letter},
    {'P', put_pwd_upper},
    {'p', [] { put_str(variable("PWD"), out_handle); }},
    // The drive ("c:") goes to standard output through the buffered
    // stream, so a prompt can hand the drive to whatever reads handle 1.
    {'n', [] {
       const char* pwd = variable("PWD");
       for (int i = 0; i < 2 && pwd[i] != 0; ++i) rt::out_char(pwd[i]);
     }},
};

// The date and time codes, each with the list that remembers its positions.
struct ClockCode {
  char code;
  ClockField field;
};

constexpr ClockCode clock_codes[] = {
    {'h', cf_hour}, {'i', cf_minute}, {'s', cf_second},
    {'y', cf_year2}, {'Y', cf_year4}, {'d', cf_day},
    {'M', cf_month_name}, {'D', cf_weekday_name}, {'m', cf_month},
};

const PlainCode* find_plain(const PlainCode* begin, const PlainCode* end, char code) {
  for (const PlainCode* p = begin; p != end; ++p)
    if (p->code == code) return p;
  return nullptr;
}

const ClockCode* find_clock(char code) {
  for (const ClockCode& c : clock_codes)
    if (c.code == code) return &c;
  return nullptr;
}

void write_clock_value(ClockField field, const DateTime& when) {
  switch (field) {
    case cf_hour: put_2digits(when.hour); break;
    case cf_minute: put_2digits(when.minute); break;
    case cf_second: put_2digits(when.second); break;
    case cf_year2: put_2digits(when.year % 100); break;
    case cf_year4:
      put_2digits(when.year / 100 % 100);
      put_2digits(when.year % 100);
      break;
    case cf_day: put_2digits(when.day); break;
    case cf_month: put_2digits(when.month); break;
    case cf_month_name:
      if (when.month >= 1 && when.month <= 12)
        put_str(core::message(static_cast<common::MsgId>(common::m_jan + when.month - 1)), out_handle);
      break;
    case cf_weekday_name:
      if (when.weekday >= 0 && when.weekday <= 6)
        put_str(core::message(static_cast<common::MsgId>(common::m_sun + when.weekday)), out_handle);
      break;
    case clock_field_count: break;
  }
}

// Writes the field's value at every position its list holds, leaving the
// cursor behind the last one.
void rewrite_positions(ClockField field, const DateTime& when) {
  const ClockPositions& p = sh().prompt.positions;
  for (int i = 0; i < recorded_positions && p.column[field][i] >= 0; ++i) {
    con_set_cursor(p.row[field][i], p.column[field][i]);
    write_clock_value(field, when);
  }
}

// A clock field of the prompt. On the screen its position is recorded and
// every earlier occurrence of the same code is written again; an eleventh
// occurrence finds no free entry and is written where the cursor stands.
// Off the screen a cursor position says nothing about where the text went,
// so the value is written once, in the stream, and never rewritten.
void write_clock_field(ClockField field, const DateTime& when, bool on_screen) {
  if (!on_screen) {
    write_clock_value(field, when);
    return;
  }
  ClockPositions& p = sh().prompt.positions;
  int free = 0;
  while (free < recorded_positions && p.column[field][free] >= 0) ++free;
  if (free == recorded_positions) {
    write_clock_value(field, when);
    return;
  }
  con_get_cursor(p.row[field][free], p.column[field][free]);
  rewrite_positions(field, when);
}

// The prompt starts at column 0 of the row the cursor is on, and never on
// the bottom row, which the editors use for their status.
void start_prompt_row(bool on_screen) {
  int16_t row = 0, column = 0;
  con_get_cursor(row, column);
  put_str("\n", out_handle);
  if (on_screen) {
    // The newline moved the cursor to the next row (scrolling from the
    // bottom row); the prompt goes on the row it came from.
    con_get_cursor(row, column);
    con_set_cursor(static_cast<int16_t>(row - 1), 0);
    return;
  }
  // The newline went elsewhere and the cursor did not move: stay on this
  // row rather than climb one row with every prompt.
  if (row >= bottom_row) {
    con_write("\n");
    row = bottom_row - 1;
  }
  con_set_cursor(row, 0);
}

void print_dos_prompt() {
  const char* text = variable("PROMPT");
  for (const char* p = text; *p != 0; ++p) {
    if (*p != '$') {
      put_char(*p, out_handle);
      continue;
    }
    if (p[1] == 0) break;  // a "$" at the end writes nothing
    ++p;
    const PlainCode* code = find_plain(std::begin(dos_codes), std::end(dos_codes), common::downcase_char(*p));
    if (code != nullptr) code->write();
  }
}

void print_unix_prompt(bool on_screen) {
  static constexpr const char* names[] = {"PS1", "PS2", "PS3"};
  static constexpr const char* defaults[] = {"$ ", "> ", "? "};
  PromptState& state = sh().prompt;
  const int kind = state.kind >= 1 && state.kind <= 3 ? state.kind : 1;
  const char* text = variable(names[kind - 1]);
  if (*text == 0) text = defaults[kind - 1];

  // The clock is read at the first date or time code, once: a prompt
  // without one never asks for it.
  DateTime now;
  bool clock_read = false;
  state.positions.clear();

  for (const char* p = text; *p != 0; ++p) {
    if (*p != '^') {
      put_char(*p, out_handle);
      continue;
    }
    if (p[1] == 0) break;  // a "^" at the end writes nothing
    ++p;
    if (const ClockCode* clock = find_clock(*p)) {
      if (!clock_read) {
        get_datetime(now);
        // The fields now show this moment; prompt_idle only writes what
        // differs.
        state.last_shown = now;
        clock_read = true;
      }
      write_clock_field(clock->field, now, on_screen);
    } else if (const PlainCode* code =
                   find_plain(std::begin(unix_plain_codes), std::end(unix_plain_codes), *p)) {
      code->write();
    }
  }
}

}  // namespace

void put_2digits(int n) {
  put_char(static_cast<char>('0' + n / 10), out_handle);
  put_char(static_cast<char>('0' + n % 10), out_handle);
}

void print_prompt() {
  const bool on_screen = bios::handle_reaches_screen(out_handle);
  start_prompt_row(on_screen);
  if (unix_prompting()) {
    print_unix_prompt(on_screen);
  } else {
    print_dos_prompt();
  }
  // What ^n left in the buffered stream belongs before the line the user
  // types, not wherever the next direct write happens to be.
  rt::flush_out();
}

bool prompt_clock_ticks() {
  const ClockPositions& p = sh().prompt.positions;
  if (p.column[cf_hour][0] < 0 && p.column[cf_minute][0] < 0 && p.column[cf_second][0] < 0) return false;
  return unix_prompting();
}

void prompt_idle() {
  // Without an hour, minute or second on the screen there is nothing to
  // keep up to date, and the clock is not read.
  if (!prompt_clock_ticks()) return;
  PromptState& state = sh().prompt;
  DateTime now;
  get_datetime(now);
  // Only a changed value touches the screen, and the cursor is only read
  // and put back when something is written: this runs on every poll.
  bool wrote = false;
  int16_t row = 0, column = 0;
  const struct {
    ClockField field;
    bool changed;
  } fields[] = {
      {cf_hour, now.hour != state.last_shown.hour},
      {cf_minute, now.minute != state.last_shown.minute},
      {cf_second, now.second != state.last_shown.second},
  };
  for (const auto& f : fields) {
    if (!f.changed || state.positions.column[f.field][0] < 0) continue;
    if (!wrote) con_get_cursor(row, column);
    wrote = true;
    rewrite_positions(f.field, now);
  }
  if (wrote) con_set_cursor(row, column);
  state.last_shown = now;
}

}  // namespace zorbel::input
