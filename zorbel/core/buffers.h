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

#include "common/message_ids.h"

namespace zorbel::core {

// A position in the data segment; 0 stands for none.
using Near = uint16_t;

// The data segment: reserved once per process (its first bytes are never
// handed out, so that no allocation is at position 0).
char* segment_base();
inline char* near_ptr(Near position) { return position ? segment_base() + position : nullptr; }
template <typename T>
T* near_as(Near position) {
  return reinterpret_cast<T*>(near_ptr(position));
}
Near near_of(const void* p);

// One bump-allocated area of the data segment.
struct Area {
  Near start = 0;       // first byte
  uint16_t size = 0;    // the limit from /etc/sysdefs
  Near fill = 0;        // fill position
  common::MsgId overflow = common::m_ecmispc;  // raised when the limit is passed
  Near rollback = 0;    // where an overflow puts the fill position (0: left alone)

  // Advances the fill position by `bytes` and returns the old one. When the
  // fill position then lies more than `size` bytes after the start, it goes
  // back to the rollback mark when one is set (the FunctionBuffer drops a
  // partial copy) and `overflow` is raised; nothing beyond the limit is
  // ever written.
  Near alloc(size_t bytes);
  // Bytes left before the limit.
  size_t room() const { return size_t(start) + size - fill; }
  char* end() const { return near_ptr(start) + size; }
};

struct Buffers {
  Area command;          // the CommandBuffer (n_cmibuf)
  Area function;         // the FunctionBuffer (n_funbuf); its rollback mark is
                         // the fill position at the start of the copy in progress
  Area arguments;        // the interpreter's own arguments: the rest of the
                         // segment, so they never take room that commands use
  Near function_list = 0;      // head of the FunctionList, newest first
};

// Reserves both areas in the data segment (start-up; sizes from sysdefs)
// and empties them; the rest of the segment is left for the program's
// arguments. Fatal m_enomem when the segment cannot hold them.
void buffers_init(Buffers& buffers, uint16_t command_size, uint16_t function_size);

// Copies a text into an area (length + 1 bytes) and returns its position.
Near area_copy(Area& area, const char* text);

}  // namespace zorbel::core
