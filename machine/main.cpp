// The host entry of every program of the hosted PC: start the machine,
// run the program's dos_main with argument 0 as its DOS path, and end the
// machine with the program's result.
#include "machine/internal.h"
#include "machine/program.h"
#include "machine/runtime.h"

int main(int argc, char** argv) {
  machine::start(argc, argv);
  int code;
  try {
    code = dos_main(argc, argv);
  } catch (...) {
    // Whatever ends the program, the terminal gets its own mode back.
    machine::screen_end();
    throw;
  }
  rt::exit(code);
}
