// Unit tests of the lexer: tables of input lines and the tokens they give.
// Single lines are put into CommandLine directly; lines that go on to the
// next one are read from a script file, as the input loop reads them.
#include "zorbel/lang/lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"

namespace zorbel::lang {
namespace {

// A word as [text] with the quote mark shown as \1 and a line feed as \n;
// the other tokens as written; an end of line as $ and the end of input
// as ^Z.
std::string show(const Lexer& lx) {
  switch (lx.kind) {
    case tk_semicolon: return ";";
    case tk_double_semicolon: return ";;";
    case tk_ampersand: return "&";
    case tk_and_if: return "&&";
    case tk_bar: return "|";
    case tk_or_if: return "||";
    case tk_output: return ">";
    case tk_append: return ">>";
    case tk_input: return "<";
    case tk_end_of_line: return "$";
    case tk_end_of_input: return "^Z";
    case tk_word: break;
    default: return "?";
  }
  std::string word = "[";
  for (const char* p = lx.text; *p; ++p) {
    if (*p == quote_mark) {
      word += "\\1";
    } else if (*p == '\n') {
      word += "\\n";
    } else {
      word += *p;
    }
  }
  return word + "]";
}

class LexerTest : public ::testing::Test {
 protected:
  testing::TestShell shell;
  Lexer& lx = shell.shell().lexer;

  // The tokens of one line, up to its end of line or end of input.
  std::string line_tokens(const std::string& line) {
    EXPECT_LT(line.size(), sizeof shell.shell().input.command_line);
    std::memset(shell.shell().input.command_line, 0, sizeof shell.shell().input.command_line);
    std::memcpy(shell.shell().input.command_line, line.data(), line.size());
    lexer_reset();
    lx.need_line = false;
    lx.position = 0;
    return collect();
  }

  // The tokens of a script, up to the end of input or of the file; an error
  // shows as !message.
  std::string script_tokens(const std::string& text) {
    shell.write_file("lex.s", text);
    EXPECT_TRUE(core::open_script("lex.s"));
    lexer_reset();
    std::string out;
    try {
      out = collect(false);
    } catch (const core::Abandon&) {
      out = last;
      const std::string err = shell.take_err();
      if (!err.empty()) out += (out.empty() ? "!" : " !") + err.substr(7, err.find('\r') - 7);
    }
    while (shell.shell().scripts.depth > 0) core::close_script();
    return out;
  }

  std::string collect(bool stop_at_line_end = true) {
    last.clear();
    for (int i = 0; i < 1000; ++i) {
      next_token();
      if (i == 0) first = lx;
      if (!last.empty()) last += ' ';
      last += show(lx);
      if (lx.kind == tk_end_of_input || (stop_at_line_end && lx.kind == tk_end_of_line)) break;
    }
    return last;
  }

