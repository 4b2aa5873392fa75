// The terminal side of the screen: draws the screen model on the terminal
// (only what changes, as UTF-8), in its top-left 80 x 25 cells or, on a
// smaller terminal, as a window onto the screen that follows the cursor;
// keeps the terminal in the mode each moment needs (keys, quiet, its own
// line editing, the mode for started programs); redraws everything when
// the terminal changes size or the program is continued; reads the cursor
// back after a program or a line read, and puts everything back when the
// program ends, also from a signal handler.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/bios.h"
#include "machine/internal.h"
#include "machine/keyboard.h"
#include "machine/terminal.h"

namespace machine {

namespace {

enum class Mode : int {
  original,  // as the terminal was when the program started
  program,   // while a started program runs: as quiet, and put back after it
             // whatever mode the program left the terminal in
  keys,      // raw: no echo, no line editing, Ctrl-C, Ctrl-S, Ctrl-Z are keys
  quiet,     // between key reads: no echo (type-ahead stays unseen), but
             // Ctrl-C is the interrupt again
  line,      // the terminal's own line editing with echo
};

// What this process knows of its terminal. Plain data at namespace scope:
// screen_end() reads it from signal handlers, so it must never need
// constructing.
struct TerminalState {
  bool active;        // this program shows the screen on the terminal
  bool top;           // this program cleared the terminal and set its scroll region
  volatile sig_atomic_t ended;
  int out_fd;         // where the drawing goes
  dev_t device;       // that terminal
  char path[64];      // and its name ("" when it has none)
  int rows, columns;  // the terminal's size
  struct termios original;
  Mode mode;
  // Where the terminal's cursor is (terminal cells), when known. Unknown
  // after a line feed and after writing in the last column (the terminal
  // may hold a pending wrap).
  bool cursor_known;
  int cursor_row, cursor_column;
  char out[8192];
  size_t used;
  bool exit_hooks_installed;
  bool signal_hooks_installed;
  // Set from signal handlers: the size changed or the program was
  // continued (everything is drawn again), and after a stop the mode may
  // have been changed by whoever had the terminal meanwhile.
  volatile sig_atomic_t redraw_pending;
  volatile sig_atomic_t mode_lost;
  // While an editor uses the bottom row for its status, the column its
  // status starts at (-1: no status row in use).
  int status_from = -1;
  // The unfinished UTF-8 character at the end of a line read that the
  // buffer could not take whole; it starts the next read.
  char carry[4];
  size_t carry_length;
};

TerminalState t;

// How long the terminal may take to answer where its cursor is.
constexpr int reply_timeout_ms = 500;

void write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // A terminal that is slow to take its output still gets all of it;
      // only one that has gone away is given up.
      struct pollfd p = {fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    } else {
      return;  // the terminal is gone; nothing more can be shown
    }
  }
}

void write_out() {
  if (t.used > 0) write_all(t.out_fd, t.out, t.used);
  t.used = 0;
}

void emit(const char* data, size_t length) {
  if (t.used + length > sizeof t.out) write_out();
  std::memcpy(t.out + t.used, data, length);
  t.used += length;
}

void emit(const char* text) { emit(text, std::strlen(text)); }

// Decimal digits of a small number into `p`; returns the end. Used from
// signal handlers too, so no formatting library.
char* put_number(char* p, int n) {
  char digits[12];
  int k = 0;
  if (n < 0) n = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (k > 0) *p++ = digits[--k];
  return p;
}

// CSI row;column H for a cell of the terminal (0-based).
char* put_position(char* p, int row, int column) {
  *p++ = '\x1b';
  *p++ = '[';
  p = put_number(p, row + 1);
  *p++ = ';';
  p = put_number(p, column + 1);
  *p++ = 'H';
  return p;
}

void emit_position(int row, int column) {
  char seq[32];
  char* end = put_position(seq, row, column);
  emit(seq, static_cast<size_t>(end - seq));
  t.cursor_known = true;
  t.cursor_row = row;
  t.cursor_column = column;
}

