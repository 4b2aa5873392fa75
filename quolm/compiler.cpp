// The message compiler's parsing, tables and diagnostics (see compiler.h).
// Every problem of a source is reported with its line and counted, and
// processing goes on, so one run shows all of them; only a failing
// allocation ends a run early.
#include "quolm/compiler.h"

#include <cstdio>
#include <cstring>

#include "common/ascii.h"

namespace quolm {

namespace {

// Compiles one source piece at a time: compile_line advances the line number, lets parse_line
// classify the text, finds the identifier in the name tables, and has define_message or
// define_size store the value under the index found. That index ties the products together:
// sysdefs_image lays the texts and sizes out in its order and header_text prints it as the macro's
// number, so the name and macro tables must keep one order. RunState carries line, counts and
// tables between calls. check_definitions belongs after the last line.
bool same_name(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (common::downcase_char(*a) != common::downcase_char(*b)) return false;
  // At least one name has ended here, so they match only if both have: "m_sun" against "m_sunx"
  // compares 0 with 'x' and fails.
  return *a == *b;
}

// The number of a name in a table, or -1.
template <size_t N>
int find_name(const char* const (&table)[N], const char* name) {
  for (size_t i = 0; i < N; ++i)
    if (same_name(table[i], name)) return static_cast<int>(i);
  return -1;
}

// "input (line): ERROR - message 'context'" and its warning twin.
void diagnose(RunState& run, const char* kind, const char* message, const char* context) {
  std::string text = run.input_name;
  text += " (" + std::to_string(run.line) + "): " + kind + " - " + message;
  text += context != nullptr ? std::string(" '") + context + "'\n" : std::string("\n");
  run.diagnostics->write(text);
}

void error(RunState& run, const char* message, const char* context = nullptr) {
  ++run.errors;
  diagnose(run, "ERROR", message, context);
}

void warning(RunState& run, const char* message, const char* context) {
  ++run.warnings;
  diagnose(run, "WARNING", message, context);
}

bool define_message(RunState& run, int id, const Line& line) {
  char*& text = run.tables->texts[id];
  if (text != nullptr) warning(run, "redefinition of", line.identifier);
  const size_t length = std::strlen(line.value);
  // The new copy is made before the old text is freed, so a refused allocation leaves the earlier
  // text in the table. The memory must be of a kind std::free accepts, because this function and
  // the Tables destructor release it that way.
  auto* copy = static_cast<char*>(run.allocate(length + 1));
  if (copy == nullptr) {
    diagnose(run, "ERROR", "fatal: out of memory", nullptr);
    return false;
  }
  std::memcpy(copy, line.value, length + 1);
  std::free(text);
  text = copy;
  return true;
}

// A refused value returns before the assignment, so an earlier size survives; without one the
// entry stays -1 and check_definitions reports it as undefined too.
void define_size(RunState& run, int id, const Line& line) {
  int16_t& size = run.tables->sizes[id];
  if (size != -1) warning(run, "redefinition of", line.identifier);
  long value = 0;
  for (const char* p = line.value; *p != 0; ++p) {
    if (!common::is_digit(*p)) {
      error(run, "malformed number", line.value);
      return;
    }
    // Once past the limit the exact value no longer matters; stopping there
    // keeps a long run of digits from wrapping back into range.
    if (value <= 32000) value = value * 10 + (*p - '0');
  }
  // The value is at most 320009 here, which a 32-bit long holds: 32000 may still take one more
  // digit, after which the loop only checks for digits.
  if (value > 32000) {
    error(run, "number exceeds 32000", line.value);
    return;
  }
  size = static_cast<int16_t>(value);
}

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put_define(std::string& out, const char* macro_name, int number) {
  out += std::string("#define ") + macro_name + " " + std::to_string(number) + "\n";
}

}  // namespace

Line parse_line(const char* text) {
  Line line;
  const char* p = text;
  while (common::is_blank(*p)) ++p;
  // '#' starts a comment only as the first non-blank character; in a value such as "a:b # c" it is
  // kept as text.
  if (*p == 0 || *p == '#') return line;
  line.kind = Line::error;
  if (!common::is_ascii_letter(*p)) {
    line.message = "identifier expected";
    return line;
  }
  // A piece holds at most piece_size characters, so the identifier and
  // the value always fit.
  size_t n = 0;
  while (common::is_name_char(*p)) line.identifier[n++] = *p++;
  line.identifier[n] = 0;
  while (common::is_blank(*p)) ++p;
  if (*p != ':') {
    line.message = "':' expected";
    return line;
  }
  ++p;
  while (common::is_blank(*p)) ++p;
  if (*p == 0) {
    line.message = "missing value for";
    line.with_context = true;
    return line;
  }
  // p stands on a non-blank character, so trimming leaves at least one character. define_size
  // relies on this, since an empty value would pass its digit loop as 0.
  size_t length = std::strlen(p);
  while (length > 0 && common::is_blank(p[length - 1])) --length;
  std::memcpy(line.value, p, length);
  line.value[length] = 0;
  line.kind = Line::definition;
  return line;
}

bool compile_line(RunState& run, const char* text) {
  // Counted before parsing, so comments and blank lines advance the number too.
  ++run.line;
  const Line line = parse_line(text);
  if (line.kind == Line::ignored) return true;
  if (line.kind == Line::error) {
    error(run, line.message, line.with_context ? line.identifier : nullptr);
    return true;
  }
  if (int id = find_name(common::message_names, line.identifier); id >= 0)
    return define_message(run, id, line);
  if (int id = find_name(common::size_names, line.identifier); id >= 0)
    define_size(run, id, line);
  else
    error(run, "unknown identifier", line.identifier);
  return true;
}

void check_definitions(RunState& run) {
  for (int i = 0; i < common::message_count; ++i)
    if (run.tables->texts[i] == nullptr) error(run, "no definition for variable", common::message_names[i]);
  for (int i = 0; i < common::size_count; ++i)
    if (run.tables->sizes[i] == -1) error(run, "no definition for variable", common::size_names[i]);
}

void write_summary(RunState& run) {
  std::string text = "\n";
  auto count = [&text](int n, const char* word) {
    char number[16];
    std::snprintf(number, sizeof number, "%4d", n);
    text += std::string(number) + " " + word + (n == 1 ? "" : "s") + "\n";
  };
  count(run.errors, "error");
  count(run.warnings, "warning");
  run.diagnostics->write(text);
}

void write_fatal(Diagnostics& diagnostics, const char* message, const char* context) {
  std::string text = message;
  text += context != nullptr ? std::string(" '") + context + "'\n" : std::string("\n");
  diagnostics.write(text);
}

std::string sysdefs_image(const Tables& tables) {
  std::string block;
  for (const char* text : tables.texts) {
    block += text;
    block += '\0';
  }
  std::string image;
  // The length includes each text's zero. It fits 16 bits for compiled tables: 66 texts of at most
  // 130 bytes make 8580.
  put16(image, static_cast<unsigned>(block.size()));
  image += block;
  for (int16_t size : tables.sizes) put16(image, static_cast<uint16_t>(size));
  return image;
}

std::string header_text() {
  std::string out = "\n";
  for (int i = 0; i < common::message_count; ++i) put_define(out, common::message_macro_names[i], i);
  out += "#define M_SIZE " + std::to_string(common::message_count) + "\n";
  out += "\n";
  for (int i = 0; i < common::size_count; ++i) put_define(out, common::size_macro_names[i], i);
  out += "#define N_SIZE " + std::to_string(common::size_count) + "\n";
  return out;
}

}  // namespace quolm
