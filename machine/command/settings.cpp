// The internal commands that show and set the machine's state: date and
// time (shown, then asked for on standard input, Enter keeping them), ver,
// verify, cd, echo, rem and exit.
#include "common/ascii.h"
#include "machine/command/processor.h"

namespace command {

namespace {

bool set_date_from(std::string_view text) {
  dos::Date date;
  return parse_date(text, date) && dos::set_date(date).ok();
}

bool set_time_from(std::string_view text) {
  dos::Time time;
  return parse_time(text, time) && dos::set_time(time).ok();
}

std::string shown_date() { return format_date(dos::get_date()); }
std::string shown_time() { return format_time(dos::get_time()); }

// What date and time differ in: how the value is shown, asked for,
// refused and set.
struct ClockSetting {
  const char* current;  // before the value shown
  std::string (*shown)();
  const char* question;
  const char* refusal;
  bool (*set_from)(std::string_view text);
};

constexpr ClockSetting date_setting{"Current date is ", shown_date, "Enter new date (mm-dd-yy): ", "Invalid date",
                                    set_date_from};
constexpr ClockSetting time_setting{"Current time is ", shown_time, "Enter new time: ", "Invalid time",
                                    set_time_from};

// Asks for a new value until one is accepted, Enter keeps the old one, or
// the input ends. A refused value given on the command line counts as a
// failure unless a later answer settles it.
int ask_until_settled(const ClockSetting& setting, bool failed) {
  for (;;) {
    out(setting.question);
    std::string answer;
    if (!read_answer(answer)) {
      out("\n");
      return failed ? 1 : 0;
    }
    if (trim(answer).empty()) return 0;
    if (setting.set_from(answer)) return 0;
    complain(setting.refusal);
    failed = true;
  }
}

// A value on the command line is set at once and asked for again only when
// it is refused; without one the current value is shown and a new one
// asked for.
int set_clock(std::string_view rest, const ClockSetting& setting) {
  Params p;
  if (bad_switch(parse_params(rest, "", p))) return 1;
  const std::string given = trim(rest);
  bool failed = false;
  if (!given.empty()) {
    if (setting.set_from(given)) return 0;
    complain(setting.refusal);
    failed = true;
  } else {
    out(setting.current + setting.shown() + "\n");
  }
  return ask_until_settled(setting, failed);
}

// "on" or "off" after a command, or neither.
enum class Switch { none, on, off, other };
Switch on_or_off(std::string_view rest) {
  const std::string t = trim(rest);
  if (t.empty()) return Switch::none;
  if (equal_ignoring_case(t, "on")) return Switch::on;
  if (equal_ignoring_case(t, "off")) return Switch::off;
  return Switch::other;
}

}  // namespace

int cmd_date(Processor&, std::string_view rest) { return set_clock(rest, date_setting); }

int cmd_time(Processor&, std::string_view rest) { return set_clock(rest, time_setting); }

int cmd_ver(Processor&, std::string_view) {
  out(std::string("\n") + version_line + "\n");
  return 0;
}

int cmd_verify(Processor& shell, std::string_view rest) {
  switch (on_or_off(rest)) {
    case Switch::none: out(shell.verify ? "VERIFY is on\n" : "VERIFY is off\n"); return 0;
    case Switch::on: shell.verify = true; return 0;
    case Switch::off: shell.verify = false; return 0;
    case Switch::other: break;
  }
  complain("Must specify ON or OFF");
  return 1;
}

int cmd_cd(Processor&, std::string_view rest) {
  Params p;
  if (bad_switch(parse_params(rest, "", p)) || too_many(p, 1)) return 1;
  if (p.args.empty()) {
    out(current_directory(dos::get_current_drive()) + "\n");
    return 0;
  }
  const std::string& target = p.args[0];
  if (drive_missing(target)) return 1;
  // "cd d:" shows that drive's directory; it changes nothing.
  if (target.size() == 2 && target[1] == ':') {
    out(current_directory(drive_of(target)) + "\n");
    return 0;
  }
  if (!dos::change_directory(target.c_str()).ok()) {
    complain("Invalid directory");
    return 1;
  }
  return 0;
}

// The text of echo begins after the one character that ends its name, so
// "echo." writes an empty line and "echo  x" keeps the second blank.
int cmd_echo(Processor& shell, std::string_view rest) {
  const bool blank_start = rest.empty() || common::is_space_or_tab(rest[0]);
  const std::string_view text = rest.empty() ? rest : rest.substr(1);
  if (blank_start) {
    switch (on_or_off(text)) {
      case Switch::none: out(shell.echo ? "ECHO is on\n" : "ECHO is off\n"); return 0;
      case Switch::on: shell.echo = true; return 0;
      case Switch::off: shell.echo = false; return 0;
      case Switch::other: break;
    }
  }
  out(std::string(text) + "\n");
  return 0;
}

int cmd_rem(Processor&, std::string_view) { return 0; }

int cmd_exit(Processor& shell, std::string_view) {
  shell.exit_requested = true;
  return 0;
}

}  // namespace command
