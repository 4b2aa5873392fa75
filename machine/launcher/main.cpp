// zorbel, the host command: finds the installed diskette and system drive
// beside its own executable, installs onto the personal drive when that
// holds no installation yet (or with --install), and then replaces itself
// by the installed interpreter on a clean DOS environment.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "machine/launcher/launcher.h"

#ifndef ZORBEL_SHARE_FROM_BIN
#define ZORBEL_SHARE_FROM_BIN "../share/zorbel"
#endif
#ifndef ZORBEL_VERSION
#define ZORBEL_VERSION ""
#endif

namespace fs = std::filesystem;

namespace {

void say(const std::string& text) { std::fprintf(stderr, "zorbel: %s\n", text.c_str()); }

int fail(const std::string& text) {
  say(text);
  return 1;
}

// The diskette (drive A: of the installation) and the system drive.
struct Share {
  std::string diskette, system;
};

bool holds_system(const fs::path& diskette, const fs::path& system) {
  std::error_code ec;
  return fs::is_regular_file(diskette / "install.exe", ec) && fs::is_regular_file(system / "command.com", ec);
}

// Installed, the diskette and the system drive lie in the share directory
// of the prefix; in a build tree, beside the directory of the executable.
bool find_share(Share& share, std::string& looked) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  const fs::path bin = self.parent_path();
  const fs::path installed = (bin / ZORBEL_SHARE_FROM_BIN).lexically_normal();
  looked = installed.string();
  for (const fs::path& root : {installed, bin.parent_path()}) {
    if (holds_system(root / "delivery", root / "system")) {
      share = {(root / "delivery").string(), (root / "system").string()};
      return true;
    }
  }
  return false;
}

std::string home_directory() {
  if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "";
}

bool installed(const std::string& personal) {
  std::error_code ec;
  return fs::is_regular_file(personal + "/bin/shell/zorbel.exe", ec) && fs::is_regular_file(personal + "/etc/sysdefs", ec);
}

// ------------------------------------------------------------ installing

volatile sig_atomic_t stop_signal = 0;

void note_signal(int sig) { stop_signal = sig; }

