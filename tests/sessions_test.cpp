// Several interpreters on one drive at once, as two users (or two
// terminals of one user) run them: command substitutions in one directory
// each read back their own output, and so do the command processor's
// pipelines; messages sent to one mailbox while it is read and emptied all
// arrive whole, none lost; two vi editors saving named buffers leave whole
// records; a session killed with SIGKILL in the middle of one of these
// keeps nobody waiting, and Ctrl-C ends a wait.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/live_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sessions started together; pumped together so that none of them stops
// on a full pipe while the others wait for it.
class Crowd {
 public:
  explicit Crowd(const harness::Drive& drive) : drive_(drive) {}

  live::Session& start(const std::string& input, std::map<std::string, std::string> env = {}) {
    live::Options options;
    options.env = std::move(env);
    sessions_.push_back(std::make_unique<live::Session>(drive_, options));
    live::Session& s = *sessions_.back();
    s.send(input);
    return s;
  }
  live::Session& operator[](size_t i) { return *sessions_[i]; }

  // Pumps all until each has ended (true) or `ms` have passed.
  bool wait_all(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      bool running = false;
      for (auto& s : sessions_)
        if (!s->wait_exit(1)) running = true;
      if (!running) return true;
      if (Clock::now() >= until) return false;
    }
  }
  // Pumps all for a while.
  void pump(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until)
      for (auto& s : sessions_) s->pump(1);
  }

 private:
  const harness::Drive& drive_;
  std::vector<std::unique_ptr<live::Session>> sessions_;
};

// The non-empty lines of what a session wrote on handle 1.
std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  std::string text = harness::lf(out);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) result.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return result;
}

std::string loop(int rounds, const std::string& body) {
  return "i=0\nwhile let \"$i < " + std::to_string(rounds) + "\"\ndo\n" + body + "let i=$i+1\ndone\n";
}

// Until the condition holds or `ms` have passed, pumping the sessions.
template <typename Condition>
bool pump_until(Crowd& crowd, int ms, Condition condition) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (Clock::now() >= until) return false;
    crowd.pump(5);
  }
  return true;
}

TEST(Sessions, SubstitutionsInOneDirectoryEachReadBackTheirOwn) {
  harness::Drive drive;
  drive.install_system();
  constexpr int sessions = 4, rounds = 500;
  Crowd crowd(drive);
  for (int k = 0; k < sessions; ++k) {
    const std::string name = "s" + std::to_string(k);
    // Half of them nest a second substitution inside the first (its own
    // pair of files, taken while the outer pair is held).
    const std::string body = k % 2 == 0 ? "x=`echo " + name + "-$i`\necho $x\n"
                                        : "x=`f " + name + "-$i`\necho $x\n";
    drive.write(name + ".s", "function f {\ny=`echo $1`\necho $y\n}\n" + loop(rounds, body));
    crowd.start("\n" + name + ".s\rexit\r");
  }
  ASSERT_TRUE(crowd.wait_all(120000)) << "every session got its turns";
  for (int k = 0; k < sessions; ++k) {
    SCOPED_TRACE("session " + std::to_string(k));
    std::vector<std::string> expected;
    for (int i = 0; i < rounds; ++i) expected.push_back("s" + std::to_string(k) + "-" + std::to_string(i));
    EXPECT_EQ(lines(crowd[size_t(k)].out), expected) << crowd[size_t(k)].err;
    EXPECT_EQ(crowd[size_t(k)].wait_exit(0), std::optional<int>(0));
  }
  EXPECT_TRUE(drive.exists("cmdsubst.s"));
  EXPECT_TRUE(drive.exists("tmp.tmp"));
}

