// The benchmark runner behind bench/run: the same work in Zorbel and in
// each peer shell, the runs of all shells alternating round after round,
// then the median time of each, its ratio to each peer, the peak memory of
// every run (wait4's ru_maxrss, which covers the programs a run waited
// for) and the goals. It stands outside the hosted PC, as a user's
// terminal would, and talks to the host directly.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Peer {
  std::string name;
  std::vector<std::string> command;  // the shell and its arguments before the script
  bool arithmetic;                   // has (( )) for the idiomatic loop
};

// One piece of work, written once for Zorbel and once for the peers.
struct Workload {
  const char* key;
  const char* title;
  std::string zorbel;         // the user's profile that does the work
  std::string posix;          // the script for dash and busybox
  std::string korn;           // the script for the shells with (( )); empty: posix
  std::string expect;         // what standard output must hold
  bool startup = false;       // the peers run `sh -c true` instead of a script
  int files = 0;              // empty files f00000.txt... made in `files_in`
  const char* files_in = "";  // below the drive (also the peers' directory)
};

struct Sample {
  double ms;
  long max_rss_kib;
};

struct Result {
  std::vector<Sample> samples;
  double median_ms() const {
    std::vector<double> t;
    for (const auto& s : samples) t.push_back(s.ms);
    std::sort(t.begin(), t.end());
    if (t.empty()) return 0;
    return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
  }
  long peak_kib() const {
    long m = 0;
    for (const auto& s : samples) m = std::max(m, s.max_rss_kib);
    return m;
  }
};

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(2);
}

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) die("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs a command with `input` on standard input (a file) and standard
// output collected in `output`; the wall time from fork to the end of
// wait4, and the peak resident size the kernel reports for it.
Sample run_once(const std::vector<std::string>& command, const std::vector<std::string>& env,
                const fs::path& cwd, const fs::path& input, const fs::path& output) {
  std::vector<char*> argv, envp;
  std::vector<std::string> a = command, e = env;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);

  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    int in = open(input.c_str(), O_RDONLY);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || null < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) die("wait4 failed");
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die(command[0] + " ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
  return {std::chrono::duration<double, std::milli>(end - begin).count(), usage.ru_maxrss};
}

std::string zorbel_loop(const std::string& body, int count) {
  return "i=0\nwhile let \"$i < " + std::to_string(count) + "\"\ndo\n" + body + "let i=$i+1\ndone\n";
}
std::string posix_loop(const std::string& body, int count) {
  return "i=0\nwhile [ $i -lt " + std::to_string(count) + " ]; do\n" + body + "i=$((i+1))\ndone\n";
}
std::string korn_loop(const std::string& body, int count) {
  return "i=0\nwhile (( i < " + std::to_string(count) + " )); do\n" + body + "(( i++ ))\ndone\n";
}

// A script of `lines` assignments, each a line of its own; the shell's
// reading and parsing of them is the work.
std::string long_script(int lines) {
  std::string s;
  for (int i = 1; i <= lines; ++i) s += "v=line" + std::to_string(i) + "\n";
  return s + "echo $v\n";
}

