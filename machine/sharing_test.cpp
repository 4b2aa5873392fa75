// File sharing between programs: the sharing modes of open against the
// opens of another program, a create refused before it empties anything,
// the DOS access of a handle whose host descriptor had to be wider, region
// locks against another program and against the own other handles, locks
// that a started program inherits no part of, a wait that ends when the
// lock goes or at Ctrl-C, and truncate.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "machine/host.h"
#include "machine/machine_fixture.h"

#ifndef MACHINE_PROBE
#error "MACHINE_PROBE names the probe program"
#endif

namespace {

using machine_testing::Capture;
using machine_testing::MachineTest;
namespace fs = std::filesystem;

// The probe's own directory is mapped as P:, so that the tests can start the program by a DOS
// path.
const std::string probe_dir = fs::path(MACHINE_PROBE).parent_path().string();

using dos::Access;
using dos::Share;

// Most tests compare two views of one file: this program's calls return an error number, and a
// started probe prints its own as text. Both are checked against the same expected results, which
// are therefore strings.
class SharingTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The drive map is read from this variable when the machine starts, so it has to be set before
    // the restart. Setting it also means that C: is not searched for but is the test's own
    // directory.
    setenv("ZORBEL_DRIVES", ("C=" + root_ + ";P=" + probe_dir).c_str(), 1);
    restart();
    write("f.txt", "0123456789");
  }

  // What another program prints when it runs the probe with `tail`.
  std::string probe(const std::string& tail) {
    // The started program writes to the handle it inherits, so standard output has to be
    // redirected before exec.
    Capture capture("C:\\probe.out", dos::stdout_handle);
    auto r = dos::exec("P:\\MACHINE_PROBE", tail.c_str(), nullptr);
    EXPECT_TRUE(r.ok()) << tail;
    std::string out = capture.bytes();
    (void)dos::remove("C:\\probe.out");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // With the line end gone, "32\r\n" compares equal to `refused`.
    return out;
  }

  // The access goes out in decimal and the sharing mode in hexadecimal, the form of the tail "open
  // C:\\F.TXT 2 40" that a later test writes out.
  std::string other_opens(Access access, Share share) {
    char tail[64];
    snprintf(tail, sizeof tail, "open C:\\F.TXT %d %x", int(access), unsigned(share));
    return probe(tail);
  }

  std::string other_locks(uint32_t offset, uint32_t length) {
    return probe("lock C:\\F.TXT " + std::to_string(offset) + " " + std::to_string(length));
  }

  // The caller has to close the handle. A failed open is only noted here, because ASSERT_TRUE
  // cannot be used in a function that returns a value.
  dos::Handle hold(Access access, Share share) {
    auto h = dos::open("C:\\F.TXT", access, share);
    EXPECT_TRUE(h.ok()) << h.error;
    return h.value;
  }
};

// These are DOS error numbers as the probe prints them: no error, sharing violation and lock
// violation.
const std::string ok = "0";
const std::string refused = "32";
const std::string locked = "33";

// The rule works both ways: neither open may do what the other denies. Held read/deny-write
// against read-write/deny-none fails because the new open writes. Held write/compatibility against
// read/deny-write fails because the new open denies the writing already going on.
TEST_F(SharingTest, AnOpenIsRefusedWhenItDeniesWhatAnotherDoesOrDoesWhatAnotherDenies) {
  struct Case {
    Access held_access;
    Share held_share;
    Access access;
    Share share;
    const std::string& result;
  } cases[] = {
      {Access::read, Share::deny_write, Access::read, Share::deny_write, ok},
      {Access::read, Share::deny_write, Access::read, Share::compatibility, ok},
      {Access::read, Share::deny_write, Access::write, Share::compatibility, refused},
      {Access::read, Share::deny_write, Access::read_write, Share::deny_none, refused},
      {Access::write, Share::compatibility, Access::read, Share::deny_write, refused},
      {Access::write, Share::deny_none, Access::write, Share::deny_none, ok},
      {Access::read, Share::deny_read, Access::write, Share::deny_none, ok},
      {Access::read, Share::deny_read, Access::read, Share::deny_none, refused},
      {Access::read, Share::compatibility, Access::write, Share::deny_read, refused},
      {Access::read_write, Share::deny_all, Access::read, Share::compatibility, refused},
      {Access::read_write, Share::deny_none, Access::read_write, Share::deny_none, ok},
      // Deny-read of a read-only open and deny-write of a write-only one
      // need a host descriptor of both kinds.
      {Access::read, Share::deny_all, Access::read, Share::deny_none, refused},
      {Access::read, Share::deny_all, Access::write, Share::deny_none, refused},
      {Access::write, Share::deny_write, Access::read, Share::deny_none, ok},
      {Access::write, Share::deny_write, Access::write, Share::deny_none, refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "held " << int(c.held_access) << "/" << std::hex << int(c.held_share)
                                    << ", then " << int(c.access) << "/" << int(c.share));
    const dos::Handle h = hold(c.held_access, c.held_share);
    // The machine waits for a program it starts, so the probe's open has ended before this program
    // tries the same one and cannot affect its result.
    EXPECT_EQ(other_opens(c.access, c.share), c.result);
    // The own other handles count as another open too.
    auto mine = dos::open("C:\\F.TXT", c.access, c.share);
    // A successful open has error 0, which becomes "0" and matches `ok`, so one comparison serves
    // both outcomes.
    EXPECT_EQ(std::to_string(mine.error), c.result);
    if (mine.ok()) (void)dos::close(mine.value);
    (void)dos::close(h);
    // Both handles are closed by now. Cases refused above must succeed here too, which shows that
    // the held open was the reason and not the requested mode itself.
    EXPECT_EQ(other_opens(c.access, c.share), ok) << "closing lets the open in";
  }
}

