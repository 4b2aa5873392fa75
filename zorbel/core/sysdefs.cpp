// Loading the system definitions: /etc/sysdefs holds a length, the block of
// 66 zero-terminated message texts and the four area sizes. Every check is
// made against the bytes actually read, so a short or garbled file is a
// format error and nothing is ever read past its end.
#include "zorbel/core/sysdefs.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "machine/dos.h"
#include "machine/runtime.h"
#include "shell/msg.h"
#include "zorbel/core/output.h"
#include "zorbel/core/shell.h"

namespace zorbel::core {

// The header that quolm generates and the identifiers the interpreter is
// compiled with must agree, or every message would come out under the
// wrong number.
#define ZORBEL_CHECK_ID(ours, generated) \
  static_assert(generated == common::ours, #generated " differs from the interpreter's number");
ZORBEL_MESSAGE_LIST(ZORBEL_CHECK_ID)
ZORBEL_SIZE_LIST(ZORBEL_CHECK_ID)
#undef ZORBEL_CHECK_ID
static_assert(M_SIZE == common::message_count && N_SIZE == common::size_count);

namespace {

constexpr size_t size_record_bytes = 2 * common::size_count;

enum class Parsed { ok, format_error, no_memory };

uint16_t little_endian(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

[[noreturn]] void fail(const char* text) {
  put_str(text, dos::stderr_handle);
  rt::exit(99);
}

// The text block of `length` bytes is already in table.block: point the 66
// entries at its texts. False when fewer than 66 texts end inside it.
bool index_texts(MessageTable& table, size_t length) {
  const char* p = table.block.get();
  const char* end = p + length;
  for (int i = 0; i < common::message_count; ++i) {
    const void* zero = p < end ? std::memchr(p, 0, size_t(end - p)) : nullptr;
    if (zero == nullptr) return false;
    table.text[i] = p;
    p = static_cast<const char*>(zero) + 1;
  }
  return true;
}

Parsed parse(const uint8_t* data, size_t length, MessageTable& table) {
  if (length < 2) return Parsed::format_error;
  const int16_t block_length = int16_t(little_endian(data));
  if (block_length < 0) return Parsed::format_error;
  const size_t block_bytes = size_t(block_length);
  if (length - 2 < block_bytes) return Parsed::format_error;
  MessageTable parsed;
  parsed.block.reset(new (std::nothrow) char[block_bytes + 1]);
  if (!parsed.block) return Parsed::no_memory;
  std::memcpy(parsed.block.get(), data + 2, block_bytes);
  parsed.block[block_bytes] = 0;
  if (!index_texts(parsed, block_bytes)) return Parsed::format_error;
  if (length - 2 - block_bytes < size_record_bytes) return Parsed::format_error;
  const uint8_t* sizes = data + 2 + block_bytes;
  for (int i = 0; i < common::size_count; ++i) parsed.sizes[i] = little_endian(sizes + 2 * i);
  table = std::move(parsed);
  return Parsed::ok;
}

}  // namespace

bool parse_sysdefs(const uint8_t* data, size_t length, MessageTable& table) {
  return parse(data, length, table) == Parsed::ok;
}

void load_sysdefs() {
  auto opened = dos::open("/etc/sysdefs", dos::Access::read);
  if (!opened.ok()) fail("shell: can't open sysdefs file\n");
  const dos::Handle h = opened.value;
  (void)dos::set_mode(h, dos::Mode::binary);

  // Only the bytes the format can use count: the length, at most 32767
  // bytes of texts and the size record. Whatever follows is ignored. The
  // first read asks for the most there can be, so that one read takes a
  // whole file as a rule; the length in front says how much more to wait for.
  constexpr size_t most = 2 + 32767 + size_record_bytes;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[most]);
  if (!bytes) fail("shell: out of memory during initialization\n");
  size_t got = 0, wanted = most;
  while (got < wanted) {
    auto r = dos::read(h, bytes.get() + got, wanted - got);
    if (!r.ok() || r.value == 0) break;
    got += r.value;
    if (wanted == most && got >= 2) {
      const int16_t block_length = int16_t(little_endian(bytes.get()));
      if (block_length < 0) fail("shell: sysdefs file format error\n");
      wanted = 2 + size_t(block_length) + size_record_bytes;
    }
  }
  (void)dos::close(h);
  got = std::min(got, wanted);
  if (got < 2) fail("shell: sysdefs file format error\n");

  switch (parse(bytes.get(), got, sh().messages)) {
    case Parsed::ok: return;
    case Parsed::no_memory: fail("shell: out of memory during initialization\n");
    case Parsed::format_error: break;
  }
  fail("shell: sysdefs file format error\n");
}

const char* message(MsgId id) {
  if (id >= common::message_count) return "";
  const char* text = sh().messages.text[id];
  return text != nullptr ? text : "";
}

uint16_t size_of(SizeId id) { return id < common::size_count ? sh().messages.sizes[id] : 0; }

}  // namespace zorbel::core
