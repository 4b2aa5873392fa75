// The keyboard of the hosted PC: the console input services of DOS and the
// BIOS wait for a key. From a terminal the raw bytes pass through the key
// decoder (PC keys as 0 and a scan code, UTF-8 as code page 437); from a
// pipe or a file the bytes come as they are, as DOS reads redirected input.
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/internal.h"
#include "machine/keyboard.h"
#include "machine/runtime.h"
#include "machine/terminal.h"

namespace machine {

namespace {

// The PC keys without a character, and the scan code each gives alone and
// with Shift, Ctrl or Alt held.
struct PcKey {
  uint8_t plain, shift, ctrl, alt;
};
constexpr PcKey key_up{72, 72, 141, 152}, key_down{80, 80, 145, 160}, key_right{77, 77, 116, 157},
    key_left{75, 75, 115, 155}, key_home{71, 71, 119, 151}, key_end{79, 79, 117, 159},
    key_page_up{73, 73, 132, 153}, key_page_down{81, 81, 118, 161}, key_insert{82, 82, 146, 162},
    key_delete{83, 83, 147, 163}, key_f11{133, 135, 137, 139}, key_f12{134, 136, 138, 140};
constexpr PcKey function_key(int n) {  // F1 to F10
  return {static_cast<uint8_t>(58 + n), static_cast<uint8_t>(83 + n), static_cast<uint8_t>(93 + n),
          static_cast<uint8_t>(103 + n)};
}

// The key a final letter names in "[A", "[1;5A", "OA" and the like.
const PcKey* key_of_letter(char c) {
  static constexpr PcKey f1 = function_key(1), f2 = function_key(2), f3 = function_key(3), f4 = function_key(4);
  switch (c) {
    case 'A': return &key_up;
    case 'B': return &key_down;
    case 'C': return &key_right;
    case 'D': return &key_left;
    case 'H': return &key_home;
    case 'F': return &key_end;
    case 'P': return &f1;
    case 'Q': return &f2;
    case 'R': return &f3;
    case 'S': return &f4;
    default: return nullptr;
  }
}

// The key a number names in "[3~", "[15;2~" and the like (the VT220 codes
// that xterm, tmux, screen and the Linux console share).
const PcKey* key_of_number(int n) {
  static constexpr PcKey f[10] = {function_key(1), function_key(2), function_key(3), function_key(4),
                                  function_key(5), function_key(6), function_key(7), function_key(8),
                                  function_key(9), function_key(10)};
  switch (n) {
    case 1: case 7: return &key_home;
    case 2: return &key_insert;
    case 3: return &key_delete;
    case 4: case 8: return &key_end;
    case 5: return &key_page_up;
    case 6: return &key_page_down;
    case 11: case 12: case 13: case 14: case 15: return &f[n - 11];
    case 17: case 18: case 19: case 20: case 21: return &f[n - 12];
    case 23: return &key_f11;
    case 24: return &key_f12;
    default: return nullptr;
  }
}

// The scan code under the modifier a terminal reports (1 none, then 1 plus
// Shift 1, Alt 2, Ctrl 4); Ctrl wins over Alt, as on a PC keyboard.
int with_modifier(const PcKey& key, int modifier) {
  if (modifier < 1) return -1;
  const int held = modifier - 1;
  if (held & 4) return key.ctrl;
  if (held & 2) return key.alt;
  if (held & 1) return key.shift;
  return key.plain;
}

// Alt with a key that has a character gives no character on a PC, only the
// key's scan code; a terminal sends it as Esc and the character.
int alt_scan_code(uint8_t c) {
  static constexpr char letters[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";  // from scan code 16
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  for (size_t i = 0; i < sizeof letters - 1; ++i)
    if (letters[i] != 0 && letters[i] == c) return static_cast<int>(16 + i);
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case 8: case 0x7f: return 14;  // Backspace
    case '\t': return 165;
    case '\r': return 28;
    default: return -1;
  }
}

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
  if (!term::keyboard()) {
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
  if (length < 2 || (sequence[0] != '[' && sequence[0] != 'O')) return -1;
  const char final = sequence[length - 1];
  // The Linux console's F1 to F5: "[[A" to "[[E".
  if (sequence[0] == '[' && sequence[1] == '[')
    return length == 3 && final >= 'A' && final <= 'E' ? 59 + (final - 'A') : -1;
  if (sequence[0] == '[' && length == 2 && final == 'Z') return 15;  // Shift-Tab

  // Up to two numbers, separated by ";", before the final byte.
  int numbers[2] = {-1, -1};
  int count = 0;
  for (size_t i = 1; i + 1 < length; ++i) {
    const char c = sequence[i];
    const bool starts = i == 1 || sequence[i - 1] == ';';
    if (c == ';') {
      if (starts || count == 2) return -1;
      continue;
    }
    if (c < '0' || c > '9') return -1;
    if (starts) {
      if (count == 2) return -1;
      numbers[count++] = 0;
    }
    numbers[count - 1] = std::min(numbers[count - 1] * 10 + (c - '0'), 999);
  }
  if (length > 2 && sequence[length - 2] == ';') return -1;

  if (sequence[0] == 'O') {
    // SS3 keys, some terminals putting the modifier alone before the letter.
    const PcKey* key = key_of_letter(final);
    if (key == nullptr || count > 1) return -1;
    return with_modifier(*key, count == 1 ? numbers[0] : 1);
  }
  if (final == '~') {
    const PcKey* key = count >= 1 ? key_of_number(numbers[0]) : nullptr;
    return key != nullptr ? with_modifier(*key, count == 2 ? numbers[1] : 1) : -1;
  }
  const PcKey* key = key_of_letter(final);
  if (key == nullptr) return -1;
  if (count == 0) return final >= 'P' && final <= 'S' ? -1 : key->plain;
  // "[1;5A": the modifier after a 1 (a cursor report would not start at row 1
  // with a letter other than R, and "[1;2R" is Shift-F3 by xterm's rule).
  if (count != 2 || numbers[0] != 1) return -1;
  return with_modifier(*key, numbers[1]);
}

void KeyDecoder::feed(uint8_t b) {
  if (in_utf8_) {
    sequence_[length_++] = b;
    char32_t u;
    const int used = decode_utf8(sequence_, length_, u);
    if (used == 0) return;  // more to come
    length_ = 0;
    in_utf8_ = false;
    if (used > 0) {
      const int c = unicode_to_cp437(u);
      if (c >= 0) emit(static_cast<uint8_t>(c));
      return;
    }
    // A broken character is dropped; the byte that broke it counts afresh.
  }
  if (length_ == 1 && sequence_[0] == 0x1b) {
    if (b == '[' || b == 'O') {
      sequence_[length_++] = b;
      return;
    }
    length_ = 0;
    // Alt held with a key that has a character: the PC's extended key.
    if (const int scan = alt_scan_code(b); scan >= 0) {
      emit(0);
      emit(static_cast<uint8_t>(scan));
      return;
    }
    // Esc followed by anything else was the Esc key, then that key.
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
  } else {
    // The beginning of a UTF-8 character; any other byte begins no
    // character and is dropped.
    sequence_[0] = b;
    char32_t u;
    in_utf8_ = decode_utf8(sequence_, 1, u) == 0;
    length_ = in_utf8_ ? 1 : 0;
  }
}

void KeyDecoder::expire() {
  if (length_ >= 1 && sequence_[0] == 0x1b && !in_utf8_) {
    if (length_ == 1) {
      emit(27);
    } else if (length_ == 2) {
      // Nothing came after "Esc [" or "Esc O": that was Alt-[ or Alt-O.
      emit(0);
      emit(static_cast<uint8_t>(alt_scan_code(sequence_[1])));
    }
  }
  length_ = 0;
  in_utf8_ = false;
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

bool KeyDecoder::has_line_end() const {
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == 0)
      ++i;  // a PC key: its scan code is no character
    else if (keys_[i] == 13 || keys_[i] == 10)
      return true;
  }
  return false;
}

bool keyboard_has_line() { return keyboard().decoder.has_line_end(); }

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
