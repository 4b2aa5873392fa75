// Whether a DOS handle's output shows on the screen. Only handles 1 and 2
// are routed through the screen's teletype, and only while they point at
// the terminal that shows the screen; anything else (a file, a pipe,
// another terminal) leaves the screen and its cursor untouched.
#include "machine/bios.h"
#include "machine/internal.h"

namespace bios {

bool handle_reaches_screen(int handle) {
  if (handle != 1 && handle != 2) return false;
  return machine::terminal_shows_screen() && machine::reaches_terminal(handle);
}

}  // namespace bios
