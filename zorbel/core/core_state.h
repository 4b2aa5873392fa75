// The core's state as plain structs: the message table of the system
// definitions, the name tables, the areas of the data segment and the
// stack of open scripts, with the 16-bit positions that address the data
// segment. Shell gathers them; the operations on them are in buffers.h,
// names.h, sysdefs.h and runner.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/message_ids.h"

namespace rt {
struct File;
}

namespace zorbel::core {

// ------------------------------------------------ the data segment

// A position in the data segment; 0 stands for none.
using Near = uint16_t;

// The data segment: reserved once per process (its first bytes are never
// handed out, so that no allocation is at position 0). Every near pointer
// goes through its base, so the base is kept where a call needs no more
// than one load once the segment exists.
extern char* reserved_segment_base;
char* reserve_segment_base();
inline char* segment_base() {
  char* base = reserved_segment_base;
  return base != nullptr ? base : reserve_segment_base();
}
inline char* near_ptr(Near position) { return position ? segment_base() + position : nullptr; }
template <typename T>
T* near_as(Near position) {
  return reinterpret_cast<T*>(near_ptr(position));
}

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

// ------------------------------------------------ the name tables

struct NameTable {
  static constexpr int slot_count = 80;
  static constexpr int end_mark_slot = slot_count - 1;
  // Entries in slots 0, 1, ... without gaps, each a text of its exact
  // length owned by the table; the slot after the last entry is null, so
  // the slots up to it form a null-terminated environment list. Slot 79
  // permanently holds the end mark, a reference to an empty text.
  char* slot[slot_count] = {};
  // The bytes allocated for each entry's text: a new value that fits
  // replaces the old one in place, so a variable that changes all the time
  // (a loop counter, ECODE) costs no allocation per change.
  uint16_t room[slot_count] = {};
  // A side index from a name to its slot, so that a lookup does not walk
  // every entry: open addressing by a hash of the name, each bucket
  // holding 1 + the slot (0: empty) and a byte of the hash to pass over
  // most other names without comparing them. The slots keep their order;
  // only the index is rebuilt when an unset moves entries down.
  static constexpr int index_size = 256;
  uint8_t index[index_size] = {};
  uint8_t index_tag[index_size] = {};
  uint8_t count = 0;  // entries, so the first empty slot is known at once
};

struct NameTables {
  NameTable env;      // shell variables
  NameTable aliases;  // aliases
};

// ------------------------------------------------ the system definitions

struct MessageTable {
  std::unique_ptr<char[]> block;               // the text block as read
  const char* text[common::message_count] = {};  // entry i: text i in block
  uint16_t sizes[common::size_count] = {};     // n_envbuf ... n_cmibuf
};

// ------------------------------------------------ the open scripts

constexpr int max_scripts = 5;

struct ScriptStack {
  rt::File* file[max_scripts] = {};
  int depth = 0;
  bool in_script() const { return depth > 0; }
  // How many places that end on an Abandon are running (the runs, and
  // start-up's login). With none, an interrupt has nothing to abandon.
  int catchers = 0;
};

}  // namespace zorbel::core
