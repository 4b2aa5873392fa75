// Writes the linker script that lays the code a run uses side by side, in
// the order the run first comes to it (cmake/hot-code.ld, made by
// bench/order-code). A start of a program then maps and reads a few
// stretches of its file instead of pieces of every part of it. Input: the
// link map and the file of each traced program, and valgrind's lackey
// traces of the superblocks each run entered.
//
//   code_order --program NAME MAP FILE [--program ...] TRACE...
//
// Traces name their program on the "Command:" line; a program not given
// is passed over.
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One input section that the linker placed in the output's .text.
struct Piece {
  uint64_t address = 0, size = 0;
  std::string name;  // ".text._ZN7machine5startEiPPc", ".text", ".text.evex"
  std::string file;  // "libc.a(strlen-evex.o)", "rcrt1.o", "libmachine.a(state.cpp.o)"
};

struct Program {
  std::vector<Piece> pieces;  // by address
  uint64_t entry = 0;
};

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "code_order: %s\n", why.c_str());
  std::exit(2);
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The archive and member of "dir/libc.a(strlen-evex.o)"; no archive for a
// plain object.
std::pair<std::string, std::string> archive_and_member(const std::string& file) {
  const size_t open = file.find('(');
  if (open == std::string::npos || file.back() != ')') return {"", base_name(file)};
  return {base_name(file.substr(0, open)), file.substr(open + 1, file.size() - open - 2)};
}

// The input sections of the output section .text, from a GNU ld map. A
// section's line begins with one blank and its name, then its address,
// size and file; a long name stands alone and the numbers follow on the
// next line, which begins with many blanks (as a symbol's line does, which
// has no size).
std::vector<Piece> read_map(const std::string& path) {
  std::ifstream in(path);
  if (!in) die("cannot read " + path);
  std::vector<Piece> pieces;
  bool in_text = false;
  std::string line, pending;
  // "0x... 0x... file" from `fields` on: a piece named `name`, if they are.
  auto numbers = [&](const std::vector<std::string>& fields, size_t from, const std::string& name) {
    if (fields.size() < from + 3 || fields[from].compare(0, 2, "0x") != 0 || fields[from + 1].compare(0, 2, "0x") != 0)
      return;
    pieces.push_back({std::stoull(fields[from], nullptr, 16), std::stoull(fields[from + 1], nullptr, 16), name,
                      fields[from + 2]});
  };
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      in_text = line == ".text" || line.compare(0, 6, ".text ") == 0;
      pending.clear();
      continue;
    }
    if (!in_text) continue;
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string w; words >> w;) fields.push_back(w);
    if (fields.empty()) continue;
    if (line.size() > 1 && line[1] != ' ') {
      pending.clear();
      if (fields[0][0] == '*') continue;  // the script's own lines and fill
      if (fields.size() == 1)
        pending = fields[0];
      else
        numbers(fields, 1, fields[0]);
    } else if (!pending.empty()) {
      numbers(fields, 0, pending);
      pending.clear();
    }
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.address < b.address; });
  if (pieces.empty()) die(path + " has no .text sections");
  return pieces;
}

uint64_t entry_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header) || header.e_ident[EI_CLASS] != ELFCLASS64)
    die(path + " is no 64-bit ELF file");
  return header.e_entry;
}

// The system libraries' sections are named for their kind, not for a
// function: those are named by archive member (or object) as well.
bool named_for_its_function(const Piece& p) {
  const std::string archive = archive_and_member(p.file).first;
  if (p.name.compare(0, 6, ".text.") != 0 || p.name.compare(0, 14, ".text.unlikely") == 0) return false;
  if (archive.empty()) return false;
  for (const char* system : {"libc.a", "libm.a", "libstdc++.a", "libgcc.a", "libgcc_eh.a", "libsupc++.a"})
    if (archive == system) return false;
  return true;
}

std::string pattern_of(const Piece& p) {
  if (named_for_its_function(p)) return "*(" + p.name + ")";
  const auto [archive, member] = archive_and_member(p.file);
  if (archive.empty()) return "*" + member + "(" + p.name + ")";
  return "*" + archive + ":" + member + "(" + p.name + ")";
}

