// The terminal that shows the screen, inside machine/: drawing the cells
// that change, scrolling and the bell for the screen model, and the raw
// bytes of the keyboard for the key reads. Everything here does nothing
// when handle 0 is not the terminal the screen was started on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine::term {

// True when handle 0 is (still) the terminal the screen is shown on.
bool drawing();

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

}  // namespace machine::term

namespace machine {

// What the terminal echoed by itself during a line read, entered into the
// screen model without drawing it again: a line feed as the terminal shows
// it (carriage return and line feed), a tab to the next multiple of 8,
// other control characters as "^" and a letter.
void screen_echo(const char* data, size_t length);

}  // namespace machine
