// Handles and files: text against binary reads and writes (CRLF, Ctrl-Z on
// files and pipes), modes travelling with duplicates, the output stream's
// order, the read-only attribute enforced by the machine, rename, remove,
// directories, attributes, file streams, open() flags and file status.
#include <sys/syscall.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "machine/machine_fixture.h"

namespace {

using machine_testing::Capture;
using machine_testing::MachineTest;
namespace fs = std::filesystem;

class FilesTest : public MachineTest {
 protected:
  dos::Handle open_with(const char* path, dos::Mode mode, dos::Access access = dos::Access::read) {
    auto h = dos::open(path, access);
    EXPECT_TRUE(h.ok()) << path;
    dos::set_mode(h.value, mode);
    return h.value;
  }
  // Everything a handle gives, read `chunk` bytes at a time.
  static std::string drain(dos::Handle h, size_t chunk) {
    std::string out;
    char buffer[64];
    for (int guard = 0; guard < 100; ++guard) {
      auto r = dos::read(h, buffer, chunk);
      if (!r.ok() || r.value == 0) break;
      out.append(buffer, r.value);
    }
    return out;
  }
};

TEST_F(FilesTest, TextWritesCarriageReturnsAndBinaryWritesBytes) {
  for (auto mode : {dos::Mode::text, dos::Mode::binary}) {
    auto h = dos::create("out.txt");
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(dos::get_mode(h.value), dos::Mode::text);  // every new handle starts in text
    dos::set_mode(h.value, mode);
    auto r = dos::write(h.value, "a\nb\n\n", 5);
    EXPECT_EQ(r.value, 5u);  // counted in the bytes given
    (void)dos::close(h.value);
    EXPECT_EQ(read("out.txt"), mode == dos::Mode::text ? "a\r\nb\r\n\r\n" : "a\nb\n\n");
  }
}

TEST_F(FilesTest, TextReadsJoinCarriageReturnLineFeedAtAnyChunkSize) {
  struct Case {
    std::string content, text;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\rb\r"},
      {"\r\r\n\n", "\r\n\n"},
      {"ab\x1a" "cd", "ab"},
      {"\x1a", ""},
      {"plain text\r\nmore\x1a" "after\r\n", "plain text\nmore"},
      {"no line end at all", "no line end at all"},
  };
  for (const auto& c : cases) {
    write("in.txt", c.content);
    for (size_t chunk : {1u, 2u, 3u, 64u}) {
      SCOPED_TRACE(testing::PrintToString(c.content) + " by " + std::to_string(chunk));
      dos::Handle h = open_with("in.txt", dos::Mode::text);
      EXPECT_EQ(drain(h, chunk), c.text);
      (void)dos::close(h);
      h = open_with("in.txt", dos::Mode::binary);
      EXPECT_EQ(drain(h, chunk), c.content);
      (void)dos::close(h);
    }
  }
}

TEST_F(FilesTest, AFileStaysAtItsCtrlZ) {
  write("z.txt", "ab\x1a" "cd");
  dos::Handle h = open_with("z.txt", dos::Mode::text);
  char buffer[16];
  EXPECT_EQ(dos::read(h, buffer, sizeof buffer).value, 2u);
  EXPECT_EQ(dos::read(h, buffer, sizeof buffer).value, 0u);
  EXPECT_EQ(dos::read(h, buffer, sizeof buffer).value, 0u);
  EXPECT_EQ(dos::seek(h, 0, dos::from_current).value, 2);
  dos::set_mode(h, dos::Mode::binary);
  EXPECT_EQ(drain(h, 16), "\x1a" "cd");
  (void)dos::close(h);
}

TEST_F(FilesTest, APipeUsesUpItsCtrlZAndKeepsTheByteAfterACarriageReturn) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const char data[] = "ab\x1a" "cd\rx\r\ny";
  ASSERT_EQ(::write(p[1], data, sizeof data - 1), static_cast<ssize_t>(sizeof data - 1));
  ::close(p[1]);
  char buffer[16];
  auto r = dos::read(p[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, r.value), "ab");
  // "\r" ends this chunk: the byte after it is kept for the next read.
  r = dos::read(p[0], buffer, 3);
  EXPECT_EQ(std::string(buffer, r.value), "cd\r");
  EXPECT_EQ(drain(p[0], 16), "x\ny");
  (void)dos::close(p[0]);
}

