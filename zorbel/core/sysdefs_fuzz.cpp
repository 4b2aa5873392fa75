// Fuzz target: any bytes as a system definitions file. Either they are
// refused, or all 66 texts lie inside the block and end there.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zorbel/core/sysdefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy on the heap, so that a read past the end is caught.
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(bytes, data, size);
  zorbel::core::MessageTable table;
  if (zorbel::core::parse_sysdefs(bytes, size, table)) {
    const size_t block_length = size_t(bytes[0] | bytes[1] << 8);
    const char* block = table.block.get();
    const char* previous_end = block;
    for (const char* text : table.text) {
      if (text != previous_end || text >= block + block_length) std::abort();
      const size_t length = std::strlen(text);
      if (text + length >= block + block_length) std::abort();
      previous_end = text + length + 1;
    }
    if (size < 10 + block_length) std::abort();
  }
  std::free(bytes);
  return 0;
}
