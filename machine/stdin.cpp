// The one standard-input stream of a program: line reads, byte reads and
// the key reads of the BIOS side all take their bytes from here, in order.
// A terminal gives whole lines (its own editing); a pipe or device is read
// one byte at a time, never ahead; a regular file in blocks, with what was
// read ahead given back (by seeking) before anyone else may read fd 0.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "machine/host.h"
#include "machine/runtime.h"

namespace machine {

namespace {

StdinStream& in() { return process().in; }

void classify() {
  StdinStream& s = in();
  if (s.kind != InputKind::unknown) return;
  struct stat st;
  if (fstat(0, &st) != 0) {
    s.kind = InputKind::stream;
    s.dev = 0;
    s.ino = 0;
    return;
  }
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  // Asked in this order, a machine without a terminal never asks the host.
  if (terminal_is_keyboard() && isatty(0))
    s.kind = InputKind::terminal;
  else if (S_ISREG(st.st_mode))
    s.kind = InputKind::file;
  else
    s.kind = InputKind::stream;
}

// The pushed-back byte belongs to what fd 0 referred to when it was read:
// while fd 0 is redirected elsewhere it waits.
bool pushback_here() {
  const StdinStream& s = in();
  return s.pushback >= 0 && s.pushback_dev == s.dev && s.pushback_ino == s.ino;
}

int take_pushback() {
  StdinStream& s = in();
  int c = s.pushback;
  s.pushback = s.pushback_after;
  s.pushback_after = -1;
  return c;
}

// Gives a byte back in front of what is waiting (read from the same place).
void push_front(int c) {
  StdinStream& s = in();
  if (pushback_here())
    s.pushback_after = s.pushback;
  else
    s.pushback_after = -1;
  s.pushback = c;
  s.pushback_dev = s.dev;
  s.pushback_ino = s.ino;
}

ssize_t read_fd0(void* buffer, size_t count) {
  for (;;) {
    // An interrupt noted while the program ran is dealt with before any
    // byte that came after it is taken.
    if (interrupt_pending) service_entry();
    const ssize_t n = ::read(0, buffer, count);
    if (n > 0) {
      StdinStream& s = in();
      s.waiting -= std::min(s.waiting, static_cast<size_t>(n));
    }
    if (n >= 0 || !ready_to_retry(0, POLLIN)) return n;
  }
}

// A FIFO opened without waiting for a writer, while none had come, reads
// as its end at once, but a wait for it to become readable never wakes:
// the host reports a hang-up only once a writer has come and gone. Until
// a writer has been seen, the FIFO is looked at before a wait through a
// reader of its own that does not block: -2 when it is at its end, the
// next byte when one came meanwhile, -1 when a writer is there (from then
// on a wait wakes on data and on the writer's going).
int writerless_fifo_byte() {
  StdinStream& s = in();
  if (s.writer_seen && s.writer_dev == s.dev && s.writer_ino == s.ino) return -1;
  struct stat st;
  if (fstat(0, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  const int probe = ::open("/proc/self/fd/0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) return -1;
  unsigned char c;
  const ssize_t n = ::read(probe, &c, 1);
  ::close(probe);
  if (n != 0) {
    s.writer_seen = true;
    s.writer_dev = st.st_dev;
    s.writer_ino = st.st_ino;
  }
  if (n == 1) return c;
  return n == 0 ? -2 : -1;
}

// One byte of fd 0 (a pipe or a device) within timeout_ms (-1: as long as
// it takes): the byte, -1 when none came in time, -2 at the end of the
// input, -3 when an interrupt came first. A byte that came after the
// interrupt must stay unread, or the line typed after Ctrl-C loses its
// first key: SIGINT is held off from the look at the flag to the start of
// the wait, and again from the end of the wait until the byte is taken,
// so an interrupt that arrived with the byte is seen first.
int take_stream_byte(int timeout_ms) {
  StdinStream& s = in();
  // A byte that was already there at the last wait came before any
  // interrupt that is not yet noted: one read that cannot block takes it.
  // Should another reader have taken it meanwhile, the wait below decides.
  if (s.waiting > 0 && !interrupt_pending) {
    unsigned char c;
    struct iovec v = {&c, 1};
    const ssize_t n = preadv2(0, &v, 1, -1, RWF_NOWAIT);
    if (n == 1) {
      --s.waiting;
      return c;
    }
    s.waiting = 0;
    if (n < 0 && errno != EAGAIN && errno != EINTR) s.unwaited_refused = true;
  }
  // Only the signals that are noted: one the host told the program to
  // ignore is held pending while blocked, and would pass for a request.
  const sigset_t& interrupt = process().noted_signals;
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &interrupt, &previous);
  int result = -3;
  if (!interrupt_pending) {
    struct pollfd p = {0, POLLIN, 0};
    struct timespec limit = {timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    const int early = timeout_ms != 0 ? writerless_fifo_byte() : -1;
    const int r = early != -1 ? 1 : ppoll(&p, 1, timeout_ms < 0 ? nullptr : &limit, &previous);
    const bool interrupted = r < 0 && errno == EINTR;
    // Counted while the interrupts are held off and before the look at
    // them: every byte counted came before any interrupt that look misses.
    int ready = 0;
    if (r == 1 && early == -1 && !s.unwaited_refused && ioctl(0, FIONREAD, &ready) != 0) ready = 0;
    // A signal counts when its handler will run once it is let through:
    // one held off by the mask the program was started with never does.
    sigset_t waiting;
    sigpending(&waiting);
    bool signal_waiting = false;
    for (int sig : {SIGINT, ending_signals[0], ending_signals[1], ending_signals[2]})
      signal_waiting |= sigismember(&waiting, sig) == 1 && sigismember(&interrupt, sig) == 1 &&
                        sigismember(&previous, sig) == 0;
    if (interrupted || interrupt_pending || signal_waiting) {
      // A byte the look took stays for the read after the interrupt.
      if (early >= 0) {
        s.pushback = early;
        s.pushback_dev = s.dev;
        s.pushback_ino = s.ino;
      }
      result = -3;
    } else if (early != -1) {
      result = early;
    } else if (r == 0) {
      result = -1;
    } else {
      unsigned char c;
      const ssize_t n = ::read(0, &c, 1);
      if (n == 1) {
        result = c;
        s.waiting = ready > 1 ? static_cast<size_t>(ready - 1) : 0;
      } else if (n == 0)
        result = -2;
      else
        result = errno == EINTR ? -3 : (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : -2;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

bool fill_block() {
  StdinStream& s = in();
  ssize_t n = read_fd0(s.block.data(), s.block.size());
  if (n <= 0) return false;
  s.block_pos = 0;
  s.block_len = static_cast<size_t>(n);
  return true;
}

// A new line from the terminal; false at the end of the input. A line that
// is Ctrl-Z alone is the keyboard's end of the input, in either mode, and
// nothing of it is data.
bool fill_line(int fd) {
  StdinStream& s = in();
  flush_out_stream();
  char buffer[4096];
  for (;;) {
    long n = terminal_read_line(fd, buffer, sizeof buffer);
    if (n == 2 && buffer[0] == ctrl_z && buffer[1] == '\n') {
      s.line.clear();
      s.line_pos = 0;
      return false;
    }
    if (n > 0) {
      s.line.assign(buffer, static_cast<size_t>(n));
      s.line_pos = 0;
      return true;
    }
    if (n == 0) return false;
    // Ctrl-C while the line was typed: the handler runs, then the read
    // starts again, as DOS restarts the call when the handler returns.
    interrupt_pending = 1;
    service_entry();
  }
}

// The end that a typed Ctrl-Z left for the next read of the terminal.
bool take_end_pending() {
  StdinStream& s = in();
  const bool pending = s.end_pending;
  s.end_pending = false;
  return pending;
}

// The next raw byte, -1 at the end of the input.
int raw_next() {
  classify();
  StdinStream& s = in();
  if (pushback_here()) return take_pushback();
  switch (s.kind) {
    case InputKind::file:
      if (s.block_pos == s.block_len && !fill_block()) return -1;
      return static_cast<unsigned char>(s.block[s.block_pos++]);
    case InputKind::terminal:
      if (take_end_pending()) return -1;
      if (s.line_pos == s.line.size() && !fill_line(0)) return -1;
      return static_cast<unsigned char>(s.line[s.line_pos++]);
    default: {
      unsigned char c;
      return read_fd0(&c, 1) == 1 ? c : -1;
    }
  }
}

// The byte after a "\r", left for the next read.
int raw_peek() {
  StdinStream& s = in();
  if (pushback_here()) return s.pushback;
  switch (s.kind) {
    case InputKind::file:
      if (s.block_pos == s.block_len && !fill_block()) return -1;
      return static_cast<unsigned char>(s.block[s.block_pos]);
    case InputKind::terminal:
      return s.line_pos < s.line.size() ? static_cast<unsigned char>(s.line[s.line_pos]) : -1;
    default: {
      unsigned char c;
      if (read_fd0(&c, 1) != 1) return -1;
      s.pushback = c;
      s.pushback_dev = s.dev;
      s.pushback_ino = s.ino;
      return c;
    }
  }
}

// The next byte as handle 0's mode gives it; -1 at the end (or a Ctrl-Z).
int text_next() {
  int c = raw_next();
  if (c < 0 || is_binary(0)) return c;
  StdinStream& s = in();
  if (c == ctrl_z) {
    // A file stays at its Ctrl-Z; a typed one ends the line as well.
    if (s.kind == InputKind::file) --s.block_pos;
    if (s.kind == InputKind::terminal) s.line_pos = s.line.size();
    return -1;
  }
  if (c == '\r' && raw_peek() == '\n') {
    raw_next();
    return '\n';
  }
  return c;
}

// After a line read that filled its buffer: a line end that follows at
// once belongs to that line and is taken (true); anything else stays
// unread.
bool take_line_end() {
  const int c = raw_peek();
  if (c == '\n') {
    raw_next();
    return true;
  }
  if (c != '\r' || is_binary(0)) return false;
  StdinStream& s = in();
  const bool from_pushback = pushback_here();
  raw_next();
  const size_t block_pos = s.block_pos;
  const int after = raw_peek();
  if (after == '\n') {
    raw_next();
    return true;
  }
  // A lone "\r" is a character of the next piece: back where it was.
  if (!from_pushback && s.kind == InputKind::terminal)
    --s.line_pos;
  else if (!from_pushback && s.kind == InputKind::file && s.block_pos == block_pos && block_pos > 0)
    --s.block_pos;
  else
    push_front('\r');
  return false;
}

bool ready_now() {
  const StdinStream& s = in();
  if (pushback_here()) return true;
  if (s.kind == InputKind::file) return true;
  if (s.kind == InputKind::terminal) return s.line_pos < s.line.size();
  struct pollfd p = {0, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

}  // namespace

void reset_stdin() { process().in = StdinStream{}; }

void stdin_sync() {
  StdinStream& s = in();
  if (s.kind == InputKind::file && s.block_pos < s.block_len)
    lseek(0, -static_cast<off_t>(s.block_len - s.block_pos), SEEK_CUR);
  s.block_pos = s.block_len = 0;
  // A program about to start may take what was waiting.
  s.waiting = 0;
}

void stdin_changed() {
  StdinStream& s = in();
  s.block_pos = s.block_len = 0;
  s.waiting = 0;
  s.kind = InputKind::unknown;
}

dos::Result<size_t> terminal_read(int fd, void* buffer, size_t count) {
  flush_out_stream();
  StdinStream& s = in();
  if (count == 0 || take_end_pending()) return {0, dos::e_ok};
  if (s.line_pos == s.line.size() && !fill_line(fd)) return {0, dos::e_ok};
  const bool binary = is_binary(fd);
  char* out = static_cast<char*>(buffer);
  size_t n = 0;
  while (n < count && s.line_pos < s.line.size()) {
    const char c = s.line[s.line_pos];
    if (!binary && c == ctrl_z) {
      // A typed Ctrl-Z ends the input where it stands; the rest of its
      // line goes with it.
      s.line_pos = s.line.size();
      s.end_pending = n > 0;
      break;
    }
    ++s.line_pos;
    if (!binary && c == '\r' && s.line_pos < s.line.size() && s.line[s.line_pos] == '\n') continue;
    out[n++] = c;
  }
  return {n, dos::e_ok};
}

dos::Result<size_t> stdin_read(void* buffer, size_t count) {
  flush_out_stream();
  classify();
  if (count == 0) return {0, dos::e_ok};
  StdinStream& s = in();
  char* out = static_cast<char*>(buffer);
  const bool binary = is_binary(0);

  // As the console device: at most one line per read.
  if (s.kind == InputKind::terminal) return terminal_read(0, buffer, count);
  if (binary) {
    if (pushback_here()) {
      out[0] = static_cast<char>(take_pushback());
      return {1, dos::e_ok};
    }
    if (s.kind == InputKind::file && s.block_pos < s.block_len) {
      size_t n = std::min(count, s.block_len - s.block_pos);
      memcpy(out, s.block.data() + s.block_pos, n);
      s.block_pos += n;
      return {n, dos::e_ok};
    }
    ssize_t n = read_fd0(out, count);
    if (n < 0) return {0, dos::e_read_fault};
    return {static_cast<size_t>(n), dos::e_ok};
  }
  // Byte by byte: the first may wait, the others only while they are there.
  size_t n = 0;
  while (n < count) {
    if (n > 0 && !ready_now()) break;
    int c = text_next();
    if (c < 0) break;
    out[n++] = static_cast<char>(c);
  }
  return {n, dos::e_ok};
}

int stdin_raw_byte(int timeout_ms) {
  flush_out_stream();
  classify();
  StdinStream& s = in();
  if (pushback_here()) return take_pushback();
  if (s.kind == InputKind::file) {
    if (s.block_pos == s.block_len && !fill_block()) return -2;
    return static_cast<unsigned char>(s.block[s.block_pos++]);
  }
  for (;;) {
    const int b = take_stream_byte(timeout_ms);
    if (b != -3) return b;
    service_entry();
  }
}

}  // namespace machine

namespace rt {

using namespace machine;

int in_char() {
  service_entry();
  flush_out_stream();
  int c = text_next();
  if (c < 0) in().eof = true;
  return c;
}

char* in_line(char* buffer, int size, bool* line_ended) {
  if (line_ended != nullptr) *line_ended = false;
  service_entry();
  flush_out_stream();
  if (buffer == nullptr || size <= 0) return nullptr;
  bool ended = false, line_end = false;
  const int n = fill_line(buffer, size, text_next, take_line_end, ended, line_end);
  if (line_ended != nullptr) *line_ended = line_end;
  if (ended) in().eof = true;
  return n == 0 && ended ? nullptr : buffer;
}

bool in_eof() { return in().eof; }

void in_clear_eof() { in().eof = false; }

}  // namespace rt