TEST_F(FilesTest, DuplicatesTakeTheModeOfTheirHandle) {
  write("a", "");
  write("b", "");
  dos::Handle a = open_with("a", dos::Mode::binary, dos::Access::write);
  dos::Handle b = open_with("b", dos::Mode::text, dos::Access::write);
  auto copy = dos::duplicate(a);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(dos::get_mode(copy.value), dos::Mode::binary);
  ASSERT_TRUE(dos::force_duplicate(a, b).ok());
  EXPECT_EQ(dos::get_mode(b), dos::Mode::binary);
  (void)dos::write(b, "x\n", 2);
  EXPECT_EQ(read("a"), "x\n");
  for (dos::Handle h : {a, b, copy.value}) EXPECT_TRUE(dos::close(h).ok());
  EXPECT_EQ(dos::close(a).error, dos::e_invalid_handle);
}

TEST_F(FilesTest, BufferedOutputKeepsItsPlaceAmongDirectWrites) {
  Capture capture("order.txt", dos::stdout_handle);
  rt::out("one ");
  (void)dos::write(dos::stdout_handle, "two ", 4);
  rt::out_printf("%s\n", "three");
  EXPECT_EQ(capture.bytes(), "one two three\r\n");
}

TEST_F(FilesTest, TheMachineEnforcesReadOnly) {
  write("locked", "keep");
  read_only("locked");
  EXPECT_EQ(dos::get_attributes("LOCKED").value, dos::attr_archive | dos::attr_read_only);
  EXPECT_EQ(dos::open("locked", dos::Access::write).error, dos::e_access_denied);
  EXPECT_EQ(dos::open("locked", dos::Access::read_write).error, dos::e_access_denied);
  EXPECT_EQ(dos::create("LOCKED").error, dos::e_access_denied);
  EXPECT_EQ(dos::remove("locked").error, dos::e_access_denied);
  EXPECT_EQ(dos::rename("locked", "other").error, dos::e_access_denied);
  EXPECT_EQ(rt::open("locked", rt::o_read | rt::o_truncate).error, dos::e_access_denied);
  EXPECT_EQ(rt::open_file("locked", "a"), nullptr);
  EXPECT_EQ(read("locked"), "keep");
  auto h = dos::open("locked", dos::Access::read);
  EXPECT_TRUE(h.ok());
  (void)dos::close(h.value);
  // Clearing the attribute gives the owner the right to write again.
  ASSERT_TRUE(dos::set_attributes("locked", 0).ok());
  EXPECT_EQ(dos::get_attributes("locked").value, dos::attr_archive);
  EXPECT_TRUE(dos::remove("locked").ok());
  // A file created read-only can still be written through its new handle.
  h = dos::create("fresh", dos::attr_read_only);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos::write(h.value, "x", 1).value, 1u);
  (void)dos::close(h.value);
  EXPECT_EQ(dos::get_attributes("fresh").value, dos::attr_archive | dos::attr_read_only);
}

TEST_F(FilesTest, Attributes) {
  write(".profile", "");
  write("plain", "");
  mkdir("dir");
  mkdir(".hidden");
  struct Case {
    const char* path;
    uint8_t attributes;
  } cases[] = {
      {"plain", dos::attr_archive},
      {".PROFILE", dos::attr_archive | dos::attr_hidden},
      {"DIR", dos::attr_directory},
      {".hidden", dos::attr_directory | dos::attr_hidden},
      {"C:\\", dos::attr_directory},
      {"dir\\..", dos::attr_directory},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::get_attributes(c.path).value, c.attributes) << c.path;
  EXPECT_EQ(dos::get_attributes("none").error, dos::e_file_not_found);
}

