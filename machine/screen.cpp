// The video BIOS of the hosted PC: the 80 x 25 screen model in the
// machine's shared block (so a started program draws on the screen its
// parent sees), teletype and character output, the bell, console output of
// the DOS handles and the screen dump. The terminal follows each change.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "machine/bios.h"
#include "machine/internal.h"
#include "machine/terminal.h"

namespace machine {

namespace {

ScreenState& screen() { return shared().screen; }

// The model scrolls up one row: row 24 becomes blank.
void scroll_up(bool draw) {
  ScreenState& s = screen();
  std::memmove(&s.cells[0][0], &s.cells[1][0], sizeof s.cells - sizeof s.cells[0]);
  std::memset(&s.cells[bios::rows - 1][0], ' ', sizeof s.cells[0]);
  if (draw) term::draw_scroll();
}

void next_row(bool draw) {
  ScreenState& s = screen();
  if (s.row < bios::rows - 1) {
    ++s.row;
  } else {
    scroll_up(draw);
  }
}

// Stores a glyph at the cursor and advances, wrapping after column 79.
void put_glyph(uint8_t c, bool draw) {
  ScreenState& s = screen();
  s.cells[s.row][s.column] = c;
  if (draw) term::draw_cell(s.row, s.column, c);
  if (++s.column == bios::columns) {
    s.column = 0;
    next_row(draw);
  }
}

// Teletype output of one byte; `draw` is false for what the terminal has
// already shown by itself.
void teletype_to(uint8_t c, bool draw) {
  ScreenState& s = screen();
  switch (c) {
    case 7:
      ++s.bells;
      if (draw) term::draw_bell();
      break;
    case 8:
      if (s.column > 0) --s.column;
      break;
    case 10:
      next_row(draw);
      break;
    case 13:
      s.column = 0;
      break;
    default:
      put_glyph(c, draw);
      break;
  }
}

// Blanks up to the next multiple of 8, at least one, as DOS expands a tab
// written to the console.
void tab_to(bool draw) {
  do {
    teletype_to(' ', draw);
  } while (screen().column % 8 != 0);
}

void append_number(std::string& out, long long n) { out += std::to_string(n); }

}  // namespace

void screen_echo(const char* data, size_t length, bool draw) {
  draw = draw && term::drawing();
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = static_cast<uint8_t>(data[i]);
    if (c == '\n') {
      teletype_to(13, draw);
      teletype_to(10, draw);
    } else if (c == '\t') {
      tab_to(draw);
    } else if (c < 32 || c == 127) {
      put_glyph('^', draw);
      put_glyph(c == 127 ? '?' : static_cast<uint8_t>(c + 64), draw);
    } else {
      put_glyph(c, draw);
    }
  }
}

void console_output(const char* data, size_t length) {
  bool draw = term::drawing();
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = static_cast<uint8_t>(data[i]);
    if (c == '\t') {
      tab_to(draw);
    } else {
      teletype_to(c, draw);
    }
  }
  if (draw) term::flush();
}

void write_screen_dump(const char* host_path) {
  const ScreenState& s = screen();
  std::string out;
  out.reserve(bios::rows * (bios::columns + 1) + 64);
  for (int r = 0; r < bios::rows; ++r) {
    int end = bios::columns;
    while (end > 0 && s.cells[r][end - 1] == ' ') --end;
    out.append(reinterpret_cast<const char*>(s.cells[r]), end);
    out += '\n';
  }
  out += "cursor ";
  append_number(out, s.row);
  out += ' ';
  append_number(out, s.column);
  out += "\nbells ";
  append_number(out, s.bells);
  out += '\n';

  int fd = ::open(host_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace machine

namespace bios {

using machine::screen;

uint8_t active_page() { return 0; }

void get_cursor(int& row, int& column) {
  row = screen().row;
  column = screen().column;
}

void set_cursor(int row, int column) {
  screen().row = static_cast<int16_t>(row < 0 ? 0 : row >= rows ? rows - 1 : row);
  screen().column = static_cast<int16_t>(column < 0 ? 0 : column >= columns ? columns - 1 : column);
}

void write_char(uint8_t c, int count) {
  machine::ScreenState& s = screen();
  bool draw = machine::term::drawing();
  int cell = s.row * columns + s.column;
  for (int i = 0; i < count && cell < rows * columns; ++i, ++cell) {
    s.cells[cell / columns][cell % columns] = c;
    if (draw) machine::term::draw_cell(cell / columns, cell % columns, c);
  }
}

void teletype(uint8_t c) { machine::teletype_to(c, machine::term::drawing()); }

void beep() { machine::teletype_to(7, machine::term::drawing()); }

void show_status_row(int from_column) { machine::term::show_status_row(from_column); }

int visible_rows() { return machine::term::visible_rows(); }

uint8_t char_at(int row, int column) {
  if (row < 0 || row >= rows || column < 0 || column >= columns) return ' ';
  return screen().cells[row][column];
}

long bell_count() { return static_cast<long>(screen().bells); }

}  // namespace bios
