// A fresh interpreter for unit tests (see test_shell.h). Handles 1 and 2 go
// to files on the test drive for the life of the TestShell and come back at
// its end.
#include "zorbel/core/test_shell.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "machine/dos.h"
#include "machine/program.h"
#include "machine/runtime.h"
#include "zorbel/core/buffers.h"
#include "zorbel/core/names.h"

namespace fs = std::filesystem;

namespace zorbel::testing {

namespace {

// A file that cannot be opened yields an empty string, so callers cannot tell a missing file from
// an empty one.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TestShell::TestShell(uint16_t function_size, uint16_t command_size) {
  std::string pattern = (fs::temp_directory_path() / "zorbel-unit-XXXXXX").string();
  // mkdtemp replaces the X's in place, so afterwards `pattern` holds the name of the directory it
  // made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  drive_ = pattern;
  fs::create_directories(drive_ + "/.capture");
  setenv("ZORBEL_DRIVES", ("C=" + drive_).c_str(), 1);
  unsetenv("ZORBEL_MACHINE");
  unsetenv("ZORBEL_SCREEN");
  fs::current_path(drive_);
  char program[] = "zorbel_test";
  char* argv[] = {program, nullptr};
  machine::start(1, argv);

  shell_ = std::make_unique<Shell>();
  install_shell(shell_.get());
  Shell& s = *shell_;
  for (int i = 0; i < common::message_count; ++i) s.messages.text[i] = common::message_names[i];
  s.messages.sizes[common::n_envbuf] = 160;
  s.messages.sizes[common::n_alibuf] = 160;
  s.messages.sizes[common::n_funbuf] = function_size;
  s.messages.sizes[common::n_cmibuf] = command_size;
  core::nt_init(s.names.env);
  core::nt_init(s.names.aliases);
  core::buffers_init(s.buffers, command_size, function_size);

  // Dot-names are hidden from DOS, so the capture files stay out of listings.
  out_file_ = drive_ + "/.capture/out";
  err_file_ = drive_ + "/.capture/err";
  in_file_ = drive_ + "/.capture/in";
  // Output still buffered belongs to the old handle 1, so it goes out before the handle is
  // redirected.
  rt::flush_out();
  const char* dos_names[] = {"C:\\.capture\\out", "C:\\.capture\\err"};
  for (int h = 1; h <= 2; ++h) {
    // The duplicate keeps the old target reachable for the destructor; handle 1 takes
    // dos_names[0], handle 2 dos_names[1].
    saved_[h] = dos::duplicate(h).value;
    auto created = dos::create(dos_names[h - 1]);
    if (!created.ok()) throw std::runtime_error("cannot capture output");
    (void)dos::force_duplicate(created.value, h);
    (void)dos::close(created.value);
  }
  // The test framework reports through the C streams; they keep writing to
  // where handles 1 and 2 pointed before, so a failure message is seen and
  // never lands in the capture.
  std::fflush(stdout);
  std::fflush(stderr);
  host_stdout_ = stdout;
  host_stderr_ = stderr;
  // Each stream gets a second duplicate of its own, because fclose closes the descriptor under it
  // and saved_ must outlive that.
  stdout = report_out_ = fdopen(dos::duplicate(saved_[1]).value, "w");
  stderr = report_err_ = fdopen(dos::duplicate(saved_[2]).value, "w");
  setvbuf(stderr, nullptr, _IONBF, 0);
  // An empty file as handle 0 keeps a test from reading the host's input, and this first call also
  // saves the original handle.
  set_input("");
}

TestShell::~TestShell() {
  std::fflush(stdout);
  // The C streams are switched back before the report streams close, so stdout and stderr never
  // name a closed FILE.
  stdout = host_stdout_;
  stderr = host_stderr_;
  std::fclose(report_out_);
  std::fclose(report_err_);
  rt::flush_out();
  for (int h = 0; h <= 2; ++h) {
    // -1 marks a handle that was never saved, as when nothing has replaced it.
    if (saved_[h] < 0) continue;
    (void)dos::force_duplicate(saved_[h], h);
    (void)dos::close(saved_[h]);
  }
  core::nt_clear(shell_->names.env);
  core::nt_clear(shell_->names.aliases);
  install_shell(nullptr);
  std::error_code ec;
  fs::current_path(fs::temp_directory_path(), ec);
  // Owner rights are added to an entry before the increment descends into it, so directories a
  // test made unreadable can still be walked and removed.
  for (auto it = fs::recursive_directory_iterator(drive_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(drive_, ec);
}

void TestShell::write_file(const std::string& relative, const std::string& content) const {
  fs::path p = drive_ + "/" + relative;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string TestShell::read_file(const std::string& relative) const { return slurp(drive_ + "/" + relative); }

// The handle stays open across calls, so emptying the file is not enough: after 12 bytes are
// taken, the next write would land at offset 12 behind a gap of zeros. Seeking to 0 prevents that.
std::string TestShell::take_out() {
  rt::flush_out();
  std::string s = slurp(out_file_);
  std::ofstream(out_file_, std::ios::trunc | std::ios::binary);
  (void)dos::seek(1, 0, dos::from_start);
  return s;
}

std::string TestShell::take_err() {
  std::string s = slurp(err_file_);
  std::ofstream(err_file_, std::ios::trunc | std::ios::binary);
  (void)dos::seek(2, 0, dos::from_start);
  return s;
}

void TestShell::set_input(const std::string& bytes) {
  {
    // The block ends the stream's life, which puts the bytes in the file before DOS opens it.
    std::ofstream f(in_file_, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  // Saved only once; a later call would otherwise save the previous input file instead of the
  // original handle.
  if (saved_[0] < 0) saved_[0] = dos::duplicate(0).value;
  auto opened = dos::open("C:\\.capture\\in", dos::Access::read);
  if (!opened.ok()) throw std::runtime_error("cannot set input");
  (void)dos::force_duplicate(opened.value, 0);
  (void)dos::close(opened.value);
  // An end of file met in the earlier input must not hide the new bytes.
  rt::in_clear_eof();
}

}  // namespace zorbel::testing