TEST_F(FilesTest, RenameAndRemove) {
  write("one", "1");
  write("two", "2");
  write("Mixed", "m");
  mkdir("dir");
  mkdir("D2");
  setenv("ZORBEL_DRIVES", ("C=" + root_ + ";D=" + host("D2")).c_str(), 1);
  restart();
  EXPECT_EQ(dos::rename("one", "TWO").error, dos::e_access_denied);  // never over an existing file
  EXPECT_EQ(read("two"), "2");
  EXPECT_EQ(dos::rename("one", "D:\\one").error, dos::e_not_same_device);
  EXPECT_EQ(dos::rename("none", "x").error, dos::e_file_not_found);
  EXPECT_EQ(dos::rename("one", "nowhere\\x").error, dos::e_path_not_found);
  EXPECT_TRUE(dos::rename("one", "DIR\\Three").ok());
  EXPECT_EQ(read("dir/three"), "1");
  EXPECT_TRUE(dos::rename("MIXED", "mixed").ok());  // a name's case only
  EXPECT_TRUE(fs::exists(host("mixed")));
  EXPECT_FALSE(fs::exists(host("Mixed")));
  EXPECT_TRUE(dos::rename("dir", "Folder").ok());
  EXPECT_TRUE(fs::is_directory(host("folder")));

  EXPECT_EQ(dos::remove("folder").error, dos::e_access_denied);
  EXPECT_EQ(dos::remove("none").error, dos::e_file_not_found);
  EXPECT_TRUE(dos::remove("TWO").ok());
  EXPECT_FALSE(fs::exists(host("two")));
}

TEST_F(FilesTest, Directories) {
  EXPECT_TRUE(dos::make_directory("New").ok());
  EXPECT_TRUE(fs::is_directory(host("new")));
  EXPECT_EQ(dos::make_directory("NEW").error, dos::e_access_denied);
  EXPECT_EQ(dos::make_directory("a\\b").error, dos::e_path_not_found);
  write("new/file", "");
  EXPECT_EQ(dos::remove_directory("new").error, dos::e_access_denied);  // not empty
  EXPECT_EQ(dos::remove_directory("new\\file").error, dos::e_path_not_found);
  EXPECT_TRUE(dos::remove("new\\file").ok());
  ASSERT_TRUE(dos::change_directory("new").ok());
  EXPECT_EQ(dos::remove_directory("\\NEW").error, dos::e_current_directory);
  ASSERT_TRUE(dos::change_directory("\\").ok());
  EXPECT_TRUE(dos::remove_directory("NEW").ok());
  EXPECT_FALSE(fs::exists(host("new")));
  EXPECT_EQ(dos::change_directory("new").error, dos::e_path_not_found);
}