// CSI 1;rows r: scrolling within the terminal's first `rows` rows.
void emit_scroll_region(int rows) {
  char seq[16] = "\x1b[1;";
  char* p = put_number(seq + 4, rows);
  *p++ = 'r';
  emit(seq, static_cast<size_t>(p - seq));
  t.cursor_known = false;  // the terminal has put its cursor home
}

void read_size() {
  struct winsize w = {};
  t.rows = bios::rows;
  t.columns = bios::columns;
  if (::ioctl(t.out_fd, TIOCGWINSZ, &w) == 0 && w.ws_row > 0 && w.ws_col > 0) {
    t.rows = w.ws_row;
    t.columns = w.ws_col;
  }
}

// --------------------------------------------------------------- modes

struct termios mode_settings(Mode m) {
  struct termios s = t.original;
  if (m == Mode::original) return s;
  // The suspend key is never the host's: Ctrl-Z is DOS's end of text, and
  // a program stopped under the machine would leave the terminal and the
  // screen apart. An interrupt keeps what is queued for the terminal, so
  // that the terminal shows all that the screen holds.
  s.c_cc[VSUSP] = _POSIX_VDISABLE;
  s.c_lflag |= NOFLSH;
  if (m == Mode::line) {
    // The echo is the one the screen repeats: control characters as "^"
    // and a letter, erasing by blanking. Ctrl-C drops the line being typed
    // (and whatever was queued to be shown: the screen is drawn again).
    // A started program takes the mode it was started in for the
    // terminal's own, so the editing keys are asked for in full here.
    s.c_lflag |= ICANON | ECHO | ISIG | IEXTEN | ECHOE | ECHOKE | ECHOCTL;
    s.c_lflag &= ~(NOFLSH | ECHONL | ECHOPRT);
    s.c_iflag |= ICRNL;
    s.c_iflag &= ~(INLCR | IGNCR);
#ifdef IUTF8
    s.c_iflag |= IUTF8;
#endif
    return s;
  }
  s.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  s.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  s.c_cflag &= ~(CSIZE | PARENB);
  s.c_cflag |= CS8;
  s.c_cc[VMIN] = 1;
  s.c_cc[VTIME] = 0;
  // A started program runs with no echo and Enter left as it is: keys typed
  // ahead of its own reading, or of the next prompt, wait unseen in the
  // terminal for whoever reads the keyboard next, as on a PC.
  if (m == Mode::quiet || m == Mode::program) s.c_lflag |= ISIG;
  return s;
}

// Puts the terminal in the mode, whatever it is in now.
void apply_mode(Mode m) {
  if (!t.active) return;
  struct termios s = mode_settings(m);
  while (::tcsetattr(t.out_fd, TCSANOW, &s) != 0 && errno == EINTR) {
  }
  t.mode = m;
}

void set_mode(Mode m) {
  if (t.mode != m) apply_mode(m);
}

// ------------------------------------------------------------ the window
//
// The terminal shows `shown_rows` x `shown_columns` cells of the screen. On
// a terminal of at least 80 x 25 that is the whole screen in its top-left
// corner; a smaller one shows a window that follows the cursor, and while
// an editor's status row is in use, row 24 keeps the terminal's last row.

ScreenView& view() { return shared().screen.view; }

int shown_rows() { return t.rows < bios::rows ? t.rows : bios::rows; }
int shown_columns() { return t.columns < bios::columns ? t.columns : bios::columns; }
// The rows of the window that scroll with the screen.
int body_rows(const ScreenView& v) { return shown_rows() - (v.pinned ? 1 : 0); }
bool drawn(const ScreenView& v) { return v.rows == t.rows && v.columns == t.columns; }

// Where a screen cell is on the terminal; false when the window does not
// hold it. Signal-safe.
bool place(const ScreenView& v, int row, int column, int& term_row, int& term_column) {
  int from;
  if (v.pinned && row == bios::rows - 1) {
    term_row = shown_rows() - 1;
    from = v.pinned_left;
  } else {
    term_row = row - v.top;
    if (term_row < 0 || term_row >= body_rows(v)) return false;
    from = v.left;
  }
  term_column = column - from;
  return term_column >= 0 && term_column < shown_columns();
}