TEST_F(SharingTest, ASharingModeLastsWhileAnyHandleOfTheOpenIsLeft) {
  const dos::Handle h = hold(Access::read, Share::deny_write);
  auto copy = dos::duplicate(h);
  ASSERT_TRUE(copy.ok());
  (void)dos::close(h);
  // The first handle is closed, but its duplicate belongs to the same open and keeps deny-write in
  // force.
  EXPECT_EQ(other_opens(Access::write, Share::compatibility), refused);
  // A started program that inherits the handle has the file open too.
  EXPECT_EQ(probe("create C:\\F.TXT"), refused);
  (void)dos::close(copy.value);
  EXPECT_EQ(other_opens(Access::write, Share::compatibility), ok);
}

TEST_F(SharingTest, ARefusedCreateLeavesTheFileWhole) {
  const dos::Handle h = hold(Access::read, Share::deny_write);
  EXPECT_EQ(probe("create C:\\F.TXT"), refused);
  auto mine = dos::create("C:\\F.TXT");
  EXPECT_EQ(mine.error, dos::e_sharing_violation);
  // Checked after both refused attempts: a create that emptied the file before looking at the
  // sharing mode would leave nothing of the ten bytes.
  EXPECT_EQ(read("f.txt"), "0123456789");
  (void)dos::close(h);
  // The same command now succeeds and empties the file, so the earlier result was not due to a
  // create that never empties.
  EXPECT_EQ(probe("create C:\\F.TXT"), ok);
  EXPECT_EQ(read("f.txt"), "");
}

// Denying reads on a read-only open takes a host descriptor that can also write, and denying
// writes on a write-only open one that can also read. The host would then permit the extra access,
// so the refusal has to come from the DOS side.
TEST_F(SharingTest, AWiderHostDescriptorStillAllowsOnlyTheDosAccess) {
  char byte = 0;
  const dos::Handle reader = hold(Access::read, Share::deny_all);
  EXPECT_EQ(dos::write(reader, "x", 1).error, dos::e_access_denied);
  EXPECT_EQ(dos::truncate(reader).error, dos::e_access_denied);
  EXPECT_EQ(dos::read(reader, &byte, 1).value, 1u);
  auto copy = dos::duplicate(reader);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(dos::write(copy.value, "x", 1).error, dos::e_access_denied) << "a duplicate keeps the access";
  (void)dos::close(copy.value);
  (void)dos::close(reader);

  const dos::Handle writer = hold(Access::write, Share::deny_write);
  EXPECT_EQ(dos::read(writer, &byte, 1).error, dos::e_access_denied);
  EXPECT_EQ(dos::write(writer, "x", 1).value, 1u);
  (void)dos::close(writer);
  // One byte was written at the start of a fresh open. The other nine show that opening for
  // writing empties nothing and that the reader's refused truncate had no effect.
  EXPECT_EQ(read("f.txt"), "x123456789");
}

TEST_F(SharingTest, DenyingReadsOfAFileThatCanOnlyBeReadIsNotHeld) {
  // The super-user may write any file the host does not keep unchangeable.
  struct Unchangeable {
    std::string path;
    bool made = false;
    // Runs on a skip or a failed check as well. An unchangeable file cannot be deleted either, so
    // a flag left set would get in the way of clearing the test directory.
    ~Unchangeable() {
      if (made) (void)!system(("chattr -i '" + path + "' 2>/dev/null").c_str());
    }
  } unchangeable{host("f.txt")};
  if (geteuid() == 0) {
    unchangeable.made = system(("chattr +i '" + unchangeable.path + "' 2>/dev/null").c_str()) == 0;
    if (!unchangeable.made) GTEST_SKIP() << "no way to keep the super-user from writing a file here";
  } else {
    read_only("f.txt");
  }
  // The open itself must succeed although its deny-read cannot be held; the next check shows that
  // another reader gets in.
  const dos::Handle h = hold(Access::read, Share::deny_all);
  EXPECT_EQ(other_opens(Access::read, Share::deny_none), ok);
  (void)dos::close(h);
}

