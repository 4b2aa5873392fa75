// End-to-end tests of quolm.exe: message sources on a temporary drive,
// the diagnostics on standard error (a text handle, so "\r\n"), the exit
// code, and the two products byte for byte; and the system definitions the
// build compiled from the delivered sources.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/message_ids.h"
#include "tests/harness.h"

namespace {

using harness::crlf;

// Relative to the root of the test drive; quolm names the same file as '/usr/include/shell/msg.h'
// in its own messages.
const std::string header_file = "usr/include/shell/msg.h";

// A source that defines every identifier once: message i is "text i",
// the sizes 160, 161, 32000 and 7.
std::string complete_source() {
  std::string s;
  for (int i = 0; i < common::message_count; ++i)
    s += std::string(common::message_names[i]) + ": text " + std::to_string(i) + "\n";
  return s + "n_envbuf: 160\nn_alibuf: 161\nn_funbuf: 32000\nn_cmibuf: 7\n";
}

using harness::sysdefs_bytes;

// The texts of complete_source() in message order; a test that changes one definition overwrites
// the matching entry before comparing.
std::vector<std::string> standard_texts() {
  std::vector<std::string> texts;
  for (int i = 0; i < common::message_count; ++i) texts.push_back("text " + std::to_string(i));
  return texts;
}

// Builds the header from the same name tables that complete_source() uses, numbering messages and
// sizes separately from 0. The two totals, 66 and 4, are written out and do not follow
// message_count and size_count. Lines end in "\n" here; callers pass the result through crlf().
std::string expected_header() {
  std::string h = "\n";
  auto upper = [](std::string s) {
    // toupper is only defined for unsigned char values and EOF, hence the cast of a char that may
    // be negative.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (int i = 0; i < common::message_count; ++i)
    h += "#define " + upper(common::message_names[i]) + " " + std::to_string(i) + "\n";
  h += "#define M_SIZE 66\n\n";
  for (int i = 0; i < common::size_count; ++i)
    h += "#define " + upper(common::size_names[i]) + " " + std::to_string(i) + "\n";
  return h + "#define N_SIZE 4\n";
}

// A drive with the header directory, ready for quolm.
struct QuolmDrive : harness::Drive {
  // quolm does not create missing directories: without this one it stops with "can't open header
  // file", as FatalFailures shows.
  QuolmDrive() { mkdir("usr/include/shell"); }

  harness::Outcome quolm(const std::vector<std::string>& args) const {
    harness::Invocation inv;
    inv.program = harness::program("quolm.exe");
    inv.args = args;
    return harness::run(*this, inv);
  }
  // Compiles `source` as "msgs" into "out".
  harness::Outcome compile(const std::string& source) const {
    // The name "msgs" matters beyond the file itself, because quolm puts it in front of each
    // diagnostic, as in "msgs (71): ...".
    write("msgs", source);
    return quolm({"msgs", "out"});
  }
};

TEST(Quolm, CompleteSourceWritesBothFilesSilently) {
  QuolmDrive d;
  // Comments, blank lines, capitals, blanks around the colon, trailing
  // blanks (dropped) and inner blanks (kept).
  std::string source = "# messages\n\n   \t\n" + complete_source();
  // The count 18 is the length of "m_eillret: text 65", so the whole definition is replaced. Its
  // text stays the same, which is why only m_usrint needs a new expected text below.
  source.replace(source.find("m_eillret: text 65"), 18, "M_EILLRET  :  text 65");
  // "\tab" is a tab followed by "ab", not a word "tab". The tab after the colon and the trailing "
  // \t " are dropped, the two inner blanks stay, and "ab  c d" is left.
  source.replace(source.find("m_usrint: text 19"), 17, "m_usrint:\tab  c d \t ");
  harness::Outcome r = d.compile(source);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> texts = standard_texts();
  texts[common::m_usrint] = "ab  c d";
  EXPECT_EQ(d.read("out"), sysdefs_bytes(texts, {160, 161, 32000, 7}));
  EXPECT_EQ(d.read(header_file), crlf(expected_header()));
}

TEST(Quolm, DefaultOutputIsEtcSysdefs) {
  QuolmDrive d;
  // With a single argument the output goes to etc/sysdefs, so that directory has to exist as well.
  d.mkdir("etc");
  d.write("msgs", complete_source());
  harness::Outcome r = d.quolm({"msgs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("etc/sysdefs"), sysdefs_bytes(standard_texts(), {160, 161, 32000, 7}));
}

TEST(Quolm, RedefinitionWarnsAndTheLaterTextWins) {
  QuolmDrive d;
  harness::Outcome r = d.compile(complete_source() + "m_sun: Sunday\n");
  EXPECT_EQ(r.err, crlf("msgs (71): WARNING - redefinition of 'm_sun'\n\n   0 errors\n   1 warning\n"));
  // A warning alone already gives exit code 1, although both files are written; the exit code
  // therefore does not tell whether there is output.
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> texts = standard_texts();
  // m_sun is message 0, so the later text replaces the first entry and no other.
  texts[0] = "Sunday";
  EXPECT_EQ(d.read("out"), sysdefs_bytes(texts, {160, 161, 32000, 7}));
  EXPECT_TRUE(d.exists(header_file));
}

TEST(Quolm, ErrorsSuppressBothFiles) {
  struct Case {
    const char* name;
    std::string source;
    std::string err;
  } cases[] = {
      {"missing n_cmibuf", complete_source().substr(0, complete_source().find("n_cmibuf")),
       "msgs (69): ERROR - no definition for variable 'n_cmibuf'\n\n   1 error\n   0 warnings\n"},
      {"missing colon", complete_source() + "m_sun Sunday\n",
       "msgs (71): ERROR - ':' expected\n\n   1 error\n   0 warnings\n"},
      {"lines counted", "# one\n\n  \n# four\n" + complete_source() + "\n# 76\nm_foo: x\n",
       "msgs (77): ERROR - unknown identifier 'm_foo'\n\n   1 error\n   0 warnings\n"},
      {"no identifier", complete_source() + "  -x: y\nm_sun:   \n",
       "msgs (71): ERROR - identifier expected\nmsgs (72): ERROR - missing value for 'm_sun'\n\n"
       "   2 errors\n   0 warnings\n"},
  };
  for (const Case& c : cases) {
    // A new drive for each case, so an output file left by one case cannot be taken for the
    // product of the next.
    QuolmDrive d;
    harness::Outcome r = d.compile(c.source);
    EXPECT_EQ(r.err, crlf(c.err)) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_FALSE(d.exists("out")) << c.name;
    EXPECT_FALSE(d.exists(header_file)) << c.name;
  }
}

// The accepted range is 0 to 32000, both ends included, and leading zeros do not change the
// number. 4294967296 is 2 to the 32nd and would become 0 if it wrapped in 32 bits; it has to be
// reported as too large instead.
TEST(Quolm, SizeValues) {
  struct Case {
    const char* value;
    const char* error;  // null when accepted
  } cases[] = {
      {"32000", nullptr},
      {"0", nullptr},
      {"00031", nullptr},
      {"32001", "number exceeds 32000"},
      {"70000", "number exceeds 32000"},
      {"4294967296", "number exceeds 32000"},
      {"12a", "malformed number"},
      {"-5", "malformed number"},
      {"1 2", "malformed number"},
  };
  for (const Case& c : cases) {
    QuolmDrive d;
    std::string source = complete_source();
    // 11 is the length of "n_cmibuf: 7". This is the last line of the source, so the value lands
    // in the last two bytes of the output.
    source.replace(source.find("n_cmibuf: 7"), 11, std::string("n_cmibuf: ") + c.value);
    harness::Outcome r = d.compile(source);
    if (c.error == nullptr) {
      EXPECT_EQ(r.status, 0) << c.value << r.err;
      const std::string out = d.read("out");
      const int value = std::stoi(c.value);
      // Sizes are stored low byte first: 32000 is 0x7D00 and gives the bytes 00 7D. The
      // initializer list keeps a zero byte that a C string would end at.
      EXPECT_EQ(out.substr(out.size() - 2), std::string({char(value & 0xFF), char(value >> 8)})) << c.value;
    } else {
      EXPECT_EQ(r.err, crlf("msgs (70): ERROR - " + std::string(c.error) + " '" + c.value +
                            "'\nmsgs (70): ERROR - no definition for variable 'n_cmibuf'\n\n"
                            "   2 errors\n   0 warnings\n"))
          << c.value;
      EXPECT_EQ(r.status, 1) << c.value;
      EXPECT_FALSE(d.exists("out")) << c.value;
    }
  }
}

TEST(Quolm, LongLinesAreReadInPieces) {
  QuolmDrive d;
  // 300 letters are three pieces of 129, 129 and 42 characters, each a line
  // of its own; a line of exactly 129 characters is one line, with its
  // line end, and so is one of 258 (two full pieces); 130 are two.
  const std::string source = complete_source() + std::string(300, 'a') + "\n" + std::string(129, 'b') +
                             "\nm_foo: x\n" + std::string(258, 'c') + "\r\nm_bar: y\n" + std::string(130, 'd') +
                             "\nm_baz: z\n";
  harness::Outcome r = d.compile(source);
  EXPECT_EQ(r.err, crlf("msgs (71): ERROR - ':' expected\n"
                        "msgs (72): ERROR - ':' expected\n"
                        "msgs (73): ERROR - ':' expected\n"
                        "msgs (74): ERROR - ':' expected\n"
                        "msgs (75): ERROR - unknown identifier 'm_foo'\n"
                        "msgs (76): ERROR - ':' expected\n"
                        "msgs (77): ERROR - ':' expected\n"
                        "msgs (78): ERROR - unknown identifier 'm_bar'\n"
                        "msgs (79): ERROR - ':' expected\n"
                        "msgs (80): ERROR - ':' expected\n"
                        "msgs (81): ERROR - unknown identifier 'm_baz'\n\n"
                        "  11 errors\n   0 warnings\n"));
  EXPECT_EQ(r.status, 1);
}

TEST(Quolm, TextBlockLengthHoldingALineFeedIsWrittenUnchanged) {
  QuolmDrive d;
  // 66 texts of 3 characters and 2 of 4 more: L = 66 * 4 + 2 = 266 = 0x010A.
  std::vector<std::string> texts(common::message_count, "abc");
  // The two longer texts bring the low byte of the length to 0x0A, a line feed. Other texts, or
  // another number of messages, would need a new sum to keep that byte.
  texts[5] = "abcd";
  texts[6] = "abcd";
  std::string source;
  for (int i = 0; i < common::message_count; ++i)
    source += std::string(common::message_names[i]) + ": " + texts[i] + "\n";
  // The sizes put further control bytes in the output: 10 is 0A 00, 13 is 0D 00, 2570 is 0A 0A and
  // 26 is 1A 00. A text-mode write would expand each 0A to 0D 0A, changing the size and shifting
  // what follows.
  source += "n_envbuf: 10\nn_alibuf: 13\nn_funbuf: 2570\nn_cmibuf: 26\n";
  harness::Outcome r = d.compile(source);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = d.read("out");
  // The explicit lengths here and below make the strings hold exactly these bytes; without one,
  // the eight-byte string would end at its first zero.
  EXPECT_EQ(out.substr(0, 2), std::string("\x0A\x01", 2));
  // Two bytes of length, 266 of text and four sizes of two bytes each: 276 in all.
  EXPECT_EQ(out.size(), 10u + 266u);
  EXPECT_EQ(out.substr(out.size() - 8), std::string("\x0A\x00\x0D\x00\x0A\x0A\x1A\x00", 8));
  EXPECT_EQ(out, sysdefs_bytes(texts, {10, 13, 2570, 26}));
}

// Failures that end the run with a single message: no line number and no totals follow, unlike the
// diagnostics about the source. The source itself is complete, so nothing else can be reported.
TEST(Quolm, FatalFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool make_header_dir;
    std::string err;
    std::string more_drives = "";
  } cases[] = {
      {"no argument", {}, true, "usage: quolm input [output]\n"},
      {"three arguments", {"msgs", "out", "more"}, true, "usage: quolm input [output]\n"},
      {"input missing", {"nofile.msg", "out"}, true, "can't open input file 'nofile.msg'\n"},
      {"output unopenable", {"msgs", "nodir/out"}, true, "can't open output file 'nodir/out'\n"},
      {"header directory missing", {"msgs", "out"}, false,
       "can't open header file '/usr/include/shell/msg.h'\n"},
      // A full disk: the file opens, but what is written does not arrive.
      {"output not written", {"msgs", "d:/full"}, true, "can't write output file 'd:/full'\n", ";D=/dev"},
  };
  for (const Case& c : cases) {
    // A plain Drive, since QuolmDrive would create the header directory that one case needs to be
    // missing.
    harness::Drive d;
    if (c.make_header_dir) d.mkdir("usr/include/shell");
    d.write("msgs", complete_source());
    harness::Invocation inv;
    inv.program = harness::program("quolm.exe");
    inv.args = c.args;
    // Sets the drive map explicitly so that a case can add a drive. With D=/dev the name d:/full
    // reaches /dev/full, the Linux device that can be opened but fails writes with "no space
    // left".
    inv.env["ZORBEL_DRIVES"] = "C=" + d.root() + c.more_drives;
    harness::Outcome r = harness::run(d, inv);
    EXPECT_EQ(r.err, crlf(c.err)) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

TEST(Quolm, GarbageSourceGetsDiagnosticsAndNoFiles) {
  QuolmDrive d;
  // Bytes of every value but Ctrl-Z (which ends a text file), NUL bytes
  // among them, and lines far longer than a piece.
  std::string source;
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same bytes on each
  // run, so a failure can be repeated.
  unsigned seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    char c = char((seed >> 16) & 0xFF);
    if (c == 0x1A) c = 0;
    if (i % 3000 == 0) source += std::string(500, 'z') + ":" + std::string(700, 'v');
    source += c;
  }
  harness::Outcome r = d.compile(source);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("msgs (1): ERROR - "), std::string::npos);
  EXPECT_NE(r.err.find("ERROR - no definition for variable 'n_cmibuf'"), std::string::npos);
  EXPECT_FALSE(d.exists("out"));
  EXPECT_FALSE(d.exists(header_file));
}

// The system definitions the build compiled from the delivered sources:
// 66 terminated texts and the four sizes.
struct Sysdefs {
  std::vector<std::string> texts;
  std::vector<int> sizes;
};

using harness::slurp;

// Reads the layout quolm writes: a two-byte length L, low byte first, L bytes of zero-terminated
// texts, then four two-byte sizes. A file that is too short, or not exactly 10 + L bytes long,
// gives an empty result, which the caller's check for 66 texts then catches.
Sysdefs load(const std::string& host_path) {
  Sysdefs s;
  const std::string bytes = slurp(host_path);
  if (bytes.size() < 2) return s;
  const size_t length = size_t(uint8_t(bytes[0])) | size_t(uint8_t(bytes[1])) << 8;
  if (bytes.size() != 10 + length) return s;
  size_t p = 2;
  while (p < 2 + length) {
    const size_t end = bytes.find('\0', p);
    s.texts.push_back(bytes.substr(p, end - p));
    // Steps over the terminator; after the last text p stands at 2 + L, where the sizes begin.
    p = end + 1;
  }
  for (; p + 1 < bytes.size(); p += 2) s.sizes.push_back(uint8_t(bytes[p]) | uint8_t(bytes[p + 1]) << 8);
  return s;
}

// The plain sysdefs must carry the English texts. The sizes are in the order n_envbuf, n_alibuf,
// n_funbuf, n_cmibuf.
TEST(Quolm, DeliveredSysdefs) {
  const std::string etc = harness::build_dir() + "/delivery/etc/";
  const Sysdefs english = load(etc + "sysdefs.eng");
  const Sysdefs german = load(etc + "sysdefs.ger");
  const Sysdefs standard = load(etc + "sysdefs");
  // Fatal on a mismatch, because the iterator ranges and indexes below reach into these vectors.
  ASSERT_EQ(english.texts.size(), 66u);
  ASSERT_EQ(german.texts.size(), 66u);
  EXPECT_EQ(standard.texts, english.texts);
  const std::vector<int> sizes = {160, 160, 32000, 32000};
  EXPECT_EQ(english.sizes, sizes);
  EXPECT_EQ(german.sizes, sizes);
  const std::vector<std::string> days_en = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::vector<std::string> days_de = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  EXPECT_EQ(std::vector<std::string>(english.texts.begin(), english.texts.begin() + 7), days_en);
  EXPECT_EQ(std::vector<std::string>(german.texts.begin(), german.texts.begin() + 7), days_de);
  EXPECT_EQ(english.texts[common::m_jan], "Jan");
  EXPECT_EQ(english.texts[common::m_dec], "Dec");
  EXPECT_EQ(german.texts[common::m_jan], "Jan");
  EXPECT_EQ(german.texts[common::m_dec], "Dez");
  for (const Sysdefs* s : {&english, &german})
    for (const std::string& t : s->texts) {
      EXPECT_FALSE(t.empty());
      for (char c : t) EXPECT_TRUE(c >= ' ' && c <= '~') << t;  // plain ASCII: the same in every code page
    }
  // The generated header must give each name the number it has in common/message_ids.h, or code
  // using the one would pick the wrong text from a file numbered by the other.
  EXPECT_EQ(slurp(harness::build_dir() + "/generated/" + header_file), crlf(expected_header()));
}

}  // namespace