// A session held inside a substitution, by a built-in that waits for input
// or by a program it started, is killed: another session's substitution in
// the same directory goes on at once, even while the program lives on.
TEST(Sessions, ASessionKilledInASubstitutionKeepsNobodyWaiting) {
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"a built-in waits", "read y"},
      {"a started program waits", "hold.exe stdin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Drive drive;
    drive.install_system();
    fs::copy_file(harness::build_dir() + "/machine/machine_probe", drive.host("hold.exe"));
    Crowd crowd(drive);
    live::Session& holder = crowd.start("\nx=`" + c.command + "`\r");
    ASSERT_TRUE(pump_until(crowd, 10000, [&] { return harness::slurp(drive.host("cmdsubst.s")) == c.command + "\r\n"; }));
    live::Session& other = crowd.start("\nx=`echo other`\recho got $x\rexit\r");
    crowd.pump(300);
    EXPECT_EQ(other.out.find("got"), std::string::npos) << "it waits for its turn";

    kill(holder.pid(), SIGKILL);
    EXPECT_TRUE(pump_until(crowd, 10000, [&] { return other.out.find("got other") != std::string::npos; }))
        << other.out << other.err;
    EXPECT_EQ(other.wait_exit(10000), std::optional<int>(0));
    if (c.command.rfind("hold", 0) == 0) {
      // The program still runs: the session's group lives on without it.
      EXPECT_EQ(holder.wait_exit(10000), std::optional<int>(128 + SIGKILL));
      EXPECT_EQ(kill(-holder.pid(), 0), 0);
    }
  }
}

// The command processor joins the stages of its pipelines through files of
// its own, each made under a name that no file has yet: sessions running
// pipelines in one directory at once each get their own output.
TEST(Sessions, CommandProcessorPipelinesInOneDirectoryKeepApart) {
  harness::Drive drive;
  drive.install_system();
  fs::copy_file(harness::build_dir() + "/machine/machine_probe", drive.host("pass.exe"));
  constexpr int sessions = 3, rounds = 60;
  Crowd crowd(drive);
  for (int k = 0; k < sessions; ++k) {
    const std::string n = std::to_string(k);
    drive.write("p" + n + ".s", loop(rounds, "z:\\command.com /c \"echo p" + n + "-$i | pass.exe stdin\"\n"));
    crowd.start("\np" + n + ".s\rexit\r");
  }
  ASSERT_TRUE(crowd.wait_all(120000));
  for (int k = 0; k < sessions; ++k) {
    SCOPED_TRACE("session " + std::to_string(k));
    std::vector<std::string> expected;
    for (int i = 0; i < rounds; ++i) expected.push_back("p" + std::to_string(k) + "-" + std::to_string(i) + " ");
    EXPECT_EQ(lines(crowd[size_t(k)].out), expected) << crowd[size_t(k)].err;
  }
  for (const auto& entry : fs::directory_iterator(drive.root()))
    EXPECT_NE(entry.path().extension(), ".$$$") << "left behind: " << entry.path();
}

// A wait of seconds ends in the turn, not in a substitution of nothing.
TEST(Sessions, ALongWaitStillGetsItsTurn) {
  harness::Drive drive;
  drive.install_system();
  Crowd crowd(drive);
  live::Session& holder = crowd.start("\nx=`read y; echo held $y`\r");
  ASSERT_TRUE(pump_until(crowd, 10000, [&] { return harness::slurp(drive.host("cmdsubst.s")) == "read y; echo held $y\r\n"; }));
  live::Session& waiter = crowd.start("\nx=`echo other`\recho got $x\rexit\r");
  crowd.pump(3000);
  EXPECT_EQ(waiter.out.find("got"), std::string::npos);
  holder.send("abc\necho $x\rexit\r");
  EXPECT_EQ(waiter.wait_exit(10000), std::optional<int>(0));
  EXPECT_EQ(holder.wait_exit(10000), std::optional<int>(0));
  EXPECT_EQ(lines(waiter.out), std::vector<std::string>{"got other"}) << waiter.err;
  EXPECT_EQ(lines(holder.out), std::vector<std::string>{"held abc"}) << holder.err;
}