std::vector<Workload> workloads(int scale) {
  const int loops = 100000 / scale, calls = 100000 / scale, substs = 2000 / scale, tests = 500 / scale;
  const int big_tests = 200 / scale, big_files = 10000, lines = 100000 / scale;
  std::vector<Workload> w;
  w.push_back({"loop", "counting loop", zorbel_loop("", loops) + "echo $i\n",
               posix_loop("", loops) + "echo $i\n", korn_loop("", loops) + "echo $i\n",
               std::to_string(loops)});
  w.push_back({"function", "function calls",
               "function f {\nlet x=$x+1\n}\nx=0\n" + zorbel_loop("f\n", calls) + "echo $x\n",
               "f() { x=$((x+1)); }\nx=0\n" + posix_loop("f\n", calls) + "echo $x\n",
               "f() { (( x++ )); }\nx=0\n" + korn_loop("f\n", calls) + "echo $x\n",
               std::to_string(calls)});
  w.push_back({"subst", "command substitution",
               zorbel_loop("x=`echo hi`\n", substs) + "echo $i $x\n",
               posix_loop("x=$(echo hi)\n", substs) + "echo $i $x\n",
               korn_loop("x=$(echo hi)\n", substs) + "echo $i $x\n", std::to_string(substs) + " hi"});
  w.push_back({"pattern", "pattern over 1,000 files",
               "for f in files/*.*\ndo\ndone\necho $f\n",
               "for f in files/*; do :; done\necho $f\n", "", "files/f00999.txt", false, 1000, "files"});
  w.push_back({"bigpattern", "pattern over 10,000 files",
               "for f in files/f09*.*\ndo\ndone\necho $f\n",
               "for f in files/f09*; do :; done\necho $f\n", "", "files/f09999.txt", false, big_files, "files"});
  w.push_back({"test", "condition evaluator runs",
               zorbel_loop("test 1 = 1\n", tests) + "test 1 = 1\necho $i $ECODE\n",
               posix_loop("/usr/bin/test 1 -eq 1\n", tests) + "/usr/bin/test 1 -eq 1; echo $i $?\n",
               korn_loop("/usr/bin/test 1 -eq 1\n", tests) + "/usr/bin/test 1 -eq 1; echo $i $?\n",
               std::to_string(tests) + " 0"});
  w.push_back({"bigdir", "program runs among 10,000 files",
               zorbel_loop("test 1 = 1\n", big_tests) + "test 1 = 1\necho $i $ECODE\n",
               posix_loop("/usr/bin/test 1 -eq 1\n", big_tests) + "/usr/bin/test 1 -eq 1; echo $i $?\n",
               korn_loop("/usr/bin/test 1 -eq 1\n", big_tests) + "/usr/bin/test 1 -eq 1; echo $i $?\n",
               std::to_string(big_tests) + " 0", false, big_files, ""});
  w.push_back({"script", "script of 100,000 lines", long_script(lines), long_script(lines), "",
               "line" + std::to_string(lines)});
  w.push_back({"startup", "start-up", "", "", "", "", true});
  return w;
}

// The names a pattern walks, or that a directory holds beside the work:
// the last one in order is the one both sides end with.
void make_files(const fs::path& dir, int count) {
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.txt", i);
    std::ofstream(dir / name);
  }
}

// The programs as an installation holds them: copied from the delivery,
// as install.exe copies them, once for every drive of the run. (Started
// straight from the files the linker wrote, the host's start of each
// program took about a tenth of a millisecond more here than from a copy
// of the same bytes.)
fs::path install_programs(const fs::path& top, const fs::path& delivery) {
  const fs::path programs = top / "programs";
  fs::create_directories(programs);
  for (const auto& entry : fs::directory_iterator(delivery / "bin/shell"))
    fs::copy_file(entry.path(), programs / entry.path().filename());
  return programs;
}

// A drive laid out as an installation: the programs, the system
// definitions, login file and profile from the delivery, and the user's
// profile (gast's home is the root) that does the work.
fs::path install_drive(const fs::path& root, const fs::path& programs, const fs::path& delivery,
                       const std::string& profile) {
  fs::create_directories(root / "bin/shell");
  fs::create_directories(root / "etc/mail");
  for (const auto& entry : fs::directory_iterator(programs))
    fs::create_symlink(entry.path(), root / "bin/shell" / entry.path().filename());
  for (const char* name : {"sysdefs", "login", "profile", "manual"})
    if (fs::exists(delivery / "etc" / name)) fs::copy_file(delivery / "etc" / name, root / "etc" / name);
  if (!profile.empty()) write_file(root / "profile", profile);
  return root;
}