// The window that holds the cursor, moved as little as possible from `v`.
ScreenView follow(ScreenView v, int row, int column) {
  const int shown = shown_rows(), wide = shown_columns();
  v.device = static_cast<uint64_t>(t.device);
  v.rows = static_cast<int16_t>(t.rows);
  v.columns = static_cast<int16_t>(t.columns);
  v.pinned = t.status_from >= 0 && shown < bios::rows && shown >= 3;
  v.pinned_left = static_cast<int16_t>(v.pinned ? std::clamp(t.status_from, 0, bios::columns - wide) : 0);
  const int body = shown - (v.pinned ? 1 : 0);
  const int last_top = (v.pinned ? bios::rows - 1 : bios::rows) - body;
  const bool on_pinned_row = v.pinned && row == bios::rows - 1;
  int top = v.top;
  if (!on_pinned_row) {
    if (row < top) top = row;
    if (row >= top + body) top = row - body + 1;
  }
  v.top = static_cast<int16_t>(std::clamp(top, 0, last_top));
  int left = v.left;
  if (!on_pinned_row) {
    // In steps of a quarter of the window, so that typing along a line
    // does not move it with every key.
    if (column < left) left = column - wide / 4;
    if (column >= left + wide) left = column - wide + 1 + wide / 4;
  }
  v.left = static_cast<int16_t>(std::clamp(left, 0, bios::columns - wide));
  // A status row right below the window, shown from the window's own
  // column, is no different from a window one row taller.
  if (v.pinned && v.top == last_top && v.pinned_left == v.left) {
    v.pinned = 0;
    v.pinned_left = 0;
  }
  return v;
}

bool same_view(const ScreenView& a, const ScreenView& b) {
  return a.device == b.device && a.rows == b.rows && a.columns == b.columns && a.top == b.top &&
         a.left == b.left && a.pinned == b.pinned && a.pinned_left == b.pinned_left;
}

void emit_glyph(uint8_t c) {
  char utf8[utf8_max];
  emit(utf8, encode_utf8(c == 0 ? U' ' : cp437_to_unicode(c), utf8));
}

// A glyph into a terminal cell.
void put_cell(int term_row, int term_column, uint8_t c) {
  if (!t.cursor_known || t.cursor_row != term_row || t.cursor_column != term_column)
    emit_position(term_row, term_column);
  emit_glyph(c);
  if (++t.cursor_column >= shown_columns() || t.cursor_column >= t.columns) t.cursor_known = false;
}

// A screen row into a terminal row that is blank, from screen column
// `from`: up to its last non-blank cell.
void put_row_on_blank(int term_row, int row, int from) {
  int end = from + shown_columns();
  while (end > from && bios::char_at(row, end - 1) == ' ') --end;
  for (int c = from; c < end; ++c) put_cell(term_row, c - from, bios::char_at(row, c));
}

// Everything again: the scroll region, a blank terminal, every cell the
// window shows.
void draw_everything(const ScreenView& v) {
  emit("\x1b[H\x1b[2J");
  emit_scroll_region(body_rows(v));
  const int body = body_rows(v);
  for (int r = 0; r < body; ++r) put_row_on_blank(r, v.top + r, v.left);
  if (v.pinned) put_row_on_blank(shown_rows() - 1, bios::rows - 1, v.pinned_left);
  view() = v;
}

// The window moves from what the terminal shows to `to`: up or down by
// scrolling the terminal when only its rows differ, else drawn anew.
void show_view(const ScreenView& to) {
  const ScreenView from = view();
  const int body = body_rows(to);
  const int by = to.top - from.top;
  const bool scrolls = drawn(from) && from.device == to.device && from.left == to.left &&
                       from.pinned == to.pinned && from.pinned_left == to.pinned_left && by != 0 &&
                       std::abs(by) < body;
  if (!scrolls) {
    draw_everything(to);
    return;
  }
  if (by > 0) {
    emit_position(body - 1, 0);
    for (int i = 0; i < by; ++i) emit("\n", 1);
    t.cursor_known = false;
    for (int r = body - by; r < body; ++r) put_row_on_blank(r, to.top + r, to.left);
  } else {
    emit_position(0, 0);
    for (int i = 0; i < -by; ++i) emit("\x1bM");  // reverse index at the top margin
    t.cursor_known = false;
    for (int r = 0; r < -by; ++r) put_row_on_blank(r, to.top + r, to.left);
  }
  view() = to;
}

