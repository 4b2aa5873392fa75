// Fuzz target for the filename matcher: any name against any pattern
// component gives an answer, reads nothing outside the two texts and takes
// no time to speak of, however many "*" and brackets the component holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zorbel/lang/pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is "name NUL component"; directory names reach 255 bytes and
  // components 66 characters.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  std::string name = input.substr(0, split).substr(0, 255);
  std::string component = split == std::string::npos ? "" : input.substr(split + 1);
  component = component.substr(0, component.find('\0')).substr(0, 66);

  (void)zorbel::lang::match_name(name.c_str(), component.c_str());
  zorbel::lang::CharSet set;
  for (const char* p = component.c_str(); *p != 0;) p = zorbel::lang::build_charset(p, set);
  return 0;
}