std::string format_ms(double ms) {
  char b[32];
  std::snprintf(b, sizeof b, ms >= 100 ? "%.0f" : ms >= 10 ? "%.1f" : "%.2f", ms);
  return b;
}

std::string format_ratio(double r) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", r);
  return b;
}

// Whether the output holds what the work must print; DOS names come in
// upper case, so case does not count.
bool holds(const std::string& output, const std::string& expect) {
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return lower(output).find(lower(expect)) != std::string::npos;
}

std::string first_line_of(const fs::path& file, const std::string& key) {
  std::ifstream f(file);
  for (std::string line; std::getline(f, line);)
    if (line.rfind(key, 0) == 0) {
      auto colon = line.find(':');
      std::string v = colon == std::string::npos ? line : line.substr(colon + 1);
      v.erase(0, v.find_first_not_of(" \t"));
      return v;
    }
  return "?";
}

std::string machine_description() {
  std::string cpu = first_line_of("/proc/cpuinfo", "model name");
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::string kernel = "?";
  std::ifstream f("/proc/sys/kernel/osrelease");
  std::getline(f, kernel);
  return cpu + ", " + std::to_string(cores) + " cores, Linux " + kernel;
}

struct Options {
  fs::path build = "build";
  int rounds = 7;
  int scale = 1;
  std::vector<std::string> only;
  fs::path trace;  // with --trace: each piece once in Zorbel under valgrind, nothing timed
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--build") o.build = value();
    else if (a == "--rounds") o.rounds = std::max(1, std::atoi(value().c_str()));
    else if (a == "--scale") o.scale = std::max(1, std::atoi(value().c_str()));
    else if (a == "--only") o.only.push_back(value());
    else if (a == "--trace") o.trace = fs::absolute(value());
    else die("unknown argument " + a + " (--build DIR, --rounds N, --scale N, --only WORKLOAD, --trace DIR)");
  }
  return o;
}