// What signals asked for, at a moment when this program may draw.
void take_signalled_work() {
  if (t.mode_lost) {
    t.mode_lost = 0;
    apply_mode(t.mode);
  }
  if (t.redraw_pending) {
    t.redraw_pending = 0;
    read_size();
    view().rows = 0;  // nothing on the terminal can be trusted
  }
}

long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for fd to become readable: 1 readable, 0 timed out, -1 gone. A
// resize meanwhile is drawn at once when `may_draw`. A request to end the
// program ends the wait as a time-out does; the signals that make it are
// held off between the look and the wait.
int wait_readable(int fd, int timeout_ms, bool may_draw) {
  long long deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : ending_signals) sigaddset(&ending, sig);
  for (;;) {
    int left = -1;
    if (timeout_ms >= 0) {
      long long l = deadline - now_ms();
      left = l < 0 ? 0 : static_cast<int>(l);
    }
    struct pollfd p = {fd, POLLIN, 0};
    struct timespec limit = {left / 1000, static_cast<long>(left % 1000) * 1000000L};
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    int r = ending_requested() ? 0 : ::ppoll(&p, 1, left < 0 ? nullptr : &limit, &before);
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (ending_requested()) return 0;
    errno = error;
    if (r < 0 && errno == EINTR) {
      if (may_draw && (t.redraw_pending || t.mode_lost)) term::flush();
      continue;
    }
    if (r < 0) return -1;
    if (r == 0) return 0;
    if (p.revents & POLLIN) return 1;
    return -1;  // hung up or closed
  }
}

