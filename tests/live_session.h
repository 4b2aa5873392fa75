// A running interpreter for the tests that work with it while it runs:
// lines sent one at a time, its output gathered as it comes, signals sent
// at chosen moments, its open descriptors read through /proc, and the
// host's faults set up in the child before it starts (limits, another
// user, a pseudo-terminal in place of the pipes).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace live {

struct Options {
  std::map<std::string, std::string> env;  // added to the defaults below
  // Runs in the child just before the program starts: limits, a change
  // of user.
  std::function<void()> in_child;
  // Handles 0 to 2 on a pseudo-terminal instead of pipes, and whether it
  // becomes the interpreter's controlling terminal.
  bool terminal = false;
  bool controlling = true;
  std::string program;  // "" = the installed zorbel.exe
  std::vector<std::string> args;  // after argument 0
};

class Session {
 public:
  Session(const harness::Drive& drive, const Options& options = {}) {
    std::map<std::string, std::string> env = {
        {"ZORBEL_DRIVES", "C=" + drive.root()},
        {"ZORBEL_CLOCK", "2024-03-05T14:07:09"},
        {"TZ", "UTC"},
        {"TERM", "xterm"},
    };
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env)
      if (v != harness::unset_variable) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = options.program.empty() ? drive.host("bin/shell/zorbel.exe") : options.program;
    std::vector<std::string> arg_strings = options.args;
    std::vector<char*> argv = {program.data()};
    for (auto& a : arg_strings) argv.push_back(a.data());
    argv.push_back(nullptr);

    terminal_ = options.terminal;
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    std::string slave_name;
    if (terminal_) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pseudo-terminal");
      winsize size{};
      size.ws_row = 25;
      size.ws_col = 80;
      ioctl(master_, TIOCSWINSZ, &size);
      slave_name = ptsname(master_);
    } else if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) {
      throw std::runtime_error("pipe failed");
    }

    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ == 0) {
      if (terminal_) {
        setsid();
        const int slave = open(slave_name.c_str(), O_RDWR | (options.controlling ? 0 : O_NOCTTY));
        if (slave < 0) _exit(126);
        if (options.controlling) ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
      } else {
        setpgid(0, 0);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
      }
      for (int fd = 3; fd < 256; ++fd) close(fd);
      if (chdir(drive.root().c_str()) != 0) _exit(126);
      signal(SIGPIPE, SIG_DFL);
      if (options.in_child) options.in_child();
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (terminal_) {
      fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    } else {
      close(in_pipe[0]);
      close(out_pipe[1]);
      close(err_pipe[1]);
      in_ = in_pipe[1];
      out_fd_ = out_pipe[0];
      err_fd_ = err_pipe[0];
      fcntl(out_fd_, F_SETFL, fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
      fcntl(err_fd_, F_SETFL, fcntl(err_fd_, F_GETFL) | O_NONBLOCK);
    }
    // The group of the interpreter exists before the first signal is sent.
    if (!terminal_) setpgid(pid_, pid_);
  }

  ~Session() {
    if (status_ < 0 && pid_ > 0) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    for (int fd : {in_, out_fd_, err_fd_, master_})
      if (fd >= 0) close(fd);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pid_t pid() const { return pid_; }

  // Bytes for standard input (the pipe, or what is typed on the terminal).
  void send(const std::string& bytes) {
    const int fd = terminal_ ? master_ : in_;
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < bytes.size() && fd >= 0 && std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      pump(1);
    }
  }
  void close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // The terminal goes away: its master side is closed.
  void close_terminal() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Gathers output for `ms` milliseconds (at least one look).
  void pump(int ms) { pump_for(std::chrono::milliseconds(ms)); }

  // Gathers output for the given time; with `until_data`, only until
  // something came.
  void pump_for(std::chrono::microseconds time, bool until_data = false) {
    const auto until = std::chrono::steady_clock::now() + time;
    do {
      pollfd fds[2];
      int n = 0;
      if (terminal_) {
        if (master_ >= 0) fds[n++] = {master_, POLLIN, 0};
      } else {
        if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
        if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
      }
      const long long left_us = std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now()).count());
      if (n == 0) {
        if (left_us > 0) usleep(useconds_t(std::min<long long>(left_us, 10000)));
        continue;
      }
      const timespec limit = {time_t(left_us / 1000000), long(left_us % 1000000) * 1000};
      if (ppoll(fds, nfds_t(n), &limit, nullptr) <= 0) continue;
      bool got_data = false;
      for (int i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[8192];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          std::string& to = fds[i].fd == err_fd_ ? err : out;
          to.append(buffer, size_t(got));
          got_data = true;
          // A terminal answers the question for its cursor.
          if (terminal_ && std::string(buffer, size_t(got)).find("\x1b[6n") != std::string::npos)
            (void)!::write(master_, "\x1b[1;1R", 6);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          // That end is closed: nothing more comes from it.
          if (fds[i].fd == out_fd_) {
            close(out_fd_);
            out_fd_ = -1;
          } else if (fds[i].fd == err_fd_) {
            close(err_fd_);
            err_fd_ = -1;
          } else if (fds[i].fd == master_) {
            close(master_);
            master_ = -1;
          }
        }
      }
      if (until_data && got_data) return;
    } while (std::chrono::steady_clock::now() < until);
  }

  // Waits until handle 1 holds `text` after position `from`; the position
  // after it, or nullopt when it did not come within `ms`.
  std::optional<size_t> wait_for(const std::string& text, int ms, size_t from = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const size_t at = out.find(text, from);
      if (at != std::string::npos) return at + text.size();
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      pump_for(std::chrono::milliseconds(20), true);
    }
  }

  void interrupt(bool whole_group) { kill(whole_group ? -pid_ : pid_, SIGINT); }

  // The exit code (128 + signal when killed) once the program has ended,
  // or nullopt when it still runs after `ms`.
  std::optional<int> wait_exit(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (status_ < 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (status_ >= 0) {
        pump(0);
        return status_;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      pump(10);
    }
  }

  // The open descriptors of the running program and what each points at.
  std::map<int, std::string> descriptors() const {
    std::map<int, std::string> result;
    const std::string dir = "/proc/" + std::to_string(pid_) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return result;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[4096];
      const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      result[std::atoi(e->d_name)] = n > 0 ? std::string(target, size_t(n)) : "?";
    }
    closedir(d);
    return result;
  }

  // CPU time the program has used so far, in clock ticks.
  long cpu_ticks() const {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
    if (f == nullptr) return -1;
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    // The fields after the name in parentheses: state is the 3rd, utime
    // and stime the 14th and 15th.
    const char* p = std::strrchr(buffer, ')');
    if (p == nullptr || n == 0) return -1;
    long utime = 0, stime = 0;
    int field = 2;
    for (const char* q = p + 1; *q != 0 && field < 15; ++q) {
      if (*q != ' ') continue;
      ++field;
      if (field == 14) utime = std::atol(q + 1);
      if (field == 15) stime = std::atol(q + 1);
    }
    return utime + stime;
  }

  std::string out;  // handle 1 (or everything the terminal showed)
  std::string err;  // handle 2

 private:
  bool terminal_ = false;
  pid_t pid_ = -1;
  int status_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1, master_ = -1;
};

}  // namespace live
