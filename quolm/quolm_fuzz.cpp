// Fuzz target: any bytes as a message source, read in the pieces the
// program reads and compiled line by line. Every problem is counted and
// reported on a line of its own; a source without errors gives a system
// definitions file that the interpreter's loader accepts with the very
// texts and sizes defined; and running out of memory for a text ends the
// run at that text without leaking what was already kept.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "quolm/compiler.h"
#include "zorbel/core/sysdefs.h"

namespace {

struct Collect final : quolm::Diagnostics {
  void write(const std::string& text) override { all += text; }
  std::string all;
};

// The pieces the program's line reads make of a source: the file is read
// in text mode (a carriage return before a line feed goes, Ctrl-Z ends the
// data), then taken up to 129 characters at a time, through a line feed;
// a piece of exactly 129 characters takes a line feed that follows along.
std::vector<std::string> pieces_of(const uint8_t* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && data[i] != 26; ++i) {
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
    text += char(data[i]);
  }
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < text.size()) {
    size_t length = 0;
    while (at + length < text.size() && length < size_t(quolm::piece_size)) {
      if (text[at + length++] == '\n') break;
    }
    pieces.push_back(text.substr(at, length));
    at += length;
    if (length == size_t(quolm::piece_size) && text[at - 1] != '\n' && at < text.size() && text[at] == '\n') ++at;
  }
  return pieces;
}

// The allocation seam with a failure after a given number of texts.
struct FailingAllocator {
  int left = 0;
  int calls = 0;
};
FailingAllocator& failing() {
  static FailingAllocator f;
  return f;
}
void* allocate_until_exhausted(size_t bytes) {
  FailingAllocator& f = failing();
  ++f.calls;
  if (f.left-- <= 0) return nullptr;
  return std::malloc(bytes);
}

void check_image(const quolm::Tables& tables) {
  const std::string image = quolm::sysdefs_image(tables);
  // An exact copy on the heap, so that a read past its end is caught.
  auto* bytes = static_cast<uint8_t*>(std::malloc(image.size()));
  std::memcpy(bytes, image.data(), image.size());
  zorbel::core::MessageTable loaded;
  if (!zorbel::core::parse_sysdefs(bytes, image.size(), loaded)) std::abort();
  for (int i = 0; i < common::message_count; ++i)
    if (std::strcmp(loaded.text[i], tables.texts[i]) != 0) std::abort();
  for (int i = 0; i < common::size_count; ++i)
    if (loaded.sizes[i] != uint16_t(tables.sizes[i])) std::abort();
  std::free(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = pieces_of(data, size);

  // A whole run, as the program makes it.
  {
    quolm::Tables tables;
    Collect diagnostics;
    quolm::RunState run;
    run.input_name = "fuzz.msg";
    run.tables = &tables;
    run.diagnostics = &diagnostics;
    int texts = 0;
    for (const std::string& piece : pieces) {
      if (!quolm::compile_line(run, piece.c_str())) std::abort();
      if (quolm::parse_line(piece.c_str()).kind == quolm::Line::definition) ++texts;
    }
    if (run.line != int(pieces.size())) std::abort();
    // Each problem is one line, and the run counts every one of them.
    size_t lines = 0;
    for (char c : diagnostics.all) lines += c == '\n';
    if (lines != size_t(run.errors + run.warnings)) std::abort();
    quolm::check_definitions(run);

    for (const char* text : tables.texts) {
      if (text == nullptr) continue;
      const size_t length = std::strlen(text);
      if (length == 0 || common::is_blank(text[0]) || common::is_blank(text[length - 1])) std::abort();
    }
    if (run.errors == 0) {
      for (int16_t value : tables.sizes)
        if (value < 0 || value > 32000) std::abort();
      check_image(tables);
    }
    quolm::write_summary(run);

    // The same source again with memory for only some of its texts.
    if (texts > 0) {
      quolm::Tables short_tables;
      Collect short_diagnostics;
      quolm::RunState short_run;
      short_run.input_name = "fuzz.msg";
      short_run.tables = &short_tables;
      short_run.diagnostics = &short_diagnostics;
      short_run.allocate = allocate_until_exhausted;
      failing() = FailingAllocator{int(size % size_t(texts)), 0};
      bool ended = false;
      for (const std::string& piece : pieces) {
        if (!quolm::compile_line(short_run, piece.c_str())) {
          ended = true;
          break;
        }
      }
      // Only the texts of message names ask for memory; the run stops at
      // the first refusal, and only there.
      if (ended != (failing().left < 0)) std::abort();
      if (ended && short_diagnostics.all.find("fatal: out of memory") == std::string::npos) std::abort();
    }
  }
  return 0;
}
