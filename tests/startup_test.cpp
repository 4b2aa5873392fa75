// End-to-end tests of zorbel.exe's start-up on an installed drive: the
// order (/etc/profile, the login question on handle 2, the user's profile
// in the home directory, then commands), login by name, by Enter and after
// refusals, every fatal path with its exact text and exit code 99, nested
// scripts, a script ending inside an if, ? after an error, PWD and OLDPWD.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/message_ids.h"
#include "tests/harness.h"

namespace {

using harness::crlf;

// System definitions whose texts are the identifiers, so that a report
// reads "shell: m_enest".
std::string named_sysdefs(std::vector<unsigned> sizes = {160, 160, 32000, 32000}) {
  // The names come from the same table the program numbers its messages by, in table order, so a
  // message added there needs no change here. The default sizes add up to 64320, which still
  // starts; the 80320 of the case with two areas of 40000 does not.
  const std::vector<std::string> names(std::begin(common::message_names), std::end(common::message_names));
  return harness::sysdefs_bytes(names, sizes);
}

// Cases are filled in by position, so a field added or moved here shifts the values in each table
// below. A null setup leaves the drive as installed.
struct Case {
  const char* name;
  std::function<void(const harness::Drive&)> setup;
  // The first line answers the login question and ends in "\n"; what follows is typed at the
  // prompt, where "\r" is Enter.
  std::string input;
  std::string out;  // exact, before crlf
  std::string err;  // compared as `match` says
  // Handle 2 also carries the login question, so a run that goes on is matched by its beginning,
  // or by a report somewhere within; exact suits runs that end at a known text.
  enum Match { exact, starts, contains } match;
  int status;
};

void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Drive drive;
    drive.install_system();
    // Setup comes after the installation, so it can overwrite or remove delivered files.
    if (c.setup) c.setup(drive);
    const harness::Outcome result = harness::zorbel(drive, c.input);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, crlf(c.out));
    switch (c.match) {
      case Case::exact: EXPECT_EQ(result.err, crlf(c.err)); break;
      // substr stops at the end of a shorter text, so output that breaks off early fails the
      // comparison instead of throwing.
      case Case::starts: EXPECT_EQ(result.err.substr(0, crlf(c.err).size()), crlf(c.err)); break;
      case Case::contains: EXPECT_NE(result.err.find(crlf(c.err)), std::string::npos) << result.err; break;
    }
  }
}

void with_users(const harness::Drive& d) {
  d.write("etc/sysdefs", named_sysdefs());
  d.write("etc/login",
          "# the users\n"
          "gast : c:\\\n"
          "\n"
          "annabell : c:\\usr\\annabell\n"
          "annabella : c:\\usr\\annabell\n"
          "anna : c:\\usr\\anna   \n");
  // This runs before anyone is logged in, so $USER is empty and the cases expect "system profile"
  // with no name after it.
  d.write("etc/profile", "echo system profile $USER\n");
  d.write("usr/anna/profile", "echo user profile $USER $HOME\n");
  // annabell and annabella share this home directory, and the echoed $USER tells which of them was
  // logged in.
  d.write("usr/annabell/profile", "echo user profile $USER\n");
}