TEST_F(FilesTest, FileStreams) {
  rt::File* f = rt::open_file("Notes.txt", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rt::write_text(f, "first\n"), 6);
  EXPECT_EQ(rt::close_file(f), 0);
  f = rt::open_file("NOTES.TXT", "a");
  ASSERT_NE(f, nullptr);
  rt::file_printf(f, "%s %d\n", "second", 2);
  rt::close_file(f);
  EXPECT_EQ(read("notes.txt"), "first\r\nsecond 2\r\n");

  f = rt::open_file("notes.txt", "r");
  ASSERT_NE(f, nullptr);
  char line[8];
  EXPECT_STREQ(rt::read_line(f, line, sizeof line), "first\n");
  EXPECT_STREQ(rt::read_line(f, line, sizeof line), "second ");  // a line longer than the buffer
  EXPECT_STREQ(rt::read_line(f, line, sizeof line), "2\n");
  EXPECT_EQ(rt::read_line(f, line, sizeof line), nullptr);
  EXPECT_TRUE(rt::file_eof(f));
  EXPECT_FALSE(rt::file_error(f));
  rt::close_file(f);

  // A line that fills the buffer exactly is one line, its line end taken
  // along; the next line is read whole.
  write("full.txt", "1234567\r\nab\n1234567x\n");
  f = rt::open_file("full.txt", "r");
  ASSERT_NE(f, nullptr);
  bool ended = false;
  EXPECT_STREQ(rt::read_line(f, line, sizeof line, &ended), "1234567");
  EXPECT_TRUE(ended);
  EXPECT_STREQ(rt::read_line(f, line, sizeof line), "ab\n");
  EXPECT_STREQ(rt::read_line(f, line, sizeof line, &ended), "1234567");
  EXPECT_FALSE(ended);
  EXPECT_STREQ(rt::read_line(f, line, sizeof line), "x\n");
  EXPECT_EQ(rt::read_line(f, line, sizeof line), nullptr);
  rt::close_file(f);

  f = rt::open_file("notes.txt", "rb");
  char raw[32];
  EXPECT_EQ(rt::read_bytes(f, raw, sizeof raw), 17u);
  rt::close_file(f);

  // Update mode: a write lands just after what was read.
  f = rt::open_file("notes.txt", "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rt::read_bytes(f, raw, 5), 5u);
  rt::write_text(f, "!");
  rt::close_file(f);
  EXPECT_EQ(read("notes.txt"), "first!\nsecond 2\r\n");

  uint16_t error = 0;
  EXPECT_EQ(rt::open_file("missing", "r", &error), nullptr);
  EXPECT_EQ(error, dos::e_file_not_found);
  EXPECT_EQ(rt::open_file("notes.txt", "q", &error), nullptr);
}

TEST_F(FilesTest, OpenWithFlags) {
  write("exists", "old");
  EXPECT_EQ(rt::open("exists", rt::o_write | rt::o_create | rt::o_exclusive).error, dos::e_file_exists);
  EXPECT_EQ(rt::open("missing", rt::o_read).error, dos::e_file_not_found);
  auto h = rt::open("exists", rt::o_write | rt::o_truncate | rt::o_binary);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(dos::get_mode(h.value), dos::Mode::binary);
  (void)dos::write(h.value, "a\n", 2);
  (void)dos::close(h.value);
  h = rt::open("exists", rt::o_write | rt::o_append);
  (void)dos::write(h.value, "b\n", 2);
  (void)dos::close(h.value);
  EXPECT_EQ(read("exists"), "a\nb\r\n");
  h = rt::open("New", rt::o_write | rt::o_create);
  ASSERT_TRUE(h.ok());
  (void)dos::close(h.value);
  EXPECT_TRUE(fs::exists(host("new")));
}

TEST_F(FilesTest, StatusAndFileTimes) {
  write("sized", "12345");
  auto s = rt::stat("SIZED");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value.size, 5u);
  EXPECT_EQ(s.value.attributes, dos::attr_archive);
  EXPECT_NEAR(static_cast<double>(s.value.modified), static_cast<double>(time(nullptr)), 5.0);
  EXPECT_EQ(rt::stat("C:\\").value.attributes, dos::attr_directory);
  EXPECT_EQ(rt::stat("C:").value.attributes, dos::attr_directory);

  auto h = dos::open("sized", dos::Access::read_write);
  const dos::FileTime when{static_cast<uint16_t>(13 << 11 | 45 << 5 | 30 / 2),
                           static_cast<uint16_t>((1999 - 1980) << 9 | 12 << 5 | 31)};
  ASSERT_TRUE(dos::set_file_time(h.value, when).ok());
  auto back = dos::get_file_time(h.value);
  EXPECT_EQ(back.value.time, when.time);
  EXPECT_EQ(back.value.date, when.date);
  (void)dos::close(h.value);
  EXPECT_EQ(rt::local_time(rt::stat("sized").value.modified).year, 1999);
}

