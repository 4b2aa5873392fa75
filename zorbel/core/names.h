// The name tables: all shell variables (the environment table, which is
// also the environment of every started program) and all aliases, each an
// array of 80 slots of "name=value" texts in order of first definition.
#pragma once

#include <cstdint>

#include "zorbel/core/core_state.h"

namespace zorbel::core {

// Empties a table and puts the end mark into its last slot.
void nt_init(NameTable& table);
// Frees every entry (the end mark stays).
void nt_clear(NameTable& table);

int nt_find(const NameTable& table, const char* name);
const char* nt_get(const NameTable& table, const char* name);
void nt_set(NameTable& table, const char* name, const char* value);
void nt_unset(NameTable& table, const char* name);
void nt_list(const NameTable& table);
int32_t nt_get_num(const NameTable& table, const char* name);
void nt_set_num(NameTable& table, const char* name, int32_t value);

// nt_set without its messages, for callers that decide for themselves what
// a failure means (start-up, where it is fatal).
enum class SetResult { stored, table_full, no_memory };
SetResult nt_store(NameTable& table, const char* name, const char* value);
// The number of entries.
int nt_count(const NameTable& table);

}  // namespace zorbel::core
