// A fresh interpreter for unit tests: a temporary directory as drive C:
// (current, at its root), a Shell with every message text replaced by its
// identifier (so a report reads "shell: m_enoent"), roomy areas, empty
// tables, and the output of handles 1 and 2 captured.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "zorbel/core/shell.h"

namespace zorbel::testing {

class TestShell {
 public:
  // Sizes as in /etc/sysdefs: environment and alias slots, FunctionBuffer,
  // CommandBuffer.
  explicit TestShell(uint16_t function_size = 32000, uint16_t command_size = 32000);
  ~TestShell();
  TestShell(const TestShell&) = delete;
  TestShell& operator=(const TestShell&) = delete;

  Shell& shell() { return *shell_; }
  // The host directory that is drive C:.
  const std::string& drive() const { return drive_; }
  // Writes a file on the drive (relative host path, parents created).
  void write_file(const std::string& relative, const std::string& content) const;
  std::string read_file(const std::string& relative) const;

  // What handles 1 and 2 received since the last call (bytes as written,
  // so text mode shows "\r\n"); each call empties its capture.
  std::string take_out();
  std::string take_err();
  // Makes `bytes` the rest of standard input (a file as handle 0).
  void set_input(const std::string& bytes);

 private:
  std::unique_ptr<Shell> shell_;
  std::string drive_;
  std::string out_file_, err_file_, in_file_;
  int saved_[3] = {-1, -1, -1};
  std::FILE* host_stdout_ = nullptr;  // the C streams as the test framework had them
  std::FILE* host_stderr_ = nullptr;
  std::FILE* report_out_ = nullptr;   // the same places, while handles 1 and 2 are captured
  std::FILE* report_err_ = nullptr;
};

}  // namespace zorbel::testing