// One byte of fd, which has reported readable: the byte, -1 when none
// after all (non-blocking descriptor), -2 at the end.
int read_one(int fd) {
  for (;;) {
    unsigned char b;
    ssize_t n = ::read(fd, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return -1;
    return -2;
  }
}

// True when the descriptor is the terminal the screen is shown on.
bool is_the_terminal(int fd) {
  struct stat st;
  return t.active && !t.ended && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == t.device;
}

// Asks the terminal where its cursor is and makes that the screen's
// cursor. Keys typed meanwhile go to the keyboard. The terminal's own
// cursor is left unknown: the next drawing positions explicitly.
void read_back_cursor(int fd) {
  set_mode(Mode::keys);
  write_out();
  write_all(t.out_fd, "\x1b[6n", 4);
  t.cursor_known = false;

  // The reply is Esc [ row ; column R; everything else is typed keys.
  uint8_t candidate[24];
  size_t length = 0;
  long long deadline = now_ms() + reply_timeout_ms;
  for (;;) {
    long long left = deadline - now_ms();
    if (left <= 0 || wait_readable(fd, static_cast<int>(left), false) != 1) break;
    int b = read_one(fd);
    if (b == -2) break;
    if (b < 0) continue;
    // An Esc may begin the reply; any other byte is a typed key.
    const auto begin = [&](int byte) {
      if (byte == 0x1b) {
        candidate[length++] = 0x1b;
      } else {
        uint8_t c = static_cast<uint8_t>(byte);
        keyboard_feed(&c, 1);
      }
    };
    if (length == 0) {
      begin(b);
      continue;
    }
    bool fits = false;
    if (length == 1) {
      fits = b == '[';
    } else if (b >= '0' && b <= '9') {
      fits = length < sizeof candidate - 1;
    } else if (b == ';') {
      fits = std::memchr(candidate, ';', length) == nullptr && candidate[length - 1] != '[';
    } else if (b == 'R') {
      fits = std::memchr(candidate, ';', length) != nullptr && candidate[length - 1] != ';';
    }
    if (!fits) {
      keyboard_feed(candidate, length);
      length = 0;
      begin(b);
      continue;
    }
    candidate[length++] = static_cast<uint8_t>(b);
    if (b == 'R') {
      // Numbers past the screen are clamped by set_cursor; stop them
      // growing long before they could overflow.
      int row = 0, column = 0;
      size_t i = 2;
      for (; candidate[i] != ';'; ++i) row = std::min(row * 10 + (candidate[i] - '0'), 9999);
      for (++i; candidate[i] != 'R'; ++i) column = std::min(column * 10 + (candidate[i] - '0'), 9999);
      // From the terminal's cell back to the screen's, through the window.
      const ScreenView& v = view();
      if (v.pinned && row == shown_rows())
        bios::set_cursor(bios::rows - 1, column - 1 + v.pinned_left);
      else
        bios::set_cursor(row - 1 + v.top, column - 1 + v.left);
      return;
    }
  }
  if (length > 0) keyboard_feed(candidate, length);
}

void end_from_signal(int sig) {
  screen_end();
  // The handler was reset on entry: the signal, raised again, takes its
  // default course once this handler returns.
  ::raise(sig);
}

void end_at_exit() { screen_end(); }

void on_resize(int) { t.redraw_pending = 1; }

void on_continue(int) {
  t.redraw_pending = 1;
  t.mode_lost = 1;
}

void install_hooks() {
  if (!t.exit_hooks_installed) {
    t.exit_hooks_installed = true;
    std::atexit(end_at_exit);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
      struct sigaction old = {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction sa = {};
      sa.sa_handler = end_from_signal;
      sa.sa_flags = SA_RESETHAND;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    }
  }
  if (!t.signal_hooks_installed) {
    t.signal_hooks_installed = true;
    // Restarting: a resize must not look like an interrupt to a read.
    struct sigaction sa = {};
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_resize;
    ::sigaction(SIGWINCH, &sa, nullptr);
    sa.sa_handler = on_continue;
    ::sigaction(SIGCONT, &sa, nullptr);
  }
}

// A Ctrl-C during a line read must end the read, whatever the installed
// handler asked for; the handler itself still runs.
struct sigaction line_previous;
volatile sig_atomic_t line_interrupted;

void on_line_interrupt(int sig, siginfo_t* info, void* context) {
  line_interrupted = 1;
  if (line_previous.sa_flags & SA_SIGINFO) {
    if (line_previous.sa_sigaction) line_previous.sa_sigaction(sig, info, context);
  } else if (line_previous.sa_handler == SIG_DFL) {
    screen_end();
    ::sigaction(SIGINT, &line_previous, nullptr);
    ::raise(SIGINT);
  } else if (line_previous.sa_handler != SIG_IGN) {
    line_previous.sa_handler(sig);
  }
}

// Code page 437 bytes of UTF-8 text from the terminal; characters the code
// page cannot show are dropped (and counted in `dropped`). An unfinished
// character at the end is kept in the carry for the next read.
size_t utf8_to_cp437(const unsigned char* in, size_t length, char* out, size_t& dropped) {
  size_t n = 0;
  size_t i = 0;
  while (i < length) {
    if (in[i] < 0x80) {
      out[n++] = static_cast<char>(in[i++]);
      continue;
    }
    char32_t u;
    const int used = decode_utf8(in + i, length - i, u);
    if (used == 0) {
      // Fewer bytes than the character needs: keep them for later.
      std::memcpy(t.carry, in + i, length - i);
      t.carry_length = length - i;
      break;
    }
    if (used < 0) {
      // A broken character is dropped; the byte that broke it is looked at again.
      ++dropped;
      i += static_cast<size_t>(-used);
      continue;
    }
    i += static_cast<size_t>(used);
    // Only the glyphs above the ASCII range: the control glyphs' characters
    // typed would be control bytes in the line.
    const int c = unicode_to_cp437(u);
    if (c >= 0x80)
      out[n++] = static_cast<char>(c);
    else
      ++dropped;
  }
  return n;
}

// Keys typed while the terminal did not echo wait in its queue: the
// terminal would hand them to a line read unechoed and unsplit. They go to
// the keyboard instead, up to the first line end; what follows belongs to
// whoever reads next.
void take_typed_ahead(int fd) {
  if (keyboard_has_line()) return;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) return;
    const int b = read_one(fd);
    if (b < 0) return;
    const uint8_t c = static_cast<uint8_t>(b);
    keyboard_feed(&c, 1);
    if (c == '\r' || c == '\n') return;
  }
}