// Standard output shows the order, since each profile echoes a line. Ten typed letters,
// annabellax, become annabell; nine, annabella, match whole; the same nine given to the login
// command are cut to annabell. That command runs the user's profile but not /etc/profile again, so
// "system profile" appears once. Anna is refused because case counts. The answer with a zero byte
// is built with its length, 2, as a plain literal would end at the zero.
TEST(Startup, TheOrderOfStartUp) {
  run_cases({
      {"profile, question, the user's profile in the home directory, commands", with_users,
       "anna\necho $PWD\r", "system profile\nuser profile anna c:\\usr\\anna\nc:\\usr\\anna\n", "login: \n",
       Case::starts, 0},
      {"Enter logs in as gast", with_users, "\necho $USER $HOME\r", "system profile\ngast c:\\\n", "login: \n",
       Case::starts, 0},
      {"a refused name is asked again", with_users, "nobody\nAnna\nanna\necho $USER\r",
       "system profile\nuser profile anna c:\\usr\\anna\nanna\n",
       "login: \n\nlogin refused\n\nlogin: \n\nlogin refused\n\nlogin: \n", Case::starts, 0},
      {"a typed name longer than the field is cut to eight characters", with_users, "annabellax\necho $USER\r",
       "system profile\nuser profile annabell\nannabell\n", "login: \n", Case::starts, 0},
      {"a typed name of nine characters is compared whole", with_users, "annabella\necho $USER\r",
       "system profile\nuser profile annabella\nannabella\n", "login: \n", Case::starts, 0},
      {"a name given to login is cut to eight characters", with_users, "\nlogin annabella\recho $USER\r",
       "system profile\nuser profile annabell\nannabell\n", "login: \n", Case::starts, 0},
      {"a zero byte in the answer ends no line", with_users, std::string("\0\n", 2) + "echo one $USER\r",
       "system profile\none gast\n", "login: \n", Case::starts, 0},
      {"the end of input at the question ends the interpreter", with_users, "nobody\n", "system profile\n",
       "login: \n\nlogin refused\n\nlogin: ", Case::exact, 0},
      {"a missing /etc/profile is skipped quietly",
       [](const harness::Drive& d) {
         // with_users writes etc/profile itself, so the removal has to follow it.
         with_users(d);
         std::remove(d.host("etc/profile").c_str());
       },
       "\necho ok\r", "ok\n", "login: \n", Case::starts, 0},
      {"the delivered login file and profile: gast, and PATH to the utilities and drive Z:", nullptr,
       "\necho $USER $PATH\r", "gast c:\\bin\\shell;z:\\\n", "login: \n", Case::starts, 0},
  });
}

// Faults in sysdefs are reported before the login question, so handle 2 holds the report alone.
// Faults in the login file come after it, so "login: " stands in front.
TEST(Startup, FatalPathsEndWithExitCode99) {
  auto sysdefs = [](std::string bytes) {
    // The bytes are captured by value because the returned function runs long after the parameter
    // is gone.
    return [bytes](const harness::Drive& d) { d.write("etc/sysdefs", bytes); };
  };
  // The broken files are made from this one: ff ff in place of its first two bytes turns the first
  // length negative, dropping the last three bytes cuts into the sizes, and half of it ends among
  // the texts.
  const std::string good = named_sysdefs();
  const std::string format_error = "shell: sysdefs file format error\n";
  run_cases({
      {"no sysdefs", [](const harness::Drive& d) { std::remove(d.host("etc/sysdefs").c_str()); }, "\n", "",
       "shell: can't open sysdefs file\n", Case::exact, 99},
      {"empty sysdefs", sysdefs(""), "\n", "", format_error, Case::exact, 99},
      {"garbled sysdefs", sysdefs(std::string("\x05\x00garbage", 9)), "\n", "", format_error, Case::exact, 99},
      {"negative length", sysdefs("\xff\xff" + good.substr(2)), "\n", "", format_error, Case::exact, 99},
      {"cut inside the sizes", sysdefs(good.substr(0, good.size() - 3)), "\n", "", format_error, Case::exact, 99},
      {"cut inside the texts", sysdefs(good.substr(0, good.size() / 2)), "\n", "", format_error, Case::exact, 99},
      {"areas larger than the data segment", sysdefs(named_sysdefs({160, 160, 40000, 40000})), "\n", "",
       "shell: m_enomem\n", Case::exact, 99},
      {"no login file",
       [](const harness::Drive& d) {
         // Without these definitions the report would carry the delivered text instead of
         // m_enolog.
         d.write("etc/sysdefs", named_sysdefs());
         std::remove(d.host("etc/login").c_str());
       },
       "\n", "", "login: \nshell: m_enolog\n", Case::exact, 99},
      {"a malformed login line",
       [](const harness::Drive& d) {
         d.write("etc/sysdefs", named_sysdefs());
         // The bad line, whose name begins with a digit, stands before gast, so the search meets
         // it before it can match.
         d.write("etc/login", "# users\n9lives : c:\\\ngast : c:\\\n");
       },
       "\n", "", "login: \nshell: m_ebadlog\n", Case::exact, 99},
      {"a malformed line after the match is never read",
       [](const harness::Drive& d) {
         d.write("etc/sysdefs", named_sysdefs());
         // The search stops at gast, so the line without a colon does no harm; in front of gast it
         // would be fatal.
         d.write("etc/login", "gast : c:\\\nno colon here\n");
       },
       "\necho in\r", "in\n", "login: \n", Case::starts, 0},
  });
}

