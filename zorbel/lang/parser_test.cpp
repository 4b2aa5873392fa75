// Unit tests of the parser: tables of input lines and the trees they give
// in the printed form of format_tree, and every syntax error with its
// message. The lines are read from a script file, one and-or list after
// another, as the script runner reads them (without running anything).
#include "zorbel/lang/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/lang/lexer.h"

namespace zorbel::lang {
namespace {

class ParserTest : public ::testing::Test {
 public:
  explicit ParserTest(uint16_t command_size = 32000) : shell(32000, command_size) {}

  // The trees of the and-or lists of a script, separated by " / "; a
  // raised error ends the list as !message.
  std::string parse(const std::string& text) {
    shell.write_file("parse.s", text);
    EXPECT_TRUE(core::open_script("parse.s"));
    core::Area& buffer = shell.shell().buffers.command;
    const Near start = buffer.fill;
    std::string out;
    try {
      lx.continuation = 0;
      lexer_reset();
      next_token();
      for (;;) {
        const Near tree = parse_andor();
        if (!tree) break;
        if (!out.empty()) out += " / ";
        out += format_tree(tree);
        buffer.fill = start;
      }
    } catch (const core::Abandon&) {
      const std::string err = shell.take_err();
      if (!err.empty()) out += (out.empty() ? "!" : " / !") + err.substr(7, err.find('\r') - 7);
    }
    buffer.fill = start;
    while (shell.shell().scripts.depth > 0) core::close_script();
    EXPECT_EQ(lx.continuation, 0) << text;
    return out;
  }

