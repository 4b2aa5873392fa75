// The key decoder over what terminals send (the PC keys' escape sequences
// in their CSI and SS3 forms, UTF-8, a lone Esc), and the console input
// services over a pipe, which pass the bytes on untouched.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/internal.h"
#include "machine/keyboard.h"
#include "machine/program.h"

namespace {

// Feeds the bytes, lets a pending sequence time out, and returns what came
// out, as bytes.
std::string decode(const std::string& in) {
  machine::KeyDecoder d;
  for (char c : in) d.feed(static_cast<uint8_t>(c));
  d.expire();
  std::string out;
  for (int k = d.next(); k >= 0; k = d.next()) out += static_cast<char>(k);
  return out;
}

std::string pc_key(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

struct KeyCase {
  const char* sequence;  // after the Esc
  int scan;
};

TEST(KeyDecoder, PcKeysInEveryFormTheTerminalsSend) {
  const KeyCase cases[] = {
      {"[A", 72},     {"OA", 72},     {"[B", 80},     {"OB", 80},     {"[D", 75},     {"OD", 75},
      {"[C", 77},     {"OC", 77},     {"[1~", 71},    {"[7~", 71},    {"[H", 71},     {"OH", 71},
      {"[4~", 79},    {"[8~", 79},    {"[F", 79},     {"OF", 79},     {"[5~", 73},    {"[6~", 81},
      {"[2~", 82},    {"[3~", 83},    {"[1;5D", 115}, {"[1;5C", 116}, {"[5;5~", 132}, {"[6;5~", 118},
      {"[3;5~", 147}, {"OP", 59},     {"OQ", 60},     {"OR", 61},     {"OS", 62},     {"[11~", 59},
      {"[12~", 60},   {"[13~", 61},   {"[14~", 62},   {"[15~", 63},   {"[17~", 64},   {"[18~", 65},
      {"[19~", 66},   {"[20~", 67},   {"[21~", 68},   {"[[A", 59},    {"[[E", 63},
  };
  for (const KeyCase& k : cases) {
    EXPECT_EQ(decode(std::string("\x1b") + k.sequence), pc_key(k.scan)) << k.sequence;
    // Followed at once by a typed key: the sequence ends where it should.
    EXPECT_EQ(decode(std::string("\x1b") + k.sequence + "x"), pc_key(k.scan) + "x") << k.sequence;
  }
}

TEST(KeyDecoder, OrdinaryKeys) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {"\r", "\r"},        // Enter
      {"\n", "\n"},        // Ctrl-J
      {"\x7f", "\b"},      // Backspace as most terminals send it
      {"\b", "\b"},        // Ctrl-H
      {"\x03\x13\x11\x1a", "\x03\x13\x11\x1a"},  // Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-Z are keys
      {std::string(1, '\0'), pc_key(3)},          // Ctrl-@ as the PC gives it
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode(in), out) << testing::PrintToString(in);
}

TEST(KeyDecoder, EscapeAloneOrBeforeAnotherKey) {
  machine::KeyDecoder d;
  d.feed(0x1b);
  EXPECT_TRUE(d.pending());
  EXPECT_FALSE(d.has_key());  // it might begin a sequence: wait
  d.expire();
  EXPECT_EQ(d.next(), 27);
  EXPECT_EQ(d.next(), -1);

  // Esc before a key that Alt cannot change is the Esc key, then that key.
  EXPECT_EQ(decode("\x1b "), "\x1b ");
  EXPECT_EQ(decode("\x1b\x1b[A"), "\x1b" + pc_key(72));
  EXPECT_EQ(decode("\x1b[1"), "");  // an unfinished sequence that timed out is dropped
}