// The interpreter's own arguments are $0, $1, ... of /etc/profile and the
// prompt ($# counts $0 too), whole, however small the CommandBuffer; when
// the data segment
// cannot hold them at all, start-up says so.
TEST(Startup, TheInterpretersOwnArgumentsAreKeptWhole) {
  const std::string b125(125, 'b'), s60(60, 's'), big(800, 'w');
  struct ArgCase {
    const char* name;
    // The last number is the CommandBuffer, the one the first three cases vary. In the fourth the
    // areas take 64320 and the two words of 800 letters bring the need to at least 65920, more
    // than the segment holds.
    std::vector<unsigned> sizes;
    std::vector<std::string> args;
    std::string profile, typed, out, err;
    int status;
  } cases[] = {
      {"a small CommandBuffer", {160, 160, 8000, 160}, {"a", b125}, "echo $# $1\n", "echo $#\r", "3 a\n3\n", "", 0},
      {"the long word arrives whole", {160, 160, 8000, 400}, {"a", b125}, "echo $2\n", "", b125 + "\n", "", 0},
      {"commands keep their room", {160, 160, 8000, 200}, {s60, s60}, "", "echo $#\r", "3\n", "", 0},
      {"more than the data segment holds", {160, 160, 32000, 32000}, {big, big}, "echo never\n", "", "",
       "shell: m_enomem\n", 99},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Drive drive;
    drive.install_system();
    drive.write("etc/sysdefs", named_sysdefs(c.sizes));
    drive.write("etc/profile", c.profile);
    harness::Invocation inv;
    inv.program = drive.host("bin/shell/zorbel.exe");
    inv.args = c.args;
    // The leading newline logs in as gast through the delivered login file.
    inv.input = "\n" + c.typed;
    const harness::Outcome r = harness::run(drive, inv);
    EXPECT_EQ(r.out, crlf(c.out)) << r.err;
    EXPECT_EQ(r.status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(r.err, crlf(c.err));
    } else {
      // A good run still writes the login question to handle 2, so just the absence of a report is
      // checked; err is not compared for these cases.
      EXPECT_EQ(r.err.find("shell:"), std::string::npos) << r.err;
    }
  }
}

void nested_scripts(const harness::Drive& d) {
  with_users(d);
  // Replaces the profile with_users wrote, so no "system profile" line precedes the scripts'
  // output.
  d.write("etc/profile", "");
  // Each script calls the next between its two echoes. The refused call in s5 ends s5, so "out 5"
  // is missing while s4 down to s1 finish.
  for (int i = 1; i <= 5; ++i)
    d.write("s" + std::to_string(i) + ".s", "echo in " + std::to_string(i) + "\ns" + std::to_string(i + 1) +
                                                "\necho out " + std::to_string(i) + "\n");
  // s6 exists, so its refusal can come only from the depth and not from a missing file.
  d.write("s6.s", "echo in 6\n");
  d.write("unfin.s", "echo before\nif echo cond\nthen\necho never\n");
  d.write("bad.s", "echo a; fi\necho never\n");
  d.mkdir("etc/sub");
}

