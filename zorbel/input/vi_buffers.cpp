// The text buffers of the vi-mode editor: the unnamed buffer in memory and
// the named ones in "vi_named.$$$" in the current directory, so each
// directory keeps its own set across runs. The file is a count byte and
// 132-byte records (number, length, 130 bytes of text), read and written
// in binary: a buffer number or a length may well be a line feed or ^Z.
// Editors of other sessions in the same directory share the file, so each
// reading and each save holds the whole file for itself (closing the
// handle lets it go): nobody sees a record half written, and two saves
// never both take the same new place.
#include <cstring>

#include "machine/dos.h"
#include "zorbel/core/unwind.h"
#include "zorbel/input/vi_internal.h"

namespace zorbel::input::vi {

const char named_file[] = "vi_named.$$$";

namespace {

// Reads until `count` bytes arrived or the file ended; the bytes read.
size_t read_full(dos::Handle h, uint8_t* buffer, size_t count) {
  size_t got = 0;
  while (got < count) {
    const dos::Result<size_t> r = dos::read(h, buffer + got, count - got);
    if (!r.ok() || r.value == 0) break;
    got += r.value;
  }
  return got;
}

bool write_all(dos::Handle h, const uint8_t* data, size_t count) {
  const dos::Result<size_t> r = dos::write(h, data, count);
  return r.ok() && r.value == count;
}

bool seek_to(dos::Handle h, long offset) { return dos::seek(h, offset, dos::from_start).ok(); }

long record_offset(int k) { return 1 + static_cast<long>(named_record_size) * k; }

// The file for a save: opened for reading and writing, or created empty
// when there is none (its count is written with its first record, under
// the lock, since another editor may be saving into it already). One that
// exists but cannot be opened so is left alone: creating it anew would
// throw its records away.
dos::Result<dos::Handle> open_for_save() {
  for (int tries = 0; tries < 2; ++tries) {
    dos::Result<dos::Handle> h = dos::open(named_file, dos::Access::read_write);
    if (!h.ok()) {
      if (dos::get_attributes(named_file).ok()) return h;
      h = dos::create_new(named_file);
      // Another editor made it first: open that one.
      if (h.error == dos::e_file_exists) continue;
    }
    if (h.ok()) dos::set_mode(h.value, dos::Mode::binary);
    return h;
  }
  return {0, dos::e_file_exists};
}

// Waits until no other editor reads or saves the file. A file that takes
// no lock is used as it is.
void hold_whole_file(dos::Handle h) { (void)dos::lock_wait(h, 0, dos::whole_file); }


}  // namespace

void named_save(int b, const char* text, int length) {
  if (b <= 0 || b > 255 || length < 0 || length > named_text_max) return;
  const dos::Result<dos::Handle> opened = open_for_save();
  if (!opened.ok()) return;
  const dos::Handle h = opened.value;
  const core::ClosingHandle closer(h);  // closed on every way out
  hold_whole_file(h);

  // A file still empty has no records yet.
  uint8_t count = 0;
  if (!seek_to(h, 0)) return;
  (void)read_full(h, &count, 1);

  // Only whole records count: one cut short by the end of the file is
  // missing, and a new record takes its place.
  int whole = 0;
  int found = -1;
  uint8_t record[named_record_size];
  for (int k = 0; k < count; ++k) {
    if (read_full(h, record, sizeof record) < sizeof record) break;
    if (record[0] == b) {
      found = k;
      break;
    }
    ++whole;
  }
  const int slot = found >= 0 ? found : whole;
  if (found < 0 && whole >= 255) return;  // the count byte holds no more

  std::memset(record, 0, sizeof record);
  record[0] = static_cast<uint8_t>(b);
  record[1] = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(record + 2, text, static_cast<size_t>(length));
  if (!seek_to(h, record_offset(slot)) || !write_all(h, record, sizeof record)) return;
  if (found < 0) {
    const auto new_count = static_cast<uint8_t>(whole + 1);
    if (seek_to(h, 0)) (void)write_all(h, &new_count, 1);
  }
}

bool named_fetch(int b, char* out, int& length) {
  length = 0;
  out[0] = 0;
  const dos::Result<dos::Handle> opened = dos::open(named_file, dos::Access::read);
  if (!opened.ok()) return false;
  const dos::Handle h = opened.value;
  const core::ClosingHandle closer(h);  // closed on every way out
  dos::set_mode(h, dos::Mode::binary);
  hold_whole_file(h);

  uint8_t count = 0;
  if (read_full(h, &count, 1) < 1) return false;
  uint8_t record[named_record_size];
  for (int k = 0; k < count; ++k) {
    if (read_full(h, record, sizeof record) < sizeof record) return false;
    if (record[0] != b) continue;
    // A length the record cannot hold makes the record missing.
    if (record[1] > named_text_max) return false;
    length = record[1];
    std::memcpy(out, record + 2, static_cast<size_t>(length));
    out[length] = 0;
    return true;
  }
  return false;
}

void buffer_save(ViEditor& e, int b, const char* text, int length) {
  if (length > named_text_max) length = named_text_max;
  if (b == 0) {
    std::memcpy(e.unnamed, text, static_cast<size_t>(length));
    e.unnamed[length] = 0;
    return;
  }
  named_save(b, text, length);
}

bool buffer_fetch(const ViEditor& e, int b, char* out, int& length) {
  if (b == 0) {
    std::strcpy(out, e.unnamed);
  } else if (!named_fetch(b, out, length)) {
    return false;
  }
  // The line holds no zero bytes, so a text ends at its first one.
  length = static_cast<int>(std::strlen(out));
  return true;
}

}  // namespace zorbel::input::vi