// Alt with a letter or digit, and the PC keys that terminals send with a
// modifier, are the PC's extended keys; "Esc [" and "Esc O" with nothing
// after them were Alt-[ and Alt-O.
TEST(KeyDecoder, AltAndModifiedKeysAreExtendedKeys) {
  const std::pair<std::string, int> cases[] = {
      {"\x1b" "b", 48},     {"\x1b" "B", 48},      {"\x1b" "q", 16},      {"\x1b" "m", 50},
      {"\x1b" "1", 120},    {"\x1b" "0", 129},     {"\x1b" "-", 130},     {"\x1b\x7f", 14},
      {"\x1b[1;2P", 84},    {"\x1b[1;2S", 87},     {"\x1b[15;2~", 88},    {"\x1b[21;2~", 93},
      {"\x1bO2P", 84},      {"\x1b[1;3P", 104},    {"\x1b[21;3~", 113},   {"\x1b[1;5Q", 95},
      {"\x1b[24;2~", 136},  {"\x1b[23;3~", 139},   {"\x1b[1;3A", 152},    {"\x1b[3;3~", 163},
      {"\x1b[1;2A", 72},    {"\x1b[1;7D", 115},    {"\x1b[", 26},          {"\x1bO", 24},
  };
  for (const auto& [in, scan] : cases) EXPECT_EQ(decode(in), pc_key(scan)) << testing::PrintToString(in);
  // The letter after the Alt key is not typed as well.
  EXPECT_EQ(decode("\x1b" "bx"), pc_key(48) + "x");
}

TEST(KeyDecoder, UnknownSequencesAreDropped) {
  EXPECT_EQ(decode("\x1b[99~a"), "a");
  EXPECT_EQ(decode("\x1b[12;40R" "b"), "b");  // a cursor report nobody asked for
  EXPECT_EQ(decode("\x1bOzc"), "c");
  EXPECT_EQ(decode("\x1b[" + std::string(40, '1') + "~d"), "d");  // too long for any key
  EXPECT_EQ(decode("\x1b[1\rx"), "\rx");  // a control byte breaks the sequence and counts
  EXPECT_EQ(decode("\x1b[2;40R" "e"), "e");  // only a report of row 1 looks like a modified F3
  EXPECT_EQ(decode("\x1b[1;;5A" "f"), "f");
}

TEST(KeyDecoder, Utf8BecomesCodePage437) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xc3\xa4\xc3\xb6\xc3\xbc", "\x84\x94\x81"},  // ä ö ü
      {"\xc3\x84\xc3\x96\xc3\x9c", "\x8e\x99\x9a"},  // Ä Ö Ü
      {"\xc3\x9f", "\xe1"},                          // ß
      {"\xe2\x94\x80", "\xc4"},                      // a box-drawing line
      {"a\xe2\x82\xac" "b", "ab"},                   // the euro sign has no byte: dropped
      {"\xf0\x9f\x98\x80z", "z"},                    // neither has an emoji
      {"\xc3" "A", "A"},                             // a broken character is dropped
      {"\x80\xff" "B", "B"},                         // bytes that begin no character
      {"\xe0\x80\xa4", ""},                          // an overlong form is no character
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode(in), out) << testing::PrintToString(in);
}

TEST(CodePage437, EveryByteHasAGlyphThatLeadsBack) {
  EXPECT_EQ(machine::cp437_to_unicode(0), U' ');
  for (int b = 1; b < 256; ++b) {
    char32_t u = machine::cp437_to_unicode(static_cast<uint8_t>(b));
    // Control bytes show a glyph; the glyph leads back to the byte, and
    // so does the control character itself.
    EXPECT_EQ(machine::unicode_to_cp437(u), b) << b;
  }
  const std::pair<char32_t, int> samples[] = {
      {U'\u00e4', 0x84}, {U'\u00df', 0xe1}, {U'\u03b2', 0xe1}, {U'\u2592', 0xb1},
      {U'\u263a', 0x01}, {U'\u2302', 0x7f}, {U'\u00a0', 0xff}, {U'\n', 10},
      {U'\u20ac', -1},   {U'\u00c0', -1},   {U'\u0080', -1},
  };
  for (const auto& [u, b] : samples) EXPECT_EQ(machine::unicode_to_cp437(u), b) << static_cast<long>(u);
}