  std::string last;
  Lexer first;  // the first token collected
};

struct Case {
  const char* input;
  const char* tokens;
};

TEST_F(LexerTest, TokensOfOneLine) {
  const Case cases[] = {
      {"echo a>b", "[echo] [a] > [b] $"},
      {"echo a > b", "[echo] [a] [>] [b] $"},
      {"a>=b c >=d", "[a] [>=] [b] [c] [>=] [d] $"},
      {"a<b c < d e<=f", "[a] < [b] [c] [<] [d] [e] [<=] [f] $"},
      {"a>>b >>c", "[a] >> [b] >> [c] $"},
      {"echo >", "[echo] > $"},
      {"a;b;;c&d&&e|f||g", "[a] ; [b] ;; [c] & [d] && [e] | [f] || [g] $"},
      {"(a) ( )", "[(] [a] [)] [(] [)] $"},
      {"  a\t\tb  ", "[a] [b] $"},
      {"x#y", "[x#y] $"},
      {"x #y; z", "[x] $"},
      {"# all of it", "$"},
      {"", "$"},
      {"echo 'a b'", "[echo] [a\\1 b] $"},
      {"a'b c'd", "[ab\\1 cd] $"},
      {"\"$HOME\" '$HOME'", "[$HOME] [\\1$HOME] $"},
      {"\"a*[?\t$b`\" 'a*[?$'", "[a\\1*\\1[\\1?\\1\t$b`] [a\\1*\\1[\\1?\\1$] $"},
      {"''", "[] $"},
      {"`pwd`x", "[`pwdx] $"},
      {"`a '*' b`", "[`a '*' b] $"},
      {"\\$x \\d \\; \\\\ \\\" \\'", "[\\1$x] [\\d] [;] [\\] [\"] ['] $"},
      {"a\\ b \\bin\\shell", "[a b] [\\bin\\shell] $"},
      {"a\\|b \\>f", "[a|b] [>f] $"},
      {"a\x1a b", "[a] ^Z"},
      {"\x1a", "^Z"},
      {"\xe4\x94\x81\xff x", "[\xe4\x94\x81\xff] [x] $"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_tokens(c.input), c.tokens) << "input: " << c.input;
    EXPECT_EQ(lx.continuation, 0) << c.input;
  }
}

TEST_F(LexerTest, ReservedWords) {
  const struct {
    const char* word;
    int keyword;
  } cases[] = {
      {"case", kw_case},   {"do", kw_do},         {"done", kw_done},     {"elif", kw_elif},
      {"else", kw_else},   {"esac", kw_esac},     {"fi", kw_fi},         {"if", kw_if},
      {"in", kw_in},       {"for", kw_for},       {"function", kw_function},
      {"select", kw_select}, {"then", kw_then},   {"tim", kw_tim},       {"until", kw_until},
      {"while", kw_while}, {"{", kw_lbrace},      {"}", kw_rbrace},      {"break", kw_break},
      {"continue", kw_continue},
      // Quoting leaves no mark in plain letters, so it does not hide a
      // reserved word; everything else is an ordinary word.
      {"'if'", kw_if},     {"\"done\"", kw_done},  {"time", kw_none},     {"Tim", kw_none},
      {"iff", kw_none},    {"{a", kw_none},       {"(", kw_none},        {"> ", kw_none},
      {"<=", kw_none},
      // Same length and first letter as a reserved word, other letters.
      {"dx", kw_none},     {"elsf", kw_none},     {"whilE", kw_none},    {"continuf", kw_none},
      {"functions", kw_none},
  };
  for (const auto& c : cases) {
    line_tokens(c.word);
    EXPECT_EQ(first.kind, tk_word) << c.word;
    EXPECT_EQ(first.keyword, c.keyword) << c.word;
  }
}

TEST_F(LexerTest, WordLimits) {
  const std::string a100(100, 'a');
  // An unquoted word is cut at 200 bytes without a message.
  EXPECT_EQ(script_tokens(std::string(125, 'a') + "\\\n" + std::string(125, 'a') + "\n"),
            "[" + std::string(200, 'a') + "] [" + std::string(50, 'a') + "] $");
  // An escaped "$" at 199 bytes takes the word to 201 bytes.
  EXPECT_EQ(script_tokens(a100 + "\\\n" + std::string(99, 'a') + "\\$x\n"),
            "[" + std::string(199, 'a') + "\\1$] [x] $");
  // A quoted text must close before the word holds 200 bytes.
  EXPECT_EQ(script_tokens(a100 + "\\\n" + std::string(98, 'a') + "'b'\n"), "[" + std::string(198, 'a') + "b] $");
  EXPECT_EQ(script_tokens(a100 + "\\\n" + std::string(99, 'a') + "'bc'\n"), "!m_ew2long");
  EXPECT_EQ(script_tokens("echo '" + std::string(300, 'x') + "'\n"), "[echo] !m_ew2long");
  EXPECT_EQ(lx.continuation, 0);
}

TEST_F(LexerTest, UnterminatedLineStopsAtTheBufferEnd) {
  // CommandLine without a zero anywhere: the lexer takes the characters
  // the buffer can hold and then ends the line.
  char* line = shell.shell().input.command_line;
  std::memset(line, 'a', input::command_line_size);
  lexer_reset();
  lx.need_line = false;
  lx.position = 0;
  EXPECT_EQ(collect(), "[" + std::string(input::command_line_size - 1, 'a') + "] $");
}

TEST_F(LexerTest, LinesThatGoOn) {
  const Case cases[] = {
      {"echo ab\\\ncd\n", "[echo] [abcd] $"},
      // The last backslash joins the lines; the one before it then stands
      // in front of the first character of the next line.
      {"a\\\\\ncd\n", "[a\\cd] $"},
      {"a\\\\\n$x\n", "[a\\1$x] $"},
      {"echo 'a\nb'\n", "[echo] [a\\nb] $"},
      {"echo \"a\n\nb\" c\n", "[echo] [a\\n\\nb] [c] $"},
      {"a\nb\n", "[a] $ [b] $"},
      {"a # c\\\nb\n", "[a] $"},
      {"a # c\\\nb\\\n\nd\n", "[a] $ [d] $"},
      {"# a\\b\nc\n", "$ [c] $"},
      {"# a\rb\n", "$ [b] $"},
      // The end of the file inside a quoted text or a continued line.
      {"echo ab\\\n", "[echo] !m_eunxeof"},
      {"echo 'a\n", "[echo] !m_eunxeof"},
      {"echo `a\n", "[echo] !m_eunxeof"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(script_tokens(c.input), c.tokens) << "input: " << c.input;
    EXPECT_EQ(lx.continuation, 0) << c.input;
  }
}

TEST_F(LexerTest, Separators) {
  for (int c = 0; c < 256; ++c) {
    const bool expected = c == '\t' || c == '\r' || c == 26 || (c != 0 && std::strchr(";&|<>() ", c));
    EXPECT_EQ(is_separator(c), expected) << c;
  }
  EXPECT_FALSE(is_separator(-1));
}

}  // namespace
}  // namespace zorbel::lang
