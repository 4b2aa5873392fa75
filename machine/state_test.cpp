// The start of a program and what it keeps for the machine: the clock and
// ZORBEL_CLOCK, the Ctrl-C signal noticed at the next service, handles 0
// to 4, argument 0 as a DOS path, the DOS environment and command tail.
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include "machine/machine_fixture.h"

namespace {

using machine_testing::MachineTest;
namespace fs = std::filesystem;

// Pins the time zone to UTC for each test, so that a ZORBEL_CLOCK setting, the DOS date and time
// and the seconds since 1970 can be compared as plain numbers wherever the test runs.
class StateTest : public MachineTest {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    // Copied, because the setenv below may overwrite the string getenv pointed to.
    if (had_tz_) old_tz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    MachineTest::SetUp();
  }
  void TearDown() override {
    // The reverse of SetUp: the machine is put away while UTC still holds, and a TZ that was unset
    // is unset again rather than left empty.
    MachineTest::TearDown();
    if (had_tz_)
      setenv("TZ", old_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(StateTest, TheClockStartsAtZorbelClockAndRunsOn) {
  setenv("ZORBEL_CLOCK", "2024-03-05T14:07:09", 1);
  restart();
  dos::Date d = dos::get_date();
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 5);
  EXPECT_EQ(d.weekday, 2);  // a Tuesday
  dos::Time t = dos::get_time();
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 7);
  EXPECT_LE(t.second - 9, 1);
  // 1709647629 is 2024-03-05 14:07:09 read as UTC; in another zone it would be off by whole hours.
  EXPECT_NEAR(static_cast<double>(dos::seconds_since_1970()), 1709647629.0, 2.0);

  ASSERT_TRUE(dos::set_time({23, 59, 58, 0}).ok());
  // Setting the time leaves the date alone, and below setting the date leaves the time alone.
  EXPECT_EQ(dos::get_date().day, 5);
  EXPECT_EQ(dos::get_time().hour, 23);
  ASSERT_TRUE(dos::set_date({2000, 2, 29, 0}).ok());
  // The weekday is worked out from the date, not taken from the 0 passed in: 29 February 2000 was
  // a Tuesday.
  EXPECT_EQ(dos::get_date().weekday, 2);
  EXPECT_EQ(dos::get_time().hour, 23);
  // One case for each way to fail: no 29 February in 2001, a year before DOS dates begin in 1980,
  // and a month past 12.
  for (dos::Date bad : {dos::Date{2001, 2, 29, 0}, dos::Date{1979, 1, 1, 0}, dos::Date{2024, 13, 1, 0}})
    EXPECT_EQ(dos::set_date(bad).error, dos::e_invalid_data);
  EXPECT_EQ(dos::set_time({24, 0, 0, 0}).error, dos::e_invalid_data);
  // File times stay the host's.
  write("now", "");
  EXPECT_NEAR(static_cast<double>(rt::stat("now").value.modified), static_cast<double>(time(nullptr)), 5.0);
}

TEST_F(StateTest, AMalformedClockSettingIsReportedAndIgnored) {
  // In turn: a well-formed date that does not exist, no date at all, a space in place of the T,
  // and a valid setting with a character left over.
  for (const char* bad : {"2024-02-30T00:00:00", "yesterday", "2024-03-05 14:07:09", "2024-03-05T14:07:09x"}) {
    setenv("ZORBEL_CLOCK", bad, 1);
    testing::internal::CaptureStderr();
    restart();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("machine: ignoring ZORBEL_CLOCK \"") + bad + "\"\n");
    EXPECT_NEAR(static_cast<double>(dos::seconds_since_1970()), static_cast<double>(time(nullptr)), 2.0);
  }
}

bool handled = false;
void note() { handled = true; }

TEST_F(StateTest, CtrlCRunsTheHandlerAtTheNextService) {
  dos::set_ctrl_c_handler(note);
  handled = false;
  raise(SIGINT);
  EXPECT_FALSE(handled);  // nothing runs inside the signal handler
  (void)dos::get_current_drive();
  EXPECT_TRUE(handled);
  // Cleared to show that one Ctrl-C runs the handler once: the next service finds nothing pending.
  handled = false;
  (void)dos::get_current_drive();
  EXPECT_FALSE(handled);
  raise(SIGINT);
  dos::check_ctrl_c();
  EXPECT_TRUE(handled);
  dos::set_ctrl_c_handler(nullptr);
}

void start_plain() {
  char name[] = "machine_test";
  char* argv[] = {name, nullptr};
  machine::start(1, argv);
}

