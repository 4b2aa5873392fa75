// Tests of the message compiler's pieces: how one line is read, the
// diagnostics of a run over a source held in memory, running out of memory
// for a text, and the exact bytes of both products.
#include "quolm/compiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace quolm {
namespace {

// Checks the compiler in memory, without files. Collect gathers the diagnostics in a string, and
// Compiled drives a run in the order the code needs: set up RunState, compile each line, then
// check for missing definitions. Most run tests start from complete_source, a source that compiles
// silently, and add or remove lines, so that the diagnostics compared come from the change alone.
// Line numbers in the expected texts therefore follow from its 70 lines. The last tests call the
// two product functions directly, without compiling a source.
struct Collect final : Diagnostics {
  void write(const std::string& text) override { all += text; }
  std::string all;
};

// A run over the given lines, as the program drives it.
struct Compiled {
  Tables tables;
  Collect diagnostics;
  // Points at the tables and diagnostics beside it. Tables cannot be copied, so neither can this
  // struct, and the pointers hold for its lifetime.
  RunState run;
  bool ended_early = false;

  explicit Compiled(const std::vector<std::string>& lines, void* (*allocate)(size_t) = std::malloc) {
    run.input_name = "msgs";
    run.tables = &tables;
    run.diagnostics = &diagnostics;
    run.allocate = allocate;
    for (const std::string& line : lines)
      if (!compile_line(run, line.c_str())) {
        // Returns before check_definitions, so a run cut short reports no missing definitions.
        ended_early = true;
        return;
      }
    check_definitions(run);
  }
};

// Every identifier defined once: message i is "text i".
std::vector<std::string> complete_source() {
  std::vector<std::string> lines;
  // Messages go in by index, so a message's enumerator is also its position in the vector; a test
  // can erase one by it.
  for (int i = 0; i < common::message_count; ++i)
    lines.push_back(std::string(common::message_names[i]) + ": text " + std::to_string(i) + "\n");
  // The sizes include both ends of the accepted range, 0 and 32000, so a complete source also
  // proves that neither is refused.
  for (const char* name : {"n_envbuf: 160\n", "n_alibuf: 170\n", "n_funbuf: 32000\n", "n_cmibuf: 0\n"})
    lines.push_back(name);
  return lines;
}

TEST(ParseLine, Kinds) {
  struct Case {
    const char* text;
    Line::Kind kind;
    // Holds the expected message for error cases and the expected identifier for the others; it is
    // empty for ignored lines, whose Line keeps its zero-filled arrays.
    const char* identifier_or_message;
    const char* value;
  } cases[] = {
      {"\n", Line::ignored, "", ""},
      {"", Line::ignored, "", ""},
      {" \t\r\v\f\n", Line::ignored, "", ""},
      {"  # m_sun: x\n", Line::ignored, "", ""},
      {"m_sun: Sun\n", Line::definition, "m_sun", "Sun"},
      {"  M_Sun\t:\t Sonntag  und  so \t\r\n", Line::definition, "M_Sun", "Sonntag  und  so"},
      {"m_sun:Sun", Line::definition, "m_sun", "Sun"},
      {"x1_y: a:b # c", Line::definition, "x1_y", "a:b # c"},
      {"m_sun: \x84\x94\xFF\x01", Line::definition, "m_sun", "\x84\x94\xFF\x01"},
      {"m_sun Sunday\n", Line::error, "':' expected", ""},
      {"m_sun-x: y\n", Line::error, "':' expected", ""},
      {"m_sun\n", Line::error, "':' expected", ""},
      {"_m: y\n", Line::error, "identifier expected", ""},
      {"1m: y\n", Line::error, "identifier expected", ""},
      {": y\n", Line::error, "identifier expected", ""},
      {"\x84: y\n", Line::error, "identifier expected", ""},
      {"m_sun:   \t\n", Line::error, "missing value for", ""},
  };
  for (const Case& c : cases) {
    Line line = parse_line(c.text);
    EXPECT_EQ(line.kind, c.kind) << c.text;
    if (c.kind == Line::error) {
      EXPECT_STREQ(line.message, c.identifier_or_message) << c.text;
    } else {
      EXPECT_STREQ(line.identifier, c.identifier_or_message) << c.text;
      EXPECT_STREQ(line.value, c.value) << c.text;
    }
  }
  // A missing value is the parse error that names its identifier, so the identifier must be filled
  // in although the line defines nothing, and in the case the source used.
  EXPECT_TRUE(parse_line("m_sun:\n").with_context);
  EXPECT_STREQ(parse_line("M_SUN :\n").identifier, "M_SUN");
}

TEST(Compile, CompleteSourceIsSilent) {
  Compiled c(complete_source());
  EXPECT_EQ(c.diagnostics.all, "");
  EXPECT_EQ(c.run.errors, 0);
  EXPECT_EQ(c.run.warnings, 0);
  // 66 messages and 4 sizes, one line each.
  EXPECT_EQ(c.run.line, 70);
  EXPECT_STREQ(c.tables.texts[common::m_eillret], "text 65");
  EXPECT_EQ(c.tables.sizes[common::n_alibuf], 170);
  EXPECT_EQ(c.tables.sizes[common::n_cmibuf], 0);
}

TEST(Compile, DiagnosticsNameTheLineAndTheContext) {
  std::vector<std::string> lines = complete_source();
  lines.insert(lines.begin(), {"# comment\n", "\n"});
  lines.push_back("M_SUN: Sonntag\n");         // line 73
  lines.push_back("m_foo: x\n");               // 74
  lines.push_back("N_ENVBUF: 12a\n");          // 75: warning and error
  lines.push_back("n_alibuf: 32001\n");        // 76
  lines.push_back("n_alibuf: -5\n");           // 77
  lines.push_back("n_funbuf: 99999999999999999999\n");  // 78: never wraps into range
  lines.push_back("m_mon:\n");                 // 79
  lines.push_back("m_tue Tuesday\n");          // 80
  lines.push_back("9: x\n");                   // 81
  Compiled c(lines);
  EXPECT_EQ(c.diagnostics.all,
            "msgs (73): WARNING - redefinition of 'M_SUN'\n"
            "msgs (74): ERROR - unknown identifier 'm_foo'\n"
            "msgs (75): WARNING - redefinition of 'N_ENVBUF'\n"
            "msgs (75): ERROR - malformed number '12a'\n"
            "msgs (76): WARNING - redefinition of 'n_alibuf'\n"
            "msgs (76): ERROR - number exceeds 32000 '32001'\n"
            "msgs (77): WARNING - redefinition of 'n_alibuf'\n"
            "msgs (77): ERROR - malformed number '-5'\n"
            "msgs (78): WARNING - redefinition of 'n_funbuf'\n"
            "msgs (78): ERROR - number exceeds 32000 '99999999999999999999'\n"
            "msgs (79): ERROR - missing value for 'm_mon'\n"
            "msgs (80): ERROR - ':' expected\n"
            "msgs (81): ERROR - identifier expected\n");
  EXPECT_EQ(c.run.errors, 8);
  EXPECT_EQ(c.run.warnings, 5);
  // The later text wins; refused sizes keep the earlier values.
  EXPECT_STREQ(c.tables.texts[common::m_sun], "Sonntag");
  EXPECT_EQ(c.tables.sizes[common::n_envbuf], 160);
  EXPECT_EQ(c.tables.sizes[common::n_alibuf], 170);
  EXPECT_EQ(c.tables.sizes[common::n_funbuf], 32000);

  write_summary(c.run);
  // A search rather than a comparison, because the summary is appended to the diagnostics already
  // collected.
  EXPECT_NE(c.diagnostics.all.find("\n   8 errors\n   5 warnings\n"), std::string::npos);
}

TEST(Compile, MissingDefinitionsCarryTheLastLine) {
  std::vector<std::string> lines = complete_source();
  lines.erase(lines.begin() + common::m_mon);
  lines.pop_back();  // n_cmibuf
  // 70 lines less two, plus this blank one, make 69. The blank line shows that the number reported
  // is that of the last line read, not of the last definition.
  lines.push_back("\n");
  Compiled c(lines);
  EXPECT_EQ(c.diagnostics.all,
            "msgs (69): ERROR - no definition for variable 'm_mon'\n"
            "msgs (69): ERROR - no definition for variable 'n_cmibuf'\n");
  EXPECT_EQ(c.run.errors, 2);

  Compiled empty({});
  // Without lines, the 66 messages and 4 sizes are all undefined, and the line number is still 0.
  EXPECT_EQ(empty.run.errors, 70);
  EXPECT_EQ(empty.diagnostics.all.substr(0, 49), "msgs (0): ERROR - no definition for variable 'm_s");

  Collect out;
  // No tables are set, since write_summary uses only the counts and the diagnostics. One error and
  // no warnings test the singular and the plural of zero.
  RunState run;
  run.errors = 1;
  run.warnings = 0;
  run.diagnostics = &out;
  write_summary(run);
  EXPECT_EQ(out.all, "\n   1 error\n   0 warnings\n");
}

void* no_memory(size_t) { return nullptr; }

TEST(Compile, NoMemoryForATextEndsTheRun) {
  Compiled c({"# header\n", "m_sun: Sun\n", "m_mon: Mon\n"}, no_memory);
  EXPECT_TRUE(c.ended_early);
  EXPECT_EQ(c.diagnostics.all, "msgs (2): ERROR - fatal: out of memory\n");
}

TEST(Products, SysdefsImageByteForByte) {
  Tables t;
  std::string texts[common::message_count];
  for (int i = 0; i < common::message_count; ++i) texts[i] = "ab";
  texts[0] = "";      // an empty text is its zero alone
  texts[1] = "\xFF";  // bytes above 127 pass unchanged
  // strdup allocates with malloc, which suits the std::free in the Tables destructor.
  for (int i = 0; i < common::message_count; ++i) t.texts[i] = strdup(texts[i].c_str());
  t.sizes[0] = 160;
  t.sizes[1] = 0x1234;
  t.sizes[2] = 32000;
  t.sizes[3] = 0;
  const std::string image = sysdefs_image(t);
  // L = 1 + 2 + 64 * 3 = 195.
  std::string expect = std::string("\xC3\x00", 2) + std::string("\0\xFF\0", 3);
  for (int i = 2; i < common::message_count; ++i) expect += std::string("ab\0", 3);
  // The lengths are given because the bytes contain zeros, where a plain string literal would end.
  // 160 is A0 00, 0x1234 is 34 12 and 32000, which is 0x7D00, is 00 7D.
  expect += std::string("\xA0\x00\x34\x12\x00\x7D\x00\x00", 8);
  EXPECT_EQ(image, expect);
}

TEST(Products, HeaderText) {
  const std::string h = header_text();
  std::istringstream in(h);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A blank line, 66 messages, M_SIZE, a blank line, 4 sizes and N_SIZE make 74 lines, so message
  // i stands at lines[i + 1] and size i at lines[69 + i].
  ASSERT_EQ(lines.size(), 1u + 66 + 1 + 1 + 4 + 1);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "#define M_SUN 0");
  EXPECT_EQ(lines[20], "#define M_USRINT 19");
  EXPECT_EQ(lines[66], "#define M_EILLRET 65");
  EXPECT_EQ(lines[67], "#define M_SIZE 66");
  EXPECT_EQ(lines[68], "");
  EXPECT_EQ(lines[69], "#define N_ENVBUF 0");
  EXPECT_EQ(lines[72], "#define N_CMIBUF 3");
  EXPECT_EQ(lines[73], "#define N_SIZE 4");
  // getline gives the same lines with or without a final line feed, so that is checked on the text
  // itself.
  EXPECT_EQ(h.back(), '\n');
}

}  // namespace
}  // namespace quolm
