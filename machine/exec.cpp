// Load and execute: a DOS program is a host executable, started in the
// host directory of the current drive's current directory with its command
// tail split as the DOS C run time splits it, the DOS environment it is
// given and the machine's own variables, and waited for.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/tail_words.h"
#include "machine/host.h"
#include "machine/runtime.h"

namespace dos {

using namespace machine;

namespace {

constexpr size_t tail_max = 126;

// A program the host can load: an ELF image or a script naming its
// interpreter. Anything else would only fail inside the started process,
// where not every way of starting one can report it.
bool host_executable_format(const std::string& host) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // the host decides; exec reports what it finds
  char head[4] = {};
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return (n == 4 && memcmp(head, "\x7f" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
}

uint16_t spawn_error(int error) {
  switch (error) {
    case ENOEXEC: return e_invalid_format;
    case EACCES:
    case EPERM:
    case ETXTBSY: return e_access_denied;
    case ENOENT:
    case ENOTDIR: return e_path_not_found;
    case E2BIG:
    case ENOMEM:
    case EAGAIN: return e_not_enough_memory;
    default: return e_invalid_format;
  }
}

// Waits for a started program's end. A request to end that comes
// meanwhile is passed on to it, so that it puts its own things away and
// ends, and this program then gets to its own clean-up: the wait never
// outlasts the request. The signals that ask it are held off from the
// look at the request to the wait, so that none slips in between.
int wait_for_program(pid_t pid) {
  int status = 0;
  bool passed_on = false;
  auto pass_on = [&] {
    if (ending_requested() && !passed_on) {
      kill(pid, requested_ending_signal());
      passed_on = true;
    }
  };
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : ending_signals) sigaddset(&ending, sig);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  const int end_watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (end_watch < 0) {
    // No way to watch for the end: a plain wait, which a request that
    // comes during it still interrupts.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (;;) {
      pass_on();
      if (waitpid(pid, &status, 0) == pid) return status;
      if (errno != EINTR) return 0;
    }
  }
  for (;;) {
    pass_on();
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = 0;
      break;
    }
    struct pollfd p = {end_watch, POLLIN, 0};
    if (done == 0) ppoll(&p, 1, nullptr, &before);
  }
  ::close(end_watch);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return status;
}

}  // namespace

Result<int> exec(const char* path, const char* tail, const char* const* environment) {
  service_entry();
  if (tail == nullptr) tail = "";
  if (strlen(tail) > tail_max) return {0, e_not_enough_memory};
  Resolved r;
  if (uint16_t error = resolve(path, Want::existing, r)) return {0, error};
  if (S_ISDIR(r.st.st_mode) || access(r.host.c_str(), X_OK) != 0) return {0, e_access_denied};
  if (!host_executable_format(r.host)) return {0, e_invalid_format};

  std::vector<std::string> arg_strings{path};
  for (common::TailWord& word : common::split_tail(tail)) arg_strings.push_back(std::move(word.text));
  std::vector<char*> argv;
  for (auto& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The DOS environment (the program's own when none is given), then what
  // the machine tells the programs it starts.
  if (environment == nullptr) environment = dos::environment();
  std::vector<std::string> env_strings;
  for (const char* const* e = environment; *e != nullptr; ++e)
    if (strncmp(*e, "ZORBEL_", 7) != 0) env_strings.emplace_back(*e);
  share_block();
  const Process& p = process();
  const SharedState& s = shared();
  env_strings.push_back("ZORBEL_MACHINE=" + std::to_string(p.shared_fd));
  env_strings.push_back("ZORBEL_DRIVES=" + drives_variable(s));
  env_strings.push_back("ZORBEL_CWD=" + cwd_variable(s));
  env_strings.push_back("ZORBEL_CLOCK_OFFSET=" + std::to_string(s.clock_offset));
  if (s.drives[25].root[0] != 0) env_strings.push_back(std::string("ZORBEL_SYSTEM=") + s.drives[25].root);
  env_strings.push_back(std::string("ZORBEL_TAIL=") + tail);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const DriveState& d = s.drives[s.current_drive];
  const std::string cwd = join_host(d.root, split_host(d.cwd));

  finish_streams();
  before_program();

  // The child shares our memory until it has started the program (as the
  // C library's posix_spawn does it, but without asking after every one of
  // the 64 signals, which cost more than the rest of the start): every
  // signal stays blocked in it until the handlers this machine installs
  // are back at their defaults, so none of ours can run in it.
  sigset_t all, none, before;
  sigfillset(&all);
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  volatile int child_error = 0;
  const char* const program = r.host.c_str();
  const char* const directory = cwd.c_str();
  char* const* const child_argv = argv.data();
  char* const* const child_envp = envp.data();
  pid_t pid = vfork();
  if (pid == 0) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    // One call each sets the default and tells what was there: an ignore
    // goes back (every signal is held off here, so none comes between).
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
      struct sigaction old;
      if (sigaction(sig, &standard, &old) == 0 && old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
    }
    if (chdir(directory) != 0) {
      child_error = errno;
      _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    execve(program, child_argv, child_envp);
    child_error = errno;
    _exit(127);
  }
  int error = pid < 0 ? errno : child_error;
  if (pid > 0 && error != 0) {
    // Started but not run: its end is collected here.
    int ignored;
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (error != 0) {
    after_program();
    return {0, spawn_error(error)};
  }

  const int status = wait_for_program(pid);
  after_program();
  int code = 0;
  if (WIFEXITED(status)) {
    code = WEXITSTATUS(status) & 0xFF;
  } else if (WIFSIGNALED(status)) {
    code = 128 + WTERMSIG(status);
    if (WTERMSIG(status) == SIGINT) interrupt_pending = 1;
  }
  // A Ctrl-C during the program reaches its handler now that it has ended.
  service_entry();
  return {code, e_ok};
}

}  // namespace dos

namespace rt {

int spawn(const char* path, const char* const* argv, const char* const* environment) {
  std::string tail;
  for (int i = 1; argv != nullptr && argv[0] != nullptr && argv[i] != nullptr; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  if (tail.size() > 126) return -1;
  auto r = dos::exec(path, tail.c_str(), environment);
  return r.ok() ? r.value : -1;
}

}  // namespace rt