// True when the terminal's echo of a line typed from column `column` may
// not be what the screen makes of it: it reaches the end of a row (the
// terminal wraps by its own width and holds a pending wrap where the
// screen has moved on).
bool echo_reaches_row_end(int column, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == '\n') {
      column = 0;
      continue;
    }
    column = c == '\t' ? (column / 8 + 1) * 8 : column + (c < 32 || c == 127 ? 2 : 1);
    if (column >= bios::columns || column >= shown_columns()) return true;
  }
  return false;
}

// The window is the screen's top-left corner, as the terminal's own echo
// assumes.
bool plain_view() {
  const ScreenView& v = view();
  return drawn(v) && v.top == 0 && v.left == 0 && !v.pinned && t.rows >= bios::rows && t.columns >= bios::columns;
}

// The note for a terminal smaller than the screen, on handle 2.
// In lines short enough for a narrow terminal to show whole.
void tell_window_size() {
  char text[96] = "machine: this terminal shows ";
  char* p = text + std::strlen(text);
  p = put_number(p, shown_columns());
  std::memcpy(p, " x ", 3);
  p = put_number(p + 3, shown_rows());
  const char rest[] = " of\r\nthe 80 x 25 screen, following the cursor\r\n";
  std::memcpy(p, rest, sizeof rest);
  const size_t length = std::strlen(text);
  if (reaches_terminal(2))
    console_output(text, length);
  else
    write_all(2, text, length);
}

}  // namespace

// ------------------------------------------------------------ drawing

namespace term {

bool drawing() { return t.active && !t.ended; }

bool keyboard() { return drawing() && is_the_terminal(0); }

void draw_cell(int row, int column, uint8_t c) {
  int term_row, term_column;
  if (!drawn(view()) || !place(view(), row, column, term_row, term_column)) return;
  put_cell(term_row, term_column, c);
}

void draw_scroll() {
  const ScreenView& v = view();
  if (!drawn(v)) return;
  const int body = body_rows(v);
  emit_position(body - 1, 0);
  emit("\n", 1);
  t.cursor_known = false;
  // The window's rows moved up with the screen's; the row that comes up
  // from below was never shown, unless it is the screen's new blank row.
  const int bottom = v.top + body - 1;
  if (bottom < bios::rows - 1) put_row_on_blank(body - 1, bottom, v.left);
  if (v.pinned) {
    emit_position(shown_rows() - 1, 0);
    emit("\x1b[K");  // the screen's bottom row is blank now
  }
}

void draw_bell() { emit("\a", 1); }

void flush() {
  if (!drawing()) return;
  take_signalled_work();
  int row, column;
  bios::get_cursor(row, column);
  const ScreenView to = follow(view(), row, column);
  if (!drawn(view()) || !same_view(to, view())) show_view(to);
  int term_row, term_column;
  if (!place(to, row, column, term_row, term_column)) {
    term_row = std::min(std::max(row - to.top, 0), shown_rows() - 1);
    term_column = std::min(std::max(column - to.left, 0), shown_columns() - 1);
  }
  if (!t.cursor_known || t.cursor_row != term_row || t.cursor_column != term_column)
    emit_position(term_row, term_column);
  write_out();
}

int raw_byte(int timeout_ms) {
  set_mode(Mode::keys);
  flush();
  for (;;) {
    int r = wait_readable(0, timeout_ms, true);
    if (r == 0) return -1;
    if (r < 0) return -2;
    int b = read_one(0);
    if (b != -1) return b;
    if (timeout_ms == 0) return -1;
  }
}

void key_taken() {
  if (t.mode == Mode::keys) set_mode(Mode::quiet);
}

void show_status_row(int from_column) {
  t.status_from = from_column < 0 ? -1 : std::min(from_column, bios::columns - 1);
}

int visible_rows() {
  if (!drawing()) return bios::rows;
  // A resize not yet seen by a flush counts already.
  take_signalled_work();
  return shown_rows();
}

}  // namespace term

// --------------------------------------------------- start, end, programs

