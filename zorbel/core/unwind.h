// How running code is left early: the four unwind points are C++
// exceptions, and a destructor that puts something back (a handle, a file,
// a mode) does so with restore_step, because the DOS service it calls may
// run the Ctrl-C handler, which unwinds, and a destructor must not throw.
#pragma once

#include <csignal>
#include <cstdint>
#include <exception>

#include "common/guards.h"
#include "machine/dos.h"

namespace rt {
struct File;
}

namespace zorbel::core {

// A jump to abandon_point: ends the innermost run (value -1).
struct Abandon {};
// A jump to break_point / continue_point with the levels still to leave.
struct Break {
  int16_t levels;
};
struct Continue {
  int16_t levels;
};
// A jump to return_point; no statement of the language makes one.
struct Return {};

// Marks, while it lives, a place that ends on an Abandon (every run, and
// start-up while it logs in), so that the Ctrl-C handler knows there is
// something to abandon.
struct AbandonCatcher {
  AbandonCatcher();
  ~AbandonCatcher();
  AbandonCatcher(const AbandonCatcher&) = delete;
  AbandonCatcher& operator=(const AbandonCatcher&) = delete;
};

// Runs one restoring step of a destructor (putting a handle back, closing
// a file). The Ctrl-C handler runs before the service has done anything,
// so a step it cut short is simply tried again. When nothing is unwinding
// yet (a command that ends normally), the interrupt taken here is noted
// again, so that the next service still abandons the command rather than
// the Ctrl-C being lost.
template <typename Step>
void restore_step(Step step) noexcept {
  bool interrupted = false;
  for (int tries = 0; tries < 8; ++tries) {
    try {
      step();
      break;
    } catch (const Abandon&) {
      interrupted = true;
    }
  }
  if (interrupted && std::uncaught_exceptions() == 0) std::raise(SIGINT);
}

// A DOS handle and an open file owned by a guard (common/guards.h), closed
// when it goes with restore_step, so that no interrupt leaves them open.
struct CloseHandleStep {
  void operator()(dos::Handle handle) const noexcept;
};
struct CloseFileStep {
  void operator()(rt::File* file) const noexcept;
};
using ClosingHandle = common::Owned<dos::Handle, CloseHandleStep, -1>;
using ClosingFile = common::Owned<rt::File*, CloseFileStep, nullptr>;

}  // namespace zorbel::core