// Someone removes a name of the pair while a substitution runs: the other
// session makes that file anew, but the outputs never cross. With the
// script gone it still waits at the output the first one holds; with the
// output gone, each has an output of its own.
TEST(Sessions, ANameRemovedDuringASubstitutionCrossesNoOutput) {
  for (const char* removed : {"cmdsubst.s", "tmp.tmp"}) {
    SCOPED_TRACE(removed);
    harness::Drive drive;
    drive.install_system();
    Crowd crowd(drive);
    live::Session& holder = crowd.start("\nx=`read y; echo held $y`\r");
    ASSERT_TRUE(
        pump_until(crowd, 10000, [&] { return harness::slurp(drive.host("cmdsubst.s")) == "read y; echo held $y\r\n"; }));
    fs::remove(drive.host(removed));
    live::Session& waiter = crowd.start("\nx=`echo other`\recho got $x\rexit\r");
    if (std::string(removed) == "cmdsubst.s") {
      crowd.pump(2000);
      EXPECT_EQ(waiter.out.find("got"), std::string::npos);
    } else {
      EXPECT_EQ(waiter.wait_exit(10000), std::optional<int>(0));
    }
    holder.send("abc\necho $x\rexit\r");
    EXPECT_EQ(waiter.wait_exit(10000), std::optional<int>(0));
    EXPECT_EQ(holder.wait_exit(10000), std::optional<int>(0));
    EXPECT_EQ(lines(waiter.out), std::vector<std::string>{"got other"}) << waiter.err;
    EXPECT_EQ(lines(holder.out), std::vector<std::string>{"held abc"}) << holder.err;
  }
}

// Ctrl-C reaches a session that waits for its turn: the waiting command
// is abandoned and the next line runs.
TEST(Sessions, CtrlCEndsAWaitForTheFilesOfASubstitution) {
  harness::Drive drive;
  drive.install_system();
  Crowd crowd(drive);
  crowd.start("\nx=`read y`\r");
  ASSERT_TRUE(pump_until(crowd, 10000, [&] { return harness::slurp(drive.host("cmdsubst.s")) == "read y\r\n"; }));
  live::Session& waiter = crowd.start("\nx=`echo other`\r");
  crowd.pump(300);
  waiter.interrupt(false);
  waiter.send("echo after $x\rexit\r");
  EXPECT_EQ(waiter.wait_exit(10000), std::optional<int>(0));
  EXPECT_EQ(lines(waiter.out), std::vector<std::string>{"after"}) << waiter.err;
  EXPECT_EQ(waiter.err.find("shell: "), std::string::npos) << waiter.err;
}

// One message of a mailbox: sender and body, or "torn" when its bytes are
// not those of a whole message.
struct Message {
  std::string sender, body;
};

// Splits mailbox bytes into messages; false when some part is no whole
// message (a header cut short, a body that is not one line).
bool parse_mailbox(const std::string& bytes, std::vector<Message>& messages) {
  const std::string start = "\r\ndate: ";
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.compare(at, start.size(), start) != 0) return false;
    size_t next = bytes.find(start, at + start.size());
    if (next == std::string::npos) next = bytes.size();
    const std::string one = bytes.substr(at, next - at);
    // "\r\ndate: DD.MM.YYYY   time: HH:MM   mail from: NAME\r\n BODY\r\r\n"
    const size_t from = one.find("   mail from: ");
    const size_t name_end = one.find("\r\n ", from);
    if (from != 2 + 6 + 10 + 9 + 5 || name_end == std::string::npos) return false;
    Message m;
    m.sender = one.substr(from + 14, name_end - from - 14);
    m.body = one.substr(name_end + 3);
    if (m.body.size() < 3 || m.body.compare(m.body.size() - 3, 3, "\r\r\n") != 0) return false;
    m.body.resize(m.body.size() - 3);
    if (m.body.find_first_of("\r\n") != std::string::npos) return false;
    messages.push_back(m);
    at = next;
  }
  return true;
}

// The pager: shows the mailbox it is given (a DOS path on drive C:), as
// bytes, on its standard output.
void install_pager(const harness::Drive& drive) {
  const std::string less = drive.host("bin/shell/less.exe");
  fs::remove(less);
  drive.write("bin/shell/less.exe", "#!/bin/sh\nf=$(echo \"$1\" | sed 's|^c:||')\ncat \"" + drive.root() + "$f\" 2>/dev/null\n");
  fs::permissions(less, fs::perms::owner_all);
}