  testing::TestShell shell;
  Lexer& lx = shell.shell().lexer;
};

struct Case {
  const char* input;
  const char* tree;
};

void check(ParserTest& test, std::string (ParserTest::*parse)(const std::string&), const Case* begin,
           const Case* end) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ((test.*parse)(c->input), c->tree) << "input: " << c->input;
}

#define CHECK_CASES(cases) check(*this, &ParserTest::parse, std::begin(cases), std::end(cases))

TEST_F(ParserTest, SimpleCommandsAndRedirections) {
  const Case cases[] = {
      {"echo a b\n", "cmd(echo,a,b)"},
      {"echo\n", "cmd(echo)"},
      {"echo a>b\n", "cmd(echo,a,1>b)"},
      {"echo a > b\n", "cmd(echo,a,>,b)"},
      // A digit 0 to 4 directly before the operator names the handle.
      {"echo a 2 b >f\n", "cmd(echo,a,2,b,1>f)"},
      {"echo a 2>f\n", "cmd(echo,a,2>f)"},
      {"echo 5 >x\n", "cmd(echo,5,1>x)"},
      {"echo 2\n", "cmd(echo,2)"},
      {"sort 2>err <data >out\n", "cmd(sort,0<data,1>out,2>err)"},
      {"cat >>log 3<in 4>>p x\n", "cmd(cat,x,1>>log,3<in,4>>p)"},
      {"echo >a >b\n", "cmd(echo,1>b)"},
      {"2>f\n", "cmd(2,1>f)"},
      {"echo 1 2>f\n", "cmd(echo,1,2>f)"},
      {"echo 'a b' \"*\"\n", "cmd(echo,a\\1 b,\\1*)"},
      // In argument position every word is an ordinary word.
      {"echo if done {\n", "cmd(echo,if,done,{)"},
      {"( a )\n", "cmd((,a,))"},
      {"echo >\n", "!m_ewlist"},
      {"echo >;\n", "!m_ewlist"},
      {"echo 2>&1\n", "!m_ewlist"},
  };
  CHECK_CASES(cases);
}

TEST_F(ParserTest, ListsAndChains) {
  const Case cases[] = {
      {"x|y&&z||w\n", "and(&&,pipe(cmd(x),cmd(y)),and(||,cmd(z),cmd(w)))"},
      {"a | b | c\n", "pipe(cmd(a),pipe(cmd(b),cmd(c)))"},
      {"a && b || c && d\n", "and(&&,cmd(a),and(||,cmd(b),and(&&,cmd(c),cmd(d))))"},
      // The runner gets one and-or list at a time.
      {"a; b\nc\n", "cmd(a) / cmd(b) / cmd(c)"},
      {";;\n", "!m_esyntax"},
      {"x; ; ;y\n\n\nz\n", "cmd(x) / cmd(y) / cmd(z)"},
      {"# note\n  a # b\n", "cmd(a)"},
      // A bar or an and-if at the end of a line goes on with the next.
      {"a |\nb\n", "pipe(cmd(a),cmd(b))"},
      {"a &&\n\nb\n", "and(&&,cmd(a),cmd(b))"},
      {"ls &\n", "cmd(ls) / !m_esyntax"},
      {"| a\n", "!m_esyntax"},
      {"&& a\n", "!m_esyntax"},
      {">f\n", "!m_esyntax"},
      {"tim a | b && c\n", "and(&&,tim(pipe(cmd(a),cmd(b))),cmd(c))"},
      {"tim\nsleep 2\n", "tim(cmd(sleep,2))"},
  };
  CHECK_CASES(cases);
}

TEST_F(ParserTest, AssignmentsAndDriveChanges) {
  const Case cases[] = {
      {"a=1\n", "set(a,1)"},
      {"a= 1\n", "set(a,1)"},
      {"a =1\n", "set(a,1)"},
      {"a = hello\n", "set(a,hello)"},
      {"a=b=c\n", "set(a,b=c)"},
      {"a ==c\n", "set(a,=c)"},
      {"a='x y'\n", "set(a,x\\1 y)"},
      {"a = ''\n", "set(a,)"},
      {"a=$b\n", "set(a,$b)"},
      {"a=1; echo x\n", "!m_eassignc"},
      {"a = 1 2\n", "!m_eassignc"},
      {"a=\n", "!m_ewordx"},
      {"a =\n", "!m_ewordx"},
      {"a = ;\n", "!m_ewordx"},
      {"c:\n", "drive(3)"},
      {"Z:\n", "drive(26)"},
      {"c: ; dir\n", "!m_edrivec"},
      {"c: x\n", "!m_edrivec"},
      {"cd:\n", "cmd(cd:)"},
  };
  CHECK_CASES(cases);
}

TEST_F(ParserTest, CompoundCommands) {
  const Case cases[] = {
      {"if true; then echo y; fi\n", "if(seq(cmd(true),-),seq(cmd(echo,y),-))"},
      {"if a\nthen b\nelif c\nthen d\nelif e; then\nelse f\nfi\n",
       "if(seq(cmd(a),-),seq(cmd(b),-),elif:seq(cmd(c),-),seq(cmd(d),-),elif:seq(cmd(e),-),-,else:seq(cmd(f),-))"},
      {"if a; then if b; then c; fi; fi\n", "if(seq(cmd(a),-),seq(if(seq(cmd(b),-),seq(cmd(c),-)),-))"},
      {"\"if\" a; then b; fi\n", "if(seq(cmd(a),-),seq(cmd(b),-))"},
      {"if a; then\n\n\nfi; b\n", "if(seq(cmd(a),-),-) / cmd(b)"},
      {"for i in a b\ndo echo $i; done\n", "for(i,[a,b],seq(cmd(echo,$i),-))"},
      {"for i in a; do; done\n", "for(i,[a],-)"},
      {"for i in do done; do x; done\n", "for(i,[do,done],seq(cmd(x),-))"},
      {"select v in a b; do break; done\n", "select(v,[a,b],seq(break(1),-))"},
      {"while true; do done\n", "while(seq(cmd(true),-),-)"},
      {"until a\ndo\nb\ndone\n", "until(seq(cmd(a),-),seq(cmd(b),-))"},
      {"while a; do while b; do c; done; done\n", "while(seq(cmd(a),-),seq(while(seq(cmd(b),-),seq(cmd(c),-)),-))"},
      {"function f\n\n{ echo f; }\n", "fun(f,seq(cmd(echo,f),-))"},
      {"function f { }\n", "fun(f,-)"},
      {"break\n", "break(1)"},
      {"break 2\n", "break(2)"},
      {"continue 3; x\n", "continue(3) / cmd(x)"},
      {"break 2x\n", "break(2)"},
      {"break 99999\n", "break(32767)"},
      {"false || break\n", "and(||,cmd(false),break(1))"},
  };
  CHECK_CASES(cases);
}

TEST_F(ParserTest, SyntaxErrors) {
  const Case cases[] = {
      {"if then\n", "!m_econdx"},
      {"if ; then x; fi\n", "!m_econdx"},
      {"if a; b; fi\n", "!m_ethenx"},
      {"if a; then b; done\n", "!m_efix"},
      {"if a; then b; elif then c; fi\n", "!m_econdx"},
      {"if true; then a=1; fi\n", "!m_eassignc"},
      {"if true; then c:; fi\n", "!m_edrivec"},
      {"for i in a b\n\ndo x; done\n", "!m_edox"},
      {"for i in a b;\ndo x; done\n", "!m_edox"},
      {"for i in; do echo $i; done\n", "!m_ewordx"},
      {"for i in\n", "!m_ewordx"},
      {"for 1 in a; do x; done\n", "!m_eidentx"},
      {"for ; in a; do x; done\n", "!m_eidentx"},
      {"for i a; do x; done\n", "!m_einx"},
      {"for i in a b & do x; done\n", "!m_ewlist"},
      // A redirection has no place in a word list.
      {"for i in a >f; do x; done\n", "!m_ewlist"},
      {"for i in a; x; done\n", "!m_edox"},
      {"for i in a; do x; fi\n", "!m_edonex"},
      {"select 2 in a; do x; done\n", "!m_eidentx"},
      {"while do x; done\n", "!m_econdx"},
      {"until a; x; done\n", "!m_edox"},
      {"while a; do x; fi\n", "!m_edonex"},
      {"function 1f { x; }\n", "!m_eidentx"},
      {"function f ( )\n", "!m_elcurlyx"},
      {"function f ; { x; }\n", "!m_elcurlyx"},
      {"function f { x; fi\n", "!m_ercurlyx"},
      {"break 0\n", "!m_esyntax"},
      {"break x\n", "!m_esyntax"},
      {"break 2 3\n", "!m_esyntax"},
      {"break &&\n", "!m_esyntax"},
      {"continue |\n", "!m_esyntax"},
      {"case x in\n", "!m_einx"},
      {"echo a; case\n", "cmd(echo,a) / !m_einx"},
      // A closing word where no compound is open.
      {"fi\n", "!m_eunxkey"},
      {"echo a; fi\n", "cmd(echo,a) / !m_eunxkey"},
      {"{ a; }\n", "!m_eunxkey"},
      {"done\n", "!m_eunxkey"},
      {"then\n", "!m_eunxkey"},
      {"in\n", "!m_eunxkey"},
      {"esac\n", "!m_eunxkey"},
      {"else\n", "!m_eunxkey"},
      // The end of the file inside a compound.
      {"if a; then\nb\n", "!m_eunxeof"},
      {"while a\n", "!m_eunxeof"},
      {"function f\n", "!m_eunxeof"},
      // An and-or list that goes on over a line end opens no compound, so
      // the end of the file there ends the script quietly.
      {"a &&\n", ""},
  };
  CHECK_CASES(cases);
}

TEST_F(ParserTest, IsIdentifier) {
  for (const char* yes : {"a", "_", "A_1", "_9z", "abcdefghijklmnopqrstuvwxyz0123456789"}) {
    EXPECT_TRUE(is_identifier(yes)) << yes;
  }
  for (const char* no : {"", "1a", "a-b", "a b", "\xe4", "a\xe4", "$a", "a.b"}) EXPECT_FALSE(is_identifier(no)) << no;
}

TEST_F(ParserTest, NodesAndRecordsAreCountedExactly) {
  core::Area& buffer = shell.shell().buffers.command;
  const Near start = buffer.fill;
  shell.write_file("one.s", "echo a >f\n");
  ASSERT_TRUE(core::open_script("one.s"));
  lexer_reset();
  next_token();
  const Near tree = parse_andor();
  // The command node, its record and one Word, with the texts "echo",
  // "a" and "f" each copied with its zero.
  EXPECT_EQ(buffer.fill - start, 12 + 20 + 12 + 5 + 2 + 2);
  EXPECT_EQ(format_tree(tree), "cmd(echo,a,1>f)");
  core::close_script();
}

class SmallBufferTest : public ParserTest {
 protected:
  SmallBufferTest() : ParserTest(100) {}
};

TEST_F(SmallBufferTest, CommandBufferOverflow) {
  // 5 + 12 + 20 + 8 words of 14 bytes: more than 100.
  EXPECT_EQ(parse("echo a b c d e f g h\n"), "!m_ecmispc");
  // The buffer is whole again for the next list.
  EXPECT_EQ(parse("echo a b c\n"), "cmd(echo,a,b,c)");
}

TEST_F(ParserTest, DeepNestingIsRefused) {
  // Each open compound costs stack in the parser and the evaluator: past
  // the limit the command is refused, long before the stack runs out.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "if a; then\n";
  EXPECT_EQ(parse(deep), "!m_ecmispc");

  std::string tims;
  for (int i = 0; i < 10000; ++i) tims += "tim\n";
  EXPECT_EQ(parse(tims), "!m_ecmispc");
  EXPECT_EQ(parse("tim tim tim x\n"), "tim(tim(tim(cmd(x))))");

  // The deepest nesting that is allowed parses.
  std::string allowed;
  for (int i = 0; i < max_compound_depth; ++i) allowed += "while a; do\n";
  allowed += "break; continue\n";
  for (int i = 0; i < max_compound_depth; ++i) allowed += "done\n";
  const std::string tree = parse(allowed);
  EXPECT_EQ(tree.rfind("while(", 0), 0u);
  EXPECT_EQ(tree.find('!'), std::string::npos);
  EXPECT_EQ(parse("while a; do\n" + allowed + "done\n"), "!m_ecmispc");
}

TEST_F(ParserTest, LongLines) {
  // A script line is read in pieces of 129 characters, each a line.
  const std::string line(100000, 'x');
  const std::string trees = parse(line + "\n");
  EXPECT_EQ(trees.find('!'), std::string::npos);
  size_t commands = 0;
  for (size_t at = trees.find("cmd("); at != std::string::npos; at = trees.find("cmd(", at + 1)) ++commands;
  EXPECT_EQ(commands, (line.size() + 128) / 129);
  EXPECT_EQ(parse("echo '" + line + "'\n"), "!m_ew2long");
  EXPECT_EQ(parse("echo \"" + line + "\n"), "!m_ew2long");
}

TEST_F(ParserTest, LongChainsAreBuiltWithoutRecursion) {
  // 1,000 items of one list inside one compound, and a pipeline of 500
  // stages: chains are built in loops.
  std::string list = "if a; then\n";
  for (int i = 0; i < 1000; ++i) list += "break\n";
  list += "fi\n";
  const std::string tree = parse(list);
  EXPECT_EQ(tree.find('!'), std::string::npos);
  size_t breaks = 0;
  for (size_t at = tree.find("break(1)"); at != std::string::npos; at = tree.find("break(1)", at + 1)) ++breaks;
  EXPECT_EQ(breaks, 1000u);

  std::string pipe = "a";
  for (int i = 0; i < 500; ++i) pipe += " |\nb";
  EXPECT_EQ(parse(pipe + "\n").find('!'), std::string::npos);
}

}  // namespace
}  // namespace zorbel::lang
