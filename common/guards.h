// Scope guards: what a piece of code changed or took is put back or given
// back when it goes out of scope, on every way out, an exception's
// unwinding included. Three shapes serve every program: a variable set for
// a while (Restore), a step run at the end (AtScopeEnd), and something
// owned until then, a DOS handle or an open file (Owned, OwnedHandle).
#pragma once

#include <utility>

#include "machine/dos.h"

namespace common {

// Keeps a variable's value and puts it back when the guard goes; the
// two-argument form sets the new value at once.
template <typename T>
class [[nodiscard]] Restore {
 public:
  explicit Restore(T& place) : place_(place), saved_(place) {}
  Restore(T& place, T value) : place_(place), saved_(std::exchange(place, std::move(value))) {}
  ~Restore() { place_ = saved_; }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

  // Puts the value back now too (the guard still does at the end).
  void reset() const { place_ = saved_; }
  const T& saved() const { return saved_; }

 private:
  T& place_;
  const T saved_;
};

// Runs a step when the guard goes. The step must not throw.
template <typename Step>
class [[nodiscard]] AtScopeEnd {
 public:
  explicit AtScopeEnd(Step step) : step_(std::move(step)) {}
  ~AtScopeEnd() { step_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  Step step_;
};

// A resource owned until the guard goes: given back then by Release
// (a function object taking the value), or earlier by reset(). `none`
// stands for holding nothing (-1 for a handle, null for a file).
template <typename T, typename Release, T none>
class [[nodiscard]] Owned {
 public:
  Owned() = default;
  explicit Owned(T value) : value_(value) {}
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T get() const { return value_; }
  bool held() const { return value_ != none; }
  // Gives back what is held, then holds `value`.
  void reset(T value = none) {
    if (value_ != none) Release{}(value_);
    value_ = value;
  }

 private:
  T value_ = none;
};

// A DOS handle closed when the guard goes. (The interpreter, where a
// Ctrl-C can cut a close short, has its own retrying form in unwind.h.)
struct CloseHandleStep {
  void operator()(dos::Handle handle) const { (void)dos::close(handle); }
};
using OwnedHandle = Owned<dos::Handle, CloseHandleStep, -1>;

}  // namespace common
