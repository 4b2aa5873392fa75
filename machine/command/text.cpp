// The command processor's text work: command lines into stages and words,
// switches, DOS names and wildcard renaming, and the forms of dates, times
// and numbers that users read and type. Nothing here touches the machine.
#include "machine/command/text.h"

#include <cstdio>

#include "common/ascii.h"
#include "common/strings.h"
#include "machine/command/messages.h"

namespace command {

namespace {

// Reads the file name of a redirection at `i`: blanks first, then a word
// that ends at a blank or at another of "<>|"; double quotes group.
std::string redirection_target(std::string_view line, size_t& i) {
  while (i < line.size() && common::is_space_or_tab(line[i])) ++i;
  std::string name;
  bool quoted = false;
  while (i < line.size()) {
    const char c = line[i];
    // Quotes may open and close anywhere in the name and are dropped from it, so a"b c"d gives ab
    // cd. A quote left open takes the rest of the line.
    if (c == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    // The character that ends the name is left at `i`, so split_pipeline meets it next and handles
    // a following "|" or second redirection itself.
    if (!quoted && (common::is_space_or_tab(c) || c == '<' || c == '>' || c == '|')) break;
    name += c;
    ++i;
  }
  return name;
}

// Empty text counts as blank too, which is how split_pipeline catches a stage with nothing in it.
bool blank_text(std::string_view text) {
  for (char c : text)
    if (!common::is_space_or_tab(c)) return false;
  return true;
}

// A run of separators counts as one, so "a,,b" gives two words; an empty word comes only from an
// empty pair of quotes when quotes are dropped. Inside quotes separators are ordinary characters.
std::vector<std::string> split_at(std::string_view text, std::string_view separators, bool keep_quotes) {
  std::vector<std::string> words;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && separators.find(text[i]) != std::string_view::npos) ++i;
    if (i >= text.size()) break;
    std::string word;
    bool quoted = false;
    while (i < text.size() && (quoted || separators.find(text[i]) == std::string_view::npos)) {
      if (text[i] == '"') {
        quoted = !quoted;
        if (keep_quotes) word += '"';
      } else {
        word += text[i];
      }
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

// A word made of switches only: "/W", "/W/P", "/-Y".
bool switch_group(std::string_view word, std::vector<std::string>& names) {
  // Switches are gathered here first, so that a word refused halfway, such as "/W/", adds nothing
  // to `names` and parse_params can take the whole word as an argument.
  std::vector<std::string> found;
  size_t i = 0;
  while (i < word.size()) {
    // Each switch is one character after an optional "-". In "/Wx" the "x" stands where the next
    // "/" must be, so the word is not a switch group.
    if (word[i] != '/') return false;
    ++i;
    std::string name;
    if (i < word.size() && word[i] == '-') name += word[i++];
    if (i >= word.size() || word[i] == '/') return false;
    name += common::upcase_char(word[i++]);
    found.push_back(std::move(name));
  }
  if (found.empty()) return false;
  names.insert(names.end(), found.begin(), found.end());
  return true;
}

// One part (base or extension) of a wildcard renaming.
std::string map_part(std::string_view source, std::string_view target) {
  std::string out;
  size_t i = 0;
  // `i` moves one place for each target character, literal ones included, so "?" and "*" copy from
  // the same position in the source. "REPORT" with "X?Z*" gives X, then E, then Z, then "ORT":
  // "XEZORT". A "?" past the end of the source adds nothing, and whatever follows "*" is ignored.
  for (char c : target) {
    if (c == '*') {
      if (i < source.size()) out += source.substr(i);
      break;
    }
    if (c == '?') {
      if (i < source.size()) out += source[i];
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

// Digits at `i`, between `least` and `most` of them.
bool number(std::string_view text, size_t& i, size_t least, size_t most, int& value) {
  size_t n = 0;
  value = 0;
  while (i < text.size() && common::is_digit(text[i]) && n < most) {
    value = value * 10 + (text[i] - '0');
    ++i;
    ++n;
  }
  // A further digit after `most` of them is a failure, so "123" read with a limit of two is
  // refused and not taken as 12 with a 3 left over. `i` has moved even on failure; the parsers
  // give up at that point.
  return n >= least && !(i < text.size() && common::is_digit(text[i]));
}

std::string two_digits(int value) {
  char buffer[8];
  // The remainder cuts a full year to its last two digits: 2005 becomes "05".
  snprintf(buffer, sizeof buffer, "%02d", value % 100);
  return buffer;
}

// Hours 0 and 12 both read as 12, and 13 reads as 1.
int twelve_hour(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }

}  // namespace

// On failure `error` is set and `stages` may hold only part of the line, so it is of use only when
// the answer is true.
bool split_pipeline(std::string_view line, std::vector<Stage>& stages, std::string& error) {
  stages.clear();
  Stage stage;
  bool quoted = false;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    // Quotes stay in the stage's text, unlike those in a redirection's file name, and they keep
    // "<", ">" and "|" between them from being special.
    if (c == '"') quoted = !quoted;
    if (quoted || (c != '<' && c != '>' && c != '|')) {
      stage.text += c;
      ++i;
      continue;
    }
    if (c == '|') {
      stages.push_back(std::move(stage));
      // A fresh stage keeps the redirections of the one before from carrying over.
      stage = Stage{};
      ++i;
      continue;
    }
    const bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
    i += append ? 2 : 1;
    std::string target = redirection_target(line, i);
    // This catches "dir >" and "dir > | more". "<<" ends here too, since the second "<" stops the
    // name before it begins.
    if (target.empty()) {
      error = msg::syntax_error;
      return false;
    }
    // The text on both sides closes up, as in DOS: "echo hi>x" writes "hi".
    if (c == '<') {
      // A later redirection of the same kind replaces the earlier one: after ">>x >y" the output
      // is y and `append` is false again.
      stage.redirection.input = std::move(target);
    } else {
      stage.redirection.output = std::move(target);
      stage.redirection.append = append;
    }
  }
  stages.push_back(std::move(stage));
  // A blank stage is an error only in a pipeline, as in "dir |". An empty line passes as one blank
  // stage, and so does ">x" alone.
  if (stages.size() > 1)
    for (const Stage& s : stages)
      if (blank_text(s.text)) {
        error = msg::syntax_error;
        return false;
      }
  return true;
}

std::vector<std::string> split_words(std::string_view text) { return split_at(text, " \t", false); }

std::vector<std::string> split_batch_params(std::string_view text) { return split_at(text, " \t,;=", true); }

bool Params::has(std::string_view name) const {
  for (const std::string& s : switches)
    if (equal_ignoring_case(s, name)) return true;
  return false;
}

// Gives "" on success, else the first switch not in `allowed`, with its slash; `out` then holds
// only what came before it. `allowed` is a blank-separated list without slashes, and a negated
// form such as "-Y" has to be listed by itself.
std::string parse_params(std::string_view text, std::string_view allowed, Params& out) {
  out = Params{};
  const std::vector<std::string> permitted = split_words(allowed);
  for (std::string& word : split_words(text)) {
    std::vector<std::string> names;
    if (!switch_group(word, names)) {
      out.args.push_back(std::move(word));
      continue;
    }
    for (const std::string& name : names) {
      bool known = false;
      for (const std::string& p : permitted) known = known || equal_ignoring_case(p, name);
      if (!known) return "/" + name;
      out.switches.push_back(name);
    }
  }
  return "";
}

// Line ends are stripped only from the back, blanks from both ends.
std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && common::is_space_or_tab(text[b])) ++b;
  while (e > b && (common::is_space_or_tab(text[e - 1]) || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
  return std::string(text.substr(b, e - b));
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = common::upcase_char(c);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (common::upcase_char(a[i]) != common::upcase_char(b[i])) return false;
  return true;
}

bool has_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

std::vector<std::string> split_at_separators(std::string_view path) { return split_at(path, "\\/", false); }

std::vector<std::string> split_list(std::string_view text, char separator) {
  std::vector<std::string> out;
  common::ListWalk walk(text, separator);
  for (std::string_view element; walk.next(element);) out.emplace_back(element);
  return out;
}

// "c" gives 2. A character that is not a letter gives a number outside 0 to 25.
int drive_index(char letter) { return common::upcase_char(letter) - 'A'; }

// The directory part keeps its last separator or colon, so joining the two parts gives the path
// back: "C:\A\B.TXT" splits into "C:\A\" and "B.TXT", and "C:X" into "C:" and "X".
PathParts split_path(std::string_view path) {
  const size_t cut = path.find_last_of("\\/:");
  if (cut == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, cut + 1)), std::string(path.substr(cut + 1))};
}

// The last dot divides the name. `dot` tells "A." from "A", whose extensions are both empty;
// map_name depends on that.
NameParts split_name(std::string_view name) {
  if (name == "." || name == "..") return {std::string(name), "", false};
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(name), "", false};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1)), true};
}

