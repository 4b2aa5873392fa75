// The terminal side of the screen: draws the screen model in the terminal's
// top-left 80 x 25 cells (only what changes, as UTF-8), keeps the terminal
// in the mode each moment needs (keys, quiet, its own line editing, its
// original mode around programs), reads the cursor back after a program
// or a line read, and puts everything back when the program ends, also
// from a signal handler.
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
  keys,      // raw: no echo, no line editing, Ctrl-C, Ctrl-S, Ctrl-Z are keys
  quiet,     // between key reads: no echo (type-ahead stays unseen), but
             // Ctrl-C is the interrupt again
  line,      // the terminal's own line editing with echo
};

// What this process knows of its terminal. Plain data at namespace scope:
// screen_end() reads it from signal handlers, so it must never need
// constructing.
struct TerminalState {
  bool active;        // handle 0 was a terminal when the screen started
  bool top;           // this program cleared the terminal and set its scroll region
  volatile sig_atomic_t ended;
  int out_fd;         // where the drawing goes (handle 0's terminal)
  dev_t device;       // that terminal
  int rows, columns;  // the terminal's size
  struct termios original;
  Mode mode;
  // Where the terminal's cursor is, when known. Unknown after a line feed
  // and after writing in column 79 (the terminal may hold a pending wrap).
  bool cursor_known;
  int cursor_row, cursor_column;
  char out[8192];
  size_t used;
  bool exit_hooks_installed;
  // The unfinished UTF-8 character at the end of a line read that the
  // buffer could not take whole; it starts the next read.
  char carry[4];
  size_t carry_length;
};

TerminalState t;

// How long the terminal may take to answer where its cursor is.
constexpr int reply_timeout_ms = 200;

void write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) <= 0) return;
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

// CSI row;column H for a cell of the screen (0-based).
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

int visible_rows() { return t.rows < bios::rows ? t.rows : bios::rows; }

void read_size() {
  struct winsize w = {};
  t.rows = bios::rows;
  t.columns = bios::columns;
  if (::ioctl(t.out_fd, TIOCGWINSZ, &w) == 0 && w.ws_row > 0 && w.ws_col > 0) {
    t.rows = w.ws_row;
    t.columns = w.ws_col;
  }
}

struct termios mode_settings(Mode m) {
  struct termios s = t.original;
  if (m == Mode::original) return s;
  if (m == Mode::line) {
    s.c_lflag |= ICANON | ECHO | ISIG;
    s.c_iflag |= ICRNL;
    s.c_iflag &= ~(INLCR | IGNCR);
    // Ctrl-Z is the end of text for a DOS line, not the host's suspend key.
    s.c_cc[VSUSP] = _POSIX_VDISABLE;
    return s;
  }
  s.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  s.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  s.c_cflag &= ~(CSIZE | PARENB);
  s.c_cflag |= CS8;
  s.c_cc[VMIN] = 1;
  s.c_cc[VTIME] = 0;
  if (m == Mode::quiet) {
    s.c_lflag |= ISIG;
    s.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  return s;
}

void set_mode(Mode m) {
  if (!t.active || t.mode == m) return;
  struct termios s = mode_settings(m);
  while (::tcsetattr(t.out_fd, TCSANOW, &s) != 0 && errno == EINTR) {
  }
  t.mode = m;
}

long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for fd 0 to become readable: 1 readable, 0 timed out, -1 gone.
// A request to end the program ends the wait as a time-out does; the
// signals that make it are held off between the look and the wait.
int wait_readable(int timeout_ms) {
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
    struct pollfd p = {0, POLLIN, 0};
    struct timespec limit = {left / 1000, static_cast<long>(left % 1000) * 1000000L};
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    int r = ending_requested() ? 0 : ::ppoll(&p, 1, left < 0 ? nullptr : &limit, &before);
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (ending_requested()) return 0;
    errno = error;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    if (p.revents & POLLIN) return 1;
    return -1;  // hung up or closed
  }
}