TEST(Sessions, MessagesToOneMailboxArriveWholeAndOnceWhileItIsReadAndEmptied) {
  harness::Drive drive;
  drive.install_system();
  install_pager(drive);
  constexpr int senders = 4, messages = 200;
  Crowd crowd(drive);
  // The reader shows the mailbox and takes away what it showed, over and
  // over, until the senders are done.
  drive.write("reader.s", "USER=admin\nwhile [ ! -f done.txt ]\ndo\nmail\nmail -d\ndone\nmail\nmail -d\n");
  live::Session& reader = crowd.start("\nreader.s\rexit\r");
  for (int k = 0; k < senders; ++k) {
    const std::string n = std::to_string(k);
    drive.write("send" + n + ".s", loop(messages, "echo m" + n + "-$i >body" + n + ".txt\nmail admin <body" + n + ".txt\n"));
    crowd.start("\nsend" + n + ".s\rexit\r");
  }
  // The senders end first.
  const auto until = Clock::now() + std::chrono::seconds(120);
  bool sent = false;
  while (!sent && Clock::now() < until) {
    crowd.pump(5);
    sent = true;
    for (int k = 1; k <= senders; ++k)
      if (!crowd[size_t(k)].wait_exit(0)) sent = false;
  }
  ASSERT_TRUE(sent);
  drive.write("done.txt", "");
  ASSERT_TRUE(crowd.wait_all(60000));
  EXPECT_EQ(reader.wait_exit(0), std::optional<int>(0)) << reader.err;

  std::vector<Message> shown, left;
  EXPECT_TRUE(parse_mailbox(reader.out, shown)) << "shown whole";
  EXPECT_TRUE(parse_mailbox(harness::slurp(drive.host("etc/mail/admin")), left)) << "left whole";
  // A message may be shown twice (the pager of a reading that found no
  // mailbox yet may show one that arrives meanwhile, which -d then keeps),
  // but none is lost: each was shown before it was taken away, or is left.
  std::set<std::string> bodies;
  for (const auto& list : {shown, left})
    for (const Message& m : list) {
      EXPECT_EQ(m.sender, "gast");
      bodies.insert(m.body);
    }
  std::set<std::string> expected;
  for (int k = 0; k < senders; ++k)
    for (int i = 0; i < messages; ++i) expected.insert("m" + std::to_string(k) + "-" + std::to_string(i));
  EXPECT_EQ(bodies.size(), expected.size());
  EXPECT_TRUE(bodies == expected) << "each message shown before it was taken away, or still there";
  EXPECT_GT(shown.size(), 0u) << "the reader took some of them away";
}

// A reader's pager waits for a key: a message sent meanwhile arrives at
// once, and killing the reader leaves the mailbox free; senders killed at
// any moment of their sending leave only whole messages.
TEST(Sessions, KilledSessionsLeaveTheMailboxWholeAndFree) {
  harness::Drive drive;
  drive.install_system();
  const std::string less = drive.host("bin/shell/less.exe");
  fs::remove(less);
  drive.write("bin/shell/less.exe", "#!/bin/sh\necho paging\nread key\n");
  fs::permissions(less, fs::perms::owner_all);
  drive.write("etc/mail/admin", "");
  Crowd crowd(drive);
  live::Session& reader = crowd.start("\nUSER=admin\rmail\r");
  ASSERT_TRUE(pump_until(crowd, 10000, [&] { return reader.out.find("paging") != std::string::npos; }));
  live::Session& sender = crowd.start("\necho first >b.txt\rmail admin <b.txt\recho sent\rexit\r");
  EXPECT_EQ(sender.wait_exit(10000), std::optional<int>(0)) << "no sender waits for a reader's pager";
  EXPECT_NE(sender.out.find("sent"), std::string::npos);
  kill(reader.pid(), SIGKILL);
  EXPECT_EQ(reader.wait_exit(10000), std::optional<int>(128 + SIGKILL));
  EXPECT_EQ(kill(-reader.pid(), 0), 0) << "the pager still runs";

  // Senders killed at scattered moments while others send on.
  for (int round = 0; round < 4; ++round) {
    Crowd senders(drive);
    for (int k = 0; k < 3; ++k) {
      const std::string n = std::to_string(round) + std::to_string(k);
      drive.write("k" + n + ".s", loop(100, "echo k" + n + "-$i >k" + n + ".txt\nmail admin <k" + n + ".txt\n"));
      senders.start("\nk" + n + ".s\rexit\r");
    }
    senders.pump(20 + 15 * round);
    kill(senders[0].pid(), SIGKILL);
    ASSERT_TRUE(senders.wait_all(60000));
    EXPECT_EQ(senders[1].wait_exit(0), std::optional<int>(0));
    EXPECT_EQ(senders[2].wait_exit(0), std::optional<int>(0));
  }
  std::vector<Message> messages;
  EXPECT_TRUE(parse_mailbox(drive.read("etc/mail/admin"), messages));
  std::set<std::string> bodies;
  for (const Message& m : messages) EXPECT_TRUE(bodies.insert(m.body).second) << "once: " << m.body;
  EXPECT_TRUE(bodies.count("first"));
  for (int round = 0; round < 4; ++round)
    for (int k = 1; k < 3; ++k)
      for (int i = 0; i < 100; ++i) {
        const std::string body = "k" + std::to_string(round) + std::to_string(k) + "-" + std::to_string(i);
        EXPECT_TRUE(bodies.count(body)) << body;
      }
}

