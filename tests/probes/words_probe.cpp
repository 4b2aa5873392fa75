// A program that the interpreter's end-to-end tests start in place of a
// DOS program or a companion utility: it shows how it was started and the
// words it received, and can end with a chosen exit code.
//
//   path <argument 0>
//   handover            (only when the words came through memory,
//   command <word>       then the command word from the block)
//   [word] ...          (the words after the command word, one a line)
//
// A first word "exit=N" makes the exit code N.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/dos.h"
#include "machine/program.h"
#include "machine/runtime.h"

int dos_main(int argc, char** argv) {
  rt::out_printf("path %s\n", argv[0]);
  std::vector<std::string> words(argv, argv + argc);
  if (argc == 5 && std::strcmp(argv[1], ")(_)(") == 0) {
    const unsigned segment = unsigned(std::strtoul(argv[2], nullptr, 16));
    const unsigned offset = unsigned(std::strtoul(argv[3], nullptr, 16));
    const size_t length = std::strtoul(argv[4], nullptr, 16);
    std::string block(length, '\0');
    if (!dos::far_copy(block.data(), segment, offset, length).ok()) {
      rt::out("far copy failed\n");
      return 2;
    }
    words.clear();
    for (size_t at = 0; at < block.size(); at += words.back().size() + 1) words.emplace_back(block.c_str() + at);
    rt::out_printf("handover\ncommand %s\n", words[0].c_str());
  }
  for (size_t i = 1; i < words.size(); ++i) rt::out_printf("[%s]\n", words[i].c_str());
  if (words.size() > 1 && words[1].rfind("exit=", 0) == 0) return std::atoi(words[1].c_str() + 5);
  return 0;
}
