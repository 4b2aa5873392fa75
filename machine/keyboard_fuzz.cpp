// Fuzz target: any byte stream from a terminal through the key decoder,
// with the escape timeout striking at chosen moments. The keys come out as
// characters or as pairs of 0 and a scan code; a timeout or any control
// byte leaves nothing pending, so no sequence can swallow the keys after
// it; plain ASCII passes as it is; and the lines made from decoded keys
// stay inside their buffer and hold no PC key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "machine/keyboard.h"

namespace {

std::vector<int> drain(machine::KeyDecoder& decoder) {
  std::vector<int> keys;
  while (decoder.has_key()) keys.push_back(decoder.next());
  return keys;
}

// 0 always comes with the scan code after it.
void check_pairs(const std::vector<int>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] < 0 || keys[i] > 255) std::abort();
    if (keys[i] == 0 && ++i >= keys.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says after how many bytes the timeout strikes (0: only
  // at the end), the rest is what the terminal sent.
  const size_t period = data[0] % 17;
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;

  machine::KeyDecoder decoder;
  std::vector<int> keys;
  bool plain = true;
  for (size_t i = 0; i < length; ++i) {
    decoder.feed(bytes[i]);
    plain &= bytes[i] != 0x1b && bytes[i] < 0x80;
    if (period != 0 && (i + 1) % period == 0) {
      decoder.expire();
      if (decoder.pending()) std::abort();
    }
    for (int k : drain(decoder)) keys.push_back(k);
  }
  decoder.expire();
  if (decoder.pending()) std::abort();
  for (int k : drain(decoder)) keys.push_back(k);
  check_pairs(keys);
  // At most one pending Esc and the key that followed it per byte.
  if (keys.size() > 2 * length + 1) std::abort();

  if (plain) {
    std::vector<int> expected;
    for (size_t i = 0; i < length; ++i) {
      if (bytes[i] == 0) {
        expected.push_back(0);
        expected.push_back(3);
      } else {
        expected.push_back(bytes[i] == 0x7f ? 8 : bytes[i]);
      }
    }
    if (keys != expected) std::abort();
  }

  // Whatever came before, a control byte is a key of its own at once.
  machine::KeyDecoder fresh;
  for (size_t i = 0; i < length; ++i) fresh.feed(bytes[i]);
  fresh.feed('\n');
  const std::vector<int> after = drain(fresh);
  if (fresh.pending() || after.empty() || after.back() != '\n') std::abort();

  // Short pieces as sequences written without their Esc.
  if (length < 24) {
    const int scan = machine::scan_code_of(reinterpret_cast<const char*>(bytes), length);
    if (scan < -1 || scan == 0 || scan > 255) std::abort();
  }

  // The same bytes as keys typed while the terminal was asked something,
  // taken back as lines into a buffer of exactly the size given.
  machine::keyboard_feed(bytes, length);
  const uint8_t newline = '\n';
  machine::keyboard_feed(&newline, 1);
  const size_t room = 1 + data[0] % 140;
  char* line = static_cast<char*>(std::malloc(room));
  // Every call takes at least one key, and there are at most two a byte.
  bool drained = false;
  for (size_t calls = 0; calls < 2 * length + 4 && !drained; ++calls) {
    const size_t n = machine::keyboard_take_line(line, room);
    if (n > room) std::abort();
    drained = n == 0;
    for (size_t i = 0; i < n; ++i)
      if (line[i] == 0 || (line[i] == '\n' && i + 1 != n)) std::abort();
  }
  std::free(line);
  // Nothing is left over for the next input.
  if (!drained) std::abort();
  return 0;
}