TEST_F(FilesTest, DeviceNames) {
  mkdir("sub");
  for (const char* path : {"NUL", "nul.txt", "sub\\NUL", "C:\\SUB\\nul"}) {
    auto h = dos::create(path);
    ASSERT_TRUE(h.ok()) << path;
    EXPECT_TRUE(dos::is_device(h.value));
    EXPECT_EQ(dos::write(h.value, "gone", 4).value, 4u);
    (void)dos::close(h.value);
  }
  EXPECT_FALSE(fs::exists(host("nul")));
  EXPECT_EQ(dos::open("nowhere\\NUL", dos::Access::read).error, dos::e_path_not_found);
}

// A thread of this process waiting in poll(2), as the machine waits for a
// descriptor that does not block; false when it has not begun to wait
// within ten seconds.
bool waits_in_poll(pid_t thread) {
  const std::string file = "/proc/self/task/" + std::to_string(thread) + "/syscall";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    long number = -1;
    if (in >> number && (number == SYS_poll || number == SYS_ppoll)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A handle on a pipe that does not block (as a program may inherit one)
// waits for its bytes and for room, rather than failing or coming short.
TEST_F(FilesTest, APipeThatDoesNotBlockWaitsForBytesAndForRoom) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));

  std::thread late_writer([&] {
    if (waits_in_poll(self)) (void)::write(p[1], "late", 4);
  });
  char buffer[8];
  auto r = dos::read(p[0], buffer, sizeof buffer);
  late_writer.join();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(std::string(buffer, r.value), "late");

  // A full pipe: the write goes on once a reader makes room.
  const std::string block(4096, 'x');
  size_t queued = 0;
  for (ssize_t n; (n = ::write(p[1], block.data(), block.size())) > 0;) queued += size_t(n);
  size_t drained = 0;
  std::thread late_reader([&] {
    if (!waits_in_poll(self)) return;
    char sink[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (drained < queued + block.size() && std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = ::read(p[0], sink, sizeof sink);
      if (n > 0) drained += size_t(n);
    }
  });
  dos::set_mode(p[1], dos::Mode::binary);
  auto w = dos::write(p[1], block.data(), block.size());
  late_reader.join();
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w.value, block.size());
  EXPECT_EQ(drained, queued + block.size());
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace

