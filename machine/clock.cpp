// The machine's clock: the host's local time moved by an offset that lives
// in the shared block, so that setting the date or time in one program of
// the machine moves the clock of all of them. ZORBEL_CLOCK sets the offset
// at the start of the first program.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "machine/host.h"

namespace machine {

namespace {

// Whole seconds and nanoseconds of the host's clock, before the machine's offset is added.
struct timespec host_now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

// Adds the shared offset to the host's seconds before breaking them down, so an offset of 3600
// shows a clock one hour ahead.
struct tm machine_local(time_t* when = nullptr) {
  time_t t = host_now().tv_sec + shared().clock_offset;
  if (when != nullptr) *when = t;
  struct tm tm {};
  localtime_r(&t, &tm);
  return tm;
}

// By the Gregorian rule 2000 is a leap year and 1900 is not.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table and must be 1 to 12; both callers test it earlier in the same
// condition.
int days_in_month(int year, int month) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Sets the clock to a local moment.
void move_clock_to(struct tm& tm) {
  // The flag read with the old date may be wrong for the new one: January's, kept for a July date,
  // could shift the result by an hour. -1 lets mktime decide.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  // Measured from the host's clock and not from the old offset, so repeated settings do not add
  // up.
  shared().clock_offset = static_cast<int64_t>(t) - host_now().tv_sec;
}

}  // namespace

// An offset of 0 is a valid result too, so only ok tells a refused setting from one equal to the
// host's time.
long long clock_offset_for(const char* setting, bool& ok) {
  ok = false;
  int year, month, day, hour, minute, second, used = 0;
  if (setting == nullptr ||
      sscanf(setting, "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6 ||
      static_cast<size_t>(used) != strlen(setting) || strlen(setting) != 19)
    return 0;
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return 0;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return 0;
  ok = true;
  return static_cast<long long>(t) - host_now().tv_sec;
}

}  // namespace machine

namespace dos {

using namespace machine;

Date get_date() {
  service_entry();
  const struct tm tm = machine_local();
  return {static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint8_t>(tm.tm_mon + 1),
          static_cast<uint8_t>(tm.tm_mday), static_cast<uint8_t>(tm.tm_wday)};
}

Time get_time() {
  service_entry();
  // One reading serves both the seconds and the hundredths; two could fall on either side of a
  // second's change.
  const struct timespec now = host_now();
  time_t t = now.tv_sec + shared().clock_offset;
  struct tm tm {};
  localtime_r(&t, &tm);
  return {static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_min), static_cast<uint8_t>(tm.tm_sec),
          static_cast<uint8_t>(now.tv_nsec / 10'000'000)};
}

Status set_date(Date date) {
  service_entry();
  if (date.year < 1980 || date.year > 2099 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > days_in_month(date.year, date.month))
    return {e_invalid_data};
  // Starting from the present moment keeps the time of day while the date changes.
  struct tm tm = machine_local();
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  move_clock_to(tm);
  return {e_ok};
}

Status set_time(Time time) {
  service_entry();
  if (time.hour > 23 || time.minute > 59 || time.second > 59 || time.hundredths > 99) return {e_invalid_data};
  // Here the date stays and only the time of day is replaced.
  struct tm tm = machine_local();
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  tm.tm_sec = time.second;
  move_clock_to(tm);
  return {e_ok};
}

long long seconds_since_1970() { return static_cast<long long>(host_now().tv_sec) + shared().clock_offset; }

}  // namespace dos