TEST_F(SharingTest, ALockKeepsOnlyItsOwnBytesFromOthers) {
  auto h = dos::open("C:\\F.TXT", Access::read_write);
  ASSERT_TRUE(h.ok());
  // The region is bytes 2 to 5. A request for 5 to 14 shares byte 5 and fails, while 0 to 1 and 6
  // alone only touch its edges and succeed.
  ASSERT_TRUE(dos::lock(h.value, 2, 4).ok());
  EXPECT_EQ(other_locks(5, 10), locked);
  EXPECT_EQ(other_locks(0, 2), ok);
  EXPECT_EQ(other_locks(6, 1), ok);
  EXPECT_EQ(other_locks(0, dos::whole_file), locked);
  // Reads and writes do not look at locks.
  EXPECT_EQ(probe("open C:\\F.TXT 2 40"), ok);

  // Within this program: the same handle and another one are kept out too.
  EXPECT_EQ(dos::lock(h.value, 3, 1).error, dos::e_lock_violation);
  auto second = dos::open("C:\\F.TXT", Access::read);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(dos::lock(second.value, 0, 3).error, dos::e_lock_violation);
  // An unlock has to name the same handle, offset and length as the lock; a part of the region is
  // not enough.
  EXPECT_EQ(dos::unlock(second.value, 2, 4).error, dos::e_lock_violation) << "not its lock";
  EXPECT_EQ(dos::unlock(h.value, 2, 3).error, dos::e_lock_violation) << "not the region locked";
  EXPECT_TRUE(dos::lock(second.value, 6, 2).ok());

  ASSERT_TRUE(dos::unlock(h.value, 2, 4).ok());
  EXPECT_EQ(other_locks(2, 4), ok);
  // Releasing the first handle's region leaves the second handle's lock on bytes 6 and 7 in place.
  EXPECT_EQ(other_locks(6, 2), locked);
  (void)dos::close(second.value);
  EXPECT_EQ(other_locks(6, 2), ok) << "closing the handle lets go";
  (void)dos::close(h.value);
}

TEST_F(SharingTest, LocksNeedAFileAndTheirHandle) {
  EXPECT_EQ(dos::lock(dos::stdin_handle, 0, 1).error, dos::e_invalid_function);  // the null device
  // A number that is not an open handle gives a different error from an open handle that is no
  // file, as in the check before.
  EXPECT_EQ(dos::lock(200, 0, 1).error, dos::e_invalid_handle);
  EXPECT_EQ(dos::unlock(200, 0, 1).error, dos::e_invalid_handle);
  auto h = dos::open("C:\\F.TXT", Access::read);
  ASSERT_TRUE(h.ok());
  EXPECT_TRUE(dos::lock(h.value, 4, 0).ok()) << "no byte, nothing to lock";
  EXPECT_TRUE(dos::unlock(h.value, 4, 0).ok());
  (void)dos::close(h.value);
}

TEST_F(SharingTest, AStartedProgramDoesNotHoldNorUndoTheParentsLock) {
  auto h = dos::open("C:\\F.TXT", Access::read_write);
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(dos::lock(h.value, 0, dos::whole_file).ok());
  const std::string handle = std::to_string(h.value);
  EXPECT_EQ(probe("handle-lock " + handle + " 0 10"), locked);
  // Handle and region both match the lock exactly, yet the unlock is refused: a lock belongs to
  // the program that made it, not to whoever inherits the handle.
  EXPECT_EQ(probe("handle-unlock " + handle + " 0 " + std::to_string(dos::whole_file)), locked);
  EXPECT_EQ(other_locks(0, 1), locked) << "still this program's";
  // A program that closes every handle it may have leaves the machine's
  // own descriptions alone.
  for (int fd = 5; fd < 256; ++fd)
    if (fd != h.value) (void)dos::close(fd);
  EXPECT_EQ(other_locks(0, 1), locked);
  (void)dos::close(h.value);
  EXPECT_EQ(other_locks(0, 1), ok);
}

