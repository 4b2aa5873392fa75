// Handles 0 and 1 in binary mode for as long as a built-in copies bytes
// through them (cat, and mail reading a message), so that no carriage
// return is added or dropped and no Ctrl-Z ends the input early. Their
// modes are put back on every path, an interrupt's unwinding too. And how
// much of a file such a copy takes.
#pragma once

#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/core/unwind.h"

namespace zorbel::builtins {

class BinaryHandles {
 public:
  BinaryHandles() {
    rt::flush_out();
    in_ = dos::set_mode(dos::stdin_handle, dos::Mode::binary);
    out_ = dos::set_mode(dos::stdout_handle, dos::Mode::binary);
  }
  ~BinaryHandles() { restore(); }
  BinaryHandles(const BinaryHandles&) = delete;
  BinaryHandles& operator=(const BinaryHandles&) = delete;

  // Puts the modes back now (before a message goes out in text mode);
  // later calls and the destructor do nothing more.
  void restore() {
    if (restored_) return;
    restored_ = true;
    core::restore_step([&] { (void)dos::set_mode(dos::stdin_handle, in_); });
    core::restore_step([&] { (void)dos::set_mode(dos::stdout_handle, out_); });
  }

 private:
  dos::Mode in_ = dos::Mode::text, out_ = dos::Mode::text;
  bool restored_ = false;
};

// How many bytes a file handle has left to read (-1 for a pipe or the
// console, which have no size). A built-in that copies its input to its
// output copies only what the input held when the copy began: a file
// copied onto its own end (cat a.txt >>a.txt) would otherwise grow as
// fast as it is read, until the disk is full.
inline long bytes_left(dos::Handle h) {
  const auto here = dos::seek(h, 0, dos::from_current);
  if (!here.ok()) return -1;
  const auto end = dos::seek(h, 0, dos::from_end);
  (void)dos::seek(h, here.value, dos::from_start);
  return end.ok() && end.value >= here.value ? end.value - here.value : -1;
}

}  // namespace zorbel::builtins
