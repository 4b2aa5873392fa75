// KEYS.COM: clears the screen and shows each key as it is typed: a
// character at the cursor as the screen shows it, a key without a
// character as its key code in angle brackets ("<328>" for Up). Ctrl-C
// ends it. Waiting for a key sleeps, as the interpreter's prompt does.
#include <cstdio>

#include "common/pc_keys.h"
#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/program.h"

namespace {

void show(const char* text) {
  for (; *text != '\0'; ++text) bios::teletype(static_cast<uint8_t>(*text));
}

void new_line() {
  bios::teletype(13);
  bios::teletype(10);
}

int next_key() {
  int c;
  while ((c = dos::direct_console_input()) == -1) bios::wait_for_key(100);
  return c;
}

}  // namespace

int dos_main(int, char**) {
  bios::set_cursor(0, 0);
  bios::write_char(' ', bios::rows * bios::columns);
  show("Type keys; Ctrl-C ends.");
  new_line();
  for (;;) {
    int c = next_key();
    if (c == 0) {
      char code[16];
      std::snprintf(code, sizeof code, "<%d>", common::extended_key(dos::direct_console_input_wait()));
      show(code);
    } else if (c == common::key_ctrl_c) {
      show("^C");
      new_line();
      return 0;
    } else if (c == common::key_enter) {
      new_line();
    } else if (c == common::key_backspace) {
      bios::teletype(8);
      bios::write_char(' ', 1);
    } else {
      bios::teletype(static_cast<uint8_t>(c));
    }
  }
}
