// The name tables: "name=value" texts in 80 slots, entries packed from slot
// 0 in the order their names were first set, the last slot holding the
// end mark. The slots up to the first empty one are at the same time the
// environment list handed to started programs.
#include "zorbel/core/names.h"

#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/hash.h"
#include "machine/runtime.h"
#include "zorbel/core/output.h"
#include "zorbel/core/runner.h"

namespace zorbel::core {

namespace {

// The end mark: an empty text that is never an entry and never freed.
char* end_mark() { return const_cast<char*>(""); }

// The length of an entry's name: the bytes before its first "=".
size_t name_length(const char* entry) { return std::strcspn(entry, "="); }

bool is_entry(const NameTable& table, int slot) {
  return slot < NameTable::end_mark_slot && table.slot[slot] != nullptr;
}

constexpr unsigned index_mask = NameTable::index_size - 1;

uint32_t name_hash(const char* name, size_t length) { return common::fnv1a32({name, length}); }

uint8_t hash_tag(uint32_t h) { return static_cast<uint8_t>(h >> 24); }

void index_add(NameTable& table, int slot, uint32_t h) {
  for (unsigned b = h & index_mask;; b = (b + 1) & index_mask)
    if (table.index[b] == 0) {
      table.index[b] = static_cast<uint8_t>(slot + 1);
      table.index_tag[b] = hash_tag(h);
      return;
    }
}

void index_rebuild(NameTable& table) {
  for (auto& b : table.index) b = 0;
  int i = 0;
  for (; is_entry(table, i); ++i) {
    const char* entry = table.slot[i];
    index_add(table, i, name_hash(entry, name_length(entry)));
  }
  table.count = static_cast<uint8_t>(i);
}

}  // namespace

void nt_init(NameTable& table) {
  for (auto& s : table.slot) s = nullptr;
  for (auto& r : table.room) r = 0;
  table.slot[NameTable::end_mark_slot] = end_mark();
  index_rebuild(table);
}

void nt_clear(NameTable& table) {
  for (int i = 0; i < NameTable::end_mark_slot; ++i) {
    std::free(table.slot[i]);
    table.slot[i] = nullptr;
    table.room[i] = 0;
  }
  table.slot[NameTable::end_mark_slot] = end_mark();
  index_rebuild(table);
}

int nt_find(const NameTable& table, const char* name) {
  size_t length = 0;
  bool plain = true;  // no "=" in the name
  for (; name[length] != 0; ++length) plain &= name[length] != '=';
  // No entry's name holds a "=", so none can match.
  if (!plain) return table.count;
  const uint32_t hash = name_hash(name, length);
  const uint8_t tag = hash_tag(hash);
  for (unsigned b = hash & index_mask; table.index[b] != 0; b = (b + 1) & index_mask) {
    if (table.index_tag[b] != tag) continue;
    const int i = table.index[b] - 1;
    // An entry whose first `length` bytes are the name (none of them "=")
    // and whose next byte is "=" has exactly that name.
    const char* entry = table.slot[i];
    if (std::strncmp(entry, name, length) == 0 && entry[length] == '=') return i;
  }
  return table.count;
}

const char* nt_get(const NameTable& table, const char* name) {
  const int i = nt_find(table, name);
  if (!is_entry(table, i)) return nullptr;
  const char* entry = table.slot[i];
  // A match's name part is exactly the name.
  return entry + std::strlen(name) + 1;
}

int nt_count(const NameTable& table) { return table.count; }

SetResult nt_store(NameTable& table, const char* name, const char* value) {
  const int i = nt_find(table, name);
  const bool replacing = is_entry(table, i);
  // The slot after the last entry must stay empty, and the last slot is
  // the end mark: a table takes 78 entries.
  if (!replacing && table.slot[i + 1] != nullptr) return SetResult::table_full;
  const size_t name_bytes = std::strlen(name);
  const size_t value_bytes = std::strlen(value);
  const size_t bytes = name_bytes + value_bytes + 2;
  if (replacing && bytes <= table.room[i]) {
    // The name stays; the value may lie inside the old text, behind the
    // place it moves to, which memmove allows.
    std::memmove(table.slot[i] + name_bytes + 1, value, value_bytes + 1);
    return SetResult::stored;
  }
  // A fresh text, filled before the old one goes: the value may be the old
  // entry's own text, and a failure must leave the old value in place.
  char* text = static_cast<char*>(std::malloc(bytes));
  if (text == nullptr) return SetResult::no_memory;
  std::memcpy(text, name, name_bytes);
  text[name_bytes] = '=';
  std::memcpy(text + name_bytes + 1, value, value_bytes + 1);
  if (replacing) std::free(table.slot[i]);
  table.slot[i] = text;
  table.room[i] = bytes <= UINT16_MAX ? uint16_t(bytes) : 0;
  if (!replacing) {
    // Indexed by the name the entry reads back under.
    index_add(table, i, name_hash(text, name_length(text)));
    table.count = static_cast<uint8_t>(i + 1);
  }
  return SetResult::stored;
}

void nt_set(NameTable& table, const char* name, const char* value) {
  // A name holding "=" would make an entry that reads back under another
  // name; no caller means to make one.
  if (std::strchr(name, '=') != nullptr) return;
  switch (nt_store(table, name, value)) {
    case SetResult::stored: return;
    case SetResult::table_full: rt::out(">TABSIZ: "); break;
    case SetResult::no_memory: rt::out("malloc: "); break;
  }
  // The prefix and the message read as one line on the screen.
  rt::flush_out();
  report_error(common::m_enomem);
}

void nt_unset(NameTable& table, const char* name) {
  int i = nt_find(table, name);
  if (!is_entry(table, i)) return;
  std::free(table.slot[i]);
  // Close the gap: every later entry and the empty slot after them move
  // down by one; the end mark stays.
  for (; i < NameTable::end_mark_slot - 1 && table.slot[i] != nullptr; ++i) {
    table.slot[i] = table.slot[i + 1];
    table.room[i] = table.room[i + 1];
  }
  index_rebuild(table);
}

void nt_list(const NameTable& table) {
  for (int i = 0; is_entry(table, i); ++i) {
    const char* entry = table.slot[i];
    const size_t length = name_length(entry);
    rt::out(entry, length);
    for (size_t pad = length; pad < 10; ++pad) rt::out_char(' ');
    rt::out(" = '");
    rt::out(entry + length + (entry[length] == '=' ? 1 : 0));
    rt::out("'\n");
  }
}

int32_t nt_get_num(const NameTable& table, const char* name) {
  const char* p = nt_get(table, name);
  if (p == nullptr) return 0;
  while (common::is_blank(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Like the C library's conversion to a 32-bit long: a value out of range
  // stays at the nearest limit.
  int64_t magnitude = 0;
  const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
  for (; common::is_digit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > limit) magnitude = limit;
  }
  return int32_t(negative ? -magnitude : magnitude);
}

void nt_set_num(NameTable& table, const char* name, int32_t value) {
  char digits[number_text_size];
  nt_set(table, name, format_num(value, digits));
}

}  // namespace zorbel::core