// The C library picks a string routine's variant for the processor at the
// start. The tracer's processor is not the host's (valgrind offers no
// AVX-512), so a variant it ran brings its siblings for the other wide
// processors along: strlen-avx2.o brings strlen-evex.o.
bool is_variant_section(const std::string& name) {
  return name == ".text.avx" || name == ".text.evex" || name == ".text.evex512";
}

std::string routine_of(const std::string& member) {
  for (const char* mark : {"-avx", "-evex"}) {
    const size_t at = member.find(mark);
    if (at != std::string::npos) return member.substr(0, at);
  }
  return member;
}

bool is_sibling_variant(const Piece& p, const std::string& routine) {
  if (!is_variant_section(p.name)) return false;
  const std::string member = archive_and_member(p.file).second;
  if (member.find("-rtm") != std::string::npos || member.find("no-vzeroupper") != std::string::npos) return false;
  return routine_of(member) == routine;
}

class Order {
 public:
  void take(const Program& program, const Piece& p) {
    if (is_variant_section(p.name)) {
      const std::string routine = routine_of(archive_and_member(p.file).second);
      for (const Piece& q : program.pieces)
        if (is_sibling_variant(q, routine)) add(q);
    }
    add(p);
  }
  void write(FILE* out) const {
    std::fprintf(out,
                 "/* Made by bench/order-code from the runs it traces: the code they use, in the\n"
                 "   order they first use it, ahead of the rest. Regenerate it after changes that\n"
                 "   move the hot paths; a name that no longer exists is passed over. */\n"
                 "SECTIONS\n{\n  .text.hot :\n  {\n");
    for (const std::string& p : patterns_) std::fprintf(out, "    %s\n", p.c_str());
    std::fprintf(out, "  }\n}\nINSERT BEFORE .text;\n");
    std::fprintf(stderr, "code_order: %zu sections, %llu bytes\n", patterns_.size(),
                 static_cast<unsigned long long>(bytes_));
  }

 private:
  void add(const Piece& p) {
    const std::string pattern = pattern_of(p);
    if (!seen_.insert(pattern).second) return;
    patterns_.push_back(pattern);
    bytes_ += p.size;
  }
  std::set<std::string> seen_;
  std::vector<std::string> patterns_;
  uint64_t bytes_ = 0;
};

void read_trace(const std::string& path, const std::map<std::string, Program>& programs, Order& order) {
  std::ifstream in(path);
  if (!in) die("cannot read " + path);
  const Program* program = nullptr;
  bool have_base = false;
  uint64_t base = 0;
  std::string line;
  while (std::getline(in, line)) {
    const size_t command = line.find("Command: ");
    if (command != std::string::npos && program == nullptr && !have_base) {
      std::istringstream fields(line.substr(command + 9));
      std::string file;
      fields >> file;
      const auto found = programs.find(base_name(file));
      if (found == programs.end()) return;
      program = &found->second;
      continue;
    }
    if (program == nullptr || line.compare(0, 3, "SB ") != 0) continue;
    const uint64_t address = std::stoull(line.substr(3), nullptr, 16);
    // The first block a program runs is its entry: that places the file.
    if (!have_base) {
      base = address - program->entry;
      have_base = true;
    }
    if (address < base) continue;
    const uint64_t at = address - base;
    auto next = std::upper_bound(program->pieces.begin(), program->pieces.end(), at,
                                 [](uint64_t a, const Piece& p) { return a < p.address; });
    if (next == program->pieces.begin()) continue;
    const Piece& p = *(next - 1);
    if (at < p.address + p.size) order.take(*program, p);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, Program> programs;
  int i = 1;
  while (i < argc && std::string(argv[i]) == "--program") {
    if (i + 3 >= argc) die("--program needs a name, a map and a file");
    Program& p = programs[argv[i + 1]];
    p.pieces = read_map(argv[i + 2]);
    p.entry = entry_of(argv[i + 3]);
    i += 4;
  }
  if (programs.empty() || i >= argc)
    die("usage: code_order --program NAME MAP FILE [--program ...] TRACE...");
  Order order;
  for (; i < argc; ++i) read_trace(argv[i], programs, order);
  order.write(stdout);
  return 0;
}