std::string map_name(std::string_view name, std::string_view target) {
  const NameParts n = split_name(name);
  const NameParts t = split_name(target);
  std::string base = map_part(n.base, t.base);
  // A target without a dot drops the source's extension: "A.TXT" renamed to "B" is "B", while
  // "B.*" gives "B.TXT". An empty extension leaves no dot behind.
  if (!t.dot) return base;
  std::string extension = map_part(n.extension, t.extension);
  return extension.empty() ? base : base + "." + extension;
}

std::string group_digits(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
    // before the 2 and one before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string pad_left(std::string_view text, size_t width) {
  return text.size() >= width ? std::string(text) : std::string(width - text.size(), ' ') + std::string(text);
}

std::string pad_right(std::string_view text, size_t width) {
  return text.size() >= width ? std::string(text) : std::string(text) + std::string(width - text.size(), ' ');
}

// Only the form is checked here, not whether the month and day exist; set_date_from also needs
// dos::set_date to accept the date. `date` is untouched on failure.
bool parse_date(std::string_view typed, dos::Date& date) {
  const std::string text = trim(typed);
  size_t i = 0;
  int month, day, year;
  auto separator = [&]() {
    if (i < text.size() && (text[i] == '-' || text[i] == '/' || text[i] == '.')) {
      ++i;
      return true;
    }
    return false;
  };
  if (!number(text, i, 1, 2, month) || !separator() || !number(text, i, 1, 2, day) || !separator()) return false;
  const size_t year_start = i;
  if (!number(text, i, 2, 4, year) || i != text.size()) return false;
  const size_t year_digits = i - year_start;
  // The call above lets two to four digits through, so three must be refused separately.
  if (year_digits == 3) return false;
  // Two-digit years fall between 1980 and 2079: 79 is 2079 and 80 is 1980.
  if (year_digits == 2) year += year < 80 ? 2000 : 1900;
  date = dos::Date{};
  date.year = static_cast<uint16_t>(year);
  date.month = static_cast<uint8_t>(month);
  date.day = static_cast<uint8_t>(day);
  return true;
}

