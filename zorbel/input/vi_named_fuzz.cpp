// Fuzz target: any bytes as "vi_named.$$$". Every buffer is fetched from
// it, then one is saved. A fetch yields at most 130 characters and only a
// record that lies whole in the file; a save leaves the file no shorter,
// changes only the count byte and one record, and the text saved can be
// fetched back unless the count byte can hold no further record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/dos.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/input/vi_internal.h"

// Sanitizer reports must reach the real standard error, not the file that
// the test interpreter captures handle 2 into.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

using namespace zorbel;
namespace vi = zorbel::input::vi;

testing::TestShell& test_shell() {
  static testing::TestShell* shell = [] {
    const dos::Handle real_stderr = dos::duplicate(dos::stderr_handle).value;
    auto* created = new testing::TestShell();
    if (__sanitizer_set_report_fd != nullptr && real_stderr >= 0) {
      __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(real_stderr)));
    }
    return created;
  }();
  return *shell;
}

constexpr int numbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 33, 36, 52, 129};

// The reader's rule, written out: among the first count records, in order,
// the first one that carries the number, as long as every record up to it
// lies whole in the file. Its offset, or 0.
size_t first_record(const std::string& bytes, int number) {
  if (bytes.empty()) return 0;
  const int count = static_cast<uint8_t>(bytes[0]);
  for (int k = 0; k < count; ++k) {
    const size_t at = 1 + size_t(vi::named_record_size) * k;
    if (at + vi::named_record_size > bytes.size()) return 0;
    if (static_cast<uint8_t>(bytes[at]) == number) return at;
  }
  return 0;
}

// What a fetch of the number must give: found, and the text.
bool expected_text(const std::string& bytes, int number, std::string& text) {
  const size_t at = first_record(bytes, number);
  if (at == 0) return false;
  const int length = static_cast<uint8_t>(bytes[at + 1]);
  if (length > vi::named_text_max) return false;
  text = bytes.substr(at + 2, size_t(length));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing::TestShell& shell = test_shell();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  shell.write_file(vi::named_file, bytes);

  char text[zorbel::input::vi_text_size + 16];
  for (int b : numbers) {
    std::memset(text, 0x55, sizeof text);
    int length = -1;
    std::string want;
    const bool found = vi::named_fetch(b, text, length);
    if (found != expected_text(bytes, b, want)) std::abort();
    if (found && (length != int(want.size()) || text[length] != 0 ||
                  want.compare(0, want.size(), text, size_t(length)) != 0))
      std::abort();
  }

  // Save under a number taken from the input, so found and new records
  // both occur.
  const int b = numbers[(size > 1 ? data[1] : 0) % (sizeof numbers / sizeof numbers[0])];
  const char saved[] = "saved text";
  vi::named_save(b, saved, 10);
  const std::string after = shell.read_file(vi::named_file);
  if (after.size() < bytes.size()) std::abort();
  // Apart from the count byte, the changes lie in one record.
  size_t first = 0, last = 0;
  bool changed = false;
  for (size_t i = 1; i < after.size(); ++i) {
    if (i < bytes.size() && after[i] == bytes[i]) continue;
    if (!changed) first = i;
    last = i;
    changed = true;
  }
  if (changed && (first - 1) / vi::named_record_size != (last - 1) / vi::named_record_size) std::abort();
  int length = 0;
  if (vi::named_fetch(b, text, length)) {
    if (length != 10 || std::memcmp(text, saved, 10) != 0) std::abort();
  } else if (after.empty() || static_cast<uint8_t>(after[0]) != 255 ||
             after.size() < 1 + 255u * vi::named_record_size) {
    std::abort();  // refused only when the count byte is full of whole records
  }
  return 0;
}
