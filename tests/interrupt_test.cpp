// Ctrl-C at any moment: one interpreter reads command lines from a pipe and
// is interrupted well over a thousand times while it runs built-ins with
// redirections, scripts, command substitutions, functions and programs, or
// while it waits for the next line. After every interrupt its handles 0 to
// 4 must be the ones it started with and no descriptor may be left open;
// at the end it must still run every kind of command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "tests/harness.h"
#include "tests/live_session.h"
#include "tests/shell_cases.h"

namespace {

namespace fs = std::filesystem;

struct Work {
  const char* name;
  const char* line;
  bool group = false;  // programs run: the interrupt goes to the whole group, as a terminal sends it
};

// Each line runs for a few milliseconds, so that the interrupts fall at
// every point of it: opening, redirecting, running, restoring.
constexpr Work works[] = {
    {"built-ins with redirections",
     "for i in 1 2 3 4 5 6; do echo $i >o1.txt; cat <in.txt >o2.txt 2>e.txt; echo $i >>o3.txt; done"},
    {"scripts", "s.s; s.s >o4.txt; s.s"},
    {"command substitutions", "for i in 1 2 3; do echo `cat in.txt` >o10.txt; echo `s.s` `echo $i` >o11.txt; done"},
    {"a function", "f >o5.txt; f <in.txt; f 2>o6.txt"},
    {"programs", "probe a >p1.txt; test -f in.txt; probe b <in.txt >p2.txt; type in.txt >p3.txt", true},
    {"nested lines", "s.s <in.txt >o7.txt; echo `f` >o12.txt; cat o7.txt >o8.txt"},
};

void lay_out(const harness::Drive& drive) {
  drive.install_system();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " of the input file\n";
  drive.write("in.txt", text);
  drive.write("s.s", "echo a >s1.txt\ncat <in.txt >s2.txt\nx=`echo b`\necho $x\n");
  drive.write("profile", "function f { echo x; cat in.txt >o9.txt; cat <in.txt 2>e9.txt; }\n");
  fs::copy_file(shell_cases::probe_program(), drive.host("probe.exe"));
}

// The lines that mark the end of a step: unique, and not in the text typed.
std::string mark_line(int n) { return "echo 'mark'" + std::to_string(n) + "\r"; }
std::string mark_text(int n) { return "mark" + std::to_string(n) + "\r\n"; }

TEST(Interrupts, ThousandsOfInterruptsLeaveHandlesAndDescriptorsAsTheyWere) {
  harness::Drive drive;
  lay_out(drive);
  live::Session shell(drive);
  shell.send("\n");  // logs in as gast
  shell.send(mark_line(0));
  std::optional<size_t> at = shell.wait_for(mark_text(0), 10000);
  ASSERT_TRUE(at) << "no answer after the login\nstderr: " << shell.err;

  // How long each line runs undisturbed, to spread the interrupts over it.
  int mark = 1;
  std::vector<long> duration_us;
  for (const Work& w : works) {
    const auto begin = std::chrono::steady_clock::now();
    shell.send(std::string(w.line) + "\r");
    shell.send(mark_line(mark));
    at = shell.wait_for(mark_text(mark), 20000, *at);
    ASSERT_TRUE(at) << w.name << " did not finish\nstderr: " << shell.err;
    ++mark;
    const auto took = std::chrono::steady_clock::now() - begin;
    duration_us.push_back(std::max(1L, long(std::chrono::duration_cast<std::chrono::microseconds>(took).count())));
  }
  // Each line is sound: whatever goes wrong later is the interrupt's doing.
  ASSERT_EQ(shell.err.find("shell: "), std::string::npos) << shell.err;
  // Taken once every kind of line has run: the interpreter may keep the
  // files of a command substitution open for the next one.
  const std::map<int, std::string> start = shell.descriptors();
  ASSERT_GE(start.size(), 5u);

  const unsigned seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  constexpr int interrupts = 1500;
  int lost_lines = 0;
  for (int n = 0; n < interrupts; ++n) {
    const size_t which = random() % std::size(works);
    const Work& w = works[which];
    shell.send(std::string(w.line) + "\r");
    // Anywhere from before the line is read to after it has finished.
    const long delay_us = long(random() % (unsigned long)(duration_us[which] * 5 / 4 + 1));
    if (delay_us > 0) shell.pump_for(std::chrono::microseconds(delay_us));
    shell.interrupt(w.group && random() % 2 == 0);

    // An interrupt while a line is still being read drops that line, which
    // may be the mark that follows: it is then sent again.
    std::optional<size_t> seen;
    for (int tries = 0; tries < 4 && !seen; ++tries) {
      if (tries > 0) ++lost_lines;
      shell.send(mark_line(mark));
      seen = shell.wait_for(mark_text(mark), 1000, *at);
    }
    ASSERT_TRUE(seen) << "no answer after interrupt " << n << " during " << w.name << " at " << delay_us
                      << " us\nstderr tail: " << shell.err.substr(shell.err.size() > 2000 ? shell.err.size() - 2000 : 0);
    at = seen;
    ++mark;

    const std::map<int, std::string> now = shell.descriptors();
    for (int h = 0; h <= 4; ++h)
      ASSERT_EQ(now.at(h), start.at(h)) << "handle " << h << " after interrupt " << n << " during " << w.name;
    if (now.size() != start.size()) {
      std::string open;
      for (const auto& [fd, target] : now) open += std::to_string(fd) + " -> " + target + "\n";
      FAIL() << now.size() << " descriptors open instead of " << start.size() << " after interrupt " << n
             << " during " << w.name << " at " << delay_us << " us:\n" << open;
    }
  }
  // Lost lines are rare: most interrupts fall while commands run.
  EXPECT_LT(lost_lines, interrupts / 4);

  // Every kind of command still runs, and its output lands where it should.
  shell.send("for i in 1 2; do echo $i >last.txt; done; echo 'got' `echo sub`; probe z >p9.txt; s.s >nul\r");
  ASSERT_TRUE(shell.wait_for("got sub\r\n", 10000, *at)) << shell.err;
  shell.send("exit\r");
  EXPECT_EQ(shell.wait_exit(10000), std::optional<int>(0));
  EXPECT_EQ(drive.read("last.txt"), "2\r\n");
  EXPECT_NE(drive.read("p9.txt").find("[z]"), std::string::npos);
}

}  // namespace

