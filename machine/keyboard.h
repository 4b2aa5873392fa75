// The keyboard of the hosted PC, inside machine/: the decoder that turns
// what a terminal sends (escape sequences of the PC keys, UTF-8) into the
// bytes a PC keyboard delivers, and the queue of decoded keys that the
// terminal side fills when it meets typed keys while reading a reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace machine {

// Fed one terminal byte at a time; yields key bytes: an ordinary key as its
// code page 437 byte, a PC key without a character as 0 and its scan code.
// A sequence that has begun waits for its next byte; when none comes soon
// enough (a lone Esc), expire() settles it.
class KeyDecoder {
 public:
  void feed(uint8_t b);
  // No further byte came in time: a pending Esc is the key 27, any other
  // unfinished sequence is dropped.
  void expire();
  // True while a sequence waits for more bytes.
  bool pending() const { return length_ > 0; }
  bool has_key() const { return !keys_.empty(); }
  // True when the keys waiting hold Enter or Ctrl-J (a whole line).
  bool has_line_end() const;
  // The next key byte, or -1.
  int next();

 private:
  void emit(uint8_t b) { keys_.push_back(b); }
  void finish_escape();

  static constexpr size_t max_sequence = 16;
  uint8_t sequence_[max_sequence] = {};
  size_t length_ = 0;
  bool in_utf8_ = false;     // sequence_ holds the beginning of a UTF-8 character
  bool overlong_ = false;    // a sequence too long for any key: dropped at its end
  std::deque<uint8_t> keys_;
};

// The scan code of a terminal sequence, written without its leading Esc
// ("[A", "OP", "[5;5~"), or -1 when it names no PC key.
int scan_code_of(const char* sequence, size_t length);

// Bytes the terminal side read from the terminal that were not meant for
// it (keys typed while the cursor position was asked for): they are keys.
void keyboard_feed(const uint8_t* bytes, size_t length);
// True when the decoded keys waiting hold a whole line.
bool keyboard_has_line();
// Takes the decoded keys waiting, as the start of a line being read:
// ordinary characters as they are, Enter as a line feed, Backspace taking
// back the character before, PC keys without a character dropped. Stops
// after a line feed. The number of bytes stored.
size_t keyboard_take_line(char* buffer, size_t size);

}  // namespace machine
