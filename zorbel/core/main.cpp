// zorbel.exe: the interpreter's program entry hands over to start-up,
// which never returns.
#include "machine/program.h"
#include "zorbel/core/runner.h"

int dos_main(int argc, char** argv) { zorbel::core::interpreter_main(argc, argv); }
