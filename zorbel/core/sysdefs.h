// The system definitions: every message text of the interpreter (and the
// weekday and month names of the prompt) and the sizes of the four working
// areas, loaded once from /etc/sysdefs before anything else happens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/message_ids.h"
#include "zorbel/core/core_state.h"

namespace zorbel::core {

using common::MsgId;
using common::SizeId;

// Reads /etc/sysdefs into sh().messages; returns only on success. Every
// failure writes its fixed text to handle 2 and ends with exit code 99.
void load_sysdefs();

// The checks of load_sysdefs over bytes already read, for tests and
// fuzzing: false for a format error (nothing is read past `length`).
bool parse_sysdefs(const uint8_t* data, size_t length, MessageTable& table);

// Message text by identifier (0 to 65), size by identifier (0 to 3).
const char* message(MsgId id);
uint16_t size_of(SizeId id);

}  // namespace zorbel::core
