// The command processor's text work: pipelines and redirections, switches
// against paths that begin with "/", wildcard renaming, and the dates,
// times and numbers users type and read.
#include "machine/command/text.h"

#include <gtest/gtest.h>

namespace {

using namespace command;
using Words = std::vector<std::string>;

// A pipeline in a printed form: each stage as [text]<in>out or >>out.
std::string show(std::string_view line) {
  std::vector<Stage> stages;
  std::string error;
  // A refused line becomes text too, so good and bad lines share one table of expected strings.
  if (!split_pipeline(line, stages, error)) return "error: " + error;
  std::string out;
  for (const Stage& s : stages) {
    if (!out.empty()) out += " | ";
    // The brackets make blanks visible: taking ">> log" out of "echo hi >> log  " leaves the blank
    // before it and the two after it, so three stand before "]".
    out += "[" + s.text + "]";
    if (!s.redirection.input.empty()) out += "<" + s.redirection.input;
    // The parentheses matter: without them "+" would bind first, and an appending stage would
    // print ">>" without its file name.
    if (!s.redirection.output.empty()) out += (s.redirection.append ? ">>" : ">") + s.redirection.output;
  }
  return out;
}

TEST(CommandText, Pipelines) {
  // A later redirection of the same kind wins, as "dir >a >b" shows, and bars or arrows inside
  // quotes do not split.
  const std::pair<const char*, const char*> cases[] = {
      {"dir *.c", "[dir *.c]"},
      {"echo hi>x.txt", "[echo hi]>x.txt"},
      {"echo hi >> log  ", "[echo hi   ]>>log"},
      {"sort<in.txt>out.txt", "[sort]<in.txt>out.txt"},
      {"type a | find x | more", "[type a ] | [ find x ] | [ more]"},
      {"echo \"a>b|c\" > \"my file\"", "[echo \"a>b|c\" ]>my file"},
      {"dir >a >b", "[dir  ]>b"},
      {"dir >", "error: Syntax error"},
      {"dir < | x", "error: Syntax error"},
      {"| more", "error: Syntax error"},
      {"dir || more", "error: Syntax error"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(show(line), expected) << line;
}

TEST(CommandText, ParamsAndSwitches) {
  struct Case {
    const char* text;
    const char* allowed;
    Words args, switches;
    // The refused switch as parse_params returns it, upper case even when typed "/x"; "" when all
    // are allowed.
    const char* bad;
  };
  const Case cases[] = {
      {" *.c /w /P", "W P", {"*.c"}, {"W", "P"}, ""},
      {"/w/p", "W P", {}, {"W", "P"}, ""},
      {"/etc/manual", "", {"/etc/manual"}, {}, ""},
      {"a.txt /-y b", "Y -Y", {"a.txt", "b"}, {"-Y"}, ""},
      {"\"my file\"  x", "", {"my file", "x"}, {}, ""},
      {"a /x", "W", {"a"}, {}, "/X"},
  };
  for (const Case& c : cases) {
    Params p;
    EXPECT_EQ(parse_params(c.text, c.allowed, p), c.bad) << c.text;
    // After a refusal only the returned switch is compared, so the args listed in that row are not
    // checked.
    if (*c.bad != 0) continue;
    EXPECT_EQ(p.args, c.args) << c.text;
    EXPECT_EQ(p.switches, c.switches) << c.text;
  }
  // Quotes stay on a batch parameter, and the blank and tab in a row make no empty one. The
  // parentheses around Words keep the macro from splitting at its commas.
  EXPECT_EQ(split_batch_params("a,b;c=d \t\"e f\""), (Words{"a", "b", "c", "d", "\"e f\""}));
  EXPECT_EQ(split_list(";c:\\bin;;d:", ';'), (Words{"", "c:\\bin", "", "d:"}));
}

TEST(CommandText, WildcardRenaming) {
  // In "X?Z*.*" over LETTER.DOC, X replaces L, "?" keeps E, Z replaces T and "*" keeps TER, giving
  // XEZTER. A "?" past the end of the name adds nothing.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"A.TXT", "*.BAK", "A.BAK"},
      {"README.TXT", "???.*", "REA.TXT"},
      {"LETTER.DOC", "X?Z*.*", "XEZTER.DOC"},
      {"A.TXT", "*", "A"},
      {"A.TXT", "*.", "A"},
      {"NOEXT", "*.OLD", "NOEXT.OLD"},
      {"ARCHIVE.TAR.GZ", "*.OLD", "ARCHIVE.TAR.OLD"},
      {"AB.C", "????.??", "AB.C"},
      {"A.TXT", "NEW.TXT", "NEW.TXT"},
  };
  for (const auto& [name, target, expected] : cases) EXPECT_EQ(map_name(name, target), expected) << name << " " << target;
  // Either separator ends the directory part, and without one the drive's colon does.
  EXPECT_EQ(split_path("c:\\sub/x.txt").directory, "c:\\sub/");
  EXPECT_EQ(split_path("d:x.txt").directory, "d:");
  EXPECT_EQ(split_path("x.txt").name, "x.txt");
}

TEST(CommandText, Numbers) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {4294967295u, "4,294,967,295"}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(group_digits(value), expected);
}

TEST(CommandText, Dates) {
  struct Case {
    const char* text;
    bool ok;
    int year, month, day;
  };
  // The century turns between 79 (2079) and 80 (1980); a three-digit year is refused, as is
  // anything left after the day.
  const Case cases[] = {
      {"03-05-24", true, 2024, 3, 5},   {" 3/5/1999 ", true, 1999, 3, 5}, {"12.31.79", true, 2079, 12, 31},
      {"1-1-80", true, 1980, 1, 1},     {"03-05-024", false, 0, 0, 0},    {"03-05", false, 0, 0, 0},
      {"03-05-24x", false, 0, 0, 0},    {"a-b-c", false, 0, 0, 0},        {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    dos::Date d;
    // A wrong verdict ends the test here, before fields that were perhaps never set are compared.
    ASSERT_EQ(parse_date(c.text, d), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(d.year, c.year) << c.text;
    EXPECT_EQ(d.month, c.month) << c.text;
    EXPECT_EQ(d.day, c.day) << c.text;
  }
  EXPECT_EQ(format_date({2024, 3, 5, 2}), "Tue 03-05-2024");
  // Shifts bind tighter than "|", so this is 44 << 9 (22528), 3 << 5 (96) and 5, together 22629.
  const uint16_t packed = (2024 - 1980) << 9 | 3 << 5 | 5;
  EXPECT_EQ(format_entry_date(packed), "03-05-24");
}

TEST(CommandText, Times) {
  struct Case {
    const char* text;
    bool ok;
    int hour, minute, second, hundredths;
  };
  // A single digit after the point counts tenths, so ".5" is 50 hundredths. With "a" or "p" the
  // hour 12 becomes 0 or 12, and 13 is refused.
  const Case cases[] = {
      {"14:07", true, 14, 7, 0, 0},     {"2:07p", true, 14, 7, 0, 0},      {"12:00a", true, 0, 0, 0, 0},
      {"12 PM", true, 12, 0, 0, 0},     {"1:02:03.5", true, 1, 2, 3, 50},  {"9", true, 9, 0, 0, 0},
      {"24:00", false, 0, 0, 0, 0},     {"13p", false, 0, 0, 0, 0},        {"1:60", false, 0, 0, 0, 0},
      {"1:2x", false, 0, 0, 0, 0},      {"", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    dos::Time t;
    ASSERT_EQ(parse_time(c.text, t), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(t.hour, c.hour) << c.text;
    EXPECT_EQ(t.minute, c.minute) << c.text;
    EXPECT_EQ(t.second, c.second) << c.text;
    EXPECT_EQ(t.hundredths, c.hundredths) << c.text;
  }
  EXPECT_EQ(format_time({14, 7, 9, 36}), " 2:07:09.36p");
  // Hour 0 reads as 12 with "a"; packed noon below reads as 12 with "p".
  EXPECT_EQ(format_time({0, 5, 0, 0}), "12:05:00.00a");
  EXPECT_EQ(format_entry_time(uint16_t(14 << 11 | 7 << 5)), " 2:07p");
  EXPECT_EQ(format_entry_time(uint16_t(12 << 11)), "12:00p");
}

}  // namespace