// One byte of fd 0, which has reported readable: the byte, -1 when none
// after all (non-blocking descriptor), -2 at the end.
int read_one() {
  for (;;) {
    unsigned char b;
    ssize_t n = ::read(0, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return -1;
    return -2;
  }
}

// Asks the terminal where its cursor is and makes that the screen's
// cursor. Keys typed meanwhile go to the keyboard. The terminal's own
// cursor is left unknown: the next drawing positions explicitly.
void read_back_cursor() {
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
    if (left <= 0 || wait_readable(static_cast<int>(left)) != 1) break;
    int b = read_one();
    if (b == -2) break;
    if (b < 0) continue;
    if (length == 0) {
      if (b == 0x1b) {
        candidate[length++] = 0x1b;
      } else {
        uint8_t c = static_cast<uint8_t>(b);
        keyboard_feed(&c, 1);
      }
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
      if (b == 0x1b) {
        candidate[length++] = 0x1b;
      } else {
        uint8_t c = static_cast<uint8_t>(b);
        keyboard_feed(&c, 1);
      }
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
      bios::set_cursor(row - 1, column - 1);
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

void install_exit_hooks() {
  if (t.exit_hooks_installed) return;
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
// page cannot show are dropped. An unfinished character at the end is kept
// in the carry for the next read.
size_t utf8_to_cp437(const unsigned char* in, size_t length, char* out) {
  size_t n = 0;
  size_t i = 0;
  while (i < length) {
    unsigned char b = in[i];
    if (b < 0x80) {
      out[n++] = static_cast<char>(b);
      ++i;
      continue;
    }
    size_t need = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
    if (need == 0) {
      ++i;
      continue;
    }
    if (i + need >= length) {
      // Fewer bytes than the character needs: keep them for later.
      size_t have = length - i;
      bool whole_so_far = true;
      for (size_t k = 1; k < have; ++k) whole_so_far &= (in[i + k] & 0xC0) == 0x80;
      if (whole_so_far) {
        std::memcpy(t.carry, in + i, have);
        t.carry_length = have;
      }
      break;
    }
    char32_t u = b & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
    size_t k = 1;
    for (; k <= need; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) break;
      u = (u << 6) | (in[i + k] & 0x3F);
    }
    if (k <= need) {
      i += k;  // broken character: drop it, look again at the byte that broke it
      continue;
    }
    i += need + 1;
    int c = unicode_to_cp437(u);
    if (c >= 0x80) out[n++] = static_cast<char>(c);
  }
  return n;
}

}  // namespace

// ------------------------------------------------------------ drawing

namespace term {

bool drawing() {
  if (!t.active || t.ended) return false;
  struct stat st;
  return ::fstat(0, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == t.device;
}

void draw_cell(int row, int column, uint8_t c) {
  if (row >= visible_rows() || column >= t.columns) return;
  if (!t.cursor_known || t.cursor_row != row || t.cursor_column != column) emit_position(row, column);
  char32_t u = c == 0 ? U' ' : cp437_to_unicode(c);
  char utf8[4];
  size_t n;
  if (u < 0x80) {
    utf8[0] = static_cast<char>(u);
    n = 1;
  } else if (u < 0x800) {
    utf8[0] = static_cast<char>(0xC0 | (u >> 6));
    utf8[1] = static_cast<char>(0x80 | (u & 0x3F));
    n = 2;
  } else {
    utf8[0] = static_cast<char>(0xE0 | (u >> 12));
    utf8[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    utf8[2] = static_cast<char>(0x80 | (u & 0x3F));
    n = 3;
  }
  emit(utf8, n);
  if (++t.cursor_column >= bios::columns || t.cursor_column >= t.columns) t.cursor_known = false;
}

void draw_scroll() {
  int bottom = visible_rows();
  emit_position(bottom - 1, 0);
  emit("\n", 1);
  t.cursor_known = false;
  // On a terminal shorter than the screen the row that comes up from
  // below was never shown: draw it now.
  if (bottom < bios::rows)
    for (int c = 0; c < bios::columns; ++c) draw_cell(bottom - 1, c, bios::char_at(bottom - 1, c));
}

void draw_bell() { emit("\a", 1); }

void flush() {
  if (!t.active || t.ended) return;
  int row, column;
  bios::get_cursor(row, column);
  if (row >= visible_rows()) row = visible_rows() - 1;
  if (column >= t.columns) column = t.columns - 1;
  if (!t.cursor_known || t.cursor_row != row || t.cursor_column != column) emit_position(row, column);
  write_out();
}

int raw_byte(int timeout_ms) {
  set_mode(Mode::keys);
  flush();
  for (;;) {
    int r = wait_readable(timeout_ms);
    if (r == 0) return -1;
    if (r < 0) return -2;
    int b = read_one();
    if (b != -1) return b;
    if (timeout_ms == 0) return -1;
  }
}

void key_taken() {
  if (t.mode == Mode::keys) set_mode(Mode::quiet);
}

}  // namespace term

// --------------------------------------------------- start, end, programs

void screen_start(bool fresh) {
  if (fresh) {
    ScreenState& s = shared().screen;
    std::memset(s.cells, ' ', sizeof s.cells);
    s.row = 0;
    s.column = 0;
    s.bells = 0;
  }
  t.ended = 0;
  t.used = 0;
  t.cursor_known = false;
  t.carry_length = 0;

  struct stat st;
  bool terminal = ::isatty(0) && ::fstat(0, &st) == 0 && S_ISCHR(st.st_mode);
  if (!terminal) {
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
    // Draw on handle 0's terminal through a descriptor of our own, far
    // above the DOS handles, so that redirecting handle 0 for a command
    // leaves the drawing where it is.
    int fd = -1;
    int flags = ::fcntl(0, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
      fd = ::fcntl(0, F_DUPFD_CLOEXEC, 100);
    } else if (const char* name = ::ttyname(0)) {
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
    t.mode = Mode::original;
    t.active = true;
  }
  read_size();
  install_exit_hooks();
  t.top = fresh;
  if (fresh) {
    char seq[32] = "\x1b[H\x1b[2J\x1b[1;";
    char* p = seq + std::strlen(seq);
    p = put_number(p, visible_rows());
    *p++ = 'r';
    emit(seq, static_cast<size_t>(p - seq));
    emit_position(0, 0);
    write_out();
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
  int rows = t.rows < bios::rows ? t.rows : bios::rows;
  int row = s.row < rows ? s.row : rows - 1;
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
    p = put_position(p, row, s.column < t.columns ? s.column : t.columns - 1);
  }
  write_all(t.out_fd, seq, static_cast<size_t>(p - seq));
}

bool terminal_shows_screen() { return term::drawing(); }

bool reaches_terminal(int fd) {
  if (!term::drawing() || !::isatty(fd)) return false;
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == t.device;
}

void before_program() {
  if (!t.active || t.ended) return;
  term::flush();
  set_mode(Mode::original);
}

void after_program() {
  if (!t.active || t.ended) return;
  read_size();
  if (!term::drawing()) {
    t.cursor_known = false;
    return;
  }
  read_back_cursor();
  set_mode(Mode::quiet);
}

long terminal_read_line(char* buffer, size_t size) {
  if (size == 0) return 0;
  if (!term::drawing()) {
    // Handle 0 is no longer the terminal: a plain line of bytes.
    size_t n = 0;
    while (n < size) {
      unsigned char b;
      ssize_t r = ::read(0, &b, 1);
      if (r < 0 && errno == EINTR) return -1;
      if (r <= 0) break;
      buffer[n++] = static_cast<char>(b);
      if (b == '\n') break;
    }
    return static_cast<long>(n);
  }

  // Keys typed before the line was asked for start it; they were not
  // echoed, so show them now.
  size_t n = keyboard_take_line(buffer, size);
  if (n > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') bios::teletype(13);
      bios::teletype(static_cast<uint8_t>(buffer[i]));
    }
    term::flush();
    if (buffer[n - 1] == '\n' || n == size) return static_cast<long>(n);
  }

  term::flush();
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
  for (;;) {
    size_t have = 0;
    if (t.carry_length > 0 && t.carry_length < room) {
      std::memcpy(raw, t.carry, t.carry_length);
      have = t.carry_length;
    }
    t.carry_length = 0;
    ssize_t r = ::read(0, raw + have, room - have);
    if (r > 0) {
      size_t converted = utf8_to_cp437(raw, have + static_cast<size_t>(r), buffer + n);
      if (converted == 0) continue;  // nothing the code page can show yet: not the end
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
  read_back_cursor();
  set_mode(Mode::quiet);
  return result;
}

}  // namespace machine
