// The console and screen layer of the interpreter: cursor, clearing,
// writing at a position, the bell, reading keys with the idle, key and
// break hooks, and the drive and clock operations. Everything the editors,
// the prompt and cls do with the screen and the keyboard goes through here.
#pragma once

#include <cstdint>

#include "zorbel/input/input_state.h"

#include "common/pc_keys.h"

namespace zorbel::input {

// Key codes: 1 to 255 for an ordinary key, 256 + scan code for a key that
// delivers no character.
using Key = common::Key;
using enum common::Key;

void con_get_cursor(int16_t& row, int16_t& column);
void con_set_cursor(int16_t row, int16_t column);
void con_clear_eol();
void con_clear_screen();
int con_write(const char* text);
int con_write_at(int16_t row, int16_t column, const char* text);
void con_beep();
// An editor shows its status on row 24 from this column on (-1: no
// longer); a terminal smaller than the screen keeps that row in view.
void con_show_status_row(int16_t from_column);
int con_poll_key();
int con_read_key();
void con_set_idle_hook(Hook hook);
// Whether the idle hook shows the clock, so that waits end on its seconds.
void con_set_idle_follows_clock(bool follows);
void con_set_key_hook(Hook hook);
void con_set_break_hook(Hook hook);

int get_drive();                 // 1 = A
int set_drive(int drive);        // 0 on success, 1 on failure
void get_date(DateTime& when);
void get_datetime(DateTime& when);

}  // namespace zorbel::input