std::optional<std::string> find_program(const char* name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    fs::path p = fs::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const fs::path build = fs::absolute(options.build);
  const fs::path delivery = build / "delivery";
  if (!fs::exists(delivery / "bin/shell/zorbel.exe")) die("no " + (delivery / "bin/shell/zorbel.exe").string() + ": build first");

  std::vector<Peer> peers;
  struct Want { const char* name; const char* program; std::vector<std::string> extra; bool arithmetic; };
  const std::vector<Want> wanted = {{"dash", "dash", {}, false},    {"mksh", "mksh", {}, true},
                                    {"ksh93", "ksh93", {}, true},   {"bash", "bash", {}, true},
                                    {"busybox", "busybox", {"sh"}, false}};
  for (const auto& w : wanted) {
    auto path = find_program(w.program);
    if (!path) {
      std::fprintf(stderr, "bench: %s is not installed; left out\n", w.name);
      continue;
    }
    std::vector<std::string> command = {*path};
    command.insert(command.end(), w.extra.begin(), w.extra.end());
    peers.push_back({w.name, command, w.arithmetic});
  }

  // Every run on one processor: the processors of a virtual machine may
  // differ in speed by half from one to another and from minute to
  // minute, and a run that lands on a faster one than its peer's would
  // weigh more than the work itself. The runs started inherit it.
  const int processor = sched_getcpu();
  if (processor >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) die("sched_setaffinity failed");
  }

  char pattern[] = "/tmp/zorbel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
  const fs::path top = pattern;
  const fs::path login = top / "login.in", nothing = top / "empty.in", out = top / "out";
  write_file(login, "\n");
  write_file(nothing, "");

  const fs::path programs = install_programs(top, delivery);

  std::vector<Workload> chosen;
  for (auto& w : workloads(options.scale))
    if (options.only.empty() || std::find(options.only.begin(), options.only.end(), w.key) != options.only.end())
      chosen.push_back(std::move(w));

  struct Prepared {
    Workload work;
    fs::path drive;       // Zorbel's drive C:, also the peers' directory
    fs::path posix, korn; // the peers' scripts
    std::vector<Result> results;  // [0] Zorbel, then one per peer
  };
  std::vector<Prepared> prepared;
  for (const auto& w : chosen) {
    Prepared p{w, top / w.key, {}, {}, {}};
    install_drive(p.drive, programs, delivery, w.zorbel);
    if (w.files > 0) make_files(p.drive / w.files_in, w.files);
    p.posix = p.drive / "work.sh";
    p.korn = p.drive / "work.ksh";
    write_file(p.posix, w.posix);
    write_file(p.korn, w.korn.empty() ? w.posix : w.korn);
    p.results.resize(peers.size() + 1);
    // A started program's peak size counts what it was forked from: the
    // scripts (a megabyte or more for the long one) stay in their files.
    for (std::string* text : {&p.work.zorbel, &p.work.posix, &p.work.korn}) std::string().swap(*text);
    prepared.push_back(std::move(p));
  }
  std::vector<Workload>().swap(chosen);
  malloc_trim(0);

  const std::string host_path = "PATH=/usr/bin:/bin";
  // Zorbel's environment: the drive of the piece as C:, as an installation has it.
  auto zorbel_env = [&](const Prepared& p) {
    return std::vector<std::string>{host_path, "HOME=/", "ZORBEL_DRIVES=C=" + p.drive.string()};
  };
  if (!options.trace.empty()) {
    // The code each piece runs, for bench/order-code: valgrind's lackey
    // writes the blocks Zorbel and every program it starts enter, one log
    // per process, named by the piece.
    const auto valgrind = find_program("valgrind");
    if (!valgrind) die("valgrind is not installed");
    fs::create_directories(options.trace);
    for (auto& p : prepared) {
      const std::vector<std::string> zenv = zorbel_env(p);
      const std::vector<std::string> command = {
          // Blocks that follow a call or jump on into the code it goes
          // to would hide where they went: they end at every one.
          *valgrind, "--tool=lackey", "--basic-counts=no", "--trace-superblocks=yes", "--vex-guest-chase=no",
          "--trace-children=yes",
          "--log-file=" + (options.trace / (std::string(p.work.key) + ".%p.log")).string(),
          (p.drive / "bin/shell/zorbel.exe").string()};
      run_once(command, zenv, p.drive, login, out);
      if (!holds(read_file(out), p.work.expect))
        die(std::string("Zorbel's ") + p.work.key + " printed \"" + read_file(out) + "\" under valgrind");
      std::fprintf(stderr, "bench: traced %s\n", p.work.key);
    }
    fs::remove_all(top);
    return 0;
  }
  for (int round = 0; round < options.rounds; ++round) {
    std::fprintf(stderr, "bench: round %d of %d\n", round + 1, options.rounds);
    for (auto& p : prepared) {
      // Every shell once a round, so that a machine that slows down part
      // way through slows all of them alike. The first run after another
      // piece's long runs is slower (by about a third of a millisecond
      // here): the order turns by one each round, so that each shell
      // takes that place as often as the others.
      const std::vector<std::string> zenv = zorbel_env(p);
      const std::vector<std::string> penv = {host_path, "HOME=" + p.drive.string()};
      const size_t shells = peers.size() + 1;
      for (size_t turn = 0; turn < shells; ++turn) {
        const size_t k = (turn + static_cast<size_t>(round)) % shells;
        if (k == 0) {
          p.results[0].samples.push_back(
              run_once({(p.drive / "bin/shell/zorbel.exe").string()}, zenv, p.drive, login, out));
          if (round == 0 && !holds(read_file(out), p.work.expect))
            die(std::string("Zorbel's ") + p.work.key + " printed \"" + read_file(out) + "\", not \"" +
                p.work.expect + "\"");
          continue;
        }
        const Peer& peer = peers[k - 1];
        std::vector<std::string> command = peer.command;
        if (p.work.startup) {
          command.insert(command.end(), {"-c", "true"});
        } else {
          command.push_back((peer.arithmetic ? p.korn : p.posix).string());
        }
        p.results[k].samples.push_back(run_once(command, penv, p.drive, nothing, out));
        if (round == 0 && !holds(read_file(out), p.work.expect))
          die(peer.name + "'s " + p.work.key + " printed \"" + read_file(out) + "\"");
      }
    }
  }

  // The tables, in Markdown, so that one run can go into the README as it is.
  std::printf("Machine: %s\n", machine_description().c_str());
  std::printf("Rounds: %d (median of each), scale 1/%d, every run on processor %d\n\n", options.rounds, options.scale,
              processor);
  std::string header = "| work | zorbel |", rule = "|---|---:|";
  for (const auto& peer : peers) header += " " + peer.name + " |", rule += "---:|";
  for (const auto& peer : peers) header += " z/" + peer.name + " |", rule += "---:|";
  std::printf("Median time in milliseconds, and Zorbel's time as a ratio of each peer's:\n\n%s\n%s\n",
              header.c_str(), rule.c_str());
  for (const auto& p : prepared) {
    std::string row = "| " + std::string(p.work.title) + " | " + format_ms(p.results[0].median_ms()) + " |";
    for (size_t i = 1; i < p.results.size(); ++i) row += " " + format_ms(p.results[i].median_ms()) + " |";
    for (size_t i = 1; i < p.results.size(); ++i)
      row += " " + format_ratio(p.results[0].median_ms() / p.results[i].median_ms()) + " |";
    std::printf("%s\n", row.c_str());
  }

  header = "| work | zorbel |", rule = "|---|---:|";
  for (const auto& peer : peers) header += " " + peer.name + " |", rule += "---:|";
  std::printf("\nPeak memory in KiB (largest ru_maxrss of the runs, programs started included):\n\n%s\n%s\n",
              header.c_str(), rule.c_str());
  long zorbel_peak = 0;
  for (const auto& p : prepared) {
    std::string row = "| " + std::string(p.work.title) + " |";
    for (const auto& r : p.results) row += " " + std::to_string(r.peak_kib()) + " |";
    zorbel_peak = std::max(zorbel_peak, p.results[0].peak_kib());
    std::printf("%s\n", row.c_str());
  }

  // The goals: Zorbel's median against a peer's, times the allowed factor.
  struct Goal { const char* key; const char* peer; double factor; };
  const Goal goals[] = {{"loop", "dash", 0.7},       {"function", "dash", 0.7}, {"subst", "ksh93", 2.0},
                        {"pattern", "dash", 0.9},    {"bigpattern", "dash", 1.0}, {"test", "dash", 1.0},
                        {"bigdir", "dash", 1.0},     {"script", "dash", 1.0},   {"startup", "dash", 1.0}};
  std::printf("\nGoals:\n\n| goal | measured | met |\n|---|---:|:---:|\n");
  bool all_met = true;
  for (const auto& g : goals) {
    for (const auto& p : prepared) {
      if (std::string(p.work.key) != g.key) continue;
      for (size_t i = 0; i < peers.size(); ++i) {
        if (peers[i].name != g.peer) continue;
        const double ratio = p.results[0].median_ms() / p.results[i + 1].median_ms();
        const bool met = ratio <= g.factor;
        all_met &= met;
        std::printf("| %s: at most %s x %s | %s x | %s |\n", p.work.title, format_ratio(g.factor).c_str(), g.peer,
                    format_ratio(ratio).c_str(), met ? "yes" : "no");
      }
    }
  }
  const bool memory_met = zorbel_peak <= 2048;
  all_met &= memory_met;
  std::printf("| peak memory: at most 2048 KiB | %ld KiB | %s |\n", zorbel_peak, memory_met ? "yes" : "no");

  std::error_code ec;
  fs::remove_all(top, ec);
  return all_met ? 0 : 1;
}
