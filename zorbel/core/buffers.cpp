// The data segment and the two bump-allocated areas in it. The segment is
// one 64 KiB memory object reserved once per process, so every position in
// it fits 16 bits and a started companion utility reads the very bytes the
// interpreter holds; its first bytes stay unused, so that position 0 can
// mean "none".
#include "zorbel/core/buffers.h"

#include <cstring>
#include <utility>

#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/core/output.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/sysdefs.h"

namespace zorbel::core {

namespace {

constexpr size_t segment_bytes = 64 * 1024;
// Nothing is handed out below this position.
constexpr Near first_position = 16;

[[noreturn]] void no_memory() {
  // The message table may not be there yet when this happens, so the text
  // is looked up only if it is.
  put_str("shell: ", dos::stderr_handle);
  put_str(message(common::m_enomem), dos::stderr_handle);
  put_str("\n", dos::stderr_handle);
  rt::exit(99);
}

char* reserve_segment() {
  void* p = dos::segment_alloc(segment_bytes);
  // Positions are offsets in the segment only when the reservation starts
  // it; anything else would hand companions the wrong bytes.
  if (p == nullptr || dos::segment_offset(p) != 0) no_memory();
  return static_cast<char*>(p);
}

// The segment belongs to the process, not to one interpreter: a test that
// builds a fresh Shell gets the same bytes back. Until the first
// interpreter has used them they are the zeros the machine hands out.
struct Segment {
  char* const base;
  bool untouched;
};

Segment& segment() {
  static Segment s{reserve_segment(), true};
  return s;
}

}  // namespace

char* reserved_segment_base = nullptr;

char* reserve_segment_base() { return reserved_segment_base = segment().base; }

Near near_of(const void* p) {
  if (p == nullptr) return 0;
  return Near(static_cast<const char*>(p) - segment_base());
}

Near Area::alloc(size_t bytes) {
  const Near old = fill;
  if (size_t(fill) + bytes > size_t(start) + size) {
    // Nothing past the limit is written: the fill position stays where it
    // was (or drops the partial copy in progress) and the area's message
    // ends the command.
    if (rollback != 0) fill = rollback;
    raise_error(overflow);
  }
  fill = Near(fill + bytes);
  return old;
}

void buffers_init(Buffers& buffers, uint16_t command_size, uint16_t function_size) {
  // Every position, the end of the last area included, must fit 16 bits.
  if (size_t(first_position) + command_size + function_size >= segment_bytes) no_memory();
  char* base = segment_base();
  // Fresh bytes are zero already; clearing them would only make the host
  // provide every page of both areas at start-up.
  if (!std::exchange(segment().untouched, false))
    std::memset(base + first_position, 0, size_t(command_size) + function_size);

  buffers.command = Area{};
  buffers.command.start = first_position;
  buffers.command.size = command_size;
  buffers.command.fill = first_position;
  buffers.command.overflow = common::m_ecmispc;

  buffers.function = Area{};
  buffers.function.start = Near(first_position + command_size);
  buffers.function.size = function_size;
  buffers.function.fill = buffers.function.start;
  buffers.function.overflow = common::m_efunspc;

  buffers.arguments = Area{};
  buffers.arguments.start = Near(buffers.function.start + function_size);
  buffers.arguments.size = uint16_t(segment_bytes - buffers.arguments.start);
  buffers.arguments.fill = buffers.arguments.start;
  buffers.arguments.overflow = common::m_enomem;

  buffers.function_list = 0;
}

Near area_copy(Area& area, const char* text) {
  const size_t bytes = std::strlen(text) + 1;
  const Near at = area.alloc(bytes);
  std::memcpy(near_ptr(at), text, bytes);
  return at;
}

}  // namespace zorbel::core
