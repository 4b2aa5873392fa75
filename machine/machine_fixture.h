// What the machine's unit tests share: a temporary host directory as drive
// C:, the machine started on it with handle 0 on the null device, helpers
// to lay out files and to capture what a handle receives.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "machine/dos.h"
#include "machine/internal.h"
#include "machine/program.h"
#include "machine/runtime.h"

namespace machine_testing {

namespace fs = std::filesystem;

// The working directory, handle 0 and the environment belong to the whole process, so SetUp
// changes them for each test and TearDown puts the first two back and unsets ZORBEL_DRIVES and
// ZORBEL_CLOCK.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zorbel-machine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = fs::canonical(pattern).string();
    old_cwd_ = fs::current_path();
    saved_stdin_ = dup(0);
    redirect_stdin("/dev/null");
    // Values from the caller's shell or an earlier test must not reach the machine, so they go
    // before restart().
    for (const char* v : {"ZORBEL_MACHINE", "ZORBEL_CLOCK", "ZORBEL_CWD", "ZORBEL_TAIL", "ZORBEL_SCREEN"})
      unsetenv(v);
    setenv("ZORBEL_DRIVES", ("C=" + root_).c_str(), 1);
    fs::current_path(root_);
    restart();
  }

  void TearDown() override {
    // Leave the temporary directory before it is deleted.
    fs::current_path(old_cwd_);
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
    std::error_code ec;
    // A directory made read-only by read_only() would keep its entries from being deleted. Each
    // one gets its owner's rights back before the iterator steps into it.
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
    unsetenv("ZORBEL_DRIVES");
    unsetenv("ZORBEL_CLOCK");
  }

  void restart() {
    char name[] = "machine_test";
    char* argv[] = {name, nullptr};
    machine::start(1, argv);
  }

  // ASSERT_GE needs a function returning void, and on failure it leaves only this helper, not the
  // calling test.
  static void redirect_stdin(const std::string& host) {
    int fd = ::open(host.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    ::close(fd);
  }

  std::string host(const std::string& relative) const { return root_ + "/" + relative; }

  // Creates missing parent directories and replaces an existing file. Binary mode stores the
  // content byte for byte.
  void write(const std::string& relative, const std::string& content) const {
    fs::path p = host(relative);
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
  }

  // A missing file gives "", the same as an empty one.
  std::string read(const std::string& relative) const {
    std::ifstream f(host(relative), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  void mkdir(const std::string& relative) const { fs::create_directories(host(relative)); }

  // Takes the write right from owner, group and others and leaves the rest: 0644 becomes 0444.
  void read_only(const std::string& relative) const {
    fs::permissions(host(relative), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  std::string root_;
  fs::path old_cwd_;
  int saved_stdin_ = -1;
};

// Sends a handle to a file (a DOS path) while alive, through the DOS
// services, and gives back the bytes the file received.
class Capture {
 public:
  Capture(const std::string& file, dos::Handle handle) : file_(file), handle_(handle) {
    // Output still buffered belongs to the old destination, so it is flushed before the handle is
    // switched.
    rt::flush_out();
    saved_ = dos::duplicate(handle).value;
    auto h = dos::create(file_.c_str());
    EXPECT_TRUE(h.ok());
    // From here `handle` refers to the file itself, so the handle from create is no longer needed.
    EXPECT_TRUE(dos::force_duplicate(h.value, handle).ok());
    (void)dos::close(h.value);
  }
  ~Capture() { restore(); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Ends the capture first, so that buffered output is in the file and later output goes to the
  // original destination again.
  std::string bytes() {
    restore();
    std::string out;
    auto h = dos::open(file_.c_str(), dos::Access::read);
    if (!h.ok()) return "(cannot open)";
    dos::set_mode(h.value, dos::Mode::binary);
    char buffer[512];
    for (;;) {
      auto r = dos::read(h.value, buffer, sizeof buffer);
      if (!r.ok() || r.value == 0) break;
      out.append(buffer, r.value);
    }
    (void)dos::close(h.value);
    return out;
  }

 private:
  // Runs its steps once: after bytes() has called it, `saved_` is -1 and the destructor does
  // nothing more. The flush must come before the switch, or the last captured output would miss
  // the file.
  void restore() {
    if (saved_ < 0) return;
    rt::flush_out();
    (void)dos::force_duplicate(saved_, handle_);
    (void)dos::close(saved_);
    saved_ = -1;
  }
  std::string file_;
  dos::Handle handle_;
  dos::Handle saved_ = -1;
};

}  // namespace machine_testing
