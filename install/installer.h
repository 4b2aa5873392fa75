// The installer: asks for the drive of the delivery diskette and the drive
// to install on, lays out the directory tree there and copies every
// delivered file to the same path. The dialogue is German, on standard
// output; the answers come from standard input.
#pragma once

namespace install {

// The directories to create, parents first; "x" stands for the
// destination drive.
constexpr const char* dir_list[] = {
    "x:/bin",
    "x:/bin/shell",
    "x:/etc",
    "x:/etc/mail",
};

// Every file of the delivery diskette but the installer itself; "x" stands
// for the source drive when reading and for the destination when writing.
constexpr const char* file_list[] = {
    "x:/bin/shell/chmod.exe",
    "x:/bin/shell/far.exe",
    "x:/bin/shell/mv.exe",
    "x:/bin/shell/test.exe",
    "x:/bin/shell/cp.exe",
    "x:/bin/shell/less.exe",
    "x:/bin/shell/rm.exe",
    "x:/bin/shell/touch.exe",
    "x:/bin/shell/crypt.exe",
    "x:/bin/shell/ls.exe",
    "x:/bin/shell/rmdir.exe",
    "x:/bin/shell/quolm.exe",
    "x:/bin/shell/zorbel.exe",
    "x:/etc/login",
    "x:/etc/manual",
    "x:/etc/profile",
    "x:/etc/sysdefs",
    "x:/etc/sysdefs.eng",
    "x:/etc/sysdefs.ger",
    "x:/read.me",
};

// The bytes an answer may take, its line feed and the zero included.
constexpr int answer_size = 180;
// The bytes moved by one read and one write while copying.
constexpr int copy_size = 16384;

constexpr int exit_done = 0;
constexpr int exit_failed = 99;

// Runs the whole dialogue; the exit code.
int run_install();

}  // namespace install
