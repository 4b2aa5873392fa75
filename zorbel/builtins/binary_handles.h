// Handles 0 and 1 in binary mode for as long as a built-in copies bytes
// through them (cat, and mail reading a message), so that no carriage
// return is added or dropped and no Ctrl-Z ends the input early. Their
// modes are put back on every path, an interrupt's unwinding too.
#pragma once

#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/lang/exec.h"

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
    lang::restore_step([&] { (void)dos::set_mode(dos::stdin_handle, in_); });
    lang::restore_step([&] { (void)dos::set_mode(dos::stdout_handle, out_); });
  }

 private:
  dos::Mode in_ = dos::Mode::text, out_ = dos::Mode::text;
  bool restored_ = false;
};

}  // namespace zorbel::builtins
