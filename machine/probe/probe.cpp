// A small program of the machine for the machine's own tests: started by a
// test through the DOS services, it reports what it received (arguments,
// directories, environment, standard input, a handover block) or does one
// thing (exit with a code, die by a signal, change directory, open or lock
// a file as another program would, printing the DOS error number).
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/dos.h"
#include "machine/program.h"
#include "machine/runtime.h"

namespace {

unsigned hex(const char* s) { return static_cast<unsigned>(strtoul(s, nullptr, 16)); }

uint32_t number(const char* s) { return static_cast<uint32_t>(strtoul(s, nullptr, 10)); }

// The sharing probes: what another program gets when it opens or locks.
int sharing(const std::string& what, int argc, char** argv) {
  if (what == "open" && argc == 5) {
    const auto access = static_cast<dos::Access>(atoi(argv[3]));
    const auto share = static_cast<dos::Share>(strtoul(argv[4], nullptr, 16));
    rt::out_printf("%u\n", dos::open(argv[2], access, share).error);
    return 0;
  }
  if (what == "create" && argc == 3) {
    rt::out_printf("%u\n", dos::create(argv[2]).error);
    return 0;
  }
  if ((what == "lock" || what == "lockwait" || what == "lockhold") && argc == 5) {
    auto h = dos::open(argv[2], dos::Access::read_write);
    if (!h.ok()) {
      rt::out_printf("open %u\n", h.error);
      return 1;
    }
    const uint32_t offset = number(argv[3]), length = number(argv[4]);
    const dos::Status s = what == "lock" ? dos::lock(h.value, offset, length) : dos::lock_wait(h.value, offset, length);
    rt::out_printf("%u\n", s.error);
    rt::flush_out();
    // Holding it until standard input ends.
    char buffer[64];
    while (what == "lockhold" && dos::read(dos::stdin_handle, buffer, sizeof buffer).value > 0) {
    }
    return 0;
  }
  // Through a handle the parent left open to this program.
  if ((what == "handle-lock" || what == "handle-unlock") && argc == 5) {
    const dos::Handle h = atoi(argv[2]);
    const uint32_t offset = number(argv[3]), length = number(argv[4]);
    const dos::Status s = what == "handle-lock" ? dos::lock(h, offset, length) : dos::unlock(h, offset, length);
    rt::out_printf("%u\n", s.error);
    return 0;
  }
  rt::out("usage: machine_probe open P ACCESS SHARE|create P|lock P O L|lockwait P O L|lockhold P O L|handle-lock H O L|"
          "handle-unlock H O L\n");
  return 2;
}

}  // namespace

int dos_main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "args") {
    rt::out_printf("argc %d\n", argc);
    for (int i = 0; i < argc; ++i) rt::out_printf("[%s]\n", argv[i]);
    rt::out_printf("tail [%s]\n", dos::command_tail());
    return 0;
  }
  if (what == "cwd") {
    char dos_cwd[64];
    if (!dos::get_current_directory(0, dos_cwd).ok()) return 1;
    char host[4096];
    if (getcwd(host, sizeof host) == nullptr) return 1;
    rt::out_printf("drive %c\ndos \\%s\nhost %s\n", 'A' + dos::get_current_drive(), dos_cwd, host);
    return 0;
  }
  if (what == "env") {
    for (const char* const* e = dos::environment(); *e != nullptr; ++e) rt::out_printf("%s\n", *e);
    return 0;
  }
  if (what == "stdin") {
    // Everything left on standard input, byte for byte.
    dos::set_mode(0, dos::Mode::binary);
    dos::set_mode(1, dos::Mode::binary);
    char buffer[512];
    for (;;) {
      auto r = dos::read(0, buffer, sizeof buffer);
      if (!r.ok() || r.value == 0) break;
      rt::out(buffer, r.value);
    }
    return 0;
  }
  if (what == "line") {
    char line[256];
    if (rt::in_line(line, sizeof line) == nullptr) return 1;
    rt::out_printf("[%s]", line);
    return 0;
  }
  if (what == "block" && argc == 5) {
    const size_t length = hex(argv[4]);
    std::string block(length, '\0');
    auto s = dos::far_copy(block.data(), hex(argv[2]), hex(argv[3]), length);
    if (!s.ok()) {
      rt::out_printf("error %u\n", s.error);
      return 1;
    }
    dos::set_mode(1, dos::Mode::binary);
    rt::out(block.data(), block.size());
    return 0;
  }
  if (what == "exit" && argc == 3) return atoi(argv[2]);
  if (what == "signal" && argc == 3) {
    signal(atoi(argv[2]), SIG_DFL);
    raise(atoi(argv[2]));
    return 0;
  }
  if (what == "actions") {
    // What INT and the requests to end were left at: "-" default, "i"
    // ignored, "h" a handler.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction old {};
      sigaction(sig, nullptr, &old);
      rt::out(old.sa_handler == SIG_IGN ? "i" : old.sa_handler == SIG_DFL ? "-" : "h");
    }
    rt::out("\n");
    return 0;
  }
  if (what == "chdir" && argc == 3) return dos::change_directory(argv[2]).error;
  if (what == "open" || what == "create" || what.find("lock") != std::string::npos) return sharing(what, argc, argv);
  rt::out("usage: machine_probe args|cwd|env|stdin|line|block S O L|exit N|signal N|actions|chdir D\n");
  return 2;
}
