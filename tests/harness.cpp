// The end-to-end test driver (see harness.h). It talks to the host directly:
// it stands outside the hosted PC, as a user's terminal would.
#include "tests/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace harness {

// Gives each test a throwaway directory as its drive, runs a program on it with piped input and
// output, and returns what the program printed, its exit status and its final screen. A test
// creates a Drive, usually fills it with install_system, and then calls run or zorbel; the
// directory disappears with the Drive. The environment variable ZORBEL_TEST_BUILD must name the
// build tree, because the programs and system files are taken from there. The remaining helpers
// convert line ends, read the screen dump and build the bytes of a sysdefs file.
std::string build_dir() {
  const char* dir = std::getenv("ZORBEL_TEST_BUILD");
  if (dir == nullptr || *dir == 0) throw std::runtime_error("ZORBEL_TEST_BUILD is not set");
  return dir;
}

std::string program(const std::string& name) {
  if (name == "install.exe") return build_dir() + "/delivery/install.exe";
  if (name == "command.com") return build_dir() + "/system/command.com";
  return build_dir() + "/delivery/bin/shell/" + name;
}

// mkdtemp replaces the six X in the string itself, so root_ can be taken from pattern only after
// the call.
Drive::Drive() {
  std::string pattern = (fs::temp_directory_path() / "zorbel-drive-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

Drive::~Drive() {
  // The error_code overloads matter here: an exception leaving a destructor would end the whole
  // test program.
  std::error_code ec;
  // Read-only files and directories must not keep the tree alive.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

std::string Drive::host(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

void Drive::write(const std::string& relative, const std::string& content) const {
  fs::path p = host(relative);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

// Throws for a missing file, so that a test cannot mistake it for an empty one; slurp returns an
// empty string instead.
std::string Drive::read(const std::string& relative) const {
  std::ifstream f(host(relative), std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + host(relative));
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Drive::exists(const std::string& relative) const { return fs::exists(host(relative)); }

void Drive::mkdir(const std::string& relative) const { fs::create_directories(host(relative)); }

// Programs are linked, so they still lie in the build tree, while the etc files are copied and a
// test can change them without touching the delivery. An etc file that the delivery lacks is
// skipped.
void Drive::install_system() const {
  const fs::path delivery = build_dir() + "/delivery";
  mkdir("bin/shell");
  mkdir("etc/mail");
  for (const auto& entry : fs::directory_iterator(delivery / "bin/shell")) {
    fs::path link = host("bin/shell/" + entry.path().filename().string());
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(entry.path(), link);
  }
  for (const char* name : {"sysdefs", "login", "profile", "manual"}) {
    if (fs::exists(delivery / "etc" / name))
      fs::copy_file(delivery / "etc" / name, host(std::string("etc/") + name),
                    fs::copy_options::overwrite_existing);
  }
}

// Needs install_system first, since it replaces the links made there. The z directory is used only
// if the caller maps a drive to it, because run by default maps C alone.
void Drive::copy_programs() const {
  for (const auto& entry : fs::directory_iterator(host("bin/shell"))) {
    if (!entry.is_symlink()) continue;
    const fs::path target = fs::read_symlink(entry.path());
    fs::remove(entry.path());
    fs::copy_file(target, entry.path());
  }
  mkdir("z");
  fs::copy_file(program("command.com"), host("z/command.com"), fs::copy_options::overwrite_existing);
}

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::string slurp(const std::string& host_path) {
  std::ifstream f(host_path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

Outcome run(const Drive& drive, const Invocation& inv) {
  std::map<std::string, std::string> env = {
      {"ZORBEL_DRIVES", "C=" + drive.root()},
      {"ZORBEL_CLOCK", "2024-03-05T14:07:09"},
      {"TZ", "UTC"},
  };
  // Lies beside the drive's directory, not in it, so the shell does not see it among its files;
  // the unique directory name keeps tests apart.
  const std::string screen_file = drive.root() + "/../" + fs::path(drive.root()).filename().string() + ".screen";
  env["ZORBEL_SCREEN"] = screen_file;
  for (const auto& [k, v] : inv.env) env[k] = v;
  // Done after the merge, so a caller can also remove a default such as TZ.
  for (auto it = env.begin(); it != env.end();) it = it->second == unset_variable ? env.erase(it) : std::next(it);

  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  // Pointers are taken only once env_strings is complete, as a growing vector would move the
  // strings.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = {inv.program};
  arg_strings.insert(arg_strings.end(), inv.args.begin(), inv.args.end());
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::remove(screen_file.c_str());
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
  const std::string cwd = inv.cwd.empty() ? drive.root() : inv.cwd;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // A copy of the input pipe's write end left open in the child would keep it from ever seeing
    // end of input.
    for (int fd = 3; fd < 256; ++fd) close(fd);
    // Its own process group lets the kill at the deadline reach the programs it started as well.
    setpgid(0, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (inv.in_child) inv.in_child();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The loop below ends when both outputs reach end of file, which cannot happen while the parent
  // holds their write ends.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // A blocking write of long input could hang while the child itself waits for its full output
  // pipe to be read.
  set_nonblocking(in_pipe[1]);
  signal(SIGPIPE, SIG_IGN);

  Outcome result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (inv.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(inv.timeout_seconds);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds, n, left) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = ::write(in_fd, inv.input.data() + written, inv.input.size() - written);
        if (w > 0) written += size_t(w);
        // If the child has closed its input, the rest is dropped and its output is still
        // collected; SIGPIPE is ignored so that write returns an error here.
        if (w < 0 && errno != EAGAIN) written = inv.input.size();
        if (written >= inv.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[4096];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buf, size_t(r));
      } else if (r == 0 || errno != EAGAIN) {
        if (fds[i].fd == out_pipe[0]) out_open = false;
        else err_open = false;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported as a shell would: SIGKILL, 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.screen = slurp(screen_file);
  std::remove(screen_file.c_str());
  return result;
}

Outcome zorbel(const Drive& drive, const std::string& input, std::map<std::string, std::string> env) {
  Invocation inv;
  inv.program = drive.host("bin/shell/zorbel.exe");
  inv.input = input;
  inv.env = std::move(env);
  return run(drive, inv);
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Drops a \r only directly before \n; a lone one stays, so "a\r\r\n" becomes "a\r\n".
std::string lf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// The first 25 lines are taken as rows whatever they say, so screen text starting with "cursor "
// is not misread.
Screen parse_screen(const std::string& dump) {
  Screen s;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    if (s.rows.size() < 25) {
      s.rows.push_back(line);
    } else if (line.rfind("cursor ", 0) == 0) {
      std::istringstream(line.substr(7)) >> s.row >> s.column;
    } else if (line.rfind("bells ", 0) == 0) {
      s.bells = std::stol(line.substr(6));
    }
  }
  return s;
}

// Numbers are 16 bits, low byte first. Texts "ab" and "c" with the size 300 give 05 00, the five
// bytes of both texts with their zeros, then 2C 01.
std::string sysdefs_bytes(const std::vector<std::string>& texts, const std::vector<unsigned>& sizes) {
  std::string block;
  for (const std::string& t : texts) block += t + '\0';
  std::string out;
  auto put16 = [&out](unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
  };
  put16(unsigned(block.size()));
  out += block;
  for (unsigned v : sizes) put16(v);
  return out;
}

}  // namespace harness
