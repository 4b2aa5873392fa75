// The inside of the hosted PC, shared by its two halves and by nothing
// above machine/: the DOS side (drives, paths, handles, find, clock,
// programs, the standard-input byte stream, start and end of a program) and
// the BIOS side (the screen model, the terminal it is drawn on, the
// keyboard decoder). Only files in machine/ include this header; it is the
// one place that includes POSIX types in a header.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "machine/cp437.h"

namespace machine {

// ------------------------------------------------------------ shared state
//
// What DOS keeps for the whole machine lives in one block of memory that
// every program started by the machine maps too: the drive map, each
// drive's current directory, the current drive, the clock offset and the
// screen. A program's change of directory or drawing on the screen is
// therefore seen by its parent when it ends.

constexpr uint32_t shared_magic = 0x42524F5A;  // "ZORB"
constexpr uint32_t shared_version = 3;
constexpr int drive_count = 26;
constexpr size_t host_path_max = 1024;
constexpr size_t dos_cwd_max = 64;  // as DOS: 63 characters and the zero

struct DriveState {
  char root[host_path_max];  // host directory of the drive; "" when unmapped
  // The current directory below the root as host names joined by "/",
  // without a leading "/" ("" at the root). DOS reports it upper-cased in
  // code page 437 with backslashes.
  char cwd[host_path_max];
};

// What the terminal shows of the screen. Every program of the machine draws
// on the same terminal, so each must know what the one before it left
// there: a terminal smaller than the screen shows a window onto it.
struct ScreenView {
  uint64_t device;        // the terminal the screen is shown on (0: none)
  int16_t rows, columns;  // the terminal's size when it was drawn (0: nothing drawn)
  int16_t top, left;      // the screen cell in the terminal's top-left cell
  // Row 24 in the terminal's last row, whatever the window shows above
  // it, starting from column pinned_left.
  uint8_t pinned;
  int16_t pinned_left;
};

struct ScreenState {
  uint8_t cells[25][80];
  int16_t row;
  int16_t column;
  int64_t bells;
  ScreenView view;
};

struct SharedState {
  uint32_t magic;
  uint32_t version;
  int32_t current_drive;  // 0 = A
  int64_t clock_offset;   // machine seconds minus host seconds
  // Bit d is set while drive d has a root: the drives fill most of the
  // block, and a walk over all of them would make the host provide every
  // page of it to every program.
  uint32_t mapped_drives;
  DriveState drives[drive_count];
  ScreenState screen;
};

// Calls `visit(d)` for each drive d that has a root, in order.
template <typename Visit>
void for_each_mapped_drive(const SharedState& s, Visit visit) {
  for (uint32_t left = s.mapped_drives; left != 0; left &= left - 1) visit(std::countr_zero(left));
}

// The block of this machine; valid once start() has run.
SharedState& shared();

// True for the first program of a machine (started from the host, not by
// another program of the machine). Only it writes the screen dump.
bool top_level();

// --------------------------------------------- DOS side, used by BIOS side

// One raw byte of the host's standard input (fd 0) when it is not a
// terminal, honouring a byte pushed back by a text-mode read: the byte,
// -1 when none arrived within `timeout_ms` (0: do not wait, -1: wait as
// long as needed), -2 at the end of the input.
int stdin_raw_byte(int timeout_ms);

// Checks for a pending Ctrl-C and runs the installed handler (may unwind).
void service_entry();

// The signals by which the host asks a program to end. Each is noted as
// Ctrl-C is, runs the same clean-up, and then ends the program by that
// signal, so that its parent sees 128 + the signal's number.
constexpr int ending_signals[] = {15, 1, 3};  // SIGTERM, SIGHUP, SIGQUIT
// True once one of them has come; a wait that would outlast it must end
// and call service_entry.
bool ending_requested();
// The signal that asked the program to end, 0 when none did.
int requested_ending_signal();

// --------------------------------------------- BIOS side, used by DOS side

// Called by start(): `fresh` for the top-level program, which starts with a
// blank screen (clearing the terminal when handle 0 is one).
void screen_start(bool fresh);
// Called by rt::exit and on fatal signals: puts the terminal back.
// Async-signal-safe.
void screen_end();
// Writes the screen dump (25 lines, "cursor ROW COLUMN", "bells N").
void write_screen_dump(const char* host_path);

// True when the screen is shown on a terminal: the machine's first program
// found one on handle 0, and this program draws on it.
bool terminal_shows_screen();
// True when handle 0 is that terminal, so that keys and lines come from it.
bool terminal_is_keyboard();
// True when output to the host descriptor reaches that terminal.
bool reaches_terminal(int fd);
// A new descriptor of that terminal, opened by its own name (the CON
// device); -1 when the screen is not shown on one.
int open_terminal(int access);
// Teletype output of bytes written to a handle that reaches the terminal
// (already in their text-mode form).
void console_output(const char* data, size_t length);
// Around a started program: the terminal back in its own mode before, the
// cursor read back from the terminal after.
void before_program();
void after_program();

// A line read from the terminal with its own editing and echo (Ctrl-Z
// arrives as a byte), through handle 0 or another descriptor of that
// terminal (the CON device). The number of bytes stored (a line feed
// included), 0 at the end of the input, -1 when interrupted by Ctrl-C.
long terminal_read_line(int fd, char* buffer, size_t size);
long terminal_read_line(char* buffer, size_t size);

}  // namespace machine
