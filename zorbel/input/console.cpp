// The console and screen layer: the interpreter's only way to the screen
// and the keyboard outside plain handle output, over the video BIOS and
// the console, drive and clock services of DOS. The screen is 80 x 25
// throughout.
#include "zorbel/input/console.h"

#include "machine/bios.h"
#include "machine/dos.h"
#include "zorbel/core/shell.h"

namespace zorbel::input {

namespace {

constexpr int screen_columns = 80;
constexpr int screen_cells = 80 * 25;

// The longest sleep between two calls of the idle hook: a clock on the
// prompt must change within this time of the second changing.
constexpr int idle_tick_ms = 100;

// Until the machine's clock shows the next second, at most one tick.
int ms_to_next_second() {
  dos::Time now = dos::get_time();
  int left = (100 - now.hundredths) * 10;
  if (left > idle_tick_ms) left = idle_tick_ms;
  return left < 1 ? 1 : left;
}

void read_date(DateTime& when, dos::Date (*date)()) {
  dos::Date d = date();
  when.year = static_cast<int16_t>(d.year);
  when.month = d.month;
  when.day = d.day;
  when.weekday = d.weekday;
}

}  // namespace

// The clock readers are parameters so the midnight case can be shown with
// a clock that turns over between the two reads.
void get_datetime_from(DateTime& when, dos::Date (*date)(), dos::Time (*time)()) {
  read_date(when, date);
  dos::Time t = time();
  when.hour = t.hour;
  when.minute = t.minute;
  when.second = t.second;
  when.hundredths = t.hundredths;
  // A date read just before midnight must not go with the time just after.
  if (t.hour == 0 && t.minute == 0 && t.second == 0) read_date(when, date);
}

void con_get_cursor(int16_t& row, int16_t& column) {
  (void)bios::active_page();
  int r, c;
  bios::get_cursor(r, c);
  row = static_cast<int16_t>(r);
  column = static_cast<int16_t>(c);
}

void con_set_cursor(int16_t row, int16_t column) {
  (void)bios::active_page();
  bios::set_cursor(row, column);
}

void con_clear_eol() {
  int16_t row, column;
  con_get_cursor(row, column);
  bios::write_char(' ', screen_columns - column);
  con_set_cursor(row, column);
}

void con_clear_screen() {
  con_set_cursor(0, 0);
  bios::write_char(' ', screen_cells);
  con_set_cursor(0, 0);
}

int con_write(const char* text) {
  int16_t row, column;
  con_get_cursor(row, column);
  int room = screen_columns - column;
  int written = 0;
  while (written < room && text[written] != '\0') {
    bios::teletype(static_cast<uint8_t>(text[written]));
    ++written;
  }
  return written;
}

int con_write_at(int16_t row, int16_t column, const char* text) {
  con_set_cursor(row, column);
  return con_write(text);
}

void con_beep() { dos::direct_console_output(7); }

void con_show_status_row(int16_t from_column) { bios::show_status_row(from_column); }

int con_poll_key() { return dos::direct_console_input(); }

int con_read_key() {
  ConsoleHooks& hooks = sh().console;
  int c = con_poll_key();
  while (c == -1) {
    if (hooks.idle) hooks.idle();
    // Sleep in the host until a key comes or the clock may need showing;
    // the end of the input ends the program from inside the wait. Without
    // a clock to show, one tick: the first reading of the clock reads the
    // host's time zone files, which most starts never need.
    bios::wait_for_key(hooks.idle != nullptr && hooks.idle_follows_clock ? ms_to_next_second() : idle_tick_ms);
    c = con_poll_key();
  }
  if (hooks.key) hooks.key();
  if (c == 0) return common::extended_key(dos::direct_console_input_wait());
  if (c == key_ctrl_c && hooks.brk) hooks.brk();
  return c;
}

void con_set_idle_hook(Hook hook) { sh().console.idle = hook; }
void con_set_idle_follows_clock(bool follows) { sh().console.idle_follows_clock = follows; }
void con_set_key_hook(Hook hook) { sh().console.key = hook; }
void con_set_break_hook(Hook hook) { sh().console.brk = hook; }

int get_drive() { return dos::get_current_drive() + 1; }

int set_drive(int drive) {
  if (drive < 1) return 1;
  (void)dos::set_current_drive(drive - 1);
  return get_drive() == drive ? 0 : 1;
}

void get_date(DateTime& when) { read_date(when, dos::get_date); }

void get_datetime(DateTime& when) { get_datetime_from(when, dos::get_date, dos::get_time); }

}  // namespace zorbel::input