void interrupt_without_handler() {
  start_plain();
  raise(SIGINT);
  (void)dos::get_current_drive();
  // Reached only if the service returns; the exit code 0 then fails the test, which expects death
  // by SIGINT.
  _exit(0);
}

// Runs in the death test's child process. Handles 3 and 4 are closed before the start, so they
// work afterwards only if the start supplies them; the outcome travels back as the exit code.
void use_aux_and_prn_after_closing_them() {
  ::close(3);
  ::close(4);
  start_plain();
  char c;
  bool ok = dos::write(dos::aux_handle, "x", 1).ok() && dos::write(dos::prn_handle, "x", 1).ok() &&
            dos::read(dos::aux_handle, &c, 1).value == 0;
  _exit(ok ? 0 : 1);
}

TEST(StateDeathTest, TheDefaultCtrlCHandlerEndsTheProgramAsTheInterrupt) {
  // This style runs the test program anew for the child, so the statement does not inherit the
  // machine state of earlier tests.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(interrupt_without_handler(), testing::KilledBySignal(SIGINT), "");
}

TEST(StateDeathTest, HandlesZeroToFourAlwaysExist) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(use_aux_and_prn_after_closing_them(), testing::ExitedWithCode(0), "");
}

TEST_F(StateTest, ArgumentZeroBecomesADosPathOnAMappedDrive) {
  mkdir("bin/shell");
  write("bin/shell/tool.exe", "");
  std::string given = host("bin/shell/tool.exe");
  char* argv[] = {given.data(), nullptr};
  machine::start(1, argv);
  EXPECT_STREQ(argv[0], "C:\\BIN\\SHELL\\TOOL.EXE");
  std::string winding = host("bin/./shell/../shell/tool.exe");
  argv[0] = winding.data();
  machine::start(1, argv);
  EXPECT_STREQ(argv[0], "C:\\BIN\\SHELL\\TOOL.EXE");
  std::string outside = "/usr/bin/tool";
  argv[0] = outside.data();
  machine::start(1, argv);
  // Compares pointers, not text: argv[0] itself must not have been replaced.
  EXPECT_EQ(argv[0], outside.data());  // not on a drive: left as it was
}

// The host names a drive root by its own path, links followed, so that a
// current directory below it is found on the drive; argument 0 given
// relative to the current directory is found there too.
TEST_F(StateTest, ADriveGivenThroughALinkHoldsTheCurrentDirectory) {
  mkdir("real/sub/bin");
  write("real/sub/bin/tool.exe", "");
  fs::create_directory_symlink(host("real"), host("link"));
  for (const std::string& given : {host("link"), host("link/sub/..") + "/"}) {
    SCOPED_TRACE(given);
    setenv("ZORBEL_DRIVES", ("C=" + given).c_str(), 1);
    // The current directory is set by its real path, which does not begin with the link's path, so
    // comparing the names as given would not place it on the drive.
    fs::current_path(host("real/sub"));
    std::string relative = "bin/tool.exe";
    char* argv[] = {relative.data(), nullptr};
    machine::start(1, argv);
    EXPECT_STREQ(argv[0], "C:\\SUB\\BIN\\TOOL.EXE");
    // Drive C is 2 here, counted from A as 0, but 3 in the call below, where 1 is A.
    EXPECT_EQ(dos::get_current_drive(), 2);
    char cwd[64] = "?";
    EXPECT_TRUE(dos::get_current_directory(3, cwd).ok());
    EXPECT_STREQ(cwd, "SUB");
  }
}

TEST_F(StateTest, EnvironmentAndTail) {
  setenv("ZORBEL_ANYTHING", "hidden", 1);
  setenv("MY_VARIABLE", "shown", 1);
  char a[] = "prog", b[] = "one", c[] = "two words";
  char* argv[] = {a, b, c, nullptr};
  machine::start(3, argv);
  bool mine = false, comspec = false;
  for (const char* const* e = dos::environment(); *e != nullptr; ++e) {
    // With a start position of 0, rfind can match only at the front, so this tests for a prefix.
    EXPECT_NE(std::string(*e).rfind("ZORBEL_", 0), 0u) << *e;
    mine |= std::string(*e) == "MY_VARIABLE=shown";
    comspec |= std::string(*e).rfind("COMSPEC=", 0) == 0;
  }
  EXPECT_TRUE(mine);
  EXPECT_TRUE(comspec);
  // The tail leaves out argument 0 and joins the rest with single spaces; the argument holding a
  // space gets no quotes.
  EXPECT_STREQ(dos::command_tail(), "one two words");
  unsetenv("ZORBEL_ANYTHING");
  unsetenv("MY_VARIABLE");
}

}  // namespace
