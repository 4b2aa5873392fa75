// The message compiler's work, apart from its files: parsing the lines of a
// message source, keeping the texts and sizes it defines, the diagnostics
// with their counts, and the two products (the binary system definitions
// and the header of identifier numbers) as bytes for the program to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/message_ids.h"

namespace quolm {

// The longest piece of a line read at once; a longer line is read as
// several pieces, each counted and parsed as a line of its own.
constexpr int piece_size = 129;

// Where diagnostics go (standard error in the program, a string in tests).
struct Diagnostics {
  virtual void write(const std::string& text) = 0;

 protected:
  ~Diagnostics() = default;
};

// What one line of the source says.
struct Line {
  enum Kind { ignored, error, definition };
  Kind kind = ignored;
  const char* message = nullptr;  // for an error
  bool with_context = false;      // an error whose context is the identifier
  char identifier[piece_size + 1] = {};  // as written in the source
  char value[piece_size + 1] = {};       // without trailing white space
};
Line parse_line(const char* text);

// What a source defines: a text for each message (null while undefined)
// and a value for each size (-1 while undefined). The texts are owned by
// the tables and given back with std::free.
struct Tables {
  char* texts[common::message_count] = {};
  int16_t sizes[common::size_count] = {-1, -1, -1, -1};

  Tables() = default;
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;
  ~Tables() {
    for (char* text : texts) std::free(text);
  }
};

// One run over one source.
struct RunState {
  const char* input_name = "";  // as given, for the diagnostics
  int line = 0;                 // the number of the last line read
  int errors = 0;
  int warnings = 0;
  Tables* tables = nullptr;
  Diagnostics* diagnostics = nullptr;
  // Where the copies of the message texts come from (a seam for running
  // out of memory): malloc or a stand-in for it; null when there is none.
  void* (*allocate)(size_t) = std::malloc;
};

// Counts and compiles one piece of a line. False after a fatal failure
// (no memory for a text), which ends the run at once.
bool compile_line(RunState& run, const char* text);
// After the last line: an error for every identifier left undefined.
void check_definitions(RunState& run);
// "\n   N errors\n   N warnings\n", after a run with errors or warnings.
void write_summary(RunState& run);
// A failure that ends the program: the message and its context, if any.
void write_fatal(Diagnostics& diagnostics, const char* message, const char* context);

// The system definitions file, byte for byte: the length of the text
// block, the texts each with its zero, the four sizes, all numbers 16-bit
// little-endian. Every text must be defined.
std::string sysdefs_image(const Tables& tables);
// The header: one "#define" line per identifier with its number, upper
// case, and the two counts.
std::string header_text();

}  // namespace quolm
