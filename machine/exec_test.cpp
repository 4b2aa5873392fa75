// Starting programs: the command tail split as the DOS C run time splits
// it, the 126-character limit, exit codes and signals, the working
// directory and environment a program gets, the directory it leaves behind,
// the handover block read back by far copy, and standard input shared with
// the started program.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/host.h"
#include "machine/machine_fixture.h"

#ifndef MACHINE_PROBE
#error "MACHINE_PROBE names the probe program"
#endif

namespace {

using machine_testing::Capture;
using machine_testing::MachineTest;
namespace fs = std::filesystem;

const std::string probe_dir = fs::path(MACHINE_PROBE).parent_path().string();
const char* const probe = "P:\\MACHINE_PROBE";

struct Ran {
  int code = -1;
  uint16_t error = 0;
  std::string out;
};

class ExecTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    setenv("ZORBEL_DRIVES", ("C=" + root_ + ";P=" + probe_dir).c_str(), 1);
    restart();
  }

  Ran run(const std::string& tail, const char* const* env = nullptr, const char* path = probe) {
    Ran ran;
    Capture capture("C:\\probe.out", dos::stdout_handle);
    auto r = dos::exec(path, tail.c_str(), env);
    ran.code = r.value;
    ran.error = r.error;
    ran.out = capture.bytes();
    (void)dos::remove("C:\\probe.out");
    return ran;
  }

  // Handle 0 reads from a pipe holding `bytes`.
  void stdin_pipe(const std::string& bytes) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(::write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(p[1]);
    ASSERT_TRUE(dos::force_duplicate(p[0], dos::stdin_handle).ok());
    ::close(p[0]);
  }
};

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST_F(ExecTest, TheTailIsSplitAsTheRunTimeSplitsIt) {
  struct Case {
    std::string tail, arguments;
  } cases[] = {
      {"args a  b\tc", "[a]\n[b]\n[c]\n"},
      {"args \"two words\" x", "[two words]\n[x]\n"},
      {"args a\"b c\"d", "[ab cd]\n"},
      {"args say\\\"hi\\\"", "[say\"hi\"]\n"},
      {"args back\\slash \\\\\"q", "[back\\slash]\n[\\\"q]\n"},
      {"args \"\" end", "[]\n[end]\n"},
  };
  for (const auto& c : cases) {
    Ran ran = run(c.tail);
    ASSERT_EQ(ran.error, dos::e_ok) << c.tail;
    const int argc = 2 + static_cast<int>(std::count(c.arguments.begin(), c.arguments.end(), '\n'));
    EXPECT_EQ(ran.out, crlf("argc " + std::to_string(argc) + "\n[" + probe + "]\n[args]\n" + c.arguments +
                            "tail [" + c.tail + "]\n"))
        << c.tail;
  }
}

TEST_F(ExecTest, ATailLongerThan126CharactersIsRefused) {
  const std::string fits = "args " + std::string(121, 'x');
  ASSERT_EQ(fits.size(), 126u);
  EXPECT_EQ(run(fits).code, 0);
  Ran ran = run(fits + "x");
  EXPECT_EQ(ran.error, dos::e_not_enough_memory);
  EXPECT_EQ(ran.out, "");

  // The run time joins the arguments with single blanks: 4 + 1 + 60 + 1 + 61.
  const std::string word(60, 'w');
  const std::string longer = word + "w";
  const char* argv[] = {probe, "args", word.c_str(), longer.c_str(), nullptr};
  Capture capture("C:\\spawn.out", dos::stdout_handle);
  EXPECT_EQ(rt::spawn(probe, argv, nullptr), -1);
  argv[3] = word.c_str();
  EXPECT_EQ(rt::spawn(probe, argv, nullptr), 0);
  const char* shorter[] = {probe, "exit", "3", nullptr};
  EXPECT_EQ(rt::spawn(probe, shorter, nullptr), 3);
  EXPECT_NE(capture.bytes().find("tail [args " + word + " " + word + "]"), std::string::npos);
}

bool handler_ran = false;
void note_ctrl_c() { handler_ran = true; }

