// The terminal that shows the screen, inside machine/: drawing the cells
// that change, scrolling and the bell for the screen model, and the raw
// bytes of the keyboard for the key reads. Drawing does nothing when no
// terminal shows the screen; the keyboard is the terminal only while
// handle 0 is that terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine::term {

// True when this program shows the screen on a terminal.
bool drawing();
// True when handle 0 is (still) that terminal: keys come from it.
bool keyboard();

// The screen model changed; the terminal follows (buffered).
void draw_cell(int row, int column, uint8_t c);
void draw_scroll();  // the model has just scrolled up one row
void draw_bell();
// Puts the terminal's cursor where the screen's is and writes out what is
// buffered.
void flush();

// One raw byte from the terminal, read in the keys' mode (no echo, no
// signals): the byte, -1 when none came within `timeout_ms` (0: do not
// wait, -1: wait as long as it takes), -2 when the terminal is gone.
int raw_byte(int timeout_ms);
// A key has been taken: Ctrl-C is the interrupt again until the next key
// is awaited.
void key_taken();
// See bios::show_status_row.
void show_status_row(int from_column);
// See bios::visible_rows.
int visible_rows();

}  // namespace machine::term

namespace machine {

// A line as the terminal's echo shows it, entered into the screen model: a
// line feed as carriage return and line feed, a tab to the next multiple
// of 8, other control characters as "^" and a letter. `draw` is false for
// what the terminal echoed by itself (the model takes it silently), true
// for keys typed before the line was asked for, which nobody echoed.
void screen_echo(const char* data, size_t length, bool draw = false);

}  // namespace machine
