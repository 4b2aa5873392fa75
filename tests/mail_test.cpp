// mail end to end: the mailbox bytes after messages from standard input
// and from files, -d and -e with their statuses, the usage text, the pager
// line for the own mailbox, and names that must not become paths.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shell_cases.h"

namespace {

namespace fs = std::filesystem;
using shell_cases::Case;

// The harness's clock stands at 2024-03-05 14:07:09.
std::string header(const std::string& sender) {
  // The text begins with a line end and finishes with a space after its last one, so a mailbox
  // opens with a blank line and the message's first line is set in by one column. The mailbox
  // comparisons are byte for byte, so both ends of this string matter.
  return "\r\ndate: 05.03.2024   time: 14:07   mail from: " + sender + "\r\n ";
}

// Spelled with bare line feeds. A case that compares the bytes of a redirected file has to pass it
// through harness::crlf first.
const std::string usage_text =
    "usage:  mail [-de]\n"
    "        mail <user>\n"
    "        mail -f <file> <user>\n";

// A message from standard input is expected byte for byte, except that every line feed gains a
// carriage return: "two\r\n\x1a!" arrives as "two\r\r\n\x1a!", so an existing carriage return is
// doubled and a Ctrl-Z ends nothing. In the failing cases `&& echo sent` would put an extra line
// into the output if mail returned 0, so .out = "1\n" checks the status twice, once through && and
// once through $ECODE.
const Case sending_cases[] = {
    {.name = "a typed line keeps its carriage return and gains one",
     .input = "mail anna\rhi\r\n",
     .after = {{"etc/mail/anna", header("gast") + "hi\r\r\n"}}},
    {.name = "two messages follow each other with nothing between",
     .files = {{"m1.txt", "one\n"}, {"m2.txt", "two\r\n\x1a!"}},
     .input = "mail anna <m1.txt\rmail anna <m2.txt\recho $ECODE\r",
     .out = "0\n",
     .after = {{"etc/mail/anna", header("gast") + "one\r\n" + header("gast") + "two\r\r\n\x1a!"}}},
    {.name = "an empty message is its header",
     .files = {{"empty.txt", ""}},
     .input = "mail anna <empty.txt\r",
     .after = {{"etc/mail/anna", header("gast")}}},
    {.name = "without USER the sender is (null)",
     .files = {{"m1.txt", "one\n"}},
     .input = "unset USER\rmail anna <m1.txt\recho $ECODE\r",
     .out = "0\n",
     .after = {{"etc/mail/anna", header("(null)") + "one\r\n"}}},
    {.name = "standard output is in text mode again after a message",
     .files = {{"m1.txt", "one\n"}},
     .input = "mail anna <m1.txt\recho x\r",
     .out = "x\r\n",
     .raw = true},
    {.name = "a missing mail directory is a failure",
     .files = {{"etc/mail", "@delete"}, {"m1.txt", "one\n"}},
     .input = "mail anna <m1.txt && echo sent\recho $ECODE\r",
     .out = "1\n",
     .err = {"shell: access denied\n"},
     .absent = {"etc/mail"}},
    {.name = "a read-only mailbox is a failure and stays as it was",
     .files = {{"m1.txt", "one\n"}, {"etc/mail/anna", "old"}},
     .input = "chmod -w etc/mail/anna\rmail anna <m1.txt && echo sent\recho $ECODE\r",
     .out = "1\n",
     .err = {"shell: access denied\n"},
     .after = {{"etc/mail/anna", "old"}}},
    {.name = "a missing -f file is a failure and leaves no mailbox",
     .input = "mail -f nosuch.txt anna && echo sent\recho $ECODE\r",
     .out = "1\n",
     .err = {"shell: access denied\n"},
     .absent = {"etc/mail/anna"}},
    {.name = "a failed -f makes -e fail too",
     .files = {{"etc/mail/gast", "x"}},
     .input = "mail -e -f nosuch.txt anna\recho $ECODE\r",
     .out = "1\n",
     .err = {"shell: access denied\n"}},
};

TEST(Sending, Cases) {
  for (const Case& c : sending_cases) shell_cases::check(c);
}

// The file is longer than one block of 512 bytes, a line end straddles the
// block boundary, one line ends in a lone line feed, and a Ctrl-Z ends it.
TEST(Sending, FromAFileInBothSpellings) {
  // `file` is what goes onto the drive and `body` what must arrive; they are built side by side so
  // that each line's expected form is fixed where the line is made.
  std::string file, body;
  // Whatever end a line has in the file, the mailbox gets exactly one CR LF. This is where -f
  // differs from standard input, which would turn "\r\n" into "\r\r\n".
  auto add = [&](const std::string& line, const char* end) {
    file += line + end;
    body += line + "\r\n";
  };
  for (int i = 0; i < 20; ++i) add("line " + std::to_string(100 + i) + " of the notes", i == 7 ? "\n" : "\r\n");
  // The twenty lines before take 21 characters and their ends, 19 * 23 + 22 = 459 bytes, so 52
  // letters bring the file to 511. The carriage return is then the last byte of the first block
  // and its line feed the first byte of the second. The subtraction is unsigned: if the lines
  // above grow past 511 bytes it wraps round.
  add(std::string(511 - file.size(), 'p'), "\r\n");
  for (int i = 20; i < 35; ++i) add("line " + std::to_string(100 + i) + " of the notes", "\r\n");
  // The literal is split after \x1a because a hex escape takes every hex digit that follows, and
  // the "af" of "after" would become part of it. The expected body stops before the Ctrl-Z and
  // gains no line end of its own.
  file += "last line without an end\x1a" "after the end\r\n";
  body += "last line without an end";
  // These two assertions guard the test data, not mail: if the wording of the lines changes and
  // the line end leaves the boundary, the test stops here instead of passing without trying it.
  ASSERT_GT(file.size(), 512u);
  ASSERT_EQ(file.substr(511, 2), "\r\n");

  // The file name may be a word of its own or be joined to the option; both must give the same
  // mailbox.
  for (const char* command : {"mail -f notes.txt anna\r", "mail -fnotes.txt anna\r"}) {
    SCOPED_TRACE(command);
    harness::Drive drive;
    drive.install_system();
    drive.write("notes.txt", file);
    const harness::Outcome r = harness::zorbel(drive, std::string("\n") + command + "echo $ECODE\r");
    EXPECT_EQ(r.out, "0\r\n") << r.err;
    EXPECT_EQ(drive.read("etc/mail/anna"), header("gast") + body);
    EXPECT_EQ(drive.read("notes.txt"), file);
  }
}

// A mailbox sent to its own owner grows while it is read: the message is
// what the mailbox held when it began, and the command ends.
TEST(Sending, AMailboxToItself) {
  // With 5000 letters the mailbox spans more than nine blocks of 512 bytes, so it cannot be taken
  // in by a single read of that size.
  const std::string old = header("anna") + std::string(5000, 'x') + "\r\nlast\r\n";
  std::string binary_copy;  // read through standard input in binary mode
  // The mailbox already has CR LF ends, so by this route each becomes CR CR LF. With -f the same
  // ends stay as they are, which is why the first case below expects `old` unchanged.
  for (char c : old) binary_copy += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const struct {
    const char* command;
    std::string message;
  } cases[] = {
      {"mail -f \\etc\\mail\\anna anna\r", old},
      {"mail anna <\\etc\\mail\\anna\r", binary_copy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    harness::Drive drive;
    drive.install_system();
    drive.write("etc/mail/anna", old);
    harness::Invocation inv;
    inv.program = drive.host("bin/shell/zorbel.exe");
    inv.input = std::string("\n") + c.command + "echo $ECODE\r";
    // A copy that kept reading what it had just appended would never reach the end of the file;
    // the limit turns that into a failed assertion instead of a test that hangs.
    inv.timeout_seconds = 10;
    const harness::Outcome r = harness::run(drive, inv);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "0\r\n") << r.err;
    EXPECT_EQ(drive.read("etc/mail/anna"), old + header("gast") + c.message);
  }
}

// The login makes gast the current user, so etc/mail/gast is the own mailbox throughout. Existence
// alone decides -e: an empty file gives 0, a directory 1. Option letters act in the order written,
// so -de removes first and then reports 1 because nothing is left to find. The .err_not entries
// require that having no mailbox is told by the status only, without a report.
const Case own_mailbox_cases[] = {
    {.name = "-e finds the mailbox", .files = {{"etc/mail/gast", ""}}, .input = "mail -e\recho $ECODE\r",
     .out = "0\n"},
    {.name = "-e without a mailbox", .input = "mail -e\recho $ECODE\r", .out = "1\n", .err_not = {"shell:"}},
    {.name = "-e does not take a directory for a mailbox", .files = {{"etc/mail/gast/", ""}},
     .input = "mail -e\recho $ECODE\r", .out = "1\n"},
    {.name = "-de removes the mailbox and then finds none", .files = {{"etc/mail/gast", "x"}},
     .input = "mail -de\recho $ECODE\r", .out = "1\n", .absent = {"etc/mail/gast"}},
    {.name = "-d without a mailbox", .input = "mail -d\recho $ECODE\r", .out = "1\n", .err_not = {"shell:"}},
    {.name = "-d ignores a user word and removes the own mailbox",
     .files = {{"etc/mail/gast", "x"}, {"etc/mail/anna", "y"}},
     .input = "mail -d anna\recho $ECODE\r", .out = "0\n",
     .after = {{"etc/mail/anna", "y"}}, .absent = {"etc/mail/gast"}},
    {.name = "-d of a read-only mailbox fails", .files = {{"etc/mail/gast", "x"}},
     .input = "chmod -w etc/mail/gast\rmail -d\recho $ECODE\r", .out = "1\n",
     .after = {{"etc/mail/gast", "x"}}},
    {.name = "-d and -f: the own mailbox goes, the message arrives",
     .files = {{"etc/mail/gast", "x"}, {"n.txt", "note\n"}},
     .input = "mail -d -f n.txt anna\recho $ECODE\r", .out = "0\n",
     .after = {{"etc/mail/anna", header("gast") + "note\r\n"}}, .absent = {"etc/mail/gast"}},
};

TEST(OwnMailbox, Cases) {
  for (const Case& c : own_mailbox_cases) shell_cases::check(c);
}

const Case usage_cases[] = {
    {.name = "an unknown option", .input = "mail -x\recho $ECODE\r", .out = usage_text + "1\n"},
    {.name = "a lone -", .input = "mail -\recho $ECODE\r", .out = usage_text + "1\n"},
    {.name = "-f without its file", .input = "mail -f\recho $ECODE\r", .out = usage_text + "1\n"},
    {.name = "-f without a recipient", .files = {{"notes.txt", "x\n"}},
     .input = "mail -f notes.txt\recho $ECODE\r", .out = usage_text + "1\n", .absent = {"etc/mail/gast"}},
    {.name = "-f with two recipients", .files = {{"notes.txt", "x\n"}},
     .input = "mail -f notes.txt anna gast\recho $ECODE\r", .out = usage_text + "1\n",
     .absent = {"etc/mail/anna", "etc/mail/gast"}},
    {.name = "two recipients", .files = {{"m1.txt", "one\n"}},
     .input = "mail anna gast <m1.txt\recho $ECODE\r", .out = usage_text + "1\n",
     .absent = {"etc/mail/anna", "etc/mail/gast"}},
    {.name = "-d has done its work before -f finds no recipient", .files = {{"etc/mail/gast", "x"}},
     .input = "mail -d -f notes.txt\recho $ECODE\r", .out = usage_text + "1\n", .absent = {"etc/mail/gast"}},
    {.name = "the text goes to standard output", .input = "mail -x 2>e.txt >o.txt\r", .out = "",
     .after = {{"o.txt", harness::crlf(usage_text)}, {"e.txt", ""}}},
};

TEST(Usage, Cases) {
  for (const Case& c : usage_cases) shell_cases::check(c);
}

// Every file and directory on the drive (bin/shell aside), to show that a
// refused name touched nothing.
std::vector<std::string> listing(const harness::Drive& drive) {
  std::vector<std::string> names;
  // The iterator gives entries in no specified order, so the names are sorted below; otherwise two
  // listings of the same drive could differ.
  for (const auto& entry : fs::recursive_directory_iterator(drive.root())) {
    const std::string name = fs::relative(entry.path(), drive.root()).string();
    // rfind with position 0 tests for a prefix, so everything at the top whose name starts with
    // "bin" is left out. The slash keeps a file and a directory of the same name apart. Only names
    // are gathered, so a change of contents has to be checked separately.
    if (name.rfind("bin", 0) != 0) names.push_back(name + (entry.is_directory() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The interpreter's reports among what handle 2 received (the login
// question and the prompts go there too).
std::string reports(const std::string& err) {
  std::string found;
  const std::string text = shell_cases::lf(err);
  // Each match is copied up to and including its line feed. If the last report has no line feed,
  // find gives npos, npos + 1 wraps to 0, and 0 - at is a huge count, which substr cuts down to
  // the rest of the text.
  for (size_t at = text.find("shell: "); at != std::string::npos; at = text.find("shell: ", at + 1))
    found += text.substr(at, text.find('\n', at) + 1 - at);
  return found;
}

// A stand-in for the pager that shows the words it was started with.
void install_pager(const harness::Drive& drive) {
  const std::string less = drive.host("bin/shell/less.exe");
  // Removing the installed program first makes the script a new file of its own instead of new
  // contents for the old one.
  fs::remove(less);
  drive.write("bin/shell/less.exe", "#!/bin/sh\necho less \"$@\"\n");
  // The script is started as a program, so it needs the execute bit.
  fs::permissions(less, fs::perms::owner_all);
}

// One more than fits in a full path.
const std::string long_name(56, 'a');

// Every name is tried in both roles, as recipient and as USER. The longest one fails by a single
// character: "c:/etc/mail/" has 12, and 12 + 56 = 68 is one over the 67 a full path may have.
TEST(Names, ThatAreNoUserNamesAreRefusedWithNothingTouched) {
  const std::vector<std::string> names = {"..\\x", "..", "a/b", "a\\b", "a b", "c:x", "\\etc\\x",
                                          "1anna", "_anna", "", long_name};
  for (const std::string& name : names) {
    SCOPED_TRACE("name [" + name + "]");
    harness::Drive drive;
    drive.install_system();
    install_pager(drive);
    drive.write("m1.txt", "one\n");
    // These files lie where a name taken as a path could lead: from etc/mail, "..\x" is etc/x, and
    // so is "\etc\x".
    drive.write("etc/mail/x", "kept");
    drive.write("etc/x", "kept");
    const auto before = listing(drive);
    // The quotes keep a name with a blank together as one word and let the empty name be passed as
    // a word at all.
    const std::string quoted = "'" + name + "'";
    // An assignment needs a value word, so the empty name is an unset USER.
    const std::string own = name.empty() ? "unset USER\r" : "USER=" + quoted + "\r";
    // The first two commands use the name as recipient, from standard input and with -f; the other
    // four take it from USER and would read, look for or remove that user's mailbox.
    const harness::Outcome r = harness::zorbel(
        drive, "\nmail " + quoted + " <m1.txt\recho $ECODE\rmail -f m1.txt " + quoted + "\recho $ECODE\r" + own +
                   "mail <m1.txt\recho $ECODE\rmail -e\recho $ECODE\rmail -d\recho $ECODE\rmail -de\recho $ECODE\r");
    // Six commands, six statuses and nothing else: a started pager would have added a line
    // beginning with "less". The reports below are six as well, so -de complains once and not once
    // for each letter.
    EXPECT_EQ(shell_cases::lf(r.out), "1\n1\n1\n1\n1\n1\n") << r.err;
    EXPECT_EQ(reports(r.err), "shell: access denied\nshell: access denied\nshell: access denied\n"
                              "shell: access denied\nshell: access denied\nshell: access denied\n");
    EXPECT_EQ(listing(drive), before);
    EXPECT_EQ(drive.read("etc/x"), "kept");
  }
}

TEST(Names, OfTheLoginFileAreAccepted) {
  harness::Drive drive;
  drive.install_system();
  drive.write("m1.txt", "one\n");
  // "c:/etc/mail/" and the name fill the 67 characters of a full path.
  const std::string longest(55, 'z');
  // The first status belongs to the longest name, the second to -e. USER changes only after both
  // messages are sent, so their sender is still gast. Bob_2 and bob_2 must meet in the same
  // mailbox, since names are folded to lower case.
  const harness::Outcome r = harness::zorbel(
      drive, "\nmail Bob_2 <m1.txt\rmail " + longest + " <m1.txt\recho $ECODE\rUSER=bob_2\rmail -e\recho $ECODE\r");
  EXPECT_EQ(shell_cases::lf(r.out), "0\n0\n") << r.err;
  EXPECT_EQ(drive.read("etc/mail/bob_2"), header("gast") + "one\r\n");
  EXPECT_EQ(drive.read("etc/mail/" + longest), header("gast") + "one\r\n");
}

TEST(Reading, HandsTheOwnMailboxToThePager) {
  harness::Drive drive;
  drive.install_system();
  install_pager(drive);
  // No mailbox yet, and reading does not make one.
  harness::Outcome r = harness::zorbel(drive, "\nmail\recho $ECODE\r");
  EXPECT_EQ(shell_cases::lf(r.out), "less c:/etc/mail/gast\n0\n") << r.err;
  EXPECT_FALSE(drive.exists("etc/mail/gast"));

  drive.write("etc/mail/gast", header("anna") + "hi\r\n");
  // The mailbox follows USER, folded to lower case, so Admin reads admin. The mailbox just written
  // for gast must not be the one that is opened.
  r = harness::zorbel(drive, "\nlogin admin\rUSER=Admin\rmail\recho $ECODE\r");
  EXPECT_EQ(shell_cases::lf(r.out), "less c:/etc/mail/admin\n0\n") << r.err;
}

TEST(Reading, PagerLineThroughTheCommandProcessor) {
  harness::Drive drive;
  drive.install_system();
  // printf repeats its format for each argument, so every word the command processor receives
  // appears in brackets on its own line, and a wrongly joined or split word would show. The exit
  // status 7 is there to prove that mail does not pass it on: $ECODE must still be 0.
  drive.write("probe/cmd.exe", "#!/bin/sh\nprintf '[%s]\\n' \"$@\"\nexit 7\n");
  fs::permissions(drive.host("probe/cmd.exe"), fs::perms::owner_all);
  const harness::Outcome r = harness::zorbel(drive, "\nmail\recho $ECODE\r", {{"COMSPEC", "C:\\PROBE\\CMD.EXE"}});
  EXPECT_EQ(shell_cases::lf(r.out), "[/c]\n[\\bin\\shell\\less]\n[c:/etc/mail/gast]\n0\n") << r.err;
}

// -d after a reading takes away what the pager showed and keeps what came
// since (written anew, nothing left beside it); without a reading, or when
// the mailbox no longer begins with what was shown, all of it goes.
TEST(Reading, ThenRemovingTakesAwayOnlyWhatWasShown) {
  const std::string old = header("anna") + "old\r\n";
  // m.txt holds "new\n" and is sent through standard input, which adds the carriage return.
  const std::string fresh = header("gast") + "new\r\n";
  // In the first case the reading shows `old`, the message appends `fresh`, and -d cuts off only
  // the first part. A reading that found no mailbox is not the same as no reading: it showed
  // nothing, so -d removes nothing and gives 1. In the overwriting case "x" replaces the beginning
  // that was shown, so the match fails and everything goes.
  const struct {
    const char* name;
    bool mailbox;
    std::string input;
    std::string out;
    std::string after;  // "" = no mailbox
  } cases[] = {
      {"what came after the reading stays", true, "mail\rmail gast <m.txt\rmail -d\recho $ECODE\r",
       "less c:/etc/mail/gast\n0\n", fresh},
      {"nothing new: the mailbox goes", true, "mail\rmail -d\recho $ECODE\r", "less c:/etc/mail/gast\n0\n", ""},
      {"a second -d takes the rest", true, "mail\rmail gast <m.txt\rmail -d\rmail -d\recho $ECODE\r",
       "less c:/etc/mail/gast\n0\n", ""},
      {"a reading that found no mailbox takes nothing", false, "mail\rmail gast <m.txt\rmail -d\recho $ECODE\r",
       "less c:/etc/mail/gast\n1\n", fresh},
      {"a mailbox changed since the reading goes whole", true,
       "mail\recho x >\\etc\\mail\\gast\rmail gast <m.txt\rmail -d\recho $ECODE\r", "less c:/etc/mail/gast\n0\n",
       ""},
      {"another user's reading counts for nothing", true,
       "USER=anna\rmail\rUSER=gast\rmail gast <m.txt\rmail -d\recho $ECODE\r", "less c:/etc/mail/anna\n0\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Drive drive;
    drive.install_system();
    install_pager(drive);
    drive.write("m.txt", "new\n");
    if (c.mailbox) drive.write("etc/mail/gast", old);
    const harness::Outcome r = harness::zorbel(drive, "\n" + c.input);
    EXPECT_EQ(shell_cases::lf(r.out), c.out) << r.err;
    if (c.after.empty())
      EXPECT_FALSE(drive.exists("etc/mail/gast"));
    else
      EXPECT_EQ(harness::slurp(drive.host("etc/mail/gast")), c.after);
    EXPECT_FALSE(drive.exists("etc/mail/gast.$$$"));
  }
}

TEST(Sending, AMessageThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  harness::Drive drive;
  drive.install_system();
  drive.write("m1.txt", "one\n");
  // On Linux /dev/full opens like any file but refuses every write for lack of space. The failure
  // therefore comes after the mailbox has been opened, and with so short a message a buffered
  // writer may meet it only when it flushes or closes.
  fs::create_symlink("/dev/full", drive.host("etc/mail/anna"));
  const harness::Outcome r = harness::zorbel(
      drive, "\nmail anna <m1.txt && echo sent\recho $ECODE\rmail -f m1.txt anna && echo sent\recho $ECODE\r");
  EXPECT_EQ(shell_cases::lf(r.out), "1\n1\n");
  // The reason must come through as well: a full disk is reported differently from the "access
  // denied" of a mailbox that cannot be opened.
  EXPECT_EQ(reports(r.err), "shell: no space left on disk\nshell: no space left on disk\n");
}

}  // namespace