// Writing a file over from its start: what the file held beyond the new
// bytes is gone at the end, and gone before any other service could see
// it; a nested rewrite cuts the one before; writing nothing still gives
// the file the time of its writing.
TEST_F(FilesTest, RewritesLeaveNoOldBytesBehindForAnyoneToSee) {
  write("over", "a longer old content\r\n");
  auto h = dos::open("over", dos::Access::read_write);
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(dos::begin_rewrite(h.value, 22).ok());
  ASSERT_EQ(dos::write(h.value, "new\n", 4).value, 4u);
  // A duplicate shares the position, as a program that inherits it does.
  auto copy = dos::duplicate(h.value);
  ASSERT_TRUE(copy.ok());
  ASSERT_EQ(dos::write(copy.value, "more\n", 5).value, 5u);
  // Any service that could look at the file sees only what was written.
  EXPECT_EQ(rt::stat("over").value.size, 11u);
  EXPECT_EQ(read("over"), "new\r\nmore\r\n");
  ASSERT_EQ(dos::write(copy.value, "x", 1).value, 1u);
  auto ended = dos::end_rewrite(h.value);
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(ended.value, 12u);
  EXPECT_EQ(read("over"), "new\r\nmore\r\nx");
  (void)dos::close(copy.value);

  // A second rewrite (of another file) begun inside the first cuts the
  // first; what the first writes after that stays, and its end gives the
  // file's length as it is then.
  write("inner", "old inner content");
  auto inner = dos::open("inner", dos::Access::read_write);
  ASSERT_TRUE(inner.ok());
  ASSERT_TRUE(dos::begin_rewrite(h.value, 12).ok());
  ASSERT_EQ(dos::write(h.value, "ab", 2).value, 2u);
  ASSERT_TRUE(dos::begin_rewrite(inner.value, 17).ok());
  ASSERT_EQ(dos::write(h.value, "cd", 2).value, 2u);
  ASSERT_EQ(dos::write(inner.value, "in", 2).value, 2u);
  EXPECT_EQ(dos::end_rewrite(inner.value).value, 2u);
  EXPECT_EQ(dos::end_rewrite(h.value).value, 4u);
  EXPECT_EQ(read("over"), "abcd");
  EXPECT_EQ(read("inner"), "in");
  (void)dos::close(inner.value);

  // Nothing written over an empty file: no cut, yet the file is written.
  write("over", "");
  fs::last_write_time(host("over"), fs::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_TRUE(dos::begin_rewrite(h.value, 0).ok());
  EXPECT_EQ(dos::end_rewrite(h.value).value, 0u);
  EXPECT_NEAR(static_cast<double>(rt::stat("over").value.modified), static_cast<double>(time(nullptr)), 5.0);
  (void)dos::close(h.value);

  // A handle that may only be read, or none at all, cannot be rewritten.
  auto reader = dos::open("over", dos::Access::read);
  EXPECT_EQ(dos::begin_rewrite(reader.value, 0).error, dos::e_access_denied);
  (void)dos::close(reader.value);
  EXPECT_EQ(dos::begin_rewrite(-1, 0).error, dos::e_invalid_handle);
}

// A whole rewrite in one service: the old tail is cut, a longer text
// grows the file, text mode translates, and the handle's position stays
// where it was; a file written over with nothing still gets its time. Only
// a writable handle that does not append can be written over.
TEST_F(FilesTest, WriteOverReplacesTheWholeFileAndLeavesThePosition) {
  write("over", "old content that is long\r\n");
  auto h = dos::open("over", dos::Access::read_write);
  ASSERT_TRUE(h.ok());
  ASSERT_EQ(dos::seek(h.value, 3, dos::from_start).value, 3);
  struct Case {
    const char* text;
    const char* file;
  } cases[] = {{"ab\n", "ab\r\n"}, {"a longer line than before\nand a second\n", "a longer line than before\r\nand a second\r\n"},
               {"x", "x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const uint32_t before = uint32_t(rt::stat("over").value.size);
    auto written = dos::write_over(h.value, c.text, std::strlen(c.text), before);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written.value, std::strlen(c.text));
    EXPECT_EQ(read("over"), c.file);
    EXPECT_EQ(dos::seek(h.value, 0, dos::from_current).value, 3);
  }

  fs::last_write_time(host("over"), fs::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_TRUE(dos::write_over(h.value, "", 0, 1).ok());
  EXPECT_EQ(read("over"), "");
  write("over", "");
  fs::last_write_time(host("over"), fs::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_TRUE(dos::write_over(h.value, "", 0, 0).ok());
  EXPECT_NEAR(static_cast<double>(rt::stat("over").value.modified), static_cast<double>(time(nullptr)), 5.0);
  (void)dos::close(h.value);

  auto reader = rt::open("over", rt::o_read);
  EXPECT_EQ(dos::write_over(reader.value, "a", 1, 0).error, dos::e_access_denied);
  (void)dos::close(reader.value);
  write("log", "kept\r\n");
  auto appender = rt::open("log", rt::o_write | rt::o_append);
  ASSERT_TRUE(appender.ok());
  EXPECT_EQ(dos::write_over(appender.value, "a", 1, 6).error, dos::e_access_denied);
  EXPECT_EQ(read("log"), "kept\r\n");
  (void)dos::close(appender.value);
  EXPECT_EQ(dos::write_over(-1, "a", 1, 0).error, dos::e_invalid_handle);
}

// Reading at an offset reads as a read does in text mode (a carriage
// return and line feed across the end of what was asked for included, a
// Ctrl-Z ending the text) and leaves the position alone.
TEST_F(FilesTest, ReadAtTranslatesTextAndLeavesThePosition) {
  write("text", "one\r\ntwo\rthree\r\n\x1a" "after");
  auto h = dos::open("text", dos::Access::read);
  ASSERT_TRUE(h.ok());
  ASSERT_EQ(dos::seek(h.value, 7, dos::from_start).value, 7);
  char buffer[64];
  struct Case {
    size_t count;
    uint32_t offset;
    std::string text;
  } cases[] = {{64, 0, "one\ntwo\rthree\n"}, {4, 0, "one\n"}, {3, 5, "two"}, {64, 16, ""}, {64, 40, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = dos::read_at(h.value, buffer, c.count, c.offset);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::string(buffer, got.value), c.text);
    EXPECT_EQ(dos::seek(h.value, 0, dos::from_current).value, 7);
  }
  dos::set_mode(h.value, dos::Mode::binary);
  auto raw = dos::read_at(h.value, buffer, 5, 0);
  EXPECT_EQ(std::string(buffer, raw.value), "one\r\n");
  (void)dos::close(h.value);
  EXPECT_EQ(dos::read_at(-1, buffer, 1, 0).error, dos::e_invalid_handle);
}

// A kept duplicate is out of reach of every DOS service and of started
// programs; it puts back what the handle referred to when it was kept (or
// refreshed), with its text mode; each close or forced duplication counts
// as a change of the handles.
TEST_F(FilesTest, KeptDuplicatesPutBackWhatTheHandleReferredTo) {
  auto first = rt::open("first", rt::o_write | rt::o_create);
  auto second = rt::open("second", rt::o_write | rt::o_create);
  ASSERT_TRUE(first.ok() && second.ok());
  auto target = dos::duplicate(first.value);
  ASSERT_TRUE(target.ok());
  dos::set_mode(target.value, dos::Mode::binary);

  auto kept = dos::keep_duplicate(target.value);
  ASSERT_TRUE(kept.ok());
  EXPECT_GE(kept.value, 20);
  EXPECT_NE(::fcntl(kept.value, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(dos::close(kept.value).error, dos::e_invalid_handle);
  EXPECT_EQ(dos::force_duplicate(second.value, kept.value).error, dos::e_invalid_handle);
  EXPECT_FALSE(dos::write(kept.value, "x", 1).ok());

  const uint64_t before = dos::handle_changes();
  ASSERT_TRUE(dos::force_duplicate(second.value, target.value).ok());
  EXPECT_EQ(dos::handle_changes(), before + 1);
  ASSERT_TRUE(dos::put_back(kept.value, target.value).ok());
  EXPECT_EQ(dos::handle_changes(), before + 2);
  EXPECT_EQ(dos::get_mode(target.value), dos::Mode::binary);
  ASSERT_EQ(dos::write(target.value, "a\n", 2).value, 2u);
  EXPECT_EQ(read("first"), "a\n");

  // Refreshed, it stands for the handle as it is now.
  ASSERT_TRUE(dos::force_duplicate(second.value, target.value).ok());
  dos::set_mode(target.value, dos::Mode::text);
  ASSERT_TRUE(dos::refresh_kept(kept.value, target.value).ok());
  ASSERT_TRUE(dos::force_duplicate(first.value, target.value).ok());
  ASSERT_TRUE(dos::put_back(kept.value, target.value).ok());
  ASSERT_EQ(dos::write(target.value, "b\n", 2).value, 2u);
  EXPECT_EQ(read("second"), "b\r\n");
  EXPECT_NE(::fcntl(kept.value, F_GETFD) & FD_CLOEXEC, 0);

  ASSERT_TRUE(dos::drop_kept(kept.value).ok());
  EXPECT_EQ(::fcntl(kept.value, F_GETFD), -1);
  EXPECT_EQ(dos::put_back(kept.value, target.value).error, dos::e_invalid_handle);
  EXPECT_EQ(dos::keep_duplicate(-1).error, dos::e_invalid_handle);
  for (auto h : {first.value, second.value, target.value}) (void)dos::close(h);
}
