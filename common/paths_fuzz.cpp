// Fuzz target: full_path over any text that fits its buffer, from several
// current drives and directories (the root, a deep directory of 63
// characters, one with an umlaut). The result is compared with a plain
// component-by-component resolution of the same path; a refusal leaves the
// buffer as it was; nothing is written past the 68 bytes; and a result,
// resolved again, stays as it is.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/strings.h"
#include "machine/dos.h"
#include "machine/program.h"

namespace {

namespace fs = std::filesystem;

// The current directories of drive C: the first input byte chooses from.
constexpr const char* c_directories[] = {
    "c:\\",
    "c:\\dos",
    "c:\\aaaaaaaaaaaaaaa\\bbbbbbbbbbbbbbb\\ccccccccccccccc\\ddddddddddddddd",
    "c:\\\x8Ex",
};

// The host tree of the two drives, removed when the run ends.
std::string& tree() {
  static std::string root;
  return root;
}
void remove_tree() {
  std::error_code ec;
  fs::remove_all(tree(), ec);
}

struct Machine {
  int chosen = -1;
  Machine() {
    std::string pattern = (fs::temp_directory_path() / "zorbel-paths-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::string root = pattern;
    tree() = root;
    std::atexit(remove_tree);
    fs::create_directories(root + "/c/dos");
    fs::create_directories(root + "/c/aaaaaaaaaaaaaaa/bbbbbbbbbbbbbbb/ccccccccccccccc/ddddddddddddddd");
    fs::create_directories(root + "/c/\xC3\x84x");
    fs::create_directories(root + "/d/sub");
    setenv("ZORBEL_DRIVES", ("C=" + root + "/c;D=" + root + "/d").c_str(), 1);
    char name[] = "paths_fuzz";
    char* argv[] = {name, nullptr};
    machine::start(1, argv);
    if (!dos::change_directory("d:\\sub").ok()) std::abort();
  }

  void choose(int selection) {
    if (selection == chosen) return;
    if (!dos::change_directory(c_directories[selection & 3]).ok()) std::abort();
    (void)dos::set_current_drive((selection & 4) ? 3 : 2);
    chosen = selection;
  }
};

// The same resolution written out by components: "." goes, ".." takes the
// component before it (none left: the empty result), every other
// component stays as it is, an empty one included.
std::string resolve(std::string path) {
  if (path.empty()) return path;
  for (char& c : path)
    if (c == '\\') c = '/';
  char letter;
  int drive;
  std::string rest;
  if (path.size() >= 2 && path[1] == ':') {
    letter = path[0] >= 'A' && path[0] <= 'Z' ? char(path[0] - 'A' + 'a') : path[0];
    drive = letter >= 'a' && letter <= 'z' ? letter - 'a' + 1 : -1;
    rest = path.substr(2);
  } else {
    drive = dos::get_current_drive() + 1;
    letter = char('a' + drive - 1);
    rest = path;
  }
  std::string text = rest;
  if (rest.empty() || rest[0] != '/') {
    char cwd[common::full_path_size] = "";
    if (drive > 0) common::drive_cwd(cwd, drive);
    const std::string directory = cwd;
    text = directory;
    if ((directory.empty() || directory.back() != '/') && !rest.empty()) text += '/';
    text += rest;
  }
  // text is empty or begins with "/".
  std::vector<std::string> parts;
  size_t at = 1;
  while (at <= text.size() && !text.empty()) {
    size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(at, end - at);
    if (part == "..") {
      if (parts.empty()) return "";
      parts.pop_back();
    } else if (part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string result(1, letter);
  result += ':';
  for (const std::string& part : parts) result += "/" + part;
  if (result.size() == 2) result += '/';
  std::vector<char> lowered(result.begin(), result.end());
  lowered.push_back(0);
  common::downcase(lowered.data());
  return lowered.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine* machine = new Machine();
  if (size == 0) return 0;
  machine->choose(data[0] & 7);

  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, text.find('\0')).substr(0, common::full_path_size - 1);
  // Exactly the 68 bytes the routine may use, on the heap.
  char* buffer = static_cast<char*>(std::malloc(common::full_path_size));
  std::memset(buffer, 0x55, common::full_path_size);
  std::memcpy(buffer, text.c_str(), text.size() + 1);

  const std::string expected = resolve(text);
  char* result = common::full_path(buffer);
  if (result == nullptr) {
    if (expected.size() < size_t(common::full_path_size)) std::abort();
    if (text != buffer) std::abort();
  } else {
    if (result != buffer || expected != buffer) std::abort();
    if (buffer[0] != 0) {
      char again[common::full_path_size];
      std::memcpy(again, buffer, std::strlen(buffer) + 1);
      if (common::full_path(again) == nullptr || std::strcmp(again, buffer) != 0) std::abort();
    }
  }
  std::free(buffer);
  return 0;
}