bool parse_time(std::string_view typed, dos::Time& time) {
  std::string text = trim(typed);
  for (char& c : text) c = common::downcase_char(c);
  size_t i = 0;
  int hour, minute = 0, second = 0, hundredths = 0;
  if (!number(text, i, 1, 2, hour)) return false;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!number(text, i, 1, 2, minute)) return false;
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!number(text, i, 1, 2, second)) return false;
      if (i < text.size() && text[i] == '.') {
        const size_t start = ++i;
        if (!number(text, i, 1, 2, hundredths)) return false;
        // A single digit is tenths of a second, so ".5" is 50 hundredths.
        if (i - start == 1) hundredths *= 10;
      }
    }
  }
  while (i < text.size() && common::is_space_or_tab(text[i])) ++i;
  const std::string suffix = text.substr(i);
  if (suffix == "a" || suffix == "am" || suffix == "p" || suffix == "pm") {
    // With a suffix the hour must be 1 to 12. The remainder turns 12 into 0 before the afternoon's
    // 12 is added, so "12a" is 0, "12p" is 12 and "1p" is 13.
    if (hour < 1 || hour > 12) return false;
    hour %= 12;
    if (suffix[0] == 'p') hour += 12;
  } else if (!suffix.empty()) {
    return false;
  }
  if (hour > 23 || minute > 59 || second > 59) return false;
  time = dos::Time{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), static_cast<uint8_t>(second),
                   static_cast<uint8_t>(hundredths)};
  return true;
}

std::string format_date(const dos::Date& date) {
  static constexpr const char* weekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%s %02d-%02d-%04d", weekdays[date.weekday % 7], date.month, date.day,
           date.year);
  return buffer;
}

std::string format_time(const dos::Time& time) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%2d:%02d:%02d.%02d%c", twelve_hour(time.hour), time.minute, time.second,
           time.hundredths, time.hour < 12 ? 'a' : 'p');
  return buffer;
}

std::string format_entry_date(uint16_t date) {
  // The packed date holds years since 1980 in the top seven bits, the month in the next four and
  // the day in the low five: 0x5A21 is 45, 1 and 1, shown as "01-01-25".
  const int year = 1980 + (date >> 9);
  return two_digits((date >> 5) & 15) + "-" + two_digits(date & 31) + "-" + two_digits(year);
}

std::string format_entry_time(uint16_t time) {
  // The hour is the top five bits and the minute the next six; the low five are not shown. 0x6C00
  // gives 13 and 32, shown as " 1:32p".
  const int hour = time >> 11;
  char buffer[16];
  snprintf(buffer, sizeof buffer, "%2d:%02d%c", twelve_hour(hour), (time >> 5) & 63, hour < 12 ? 'a' : 'p');
  return buffer;
}

}  // namespace command
