// The entry of every program of the hosted PC. Each program defines
// dos_main; the machine's main() starts the machine, hands dos_main the
// arguments with argument 0 as the program's DOS path, and ends the machine
// with its result (rt::exit).
#pragma once

int dos_main(int argc, char** argv);

namespace machine {

// Starts the machine for this process: the drive map and current
// directories (from the parent machine, else from ZORBEL_DRIVES and the
// host's working directory), handles 3 and 4, the clock, the screen and the
// terminal, the DOS environment. Rewrites argv[0] as a DOS path when the
// program's file lies on a mapped drive. Called once by main(); tests call
// it themselves, and may call it again after changing the variables.
void start(int argc, char** argv);

}  // namespace machine