TEST_F(ExecTest, ExitCodesAndSignals) {
  EXPECT_EQ(run("exit 7").code, 7);
  EXPECT_EQ(run("exit 300").code, 300 & 0xFF);
  EXPECT_EQ(run("signal 15").code, 128 + SIGTERM);
  // A program ended by the interrupt: the Ctrl-C handler runs after it.
  dos::set_ctrl_c_handler(note_ctrl_c);
  handler_ran = false;
  EXPECT_EQ(run("signal 2").code, 128 + SIGINT);
  EXPECT_TRUE(handler_ran);
  handler_ran = false;
  EXPECT_EQ(run("exit 0").code, 0);
  EXPECT_FALSE(handler_ran);
  dos::set_ctrl_c_handler(nullptr);
}

// A signal ignored here is ignored in a started program too; the others
// it handles itself (the probe sets its handlers for INT, TERM, HUP and
// QUIT as every program of the machine does).
TEST_F(ExecTest, AProgramStartsWithTheIgnoresKept) {
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &before);
  EXPECT_EQ(run("actions").out, crlf("hhih\n"));
  sigaction(SIGHUP, &before, nullptr);
  EXPECT_EQ(run("actions").out, crlf("hhhh\n"));
}

TEST_F(ExecTest, WhatCannotBeStarted) {
  write("plain.exe", "not a program");
  write("garbage.exe", "\x01\x02\x03 not a program either");
  fs::permissions(host("garbage.exe"), fs::perms::owner_exec, fs::perm_options::add);
  mkdir("folder.exe");
  struct Case {
    const char* path;
    uint16_t error;
  } cases[] = {
      {"C:\\missing.exe", dos::e_file_not_found},
      {"C:\\nowhere\\x.exe", dos::e_path_not_found},
      {"C:\\plain.exe", dos::e_access_denied},
      {"C:\\folder.exe", dos::e_access_denied},
      {"C:\\garbage.exe", dos::e_invalid_format},
  };
  for (const auto& c : cases) EXPECT_EQ(run("", nullptr, c.path).error, c.error) << c.path;
}

TEST_F(ExecTest, WorkingDirectoryAndEnvironment) {
  mkdir("Work/Deeper");
  ASSERT_TRUE(dos::change_directory("work\\deeper").ok());
  EXPECT_EQ(run("cwd").out, crlf("drive C\ndos \\WORK\\DEEPER\nhost " + host("Work/Deeper") + "\n"));

  const char* env[] = {"FOO=bar", "ZORBEL_SCREEN=/tmp/never", "PATH=C:\\BIN", nullptr};
  EXPECT_EQ(run("env", env).out, crlf("FOO=bar\nPATH=C:\\BIN\nCOMSPEC=Z:\\COMMAND.COM\n"));
  const char* with_comspec[] = {"COMSPEC=C:\\MINE.COM", nullptr};
  EXPECT_EQ(run("env", with_comspec).out, crlf("COMSPEC=C:\\MINE.COM\n"));
}

// The machine's state stays private memory until a program is started:
// then one memory file holds it, the same for every later program, and
// what was written before reaches the program.
TEST_F(ExecTest, TheStateBecomesAMemoryFileWhenTheFirstProgramStarts) {
  auto memory_files = [] {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      char link[64], target[256];
      snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      const ssize_t length = readlink(link, target, sizeof target - 1);
      if (length > 0 && std::string(target, size_t(length)).find("memfd:zorbel-machine") != std::string::npos) ++n;
    }
    return n;
  };
  // (An earlier test in this process may have left the segment in one.)
  const int before = memory_files();
  EXPECT_TRUE(machine::process().block_private);
  mkdir("Before");
  ASSERT_TRUE(dos::change_directory("before").ok());
  EXPECT_EQ(run("cwd").out, crlf("drive C\ndos \\BEFORE\nhost " + host("Before") + "\n"));
  EXPECT_FALSE(machine::process().block_private);
  const int shared = memory_files();
  EXPECT_GT(shared, before);
  EXPECT_EQ(run("chdir \\").code, 0);
  char cwd[64];
  ASSERT_TRUE(dos::get_current_directory(0, cwd).ok());
  EXPECT_STREQ(cwd, "");
  EXPECT_EQ(memory_files(), shared);
}

