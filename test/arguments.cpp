// Receiving test's arguments (see arguments.h). The handover block belongs
// to the interpreter and is valid only while it waits, so it is copied
// before anything is read from it. For an ordinary start the machine has
// split the tail already; the raw tail is split once more only to learn
// which arguments were quoted, since a quoted "*" is no pattern.
#include "test/arguments.h"

#include <cstring>
#include <memory>
#include <new>

#include "machine/dos.h"

namespace condition {

namespace {

constexpr const char* handover_marker = ")(_)(";

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

Received receive_handover(const char* const* argv, Arguments& result) {
  const unsigned segment = read_hex(argv[2]);
  const unsigned offset = read_hex(argv[3]);
  const size_t length = read_hex(argv[4]);
  // One byte more than the block, so that a last word without its zero
  // still ends.
  std::unique_ptr<char[]> block(new (std::nothrow) char[length + 1]);
  if (!block) return Received::out_of_memory;
  if (!dos::far_copy(block.get(), segment, offset, length).ok()) return Received::unreadable;
  block[length] = 0;
  result.words = split_block(block.get(), length);
  return Received::ok;
}

}  // namespace

std::vector<const char*> Arguments::vector() const {
  std::vector<const char*> v;
  v.reserve(words.size() + 1);
  for (const std::string& w : words) v.push_back(w.c_str());
  v.push_back(nullptr);
  return v;
}

unsigned read_hex(const char* text) {
  unsigned value = 0;
  for (const char* p = text; *p != 0; ++p) {
    const char c = (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
    if (c >= '0' && c <= '9')
      value = value * 16 + static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      value = value * 16 + static_cast<unsigned>(c - 'A' + 10);
    else
      break;
  }
  return value;
}

std::vector<std::string> split_block(const char* block, size_t length) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (block[i] != 0) continue;
    words.emplace_back(block + start, i - start);
    start = i + 1;
  }
  if (start < length) words.emplace_back(block + start, length - start);
  return words;
}

std::vector<TailWord> split_tail(const char* tail) {
  std::vector<TailWord> words;
  const char* p = tail;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == 0) break;
    TailWord word;
    bool in_quotes = false;
    while (*p != 0 && (in_quotes || (*p != ' ' && *p != '\t'))) {
      if (p[0] == '\\' && p[1] == '"') {
        word.text += '"';
        p += 2;
      } else if (*p == '"') {
        in_quotes = !in_quotes;
        word.quoted = true;
        ++p;
      } else {
        word.text += *p++;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

Received receive_arguments(int argc, const char* const* argv, const char* command_tail, Arguments& result) {
  try {
    if (argc == 5 && std::strcmp(argv[1], handover_marker) == 0) return receive_handover(argv, result);

    result.words.assign(argv, argv + argc);
    // Only when the tail splits into exactly the arguments received do we
    // know which were quoted; otherwise (a start from the host with a blank
    // inside an argument) the arguments are taken as they are.
    const std::vector<TailWord> tail = split_tail(command_tail != nullptr ? command_tail : "");
    bool from_tail = tail.size() + 1 == static_cast<size_t>(argc);
    for (size_t i = 0; from_tail && i < tail.size(); ++i) from_tail = tail[i].text == result.words[i + 1];
    if (!from_tail) return Received::ok;

    std::vector<std::string> expanded;
    expanded.push_back(result.words[0]);
    for (size_t i = 0; i < tail.size(); ++i) {
      std::vector<std::string> names;
      if (!tail[i].quoted && has_wildcard(tail[i].text)) names = matching_names(tail[i].text.c_str());
      // A pattern that matches nothing stays as it was written.
      if (names.empty())
        expanded.push_back(tail[i].text);
      else
        expanded.insert(expanded.end(), names.begin(), names.end());
    }
    result.words = std::move(expanded);
    return Received::ok;
  } catch (const std::bad_alloc&) {
    return Received::out_of_memory;
  }
}

}  // namespace condition
