// The pager end to end: keys come on standard input, and the screen it
// leaves (the machine's dump, written when the input runs out while a key
// is awaited) shows where it stood. A table of key sequences over one
// numbered file, then the cases of their own: the start line, tabs and
// long lines, standard input, leaving, and the errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

constexpr int lines_in_file = 60;

std::string numbered_file() {
  std::string text;
  for (int i = 1; i <= lines_in_file; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// The dump of a screen whose rows hold `rows` and whose status line is
// `status`, with the cursor at its end.
std::string screen(const std::vector<std::string>& rows, const std::string& status, int bells = 0) {
  std::string dump;
  for (int r = 0; r < 24; ++r) dump += (r < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r)] : "") + "\n";
  dump += status + "\ncursor 24 " + std::to_string(status.size()) + "\nbells " + std::to_string(bells) + "\n";
  return dump;
}

// The numbered file shown from line `first` on.
std::string page_from(int first, const std::string& status, int bells = 0) {
  std::vector<std::string> rows;
  for (int n = first; n < first + 24 && n <= lines_in_file; ++n) rows.push_back("line " + std::to_string(n));
  return screen(rows, status, bells);
}

harness::Outcome less(const harness::Drive& drive, const std::vector<std::string>& args, const std::string& keys) {
  harness::Invocation inv;
  inv.program = harness::program("less.exe");
  inv.args = args;
  inv.input = keys;
  return harness::run(drive, inv);
}

TEST(Less, KeysMoveThroughTheFile) {
  const struct {
    const char* name;
    std::string keys;
    int first;
    std::string status;
    int bells = 0;
  } cases[] = {
      {"the first page", "", 1, "t.txt lines 1-24/60"},
      {"Space pages on", " ", 25, "t.txt lines 25-48/60"},
      {"the last page is full and ends", "  ", 37, "t.txt lines 37-60/60 (END)"},
      {"paging stops at the end", "     ", 37, "t.txt lines 37-60/60 (END)"},
      {"b pages back", "  b", 13, "t.txt lines 13-36/60"},
      {"b stops at the start", " bb", 1, "t.txt lines 1-24/60"},
      {"PgDn and PgUp", std::string("\0Q\0Q\0I", 6), 13, "t.txt lines 13-36/60"},
      {"Enter and line feed go a line on", "\r\n\r", 4, "t.txt lines 4-27/60"},
      {"Down and Up go a line", std::string("\0P\0P\0H", 6), 2, "t.txt lines 2-25/60"},
      {"Up stops at the start", std::string("\0H", 2), 1, "t.txt lines 1-24/60"},
      {"G goes to the end, g to the start", "G", 37, "t.txt lines 37-60/60 (END)"},
      {"g after G", "Gg", 1, "t.txt lines 1-24/60"},
      {"End and Home", std::string("\0O\0G", 4), 1, "t.txt lines 1-24/60"},
      {"a search puts the line found at the top", "/line 5\r", 5, "t.txt lines 5-28/60"},
      {"n finds the next one, even on the last page", "/line 5\rn", 50, "t.txt lines 50-60/60 (END)"},
      {"an empty search repeats the last one", "/line 5\r/\r", 50, "t.txt lines 50-60/60 (END)"},
      {"Backspace edits the search text", "/line 2\b3\r", 3, "t.txt lines 3-26/60"},
      {"Esc gives the search up", "/line 5\x1b", 1, "t.txt lines 1-24/60"},
      {"a text that is not there says so and rings", "/nothing\r", 1, "Pattern not found: nothing", 1},
      {"n without a search says so", "n", 1, "No previous search"},
      {"the message goes with the next key", "/nothing\r ", 25, "t.txt lines 25-48/60", 1},
      {"the search prompt waits on the status line", "/li", 1, "/li"},
      {"other keys change nothing", "xz\t", 1, "t.txt lines 1-24/60"},
  };
  harness::Drive drive;
  drive.write("t.txt", numbered_file());
  for (const auto& c : cases) {
    const harness::Outcome r = less(drive, {"t.txt"}, c.keys);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.screen, page_from(c.first, c.status, c.bells)) << c.name;
  }
}

TEST(Less, StartsAtTheLineAsked) {
  const struct {
    const char* start;
    int first;
    std::string status;
  } cases[] = {
      {"+10", 10, "t.txt lines 10-33/60"},
      // Near the end the line still goes to the top, as man needs it.
      {"+59", 59, "t.txt lines 59-60/60 (END)"},
      {"+1000", 60, "t.txt lines 60-60/60 (END)"},
      {"+0", 1, "t.txt lines 1-24/60"},
  };
  harness::Drive drive;
  drive.write("t.txt", numbered_file());
  for (const auto& c : cases) EXPECT_EQ(less(drive, {c.start, "t.txt"}, "").screen, page_from(c.first, c.status)) << c.start;
}