// Through a pipe there is no raw mode: Ctrl-C while a key is awaited is
// the host's interrupt. It abandons the line being typed, which the editor
// offers again, and loses none of the keys typed after it.
TEST(Interrupts, InterruptWhileAKeyIsAwaitedKeepsTheKeysAfterIt) {
  struct Case {
    const char* name;
    const char* before;  // typed before the interrupt, without Enter
    const char* after;   // typed after it
    const char* shown;   // what handle 1 then shows
  } cases[] = {
      {"at an empty line", "", "echo 'who'le\r", "whole\r\n"},
      {"in the middle of a line", "echo 'ke'pt", "\r", "kept\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Drive drive;
    drive.install_system();
    live::Session shell(drive);
    shell.send("\n");
    shell.send(mark_line(0));
    std::optional<size_t> at = shell.wait_for(mark_text(0), 10000);
    ASSERT_TRUE(at) << shell.err;
    shell.send(c.before);
    // Long enough for the interpreter to be waiting for the next key.
    shell.pump(200);
    shell.interrupt(false);
    shell.send(c.after);
    EXPECT_TRUE(shell.wait_for(c.shown, 5000, *at)) << shell.out << "\nstderr: " << shell.err;
    shell.send("exit\r");
    EXPECT_EQ(shell.wait_exit(5000), std::optional<int>(0));
  }
}