// While the installer runs, an interrupt or a hang-up reaches it too; the
// launcher notes it, waits for the installer and cleans up after it.
struct NoteSignals {
  struct sigaction old[4];
  static constexpr int signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  NoteSignals() {
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &sa, &old[i]);
  }
  ~NoteSignals() {
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &old[i], nullptr);
  }
};

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Runs install.exe from the diskette onto `target`, answering its two
// questions "a:" and "c:". Returns its exit code (128 + a signal's number)
// and its dialogue in `log`.
int run_installer(const Share& share, const std::string& target, std::string& log) {
  std::vector<std::string> env = launcher::machine_environment(
      {"ZORBEL_DRIVES=A=" + share.diskette + ";C=" + target, "ZORBEL_SYSTEM=" + share.system});
  // The installer's screen stays in memory: its dialogue is read here.
  for (auto it = env.begin(); it != env.end();) it = it->rfind("ZORBEL_SCREEN=", 0) == 0 ? env.erase(it) : it + 1;
  std::vector<std::string> args = {share.diskette + "/install.exe"};
  std::vector<char*> argv = pointers(args), envp = pointers(env);

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (chdir(target.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return -1;
  }
  const char answers[] = "a:\nc:\n";
  (void)!write(in[1], answers, sizeof answers - 1);
  close(in[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got > 0) {
      log.append(buffer, size_t(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    } else if (stop_signal != 0) {
      kill(pid, SIGTERM);
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    if (stop_signal != 0) kill(pid, SIGTERM);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Moves every file of the staged installation over the personal drive
// (a rename replaces a program even while another session runs it) and
// removes what is left of the staging directory.
bool move_over(const fs::path& staging, const fs::path& personal, std::string& error) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path target = personal / fs::relative(it->path(), staging);
    if (it->is_directory()) {
      fs::create_directories(target, ec);
    } else {
      fs::rename(it->path(), target, ec);
    }
    if (ec) {
      error = target.string() + ": " + ec.message();
      return false;
    }
  }
  if (ec) {
    error = staging.string() + ": " + ec.message();
    return false;
  }
  fs::remove_all(staging, ec);
  return true;
}

// The installation is made in a directory of its own beside the personal
// drive and only then put in place, so an installation that fails or is
// interrupted leaves nothing half done behind.
int install(const Share& share, const std::string& personal, bool again) {
  const fs::path drive(personal);
  const fs::path parent = drive.parent_path();
  std::error_code ec;
  fs::create_directories(parent.parent_path(), ec);
  // The personal drive holds the user's mail and files: theirs alone.
  if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return fail(parent.string() + ": " + std::strerror(errno));
  std::string staging = (parent / ".install-XXXXXX").string();
  if (mkdtemp(staging.data()) == nullptr) return fail(parent.string() + ": " + std::strerror(errno));

  if (again)
    say("installing Zorbel again from the diskette A: (" + share.diskette + ")\nzorbel: onto your personal drive C: (" +
        personal + ")");
  else
    say("first start: installing Zorbel from the diskette A: (" + share.diskette +
        ")\nzorbel: onto your personal drive C: (" + personal + ")");

  std::string log;
  int code;
  {
    NoteSignals noting;
    code = run_installer(share, staging, log);
  }
  bool placed = false;
  std::string error;
  if (code == 0 && stop_signal == 0) {
    if (::rename(staging.c_str(), personal.c_str()) == 0) {
      placed = true;
    } else if (errno != EEXIST && errno != ENOTEMPTY) {
      error = personal + ": " + std::strerror(errno);
    } else {
      // The drive exists: files of the user's own stay beside the new ones.
      // When another start has installed at the same moment, this puts the
      // same files in place once more.
      placed = move_over(staging, drive, error);
    }
  }
  fs::remove_all(staging, ec);
  if (stop_signal != 0) {
    say("the installation was interrupted; nothing was changed on C:");
    return 128 + stop_signal;
  }
  if (code != 0) {
    // The dialogue without its carriage returns and its screenful of blank lines.
    std::string shown;
    for (char c : log)
      if (c != '\r' && !(c == '\n' && shown.size() >= 2 && shown.compare(shown.size() - 2, 2, "\n\n") == 0)) shown += c;
    std::fprintf(stderr, "%s\n", shown.c_str());
    return fail("the installation onto " + personal + " failed (exit code " + std::to_string(code) + ")");
  }
  if (!placed) return fail("cannot put the installation in place: " + error);
  say(again ? "installed again." : "installed; later starts use this drive. zorbel --help tells more.");
  // The PC's screen replaces what the terminal shows: at a terminal the
  // news waits until it has been read.
  if (isatty(0) && isatty(2)) {
    say("press Enter to start Zorbel.");
    char c;
    while (read(0, &c, 1) == 1 && c != '\n') {
    }
  }
  return 0;
}

// ------------------------------------------------------------ starting

std::string read_file(const std::string& path, bool& exists) {
  std::ifstream f(path, std::ios::binary);
  exists = bool(f);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  const launcher::Options options = launcher::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.error.empty()) {
    say(options.error);
    std::fprintf(stderr, "Try \"zorbel --help\".\n");
    return 2;
  }
  if (options.version) {
    std::printf("zorbel %s\n", ZORBEL_VERSION);
    return 0;
  }

  const std::string home = home_directory();
  if (home.empty()) return fail("HOME is not set, and the user has no home directory");
  const launcher::Places places = launcher::places(home, getenv("XDG_DATA_HOME"), getenv("XDG_CONFIG_HOME"));
  if (options.help) {
    std::fputs(launcher::help_text().c_str(), stdout);
    std::printf("\nHere the personal drive C: is %s,\nthe file of drives %s.\n", places.personal.c_str(),
                places.settings.c_str());
    return 0;
  }

  Share share;
  std::string looked;
  if (!find_share(share, looked))
    return fail("the delivery diskette and the system drive are missing: " + looked +
                " holds no delivery/install.exe and system/command.com");
  if (const std::string e = launcher::check_apart(places.personal, share.diskette); !e.empty()) return fail(e);

  std::vector<launcher::DriveEntry> settings;
  bool have_settings = false;
  const std::string content = read_file(places.settings, have_settings);
  if (have_settings) {
    if (const std::string e = launcher::read_settings(content, places.settings, home, settings); !e.empty())
      return fail(e);
  }
  std::error_code ec;
  const std::string here = fs::current_path(ec).string();
  std::vector<launcher::DriveEntry> given;
  for (const std::string& text : options.drives) {
    launcher::DriveEntry entry;
    std::string e = launcher::parse_drive(text, home, here, entry);
    for (const launcher::DriveEntry& other : given)
      if (e.empty() && other.letter == entry.letter) e = "drive " + std::string(1, entry.letter) + ": is given twice";
    if (!e.empty()) {
      say(e);
      return 2;
    }
    given.push_back(entry);
  }

  if (options.reinstall || !installed(places.personal)) {
    const int code = install(share, places.personal, options.reinstall && installed(places.personal));
    if (code != 0) return code;
  }
  if (!installed(places.personal))
    return fail(places.personal + " holds no installation (no bin/shell/zorbel.exe or etc/sysdefs)");

  const std::string personal = fs::canonical(places.personal, ec).string();
  const std::vector<launcher::DriveEntry> drives = launcher::drive_map(share.diskette, personal, settings, given);
  // The DOS-style prompt shows the drive and the directory, as
  // AUTOEXEC.BAT would set it on a PC.
  std::vector<std::string> env = launcher::machine_environment(
      {"ZORBEL_DRIVES=" + launcher::drives_variable(drives), "ZORBEL_SYSTEM=" + share.system, "PROMPT=$p$g"});
  std::vector<std::string> args = {personal + "/bin/shell/zorbel.exe"};
  args.insert(args.end(), options.words.begin(), options.words.end());
  std::vector<char*> argv_out = pointers(args), envp = pointers(env);
  // The interpreter finds \etc\sysdefs, \etc\profile and \etc\login on
  // the current drive, which the machine takes from the working directory:
  // the start is at the root of C:, wherever the command was typed.
  if (chdir(personal.c_str()) != 0) return fail(personal + ": " + std::strerror(errno));
  execve(argv_out[0], argv_out.data(), envp.data());
  return fail("cannot start " + args[0] + ": " + std::strerror(errno));
}