// Two editors in one directory yank into the named buffers at once, the
// same letters in both: the file holds whole records, one per buffer, each
// the text one of them yanked into it.
TEST(Sessions, TwoEditorsSavingNamedBuffersLeaveWholeRecords) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  // The meeting of the two is brief: a few times over, each on a new file.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    harness::Drive drive;
    drive.install_system();
    Crowd crowd(drive);
    std::vector<std::string> keys(2);
    for (int k = 0; k < 2; ++k) {
      // One goes from a to z, the other from z to a: both add new records
      // until they meet.
      std::string order = letters;
      if (k == 1) std::reverse(order.begin(), order.end());
      for (char b : order) {
        // "echo WORD", Esc, to the word, yank it into buffer b, run the line.
        const std::string word = "e" + std::to_string(k) + b;
        keys[size_t(k)] += "echo " + word + "\x1b" + "0w\"" + b + "yw\r";
      }
      // Each puts buffer m back at the end: a fetch under the lock too.
      keys[size_t(k)] += "echo \x1b\"mp\rexit\r";
      crowd.start("\n", {{"EDITOR", "vi"}});
    }
    // Both wait at their first line; the keys reach them at one moment, so
    // that their saves come together.
    crowd.pump(200);
    for (int k = 0; k < 2; ++k) crowd[size_t(k)].send(keys[size_t(k)]);
    ASSERT_TRUE(crowd.wait_all(120000));

    const std::string file = harness::slurp(drive.host("vi_named.$$$"));
    ASSERT_FALSE(file.empty());
    const size_t count = uint8_t(file[0]);
    EXPECT_EQ(file.size(), 1 + 132 * count) << "no record cut short, none beyond the count";
    EXPECT_EQ(count, letters.size()) << "no record lost";
    std::set<int> numbers;
    for (size_t k = 0; k < count && 1 + 132 * (k + 1) <= file.size(); ++k) {
      const std::string record = file.substr(1 + 132 * k, 132);
      const int number = uint8_t(record[0]);
      EXPECT_TRUE(numbers.insert(number).second) << "buffer " << number << " once";
      ASSERT_GE(number, 1);
      ASSERT_LE(number, 26);
      const std::string text = record.substr(2, uint8_t(record[1]));
      const char letter = letters[size_t(number - 1)];
      EXPECT_TRUE(text == std::string("e0") + letter || text == std::string("e1") + letter) << text;
    }
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE("editor " + std::to_string(k));
      const std::vector<std::string> out = lines(crowd[size_t(k)].out);
      ASSERT_EQ(out.size(), letters.size() + 1);
      EXPECT_TRUE(out.back() == "e0m" || out.back() == "e1m") << "the put found a whole record: " << out.back();
    }
  }
}