// An error inside a script ends that script, and the rest of the typed line still runs, as "unfin;
// echo $?" shows; an error on the typed line itself drops its rest. Variables set by a script stay
// with the caller, hence "after 1". The Ctrl-C literal is split after \x03 because the e of echo
// is a hex digit and would be read into the escape.
TEST(Startup, ScriptsAndTheVariablesOfTheRunner) {
  run_cases({
      {"five scripts nest and the sixth is refused", nested_scripts, "\ns1\r",
       "in 1\nin 2\nin 3\nin 4\nin 5\nout 4\nout 3\nout 2\nout 1\n", "shell: m_enest\n", Case::contains, 0},
      {"a script ending inside an if", nested_scripts, "\nunfin; echo $?\r", "before\n99\n", "shell: m_eunxeof\n",
       Case::contains, 0},
      {"? after an error, and the interactive run goes on", nested_scripts, "\nbad\recho $? done\r", "a\n99 done\n",
       "shell: m_eunxkey\n", Case::contains, 0},
      {"PWD and OLDPWD follow chdir", nested_scripts,
       "\nchdir etc\\sub\recho $PWD $OLDPWD\recho unchanged\recho $PWD $OLDPWD\r",
       "c:\\etc\\sub c:\\\nunchanged\nc:\\etc\\sub c:\\\n", "login: \n", Case::starts, 0},
      {"exit in a script ends the script; the rest of the typed line runs",
       [](const harness::Drive& d) {
         nested_scripts(d);
         d.write("ex.s", "x=1\nexit\necho never\n");
       },
       "\nex; echo after $x\rexit\recho never\r", "after 1\n", "login: \n", Case::starts, 0},
      {"Ctrl-C at the prompt reports the interrupt and sets ?", nested_scripts, "\n\x03" "echo $?\r", "99\n",
       "\nshell: m_usrint\n", Case::contains, 0},
      {"an error on the typed line drops the rest of it", nested_scripts, "\necho a; fi; echo b\recho c\r", "a\nc\n",
       "shell: m_eunxkey\n", Case::contains, 0},
  });
}

}  // namespace

namespace {

// A ZORBEL_DRIVES entry that names no usable directory is refused before
// anything runs: C: is never the host root in its place. Every program of
// the machine starts so; the interpreter and the command processor stand
// for them.
TEST(Startup, AnUnusableDriveEntryRefusesTheStart) {
  harness::Drive drive;
  drive.install_system();
  // A name of 1100 letters exceeds the 255 bytes Linux allows, so no such directory can exist.
  const std::string too_long = drive.root() + "/" + std::string(1100, 'x');
  // refused is the entry as the message must quote it. In the last two cases C: is usable, and the
  // bad entry beside it still stops the start.
  const struct {
    std::string map;
    std::string refused;
  } cases[] = {
      {"C=/no/such/directory", "C=/no/such/directory"},
      {"C=" + too_long, "C=" + too_long},
      {"C=" + drive.root() + ";D=" + drive.root() + "/missing", "D=" + drive.root() + "/missing"},
      {"C=" + drive.root() + ";nonsense", "nonsense"},
  };
  for (const auto& c : cases) {
    for (const std::string program : {"zorbel.exe", "command.com"}) {
      SCOPED_TRACE(program + " with " + c.map.substr(0, 60));
      harness::Invocation inv;
      inv.program = program == "zorbel.exe" ? drive.host("bin/shell/zorbel.exe") : harness::program(program);
      // If C: fell back to the host root, type could print the host's own /etc/hostname, and the
      // check for empty output would catch it. For the interpreter the echoed word does the same.
      inv.args = program == "zorbel.exe" ? std::vector<std::string>{} : std::vector<std::string>{"/c", "type", "\\etc\\hostname"};
      inv.input = "\necho 'started'\r";
      inv.env["ZORBEL_DRIVES"] = c.map;
      const harness::Outcome r = harness::run(drive, inv);
      EXPECT_EQ(r.status, 99);
      EXPECT_EQ(r.out, "");
      // This line ends in a bare "\n", unlike the interpreter's reports, so it is compared without
      // crlf.
      EXPECT_EQ(r.err, "machine: unusable drive entry \"" + c.refused + "\" in ZORBEL_DRIVES\n");
    }
  }
}

}  // namespace