TEST(Less, TheCommandLinesOfManAndMail) {
  harness::Drive drive;
  drive.write("etc/manual", numbered_file());
  drive.write("tmp/mail.txt", "From anna\r\n\r\nhello\r\n");
  EXPECT_EQ(less(drive, {"+7", "/etc/manual"}, "").screen, page_from(7, "/etc/manual lines 7-30/60"));
  EXPECT_EQ(less(drive, {"\\tmp\\mail.txt"}, "").screen,
            screen({"From anna", "", "hello"}, "\\tmp\\mail.txt lines 1-3/3 (END)"));
}

TEST(Less, TabsExpandAndLongLinesAreCut) {
  harness::Drive drive;
  drive.write("t.txt", "a\tb\tc\n12345678\tx\n" + std::string(79, 'y') + "\tz\n" + std::string(100, 'x') + "\nlast");
  EXPECT_EQ(less(drive, {"t.txt"}, "").screen,
            screen({"a       b       c", "12345678        x", std::string(79, 'y'), std::string(80, 'x'), "last"},
                   "t.txt lines 1-5/5 (END)"));
}

TEST(Less, PagesStandardInputUpToACtrlZ) {
  harness::Drive drive;
  // What follows the Ctrl-Z is keys: the "G" must not become text.
  const harness::Outcome r = less(drive, {}, "one\r\ntwo\nthree\x1aG");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.screen, screen({"one", "two", "three"}, "(standard input) lines 1-3/3 (END)"));
  EXPECT_EQ(less(drive, {}, "").screen, screen({}, "(standard input) (empty) (END)"));
}

TEST(Less, LeavingClearsTheScreen) {
  harness::Drive drive;
  drive.write("t.txt", numbered_file());
  const std::string blank = std::string(25, '\n') + "cursor 0 0\nbells 0\n";
  for (const std::string keys : {"q", " Q", "\x1b", "\x03"}) {
    const harness::Outcome r = less(drive, {"t.txt"}, keys + "more keys after q");
    EXPECT_EQ(r.status, 0) << keys;
    EXPECT_EQ(r.screen, blank) << keys;
  }
}

TEST(Less, BadWordsAndMissingFiles) {
  harness::Drive drive;
  drive.write("a.txt", "a");
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"nope.txt"}, "less: cannot open nope.txt: file not found\r\n"},
      {{"a.txt", "a.txt"}, "usage: less [+N] [file]\r\n"},
      {{"+x", "a.txt"}, "usage: less [+N] [file]\r\n"},
      {{"+"}, "usage: less [+N] [file]\r\n"},
      {{"-n", "a.txt"}, "usage: less [+N] [file]\r\n"},
  };
  for (const auto& c : cases) {
    const harness::Outcome r = less(drive, c.args, " ");
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    // Nothing was drawn.
    EXPECT_EQ(r.screen, std::string(25, '\n') + "cursor 0 0\nbells 0\n") << c.err;
  }
}

}  // namespace

namespace {

// Standard input a FIFO that was opened without waiting for a writer, and
// no writer ever came: reading it gives its end at once, and so does a
// wait for a key. The pager shows its text and ends as at the end of any
// input; crypt, asking for a passphrase, finds none.
TEST(FifoInput, TheEndOfAWriterlessFifoEndsAKeyWait) {
  harness::Drive drive;
  drive.write("a.txt", numbered_file());
  const std::string fifo = drive.host("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto fifo_input = [fifo] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) _exit(125);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    dup2(fd, 0);
    close(fd);
  };
  const struct {
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string screen;  // "" to leave unchecked
  } cases[] = {
      {"less.exe", {"a.txt"}, 0, "", page_from(1, "a.txt lines 1-24/60")},
      {"less.exe", {}, 0, "", screen({}, "(standard input) (empty) (END)")},
      {"crypt.exe", {"-e", "a.txt", "sealed"}, 1, "Passphrase: \ncrypt: no passphrase given\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + (c.args.empty() ? "" : " " + c.args[0]));
    harness::Invocation inv;
    inv.program = harness::program(c.program);
    inv.args = c.args;
    inv.in_child = fifo_input;
    inv.timeout_seconds = 10;
    const harness::Outcome r = harness::run(drive, inv);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(harness::lf(r.err), c.err);
    if (!c.screen.empty()) {
      EXPECT_EQ(r.screen, c.screen);
    }
  }
  EXPECT_FALSE(drive.exists("sealed"));
}

}  // namespace
