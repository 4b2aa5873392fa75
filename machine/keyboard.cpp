// The keyboard of the hosted PC: the console input services of DOS and the
// BIOS wait for a key. From a terminal the raw bytes pass through the key
// decoder (PC keys as 0 and a scan code, UTF-8 as code page 437); from a
// pipe or a file the bytes come as they are, as DOS reads redirected input.
#include <signal.h>
#include <time.h>

#include <cstring>

#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/internal.h"
#include "machine/keyboard.h"
#include "machine/runtime.h"
#include "machine/terminal.h"

namespace machine {

namespace {

struct KeySequence {
  const char* sequence;  // what the terminal sends after Esc
  uint8_t scan;
};

// The PC keys as xterm, tmux, screen and the Linux console send them, in
// their CSI and SS3 forms.
constexpr KeySequence key_sequences[] = {
    {"[A", 72},     {"OA", 72},     {"[B", 80},     {"OB", 80},     {"[C", 77},
    {"OC", 77},     {"[D", 75},     {"OD", 75},     {"[H", 71},     {"OH", 71},
    {"[1~", 71},    {"[7~", 71},    {"[F", 79},     {"OF", 79},     {"[4~", 79},
    {"[8~", 79},    {"[2~", 82},    {"[3~", 83},    {"[5~", 73},    {"[6~", 81},
    {"[1;5D", 115}, {"[1;5C", 116}, {"[5;5~", 132}, {"[6;5~", 118}, {"[3;5~", 147},
    {"[1;5H", 119}, {"[1;5F", 117}, {"[1;5A", 141}, {"[1;5B", 145}, {"[2;5~", 146},
    {"[Z", 15},  // Shift-Tab
    {"OP", 59},     {"OQ", 60},     {"OR", 61},     {"OS", 62},     {"[11~", 59},
    {"[12~", 60},   {"[13~", 61},   {"[14~", 62},   {"[[A", 59},    {"[[B", 60},
    {"[[C", 61},    {"[[D", 62},    {"[[E", 63},    {"[15~", 63},   {"[17~", 64},
    {"[18~", 65},   {"[19~", 66},   {"[20~", 67},   {"[21~", 68},   {"[23~", 133},
    {"[24~", 134},
};

// A lone Esc is a key when nothing follows it within this time.
constexpr int escape_timeout_ms = 30;

struct KeyboardState {
  KeyDecoder decoder;
  long long last_byte_ms = 0;  // when the decoder got its last byte
  int held = -1;  // a byte of redirected input that a wait has seen
};

KeyboardState& keyboard() {
  static KeyboardState k;
  return k;
}

long long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until a key can be taken: true when one waits; false when none
// came within `timeout_ms` (0: do not wait, -1: as long as it takes). At
// the end of the input a wait (`waiting`) ends the program, as exit does;
// a poll answers that no key waits.
bool key_ready(int timeout_ms, bool waiting) {
  KeyboardState& k = keyboard();
  if (!term::drawing()) {
    if (k.held >= 0) return true;
    int b = stdin_raw_byte(timeout_ms);
    if (b >= 0) {
      k.held = b;
      return true;
    }
    if (b == -2 && waiting) rt::exit(0);
    return false;
  }

  long long deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
  for (;;) {
    if (k.decoder.has_key()) return true;
    long long now = now_ms();
    int wait = -1;
    if (timeout_ms >= 0) wait = deadline > now ? static_cast<int>(deadline - now) : 0;
    if (k.decoder.pending()) {
      long long settle = k.last_byte_ms + escape_timeout_ms - now;
      if (settle <= 0) {
        k.decoder.expire();
        continue;
      }
      if (wait < 0 || settle < wait) wait = static_cast<int>(settle);
    }
    int b = term::raw_byte(wait);
    // A request to end does not wait for a key.
    if (b == -1 && ending_requested()) service_entry();
    if (b >= 0) {
      k.decoder.feed(static_cast<uint8_t>(b));
      k.last_byte_ms = now_ms();
      continue;
    }
    if (b == -2) {
      if (waiting) rt::exit(0);
      return false;
    }
    if (!k.decoder.pending() && timeout_ms >= 0 && now_ms() >= deadline) return false;
  }
}

// The key that key_ready() found.
int take_key() {
  KeyboardState& k = keyboard();
  if (k.held >= 0) {
    int b = k.held;
    k.held = -1;
    return b;
  }
  int b = k.decoder.next();
  term::key_taken();
  return b;
}

int wait_key() {
  while (!key_ready(-1, true)) {
  }
  return take_key();
}

}  // namespace

// ------------------------------------------------------------ the decoder

int scan_code_of(const char* sequence, size_t length) {
  for (const KeySequence& k : key_sequences)
    if (std::strlen(k.sequence) == length && std::memcmp(k.sequence, sequence, length) == 0) return k.scan;
  return -1;
}

void KeyDecoder::feed(uint8_t b) {
  if (utf8_needed_ > 0) {
    if ((b & 0xC0) == 0x80) {
      sequence_[length_++] = b;
      if (--utf8_needed_ == 0) finish_utf8();
      return;
    }
    // A broken character is dropped; the byte that broke it counts afresh.
    length_ = 0;
    utf8_needed_ = 0;
  }
  if (length_ == 1 && sequence_[0] == 0x1b) {
    if (b == '[' || b == 'O') {
      sequence_[length_++] = b;
      return;
    }
    // Esc followed by anything else was the Esc key, then that key.
    length_ = 0;
    emit(27);
  } else if (length_ > 0) {
    if (b < 0x20 || b >= 0x7f) {
      // A control byte cannot be part of a sequence: drop what was
      // gathered and take the byte for itself.
      length_ = 0;
      overlong_ = false;
    } else {
      if (length_ < max_sequence) {
        sequence_[length_++] = b;
      } else {
        overlong_ = true;
      }
      bool csi = sequence_[1] == '[';
      // The Linux console's F1-F5 are "[[" and a letter: the second "["
      // is a prefix, not the end.
      bool linux_prefix = csi && length_ == 3 && b == '[';
      bool final = b >= 0x40 && b <= 0x7e && !linux_prefix;
      if (final) finish_escape();
      return;
    }
  }

  if (b == 0x1b) {
    sequence_[0] = b;
    length_ = 1;
  } else if (b == 0) {
    emit(0);  // Ctrl-@, as the PC gives it: no character, scan code 3
    emit(3);
  } else if (b == 0x7f) {
    emit(8);  // most terminals send 127 for Backspace
  } else if (b < 0x80) {
    emit(b);
  } else if (b >= 0xC2 && b <= 0xF4) {
    sequence_[0] = b;
    length_ = 1;
    utf8_needed_ = b <= 0xDF ? 1 : b <= 0xEF ? 2 : 3;
  }
  // Any other byte begins no character: dropped.
}

void KeyDecoder::expire() {
  if (length_ == 1 && sequence_[0] == 0x1b && utf8_needed_ == 0) emit(27);
  length_ = 0;
  utf8_needed_ = 0;
  overlong_ = false;
}

int KeyDecoder::next() {
  if (keys_.empty()) return -1;
  int b = keys_.front();
  keys_.pop_front();
  return b;
}

void KeyDecoder::finish_escape() {
  int scan = overlong_ ? -1 : scan_code_of(reinterpret_cast<const char*>(sequence_) + 1, length_ - 1);
  if (scan >= 0) {
    emit(0);
    emit(static_cast<uint8_t>(scan));
  }
  length_ = 0;
  overlong_ = false;
}

void KeyDecoder::finish_utf8() {
  uint8_t lead = sequence_[0];
  char32_t u = lead & (length_ == 2 ? 0x1F : length_ == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length_; ++i) u = (u << 6) | (sequence_[i] & 0x3F);
  size_t n = length_;
  length_ = 0;
  // Overlong forms and surrogates are not characters.
  if ((n == 3 && u < 0x800) || (n == 4 && (u < 0x10000 || u > 0x10FFFF)) || (u >= 0xD800 && u <= 0xDFFF)) return;
  int c = unicode_to_cp437(u);
  if (c >= 0) emit(static_cast<uint8_t>(c));
}

void keyboard_feed(const uint8_t* bytes, size_t length) {
  KeyboardState& k = keyboard();
  for (size_t i = 0; i < length; ++i) k.decoder.feed(bytes[i]);
  k.last_byte_ms = now_ms();
}

size_t keyboard_take_line(char* buffer, size_t size) {
  KeyDecoder& d = keyboard().decoder;
  size_t n = 0;
  while (n < size && d.has_key()) {
    int c = d.next();
    if (c == 0) {
      d.next();  // a PC key without a character has no place in a line
    } else if (c == 13 || c == 10) {
      buffer[n++] = '\n';
      break;
    } else if (c == 8) {
      if (n > 0) --n;
    } else {
      buffer[n++] = static_cast<char>(c);
    }
  }
  return n;
}

}  // namespace machine

// ------------------------------------------------------ the DOS services

namespace dos {

int direct_console_input() {
  machine::term::flush();
  return machine::key_ready(0, false) ? machine::take_key() : -1;
}

int direct_console_input_wait() { return machine::wait_key(); }

int console_input_no_echo() {
  machine::service_entry();
  int c = machine::wait_key();
  if (c == 3) {
    // Unlike 06h and 07h, this read acts on Ctrl-C: the interrupt is
    // noted as the host's interrupt would note it, and the installed
    // handler runs now.
    struct sigaction current = {};
    if (::sigaction(SIGINT, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))) {
      ::raise(SIGINT);
      machine::service_entry();
    }
  }
  return c;
}

void direct_console_output(uint8_t c) {
  bios::teletype(c);
  machine::term::flush();
}

}  // namespace dos

namespace bios {

bool wait_for_key(int milliseconds) {
  machine::term::flush();
  return machine::key_ready(milliseconds < 0 ? 0 : milliseconds, true);
}

}  // namespace bios
