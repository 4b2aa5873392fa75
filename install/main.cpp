// install: puts Zorbel from its delivery diskette onto a drive. It takes
// no arguments; the exit code is 0 after a complete installation and 99
// after a failure.
#include "install/installer.h"
#include "machine/program.h"

int dos_main(int, char**) { return install::run_install(); }
