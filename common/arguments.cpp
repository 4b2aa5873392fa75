// Receiving a program's words (see arguments.h). The handover block belongs
// to the interpreter and stays valid only while it waits, so it is copied
// whole before a word is looked at. For an ordinary start the machine has
// split the tail already; it is split once more here only to learn which
// words were quoted, since a quoted "*" is no pattern.
#include "common/arguments.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "common/ascii.h"
#include "common/transfer_area.h"
#include "machine/dos.h"

namespace common {

namespace {

constexpr const char* handover_marker = ")(_)(";

bool has_wildcard(const std::string& word) { return word.find_first_of("*?") != std::string::npos; }

// The length of a pattern's directory part: up to its last "/" or "\", or
// its drive.
size_t directory_part(const char* pattern) {
  size_t part = (pattern[0] != 0 && pattern[1] == ':') ? 2 : 0;
  for (size_t i = 0; pattern[i] != 0; ++i)
    if (pattern[i] == '/' || pattern[i] == '\\') part = i + 1;
  return part;
}

Received receive_handover(const char* const* argv, std::vector<std::string>& words) {
  const size_t segment = read_hex(argv[2]);
  const size_t offset = read_hex(argv[3]);
  const size_t length = read_hex(argv[4]);
  // A number too large for a segment or an offset is no place at all; cut
  // short, it could name some other memory object.
  if (segment > UINT_MAX || offset > UINT_MAX) return Received::unreadable;
  // Not zero-filled: a length that no segment holds is refused by the copy,
  // not paid for first in memory written.
  std::unique_ptr<char[]> block(new (std::nothrow) char[length]);
  if (!block) return Received::out_of_memory;
  if (!dos::far_copy(block.get(), static_cast<unsigned>(segment), static_cast<unsigned>(offset), length).ok())
    return Received::unreadable;
  words = split_block(block.get(), length);
  return Received::ok;
}

Received receive_tail(int argc, const char* const* argv, const char* command_tail,
                      std::vector<std::string>& words) {
  words.assign(argv, argv + argc);
  // Only a tail that splits into exactly the words received tells which
  // were quoted; otherwise (a start from the host with a blank inside a
  // word) the words are taken as they came.
  const std::vector<TailWord> tail = split_tail(command_tail != nullptr ? command_tail : "");
  if (tail.size() + 1 != words.size()) return Received::ok;
  for (size_t i = 0; i < tail.size(); ++i)
    if (tail[i].text != words[i + 1]) return Received::ok;

  std::vector<std::string> expanded{words[0]};
  for (const TailWord& word : tail) {
    std::vector<std::string> names;
    if (!word.quoted && has_wildcard(word.text)) names = matching_names(word.text.c_str());
    // A pattern that matches nothing stays as it was written.
    if (names.empty())
      expanded.push_back(word.text);
    else
      expanded.insert(expanded.end(), names.begin(), names.end());
  }
  words = std::move(expanded);
  return Received::ok;
}

}  // namespace

size_t read_hex(const char* text) {
  size_t value = 0;
  for (const char* p = text; *p != 0; ++p) {
    int digit;
    if (common::is_digit(*p))
      digit = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      digit = *p - 'A' + 10;
    else
      break;
    value = value * 16 + static_cast<size_t>(digit);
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

std::vector<std::string> matching_names(const char* pattern) {
  std::vector<std::string> names;
  const std::string directory(pattern, directory_part(pattern));
  dos::FindRecord record{};
  TransferArea area(&record);
  for (dos::Status found = dos::find_first(pattern, dos::attr_directory); found.ok(); found = dos::find_next()) {
    if (std::strcmp(record.name, ".") == 0 || std::strcmp(record.name, "..") == 0) continue;
    names.push_back(directory + record.name);
  }
  return names;
}

Received receive_arguments(int argc, const char* const* argv, const char* command_tail,
                           std::vector<std::string>& words) {
  try {
    if (argc == 5 && std::strcmp(argv[1], handover_marker) == 0) return receive_handover(argv, words);
    return receive_tail(argc, argv, command_tail, words);
  } catch (const std::bad_alloc&) {
    return Received::out_of_memory;
  }
}

}  // namespace common