void screen_start(bool fresh) {
  ScreenState& s = shared().screen;
  if (fresh) {
    std::memset(s.cells, ' ', sizeof s.cells);
    s.row = 0;
    s.column = 0;
    s.bells = 0;
    s.view = ScreenView{};
  }
  t.ended = 0;
  t.used = 0;
  t.cursor_known = false;
  t.carry_length = 0;
  t.status_from = -1;

  // The screen is shown on handle 0's terminal. A program started with its
  // input redirected still draws there when its output goes to the
  // terminal the machine's screen is on.
  struct stat st;
  int source = -1;
  if (::isatty(0) && ::fstat(0, &st) == 0 && S_ISCHR(st.st_mode)) {
    source = 0;
  } else if (!fresh && s.view.device != 0) {
    for (int fd : {1, 2})
      if (::isatty(fd) && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
          static_cast<uint64_t>(st.st_rdev) == s.view.device) {
        source = fd;
        break;
      }
  }
  if (source < 0) {
    if (t.active) {
      set_mode(Mode::original);
      ::close(t.out_fd);
    }
    t.active = false;
    return;
  }
  if (!t.active || t.device != st.st_rdev) {
    if (t.active) {
      set_mode(Mode::original);
      ::close(t.out_fd);
    }
    t.active = false;
    // Draw on the terminal through a descriptor of our own, far above the
    // DOS handles, so that redirecting a handle for a command leaves the
    // drawing where it is.
    int fd = -1;
    int flags = ::fcntl(source, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
      fd = ::fcntl(source, F_DUPFD_CLOEXEC, 100);
    } else if (const char* name = ::ttyname(source)) {
      int opened = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (opened >= 0) {
        fd = ::fcntl(opened, F_DUPFD_CLOEXEC, 100);
        ::close(opened);
      }
    }
    if (fd < 0) return;
    if (::tcgetattr(fd, &t.original) != 0) {
      ::close(fd);
      return;
    }
    t.out_fd = fd;
    t.device = st.st_rdev;
    const char* name = ::ttyname(source);
    if (name == nullptr || std::strlen(name) >= sizeof t.path) name = "";
    std::strcpy(t.path, name);
    t.mode = Mode::original;
    t.active = true;
  }
  read_size();
  install_hooks();
  t.redraw_pending = 0;
  t.top = fresh;
  if (static_cast<uint64_t>(t.device) != s.view.device) {
    // Not the terminal the machine drew on before: nothing of it is known.
    s.view = ScreenView{};
    s.view.device = static_cast<uint64_t>(t.device);
  }
  if (fresh) {
    emit("\x1b[H\x1b[2J");
    ScreenView v = follow(s.view, 0, 0);
    emit_scroll_region(body_rows(v));
    emit_position(0, 0);
    s.view = v;
    write_out();
    if (t.rows < bios::rows || t.columns < bios::columns) tell_window_size();
  }
}

void screen_end() {
  if (!t.active || t.ended) return;
  t.ended = 1;
  if (t.used > 0) write_all(t.out_fd, t.out, t.used);
  t.used = 0;
  if (t.mode != Mode::original) ::tcsetattr(t.out_fd, TCSANOW, &t.original);
  t.mode = Mode::original;

  const ScreenState& s = shared().screen;
  int row, column;
  if (!place(s.view, s.row, s.column, row, column)) {
    row = s.row - s.view.top;
    row = row < 0 ? 0 : row >= shown_rows() ? shown_rows() - 1 : row;
    column = 0;
  }
  char seq[48];
  char* p = seq;
  if (t.top) {
    // The whole terminal scrolls again, and the host's prompt comes on the
    // line after the screen's cursor.
    std::memcpy(p, "\x1b[r", 3);
    p += 3;
    p = put_position(p, row, 0);
    *p++ = '\r';
    *p++ = '\n';
  } else {
    p = put_position(p, row, column);
  }
  write_all(t.out_fd, seq, static_cast<size_t>(p - seq));
}

bool terminal_shows_screen() { return term::drawing(); }

int open_terminal(int access) {
  if (!term::drawing() || t.path[0] == 0) return -1;
  return ::open(t.path, access | O_NOCTTY);
}

bool terminal_is_keyboard() { return term::keyboard(); }