TEST_F(ExecTest, AStartedProgramChangesTheMachinesDirectory) {
  mkdir("sub");
  EXPECT_EQ(run("chdir \\SUB").code, 0);
  char cwd[64];
  ASSERT_TRUE(dos::get_current_directory(0, cwd).ok());
  EXPECT_STREQ(cwd, "SUB");
  // Without the machine's block a program rebuilds the state from the
  // variables the machine passes, keeping to the drive.
  struct Case {
    const char* cwd;
    std::string shown;
  } cases[] = {{"C;C=sub", "dos \\SUB"}, {"C;C=../..", "dos \\"}, {"C;C=sub/../..", "dos \\"}};
  setenv("ZORBEL_MACHINE", "999", 1);
  for (const auto& c : cases) {
    setenv("ZORBEL_CWD", c.cwd, 1);
    FILE* p = popen((std::string(MACHINE_PROBE) + " cwd").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[256] = {};
    size_t n = fread(buffer, 1, sizeof buffer - 1, p);
    pclose(p);
    const std::string expected = crlf("drive C\n" + c.shown + "\n");
    EXPECT_EQ(std::string(buffer, n).substr(0, expected.size()), expected) << c.cwd;
  }
  unsetenv("ZORBEL_MACHINE");
  unsetenv("ZORBEL_CWD");
}

TEST_F(ExecTest, TheHandoverBlockIsReadBackExactly) {
  std::string words("test\0-f\0some file\0", 18);
  for (int b = 1; b < 256; ++b) words += static_cast<char>(b);
  char* block = static_cast<char*>(dos::segment_alloc(words.size()));
  ASSERT_NE(block, nullptr);
  memcpy(block, words.data(), words.size());
  char tail[64];
  snprintf(tail, sizeof tail, "block %x %x %zx", dos::data_segment(), dos::segment_offset(block), words.size());
  Ran ran = run(tail);
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(ran.out, words);

  // The far copy reads memory objects only, and only what they hold.
  char buffer[8];
  EXPECT_EQ(dos::far_copy(buffer, 0, 0, 4).error, dos::e_invalid_handle);
  write("file", "12345678");
  auto h = dos::open("file", dos::Access::read);
  EXPECT_EQ(dos::far_copy(buffer, static_cast<unsigned>(h.value), 0, 4).error, dos::e_invalid_handle);
  (void)dos::close(h.value);
  EXPECT_EQ(dos::far_copy(buffer, dos::data_segment(), machine::segment_size - 2, 4).error, dos::e_read_fault);
  EXPECT_EQ(dos::far_copy(buffer, 12345, 0, 4).error, dos::e_invalid_handle);
}

TEST_F(ExecTest, AStartedProgramGetsExactlyTheUnreadInput) {
  const std::string input = "first line\r\nsecond\nthird\x1a" "after";
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "file" : "pipe");
    if (from_file) {
      write("input.txt", input);
      auto h = dos::open("input.txt", dos::Access::read);
      ASSERT_TRUE(dos::force_duplicate(h.value, dos::stdin_handle).ok());
      (void)dos::close(h.value);
    } else {
      stdin_pipe(input);
    }
    char line[64];
    ASSERT_NE(rt::in_line(line, sizeof line), nullptr);
    EXPECT_STREQ(line, "first line\n");
    EXPECT_EQ(run("stdin").out, "second\nthird\x1a" "after");
  }
}

