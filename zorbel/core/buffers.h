// The interpreter's working memory in its data segment: the CommandBuffer
// (the tree of the list being run, its expanded words and argument vectors)
// and the FunctionBuffer (copied function definitions). Both are
// bump-allocated areas addressed by 16-bit positions in the data segment,
// so a node counts exactly its 12 bytes, a redirection record its 20 and an
// argument slot its 2, and the block of words handed to a companion utility
// is the very bytes the interpreter holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zorbel/core/core_state.h"

namespace zorbel::core {

Near near_of(const void* p);

// Reserves both areas in the data segment (start-up; sizes from sysdefs)
// and empties them; the rest of the segment is left for the program's
// arguments. Fatal m_enomem when the segment cannot hold them.
void buffers_init(Buffers& buffers, uint16_t command_size, uint16_t function_size);

// Copies a text into an area (length + 1 bytes) and returns its position.
Near area_copy(Area& area, const char* text);

}  // namespace zorbel::core
