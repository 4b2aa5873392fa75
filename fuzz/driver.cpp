// Runs a fuzz target without libFuzzer (the g++ build): every file of the
// seed corpus once, then a fixed number of deterministic mutations of them,
// so the normal test run exercises each target briefly. With clang and
// -DZORBEL_FUZZ=ON the targets link libFuzzer instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-dir [mutations]\n", argv[0]);
    return 2;
  }
  const long mutations = argc > 2 ? std::atol(argv[2]) : 2000;
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream f(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) seeds.emplace_back();
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());

  std::mt19937 random(12345);
  for (long i = 0; i < mutations; ++i) {
    std::string s = seeds[random() % seeds.size()];
    const int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits; ++e) {
      const size_t at = s.empty() ? 0 : random() % (s.size() + 1);
      switch (random() % 4) {
        case 0: s.insert(s.begin() + long(at), char(random())); break;
        case 1: if (at < s.size()) s.erase(at, 1 + random() % 4); break;
        case 2: if (at < s.size()) s[at] = char(random()); break;
        default: s.insert(at, seeds[random() % seeds.size()].substr(0, 16)); break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  std::printf("%zu seeds, %ld mutations: clean\n", seeds.size(), mutations);
  return 0;
}