// Sessions copying onto one file at once, with cp, the command processor's
// copy, mv between drives and mv within one: whenever the test looks, the
// file is whole, one of the sources; each copy either succeeded or was
// refused with its program's sharing violation message and a status that
// says so; at the end no temporary is left anywhere.
TEST(Sessions, CopiesOntoOneFileFromSeveralSessionsLeaveOneWholeCopy) {
  harness::Drive drive;
  drive.install_system();
  drive.mkdir("d");
  constexpr int rounds = 60;
  constexpr size_t size = 256 * 1024;
  const struct {
    std::string before;   // what the round does first
    std::string copy;     // the copy onto d:t.bin
    std::string refusal;  // what the copy says when it is refused
  } kinds[] = {
      {"", "cp s0.bin d:t.bin", "cp: cannot create d:t.bin: sharing violation"},
      {"", "cp s1.bin d:t.bin", "cp: cannot create d:t.bin: sharing violation"},
      {"", "z:\\command.com /c copy s2.bin d:t.bin", "Sharing violation"},
      {"cp s3.bin m3.bin\n", "mv m3.bin d:t.bin", "mv: cannot create d:t.bin: sharing violation"},
      {"cp s4.bin d:m4.bin\n", "mv d:m4.bin d:t.bin", "mv: cannot move d:m4.bin to d:t.bin: sharing violation"},
  };
  const std::map<std::string, std::string> two_drives = {{"ZORBEL_DRIVES", "C=" + drive.root() + ";D=" + drive.root() + "/d"}};
  std::vector<std::string> sources;
  Crowd crowd(drive);
  for (size_t k = 0; k < std::size(kinds); ++k) {
    const std::string n = std::to_string(k);
    sources.push_back(std::string(size, char('A' + k)) + n);
    drive.write("s" + n + ".bin", sources.back());
    drive.write("c" + n + ".s",
                loop(rounds, kinds[k].before + "if " + kinds[k].copy + "\nthen\necho x 0\nelse\necho x 1\nfi\n"));
    crowd.start("\nc" + n + ".s\rexit\r", two_drives);
  }
  const auto whole = [&](const std::string& content) {
    return std::find(sources.begin(), sources.end(), content) != sources.end();
  };
  const auto until = Clock::now() + std::chrono::seconds(180);
  int looks = 0, torn = 0;
  while (!crowd.wait_all(5) && Clock::now() < until) {
    if (!drive.exists("d/t.bin")) continue;
    ++looks;
    if (!whole(drive.read("d/t.bin"))) ++torn;
  }
  ASSERT_TRUE(crowd.wait_all(0)) << "every session did its rounds";
  EXPECT_EQ(torn, 0) << "of " << looks << " looks";

  int refused = 0;
  for (size_t k = 0; k < std::size(kinds); ++k) {
    SCOPED_TRACE("session " + std::to_string(k));
    live::Session& s = crowd[k];
    EXPECT_EQ(s.wait_exit(0), std::optional<int>(0));
    int failed = 0, statuses = 0;
    for (const std::string& line : lines(s.out)) {
      if (line.rfind("x", 0) != 0) continue;
      ++statuses;
      if (line != "x 0") {
        EXPECT_EQ(line, "x 1");
        ++failed;
      }
    }
    EXPECT_EQ(statuses, rounds);
    int messages = 0;
    for (const std::string& line : lines(s.err)) {
      if (line.find("iolation") == std::string::npos) continue;
      EXPECT_EQ(line, kinds[k].refusal);
      ++messages;
    }
    EXPECT_EQ(messages, failed) << "each refusal said so: " << s.err;
    refused += failed;
  }
  // Five sessions copying a quarter of a megabyte over and over always
  // meet: without a refusal the test would not have tried anything.
  EXPECT_GT(refused, 0);
  RecordProperty("refused", refused);
  EXPECT_TRUE(whole(drive.read("d/t.bin")));
  for (const std::string& directory : {drive.root(), drive.host("d")})
    for (const auto& entry : fs::directory_iterator(directory))
      EXPECT_NE(entry.path().filename().string().rfind("_zrb", 0), 0u) << "left behind: " << entry.path();

  // One after the other, copies go on as ever.
  live::Options options;
  options.env = two_drives;
  live::Session after(drive, options);
  after.send("\nif cp s0.bin d:t.bin; then echo copied; fi\rexit\r");
  EXPECT_EQ(after.wait_exit(20000), std::optional<int>(0));
  EXPECT_EQ(lines(after.out), std::vector<std::string>{"copied"}) << after.err;
  EXPECT_TRUE(drive.read("d/t.bin") == sources[0]);
}

}  // namespace
