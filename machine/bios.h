// The PC video BIOS of the hosted PC: the 80 x 25 text screen, kept in
// memory with its characters and cursor at all times, and shown on the
// terminal when handle 0 is one. The screen is the machine's: a program
// started by the machine draws on the same screen its parent sees.
#pragma once

#include <cstdint>

namespace bios {

constexpr int rows = 25;
constexpr int columns = 80;

// Function 0Fh: the active display page (always 0 on this machine).
uint8_t active_page();
// Function 03h.
void get_cursor(int& row, int& column);
// Function 02h. A position outside the screen puts the cursor on the
// nearest cell of the screen.
void set_cursor(int row, int column);
// Function 0Ah: writes `count` copies of the character from the cursor on,
// continuing on the following rows, without moving the cursor.
void write_char(uint8_t c, int count);
// Function 0Eh: teletype output. Advances the cursor, wraps after column
// 79, scrolls at the bottom, and acts on bell (7), backspace (8), line feed
// (10) and carriage return (13) instead of showing them.
void teletype(uint8_t c);
// Rings the bell: counted, and rung on the terminal.
void beep();

// The character in a cell (for tests and the screen dump).
uint8_t char_at(int row, int column);
// How many bells have rung since the machine started.
long bell_count();

// Keyboard waiting, for the console layer: sleeps in the host until a key
// is waiting or `milliseconds` have passed; true when a key waits. The end
// of input ends the program with exit code 0.
bool wait_for_key(int milliseconds);

// An editor uses row 24 for its status, from `from_column` on (-1: no
// longer). A terminal with fewer rows than the screen then keeps row 24 in
// its last row, below the window that follows the cursor, and on a
// narrow terminal shows it so that the status's start can be seen.
constexpr int no_status_row = -1;
void show_status_row(int from_column);

// How many of the screen's rows the user sees at once: all 25, unless the
// terminal the screen is shown on has fewer. A program that shows pages of
// text fits a page to it, at the bottom of the screen, which is the part
// of the screen such a terminal keeps in view.
int visible_rows();

// True when output to the DOS handle appears on the screen (it passes
// through the teletype), false when it goes to a file, a pipe or a
// terminal that does not show the screen. Screen positions read with
// get_cursor describe such output only when this is true.
bool handle_reaches_screen(int handle);

}  // namespace bios
