// The console layer over the hosted PC: writing clipped at the end of the
// row, clearing, the bell, keys with the idle, key and break hooks (keys
// from a pipe, as a terminal would deliver them to the PC), the drive and
// the clock with its midnight re-read.
#include "zorbel/input/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "machine/bios.h"
#include "machine/dos.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/input/test_screen.h"

namespace zorbel::input {
// The clock readers as parameters, so that a clock turning over between
// the two reads can be shown (console.cpp).
void get_datetime_from(DateTime& when, dos::Date (*date)(), dos::Time (*time)());
}  // namespace zorbel::input

namespace {

using namespace zorbel::input;

std::pair<int, int> cursor() {
  int16_t r, c;
  con_get_cursor(r, c);
  return {r, c};
}

// Handle 0 as a pipe whose writing end the test holds.
class PipeInput {
 public:
  PipeInput() {
    if (pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
    dup2(ends_[0], 0);
    close(ends_[0]);
  }
  ~PipeInput() { close_writer(); }
  void send(const std::string& bytes) { (void)!write(ends_[1], bytes.data(), bytes.size()); }
  void close_writer() {
    if (ends_[1] >= 0) close(ends_[1]);
    ends_[1] = -1;
  }
  int writer() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

class ConsoleTest : public ::testing::Test {
 protected:
  zorbel::testing::TestShell shell_;
};

TEST_F(ConsoleTest, WriteStopsAtTheEndOfTheRow) {
  EXPECT_EQ(con_write_at(3, 70, "abcdefghijklmnop"), 10);
  EXPECT_EQ(row_text(3), std::string(70, ' ') + "abcdefghij");
  EXPECT_EQ(row_text(4), "");
  EXPECT_EQ(cursor(), std::make_pair(4, 0));  // teletype wrapped after column 79

  EXPECT_EQ(con_write_at(5, 2, ""), 0);
  EXPECT_EQ(cursor(), std::make_pair(5, 2));
  EXPECT_EQ(con_write("ok"), 2);
  EXPECT_EQ(row_text(5), "  ok");
  EXPECT_EQ(cursor(), std::make_pair(5, 4));
}

TEST_F(ConsoleTest, ClearingBlanksWithoutMovingTheCursor) {
  for (int r = 0; r < 25; ++r) con_write_at(static_cast<int16_t>(r), 0, std::string(80, 'x').c_str());

  con_set_cursor(6, 0);
  con_clear_eol();
  EXPECT_EQ(row_text(6), "");
  EXPECT_EQ(row_text(7), std::string(80, 'x'));
  EXPECT_EQ(cursor(), std::make_pair(6, 0));

  con_set_cursor(8, 30);
  con_clear_eol();
  EXPECT_EQ(row_text(8), std::string(30, 'x'));
  EXPECT_EQ(row_text(9), std::string(80, 'x'));
  EXPECT_EQ(cursor(), std::make_pair(8, 30));

  con_set_cursor(12, 40);
  con_clear_screen();
  for (int r = 0; r < 25; ++r) EXPECT_EQ(row_text(r), "") << "row " << r;
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
}

TEST_F(ConsoleTest, BeepRingsTheConsoleBell) {
  long before = bios::bell_count();
  con_set_cursor(2, 2);
  con_beep();
  EXPECT_EQ(bios::bell_count(), before + 1);
  EXPECT_EQ(cursor(), std::make_pair(2, 2));
}

int key_hook_calls = 0;
int break_hook_calls = 0;
int idle_hook_calls = 0;
PipeInput* idle_pipe = nullptr;

void count_key() { ++key_hook_calls; }
void count_break() { ++break_hook_calls; }
// The key arrives only after the reader has waited twice.
void type_when_idle() {
  if (++idle_hook_calls == 2) idle_pipe->send("k");
}

TEST_F(ConsoleTest, ReadKeyDeliversExtendedKeysAndRunsTheHooks) {
  PipeInput in;
  key_hook_calls = break_hook_calls = 0;
  con_set_key_hook(count_key);
  con_set_break_hook(count_break);
  in.send(std::string("\0H", 2) + "a" + std::string("\0\x53", 2) + "\x03\r");

  EXPECT_EQ(con_read_key(), key_up);
  EXPECT_EQ(con_read_key(), 'a');
  EXPECT_EQ(con_read_key(), key_delete);
  EXPECT_EQ(break_hook_calls, 0);
  EXPECT_EQ(con_read_key(), 3);  // the break hook returned: 3 is a key
  EXPECT_EQ(break_hook_calls, 1);
  EXPECT_EQ(con_read_key(), key_enter);
  EXPECT_EQ(key_hook_calls, 5);  // once per key, not per byte

  con_set_break_hook(nullptr);
  in.send("\x03");
  EXPECT_EQ(con_read_key(), 3);
  EXPECT_EQ(break_hook_calls, 1);
}

TEST_F(ConsoleTest, IdleHookRunsWhileTheReaderSleeps) {
  PipeInput in;
  idle_pipe = &in;
  idle_hook_calls = 0;
  con_set_idle_hook(type_when_idle);
  EXPECT_EQ(con_poll_key(), -1);
  EXPECT_EQ(con_read_key(), 'k');
  EXPECT_EQ(idle_hook_calls, 2);

  // Without the hook, a key that is there is read without idling.
  con_set_idle_hook(nullptr);
  in.send("z");
  EXPECT_EQ(con_read_key(), 'z');
  EXPECT_EQ(idle_hook_calls, 2);
  idle_pipe = nullptr;
}

TEST_F(ConsoleTest, TheEndOfTheInputEndsTheProgram) {
  EXPECT_EXIT(
      {
        PipeInput in;
        in.close_writer();
        con_read_key();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ConsoleTest, DriveChangesOnlyToAnExistingDrive) {
  EXPECT_EQ(get_drive(), 3);  // C:
  EXPECT_EQ(set_drive(17), 1);  // Q: is not mapped
  EXPECT_EQ(get_drive(), 3);
  EXPECT_EQ(set_drive(0), 1);
  EXPECT_EQ(set_drive(-4), 1);
  EXPECT_EQ(set_drive(27), 1);
  EXPECT_EQ(get_drive(), 3);
  EXPECT_EQ(set_drive(3), 0);
}

TEST(ConsoleClock, DateAndTimeFieldsFromTheMachineClock) {
  setenv("ZORBEL_CLOCK", "2024-03-05T14:07:09", 1);
  zorbel::testing::TestShell shell;
  unsetenv("ZORBEL_CLOCK");
  DateTime d;
  d.hour = -1;
  get_date(d);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 5);
  EXPECT_EQ(d.weekday, 2);  // a Tuesday
  EXPECT_EQ(d.hour, -1);    // the time is not touched
  get_datetime(d);
  EXPECT_EQ(d.hour, 14);
  EXPECT_EQ(d.minute, 7);
  EXPECT_TRUE(d.second == 9 || d.second == 10) << d.second;
}

// A clock that turns over to 1 January 2025 between the date and the time.
int date_reads = 0;
dos::Date date_around_midnight() {
  dos::Date d;
  if (date_reads++ == 0) {
    d.year = 2024, d.month = 12, d.day = 31, d.weekday = 2;
  } else {
    d.year = 2025, d.month = 1, d.day = 1, d.weekday = 3;
  }
  return d;
}
dos::Time just_after_midnight() { return dos::Time{0, 0, 0, 3}; }
dos::Time just_before_midnight() { return dos::Time{23, 59, 59, 99}; }

TEST(ConsoleClock, MidnightIsNeverPairedWithTheOldDate) {
  DateTime d;
  date_reads = 0;
  get_datetime_from(d, date_around_midnight, just_after_midnight);
  EXPECT_EQ(d.year, 2025);
  EXPECT_EQ(d.month, 1);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.weekday, 3);
  EXPECT_EQ(d.hour, 0);
  EXPECT_EQ(d.hundredths, 3);

  // Any other time keeps the one date read.
  date_reads = 0;
  get_datetime_from(d, date_around_midnight, just_before_midnight);
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(d.second, 59);
  EXPECT_EQ(date_reads, 1);
}

}  // namespace