// In a child with its keys on a pipe: a fresh machine over the host's
// temporary directory.
void start_machine() {
  namespace fs = std::filesystem;
  setenv("ZORBEL_DRIVES", ("C=" + fs::temp_directory_path().string()).c_str(), 1);
  unsetenv("ZORBEL_MACHINE");
  unsetenv("ZORBEL_SCREEN");
  char name[] = "keyboard_test";
  char* argv[] = {name, nullptr};
  machine::start(1, argv);
}

// Console input from a pipe: the bytes as they come, sequences and UTF-8
// included, and the end of the input ends the program with exit code 0.
TEST(ConsoleInput, PipeBytesPassUnchangedAndTheEndExits) {
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const std::string typed("\x1b[A\xc3\xa4\x00H\x7f\r\x03", 10);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    close(to_child[0]);
    close(to_child[1]);
    close(from_child[0]);
    start_machine();
    std::string got;
    got += static_cast<char>(dos::direct_console_input_wait());
    got += static_cast<char>(dos::console_input_no_echo());
    while (got.size() < typed.size() - 1) got += static_cast<char>(dos::direct_console_input_wait());
    // Ctrl-C from a pipe through the no-Ctrl-C-check read is just a byte.
    got += static_cast<char>(dos::direct_console_input_wait());
    (void)!write(from_child[1], got.data(), got.size());
    close(from_child[1]);
    dos::direct_console_input_wait();  // the end of the input
    _exit(3);
  }
  close(to_child[0]);
  close(from_child[1]);
  ASSERT_EQ(write(to_child[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  close(to_child[1]);
  std::string got;
  char buffer[64];
  for (ssize_t n; (n = read(from_child[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(from_child[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(got, typed);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Unlike 06h and 07h, function 08h acts on a Ctrl-C it reads: the
// installed handler runs.
TEST(ConsoleInput, ReadWithCtrlCCheckRunsTheHandler) {
  int to_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(write(to_child[1], "a\x03", 2), 2);
  close(to_child[1]);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    close(to_child[0]);
    start_machine();
    dos::set_ctrl_c_handler([] { _exit(42); });
    if (dos::console_input_no_echo() != 'a') _exit(10);
    dos::console_input_no_echo();
    _exit(11);
  }
  close(to_child[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

TEST(ConsoleInput, PollAnswersAtOnce) {
  int to_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    close(to_child[0]);
    start_machine();
    // Nothing typed yet: no key, and no waiting for one.
    if (dos::direct_console_input() != -1) _exit(10);
    (void)!write(to_child[1], "k", 1);
    if (dos::direct_console_input() != 'k') _exit(11);
    close(to_child[1]);
    // At the end of the input a poll still only says that no key waits.
    if (dos::direct_console_input() != -1) _exit(12);
    _exit(0);
  }
  close(to_child[0]);
  close(to_child[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A request to end that the program ignores, or that the mask it was
// started with holds off, never reaches it: waiting for it would keep the
// keys from ever being read, and a key taken while it waited must not be
// passed over.
TEST(ConsoleInput, AnIgnoredOrHeldOffRequestLeavesTheKeysInOrder) {
  int to_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);  // a wait that never ends fails the test instead of hanging it
    dup2(to_child[0], 0);
    close(to_child[0]);
    signal(SIGTERM, SIG_IGN);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    start_machine();
    // Both stay pending for as long as the program runs.
    raise(SIGTERM);
    raise(SIGHUP);
    (void)!write(to_child[1], "ek", 2);
    if (!bios::wait_for_key(1000)) _exit(10);
    if (dos::direct_console_input() != 'e') _exit(11);
    if (dos::direct_console_input() != 'k') _exit(12);
    _exit(0);
  }
  close(to_child[0]);
  close(to_child[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