// Lines read into a buffer of 4 (3 characters): a line of exactly 3 takes
// its line end along, from a pipe (nothing read ahead but that) and from a
// file alike; a lone "\r" after a full piece starts the next one. "$"
// marks a read that says the line's end was read.
TEST_F(ExecTest, ALineThatFillsTheBufferTakesItsLineEnd) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;  // what the reads give, to the end
  } cases[] = {
      {"abc\nd\n", {"abc$", "d\n$"}},
      {"abc\r\nd\n", {"abc$", "d\n$"}},
      {"abcd\n", {"abc", "d\n$"}},
      {"abcdef\n\n", {"abc", "def$", "\n$"}},
      {"abc\rd\n", {"abc", "\rd\n$"}},
      {"abc\r", {"abc", "\r"}},
      {"abc", {"abc"}},
      {"abc\x1a" "x\n", {"abc"}},
  };
  for (bool from_file : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((from_file ? "file: " : "pipe: ") + c.input);
      if (from_file) {
        write("input.txt", c.input);
        auto h = dos::open("input.txt", dos::Access::read);
        ASSERT_TRUE(dos::force_duplicate(h.value, dos::stdin_handle).ok());
        (void)dos::close(h.value);
      } else {
        stdin_pipe(c.input);
      }
      std::vector<std::string> got;
      char line[4];
      bool ended = false;
      while (got.size() < 10 && rt::in_line(line, sizeof line, &ended) != nullptr)
        got.push_back(std::string(line) + (ended ? "$" : ""));
      EXPECT_EQ(got, c.lines);
      rt::in_clear_eof();
    }
  }
}

TEST_F(ExecTest, ThePushedBackByteBelongsToWhatHandleZeroWas) {
  stdin_pipe("x\ry");
  EXPECT_EQ(rt::in_char(), 'x');
  EXPECT_EQ(rt::in_char(), '\r');  // "y" was read to see that no "\n" follows
  write("other", "F");
  auto saved = dos::duplicate(dos::stdin_handle);
  auto h = dos::open("other", dos::Access::read);
  ASSERT_TRUE(dos::force_duplicate(h.value, dos::stdin_handle).ok());
  (void)dos::close(h.value);
  EXPECT_EQ(rt::in_char(), 'F');
  EXPECT_EQ(rt::in_char(), -1);
  EXPECT_TRUE(rt::in_eof());
  rt::in_clear_eof();
  ASSERT_TRUE(dos::force_duplicate(saved.value, dos::stdin_handle).ok());
  (void)dos::close(saved.value);
  EXPECT_EQ(rt::in_char(), 'y');
  EXPECT_EQ(rt::in_char(), -1);
  EXPECT_EQ(machine::stdin_raw_byte(0), -2);
}

}  // namespace

namespace {

int interrupts_seen = 0;
void count_interrupt() { ++interrupts_seen; }

// Keys waiting on a pipe are taken one byte at a time: a program started
// after three of them gets the rest; an interrupt that comes while keys
// wait is dealt with before the next key is taken; and when another reader
// takes what was seen waiting, a key read waits (and times out) instead of
// hanging.
TEST_F(ExecTest, KeysFromAPipeLeaveTheRestUnread) {
  stdin_pipe("abcdef");
  EXPECT_EQ(machine::stdin_raw_byte(-1), 'a');
  EXPECT_EQ(machine::stdin_raw_byte(-1), 'b');
  EXPECT_EQ(machine::stdin_raw_byte(-1), 'c');
  EXPECT_EQ(run("stdin").out, "def");
  EXPECT_EQ(machine::stdin_raw_byte(-1), -2);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(::write(p[1], "wxyz", 4), 4);
  ASSERT_TRUE(dos::force_duplicate(p[0], dos::stdin_handle).ok());
  ::close(p[0]);
  EXPECT_EQ(machine::stdin_raw_byte(-1), 'w');
  EXPECT_EQ(machine::stdin_raw_byte(-1), 'x');
  dos::set_ctrl_c_handler(count_interrupt);
  interrupts_seen = 0;
  raise(SIGINT);
  EXPECT_EQ(machine::stdin_raw_byte(-1), 'y');
  EXPECT_EQ(interrupts_seen, 1);
  dos::set_ctrl_c_handler(nullptr);
  ASSERT_EQ(::write(p[1], "z", 1), 1);
  // Another process shares the pipe and takes what was waiting.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char two[2];
    _exit(::read(0, two, 2) == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(machine::stdin_raw_byte(20), -1);
  ASSERT_EQ(::write(p[1], "!", 1), 1);
  EXPECT_EQ(machine::stdin_raw_byte(-1), '!');
  ::close(p[1]);
  EXPECT_EQ(machine::stdin_raw_byte(-1), -2);
}

}  // namespace