// A program started straight from the host (not by this machine, which
// would wait for it), with its output on a pipe.
struct HostProbe {
  // -1 means that there is no child to signal or wait for.
  pid_t pid = -1;
  int out = -1, in = -1;
  explicit HostProbe(const std::vector<std::string>& args) {
    int p[2], q[2];
    if (pipe(p) != 0 || pipe(q) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(p[1], 1);
      dup2(q[0], 0);
      for (int fd : {p[0], p[1], q[0], q[1]}) ::close(fd);
      std::vector<char*> argv;
      std::string program = MACHINE_PROBE;
      argv.push_back(program.data());
      std::vector<std::string> copies = args;
      // execv wants writable strings. The pointers go into `copies`, which must not change from
      // here on or they would dangle.
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit keeps the forked copy of the test program from
      // running its exit handlers or writing out buffered output twice.
      _exit(127);
    }
    ::close(p[1]);
    ::close(q[0]);
    out = p[0];
    in = q[1];
  }
  ~HostProbe() {
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
  }
  // What it printed within `ms` (up to the first line end).
  std::string line(int ms) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p = {out, POLLIN, 0};
      // Short waits let the deadline be looked at again about every 20 ms; a timeout and an
      // interrupted poll both just go round once more.
      if (poll(&p, 1, 20) <= 0) continue;
      char buffer[64];
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, size_t(n));
    }
    // Without a line end the whole text is returned, and "" when nothing came. Bytes read after
    // the first line end are dropped.
    return got.substr(0, got.find_first_of("\r\n"));
  }
  int status(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // The child has been reaped and its number may be given to another process, so the
        // destructor must not signal it.
        pid = -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      }
      usleep(5000);
    }
    // Still running when the time was up; real results are never negative.
    return -1;
  }
};

TEST_F(SharingTest, AWaitEndsWhenTheLockGoes) {
  auto h = dos::open("C:\\F.TXT", Access::read_write);
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(dos::lock(h.value, 0, 4).ok());
  // The waiter wants bytes 2 to 6, which overlap the held 0 to 3 in two bytes.
  HostProbe waiter({"lockwait", "C:\\F.TXT", "2", "5"});
  EXPECT_EQ(waiter.line(300), "") << "it waits while the lock is held";
  ASSERT_TRUE(dos::unlock(h.value, 0, 4).ok());
  EXPECT_EQ(waiter.line(10000), ok);
  EXPECT_EQ(waiter.status(10000), 0);
  (void)dos::close(h.value);
}

TEST_F(SharingTest, CtrlCReachesAProgramThatWaits) {
  auto h = dos::open("C:\\F.TXT", Access::read_write);
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(dos::lock(h.value, 0, dos::whole_file).ok());
  HostProbe waiter({"lockwait", "C:\\F.TXT", "0", "1"});
  EXPECT_EQ(waiter.line(300), "");
  // Sent again until it ends: the first may come before the wait began.
  int status = -1;
  // At most 100 rounds of about 100 ms. The loop stops once a status arrives, before the pid, by
  // then -1, could be signalled again.
  for (int i = 0; i < 100 && status < 0; ++i) {
    kill(waiter.pid, SIGINT);
    status = waiter.status(100);
  }
  EXPECT_EQ(status, 128 + SIGINT) << "the default handler ends it as the interrupt";
  (void)dos::close(h.value);
}

TEST_F(SharingTest, ALockGoesWithAProgramKilledWhileHoldingIt) {
  HostProbe holder({"lockhold", "C:\\F.TXT", "0", "10"});
  // The printed 0 tells that the lock is taken; trying the region before that would be a race.
  ASSERT_EQ(holder.line(10000), ok);
  auto h = dos::open("C:\\F.TXT", Access::read_write);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos::lock(h.value, 0, 10).error, dos::e_lock_violation);
  kill(holder.pid, SIGKILL);
  // kill returns before the program is gone, so its end is awaited before the region is tried
  // again.
  EXPECT_EQ(holder.status(10000), 128 + SIGKILL);
  EXPECT_TRUE(dos::lock(h.value, 0, 10).ok());
  (void)dos::close(h.value);
}

TEST_F(SharingTest, TruncateEndsTheFileWhereTheHandleIs) {
  auto h = dos::open("C:\\F.TXT", Access::read_write);
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(dos::seek(h.value, 3, dos::from_start).ok());
  EXPECT_TRUE(dos::truncate(h.value).ok());
  // The handle stood at 3, so bytes 0 to 2 remain.
  EXPECT_EQ(read("f.txt"), "012");
  EXPECT_TRUE(dos::truncate(dos::stdin_handle).ok()) << "a device has no end to move";
  (void)dos::close(h.value);
  h = dos::open("C:\\F.TXT", Access::read);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos::truncate(h.value).error, dos::e_access_denied);
  (void)dos::close(h.value);
  EXPECT_EQ(dos::truncate(200).error, dos::e_invalid_handle);
}

}  // namespace
