// A program of the system in a real terminal: a tmux server of its own (a
// socket named for this test alone, so that tests run side by side), one
// session of a chosen size running the program on a drive, keys sent as a
// user types them, the pane read back, resizes, and the screen dump once
// the program has ended. Every wait polls the pane with a generous limit.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace tmux {

using Rows = std::vector<std::string>;

// Runs tmux with the arguments (no shell in between); what it printed.
inline std::string run(const std::vector<std::string>& args, int* status = nullptr) {
  int out[2];
  if (pipe(out) != 0) return "";
  std::vector<std::string> all = {"tmux"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    execvp("tmux", argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(out[0]);
  int s = 0;
  waitpid(pid, &s, 0);
  if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return text;
}

struct Options {
  int width = 80, height = 25;
  std::map<std::string, std::string> env;  // added to the defaults
  std::string program;                     // "" = the drive's zorbel.exe
};

class Session {
 public:
  Session(const harness::Drive& drive, const Options& options = {}) {
    static std::atomic<int> count{0};
    socket_ = "zorbel-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    screen_file_ = drive.root() + ".screen";
    std::remove(screen_file_.c_str());
    std::map<std::string, std::string> env = {
        {"ZORBEL_DRIVES", "C=" + drive.root()}, {"ZORBEL_CLOCK", "2024-03-05T14:07:09"},
        {"ZORBEL_SCREEN", screen_file_},       {"TZ", "UTC"},
        {"PROMPT", "$p$g"},
    };
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> args = {"-L", socket_, "-f", "/dev/null", "start-server", ";",
                                     "set", "-g", "status", "off", ";",
                                     "set", "-g", "remain-on-exit", "on", ";",
                                     "set", "-g", "remain-on-exit-format", "", ";",
                                     "new-session", "-d", "-s", "main", "-x", std::to_string(options.width),
                                     "-y", std::to_string(options.height), "-c", drive.root(), "--", "env", "-i"};
    for (const auto& [k, v] : env)
      if (v != harness::unset_variable) args.push_back(k + "=" + v);
    args.push_back(options.program.empty() ? drive.host("bin/shell/zorbel.exe") : options.program);
    run(args);
    socket_path_ = show("#{socket_path}");
  }
  ~Session() {
    run({"-L", socket_, "kill-server"});
    // The server leaves its socket behind.
    if (!socket_path_.empty()) std::remove(socket_path_.c_str());
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Keys by tmux's names: "Enter", "C-c", "M-b", "Escape", "F1".
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"-L", socket_, "send-keys", "-t", "main"};
    args.insert(args.end(), names.begin(), names.end());
    run(args);
  }
  // Text typed as it stands (UTF-8).
  void type(const std::string& text) { run({"-L", socket_, "send-keys", "-t", "main", "-l", text}); }
  void line(const std::string& text) {
    type(text);
    keys({"Enter"});
  }

  // The pane's rows, trailing blanks removed.
  Rows pane() const {
    std::istringstream in(run({"-L", socket_, "capture-pane", "-p", "-t", "main"}));
    Rows rows;
    for (std::string row; std::getline(in, row);) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }
  std::string pane_text() const {
    std::string all;
    for (const auto& r : pane()) all += r + "\n";
    return all;
  }

  bool wait_for(const std::function<bool(const Rows&)>& ok, int timeout_ms = 20000) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      if (ok(pane())) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Some row holds the text.
  bool wait_for_text(const std::string& text, int timeout_ms = 20000) const {
    return wait_for([&](const Rows& rows) { return holds(rows, text); }, timeout_ms);
  }
  // The last row that is not blank is exactly `text` (a prompt waiting).
  bool wait_for_last_row(const std::string& text, int timeout_ms = 20000) const {
    return wait_for([&](const Rows& rows) { return last_row(rows) == text; }, timeout_ms);
  }
  static bool holds(const Rows& rows, const std::string& text) {
    for (const auto& r : rows)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  static std::string last_row(const Rows& rows) {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      if (!it->empty()) return *it;
    return "";
  }

  void resize(int width, int height) {
    run({"-L", socket_, "resize-window", "-t", "main", "-x", std::to_string(width), "-y", std::to_string(height)});
  }
  std::string show(const std::string& format) const {
    std::string s = run({"-L", socket_, "display-message", "-p", "-t", "main", format});
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The host process the pane runs (the program).
  pid_t pid() const { return static_cast<pid_t>(std::stol("0" + show("#{pane_pid}"))); }
  bool ended() const { return show("#{pane_dead}") == "1"; }
  bool wait_end(int timeout_ms = 20000) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ended()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // The machine's screen as the program left it (after the end).
  harness::Screen screen() const { return harness::parse_screen(harness::slurp(screen_file_)); }

 private:
  std::string socket_;
  std::string socket_path_;
  std::string screen_file_;
};

// After the program has ended in a terminal of `height` rows (25 or more):
// the pane as the machine's screen says it must look, in the terminal's
// top-left corner. Leaving, the machine puts the host's prompt on the line
// after the cursor, which scrolls the terminal once when the cursor is on
// the terminal's bottom row.
inline Rows expected_pane(const harness::Screen& screen, int height = 25) {
  Rows rows = screen.rows;
  rows.resize(static_cast<size_t>(height));
  if (screen.row == height - 1) {
    rows.erase(rows.begin());
    rows.push_back("");
  }
  return rows;
}

}  // namespace tmux
