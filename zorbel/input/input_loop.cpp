// The input loop: one physical line for the lexer, read from the innermost
// script or, at the keyboard, through the prompt and the line editor that
// EDITOR names. The history keeps the finished lines oldest first in one
// 1000-byte area; the line being edited lives right behind them, so
// storing it costs no copy and always leaves room for a full line.
#include "zorbel/input/input_loop.h"

#include <cstring>

#include "common/guards.h"
#include "common/strings.h"
#include "zorbel/core/names.h"
#include "zorbel/core/output.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/input/console.h"
#include "zorbel/input/default_editor.h"
#include "zorbel/input/prompt.h"
#include "zorbel/input/vi_editor.h"

namespace zorbel::input {

namespace {

constexpr int status_row = 24;
// Stored lines may fill the area only up to here, so that a line of 130
// characters and its zero always fit behind them.
constexpr int history_limit = history_size - history_reserve;

// Exactly "vi" (case matters) names the vi-mode editor; anything else, or
// no EDITOR at all, the default editor. Asked on every pass, so a history
// fetch re-enters the editor EDITOR names at that moment.
bool vi_mode_chosen() {
  const char* editor = core::nt_get(sh().names.env, "EDITOR");
  return editor != nullptr && std::strcmp(editor, "vi") == 0;
}

void run_editor(char* line) {
  if (vi_mode_chosen()) {
    (void)vi_edit(line, sh().input.fresh_line, 0);
    return;
  }
  default_edit(line);
}

// A finished line: the input loop ends and history_pos goes back to the
// empty newest line, so the next Up fetches the line just entered.
void finish_line() {
  InputState& in = sh().input;
  in.history_pos = in.history_end;
  in.fresh_line = true;
}

// Puts a fetched entry in place of the line being edited and clears the
// field for the editor to draw it again; nothing fetched rings the bell
// and keeps the line.
void show_fetched(const char* entry) {
  InputState& in = sh().input;
  if (entry == nullptr) {
    con_beep();
  } else {
    char* line = editing_line();
    if (entry != line) std::memmove(line, entry, std::strlen(entry) + 1);
    con_set_cursor(in.field_row, in.field_column);
    con_clear_eol();
  }
  in.fresh_line = false;
}

}  // namespace

char* editing_line() { return sh().input.history + sh().input.history_end; }

void read_command_line() {
  if (sh().scripts.in_script()) {
    core::read_script_line(sh().input.command_line);
    return;
  }
  const bool continued = sh().lexer.continuation > 0;
  sh().prompt.kind = continued ? 2 : 1;
  // A blank line before each new command, none inside a continued one.
  if (!continued) core::put_str("\n", 2);
  print_prompt();

  // The bottom row holds the editors' status; it starts each line empty.
  int16_t row = 0, column = 0;
  con_get_cursor(row, column);
  con_set_cursor(status_row, 0);
  con_clear_eol();
  con_set_cursor(row, column);

  // Only the command line starts empty: the text at history_end is what
  // the editor starts with, and after a Ctrl-C it is the interrupted line.
  sh().input.command_line[0] = 0;
  edit_loop();
}

void edit_loop() {
  InputState& in = sh().input;
  for (;;) {
    con_get_cursor(in.field_row, in.field_column);
    {
      // The clock of the prompt ticks while an editor waits for a key, and
      // only then; the hook goes again however the editor is left (Ctrl-C
      // unwinds).
      con_set_idle_hook(prompt_idle);
      con_set_idle_follows_clock(prompt_clock_ticks());
      const common::AtScopeEnd idle([] {
        con_set_idle_hook(nullptr);
        con_set_idle_follows_clock(false);
      });
      run_editor(editing_line());
    }
    const int count = in.exit_count;
    switch (in.exit_key) {
      case key_enter:
        core::put_str("\n", 2);
        common::copy_max(in.command_line, editing_line(), max_line_length);
        history_add();  // an empty line is stored too
        finish_line();
        return;
      case key_ctrl_j:
        // Stored but not run: the command line stays empty.
        core::put_str("\n", 2);
        if (*editing_line() != 0) history_add();
        finish_line();
        return;
      case 'G':
        (void)history_oldest();
        show_fetched(count != 0 ? history_step(count - 1) : history_newest());
        break;
      case key_up:
        show_fetched(history_step(-count));
        break;
      case key_down:
        show_fetched(history_step(count));
        break;
      default:
        break;  // the editor runs again on the line as it is
    }
  }
}

void history_add() {
  InputState& in = sh().input;
  char* area = in.history;
  int end = in.history_end + static_cast<int>(std::strlen(area + in.history_end)) + 1;

  // Drop whole entries, oldest first, until the reserve is free again.
  const int excess = end - history_limit;
  if (excess > 0) {
    int dropped = 0;
    while (dropped < excess) dropped += static_cast<int>(std::strlen(area + dropped)) + 1;
    std::memmove(area, area + dropped, static_cast<size_t>(end - dropped));
    end -= dropped;
  }
  in.history_end = static_cast<uint16_t>(end);
  area[end] = 0;  // the new, empty line being edited
}

const char* history_step(int n) {
  InputState& in = sh().input;
  const char* area = in.history;
  if (n < 0) {
    for (int i = 0; i < -n; ++i) {
      if (in.history_pos == 0) return nullptr;
      // Back over the previous entry's zero to its first character.
      int p = in.history_pos - 1;
      while (p > 0 && area[p - 1] != 0) --p;
      in.history_pos = static_cast<uint16_t>(p);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      if (in.history_pos == in.history_end) return nullptr;
      in.history_pos = static_cast<uint16_t>(in.history_pos + std::strlen(area + in.history_pos) + 1);
    }
    // Arriving at the newest position yields the empty newest line: the
    // line that was being typed is not kept when the user browses.
    if (n > 0 && in.history_pos == in.history_end) in.history[in.history_end] = 0;
  }
  return area + in.history_pos;
}

const char* history_oldest() {
  InputState& in = sh().input;
  if (in.history_pos == 0) return nullptr;
  in.history_pos = 0;
  return in.history;
}

const char* history_newest() {
  InputState& in = sh().input;
  if (in.history_pos == in.history_end) return nullptr;
  in.history[in.history_end] = 0;
  in.history_pos = in.history_end;
  return in.history + in.history_end;
}

}  // namespace zorbel::input