bool reaches_terminal(int fd) { return term::drawing() && ::isatty(fd) && is_the_terminal(fd); }

void before_program() {
  if (!term::drawing()) return;
  term::flush();
  set_mode(Mode::program);
}

void after_program() {
  if (!term::drawing()) return;
  read_size();
  // After a resize while the program ran the terminal's cursor says
  // nothing: the screen is drawn again from what it holds.
  if (!term::keyboard() || t.redraw_pending || !drawn(view())) {
    t.cursor_known = false;
    set_mode(Mode::quiet);
    return;
  }
  read_back_cursor(0);
  set_mode(Mode::quiet);
}

long terminal_read_line(char* buffer, size_t size) { return terminal_read_line(0, buffer, size); }

long terminal_read_line(int fd, char* buffer, size_t size) {
  if (size == 0) return 0;
  if (!is_the_terminal(fd)) {
    // Not the terminal the screen is on: a plain line of bytes.
    size_t n = 0;
    while (n < size) {
      unsigned char b;
      ssize_t r = ::read(fd, &b, 1);
      if (r < 0 && errno == EINTR) return -1;
      if (r <= 0) break;
      buffer[n++] = static_cast<char>(b);
      if (b == '\n') break;
    }
    return static_cast<long>(n);
  }

  // Keys typed before the line was asked for start it; they were not
  // echoed, so show them now.
  take_typed_ahead(fd);
  size_t n = keyboard_take_line(buffer, size);
  if (n > 0) {
    screen_echo(buffer, n, true);
    term::flush();
    if (buffer[n - 1] == '\n' || n == size) return static_cast<long>(n);
  }

  term::flush();
  int start_row, start_column;
  bios::get_cursor(start_row, start_column);
  set_mode(Mode::line);
  struct sigaction mine = {};
  mine.sa_sigaction = on_line_interrupt;
  mine.sa_flags = SA_SIGINFO;  // no restart: the read must end
  sigemptyset(&mine.sa_mask);
  line_interrupted = 0;
  bool wrapped = ::sigaction(SIGINT, nullptr, &line_previous) == 0 && line_previous.sa_handler != SIG_IGN;
  if (wrapped) ::sigaction(SIGINT, &mine, nullptr);

  unsigned char raw[1024];
  size_t room = size - n;
  if (room > sizeof raw) room = sizeof raw;
  long result = static_cast<long>(n);
  size_t dropped = 0;
  bool echoed_apart = false;
  for (;;) {
    size_t have = 0;
    if (t.carry_length > 0 && t.carry_length < room) {
      std::memcpy(raw, t.carry, t.carry_length);
      have = t.carry_length;
    }
    t.carry_length = 0;
    ssize_t r = ::read(fd, raw + have, room - have);
    if (r > 0) {
      size_t converted = utf8_to_cp437(raw, have + static_cast<size_t>(r), buffer + n, dropped);
      if (converted == 0) continue;  // nothing the code page can show yet: not the end
      echoed_apart = echo_reaches_row_end(start_column, buffer + n, converted);
      // The terminal has shown the line already: the model takes it silently.
      screen_echo(buffer + n, converted);
      result = static_cast<long>(n + converted);
      break;
    }
    std::memcpy(t.carry, raw, have);
    t.carry_length = have;
    if (r < 0 && errno == EINTR) {
      if (line_interrupted) {
        result = -1;
        break;
      }
      continue;
    }
    break;  // the end of the input (Ctrl-D at the start of a line), or the terminal gone
  }
  if (wrapped) ::sigaction(SIGINT, &line_previous, nullptr);
  // The terminal's echo is what the screen holds, unless something was
  // shown there that the screen does not hold (a character the code page
  // cannot show, the "^C" of an interrupt and the line it dropped), rows
  // wrapped by the terminal's rule, the terminal is a window onto the
  // screen, or its size changed meanwhile: then the screen is drawn again.
  if (dropped > 0 || result < 0 || echoed_apart || !plain_view() || t.redraw_pending) {
    set_mode(Mode::quiet);
    view().rows = 0;
    term::flush();
  } else {
    read_back_cursor(fd);
    set_mode(Mode::quiet);
  }
  return result;
}

}  // namespace machine
