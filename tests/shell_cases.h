// The table driver of the interpreter's end-to-end tests: each case lays
// out files on a fresh installed drive, types its lines into zorbel.exe
// (logged in as gast, so the current directory is the root of C:) and
// compares what came out.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"

namespace shell_cases {

struct Case {
  const char* name = "";
  // Files to lay out (relative path, content); a path ending in "/" is a
  // directory, a content of "@probe" installs the words probe there and
  // "@delete" removes what the installation put there.
  std::vector<std::pair<std::string, std::string>> files = {};
  // What is typed: "\r" is Enter for the line editor; lines that `read`
  // or `cat` take end in "\n".
  std::string input = {};
  // Handle 1, with "\r\n" read as "\n" unless raw is set.
  std::string out = {};
  // Texts that handle 2 must hold, and texts it must not.
  std::vector<std::string> err = {};
  std::vector<std::string> err_not = {};
  int status = 0;
  std::map<std::string, std::string> env = {};
  bool raw = false;
  // Files that must exist afterwards, with their content ("*" for any),
  // and files that must not.
  std::vector<std::pair<std::string, std::string>> after = {};
  std::vector<std::string> absent = {};
  // With out "*": texts that handle 1 must hold.
  std::vector<std::string> out_has = {};
};

inline std::string probe_program() { return harness::build_dir() + "/tests/words_probe.exe"; }

inline void lay_out(const harness::Drive& drive, const Case& c) {
  namespace fs = std::filesystem;
  for (const auto& [path, content] : c.files) {
    if (content == "@delete") {
      fs::remove(drive.host(path));
    } else if (!path.empty() && path.back() == '/') {
      drive.mkdir(path);
    } else if (content == "@probe") {
      fs::create_directories(fs::path(drive.host(path)).parent_path());
      // A link into the delivery is replaced, never written through.
      fs::remove(drive.host(path));
      fs::copy_file(probe_program(), drive.host(path), fs::copy_options::overwrite_existing);
    } else {
      drive.write(path, content);
    }
  }
}

using harness::lf;

inline harness::Outcome run_case(const harness::Drive& drive, const Case& c) {
  drive.install_system();
  lay_out(drive, c);
  // The login question takes the first line: Enter logs in as gast.
  return harness::zorbel(drive, "\n" + c.input, c.env);
}

inline void check(const Case& c) {
  harness::Drive drive;
  const harness::Outcome r = run_case(drive, c);
  SCOPED_TRACE(c.name);
  EXPECT_FALSE(r.timed_out);
  if (c.out != "*") {
    EXPECT_EQ(c.raw ? r.out : lf(r.out), c.out) << "stderr: " << r.err;
  }
  for (const auto& text : c.out_has) EXPECT_NE(lf(r.out).find(text), std::string::npos) << "stdout lacks: " << text << "\nstdout: " << r.out;
  for (const auto& text : c.err) EXPECT_NE(lf(r.err).find(text), std::string::npos) << "stderr lacks: " << text << "\nstderr: " << r.err;
  for (const auto& text : c.err_not) EXPECT_EQ(lf(r.err).find(text), std::string::npos) << "stderr has: " << text;
  EXPECT_EQ(r.status, c.status);
  for (const auto& [path, content] : c.after) {
    EXPECT_TRUE(drive.exists(path)) << path;
    if (content != "*" && drive.exists(path)) {
      EXPECT_EQ(drive.read(path), content) << path;
    }
  }
  for (const auto& path : c.absent) EXPECT_FALSE(drive.exists(path)) << path;
}

}  // namespace shell_cases
