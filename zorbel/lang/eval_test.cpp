// Unit tests of the evaluator: small scripts run by the script runner, with
// the output they write and the errors they raise; let 1 and let 0 stand
// for a command that succeeds and one that fails.
#include "zorbel/lang/eval.h"

#include <gtest/gtest.h>

#include <string>

#include "zorbel/core/names.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/lang/parser.h"

namespace zorbel::lang {
namespace {

std::string unix_lines(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

class EvalTest : public ::testing::Test {
 public:
  explicit EvalTest(uint16_t function_size = 32000) : shell(function_size) {}

  // Runs a script; its output, and its error reports after " !".
  std::string run(const std::string& text) {
    shell.write_file("t.s", text);
    status = core::run_script("t.s");
    std::string out = unix_lines(shell.take_out());
    const std::string err = shell.take_err();
    for (size_t at = err.find("shell: "); at != std::string::npos; at = err.find("shell: ", at + 1)) {
      out += " !" + err.substr(at + 7, err.find('\r', at) - at - 7);
    }
    return out;
  }

  const char* variable(const char* name) { return core::nt_get(shell.shell().names.env, name); }

  testing::TestShell shell;
  int16_t status = 0;
};

struct Case {
  const char* script;
  const char* out;
};

#define CHECK_CASES(cases)                                                              \
  for (const Case& c : cases) {                                                         \
    EXPECT_EQ(run(c.script), c.out) << "script:\n" << c.script;                         \
    EXPECT_EQ(shell.shell().buffers.command.fill, shell.shell().buffers.command.start); \
  }

TEST_F(EvalTest, AndOrShortCuts) {
  const Case cases[] = {
      {"let 0 && echo x || echo y\n", ""},
      {"let 1 || echo x && echo y\n", ""},
      {"let 1 && echo x || echo y\n", "x\n"},
      {"let 0 || echo x && echo y\n", "x\ny\n"},
      {"let 0 && echo x\necho $ECODE\n", "1\n"},
      // The stages of a pipeline run one after another, unconnected.
      {"echo a | echo b | let 0\necho $ECODE\n", "a\nb\n1\n"},
  };
  CHECK_CASES(cases);
}

TEST_F(EvalTest, IfStatuses) {
  const Case cases[] = {
      {"if let 1; then echo y; fi\n", "y\n"},
      // The list before "then" ends in a separator; its status is that of
      // let 0, not of the empty item after the ";".
      {"if let 0; then echo y; fi\n", ""},
      {"if let 0\nthen echo y\nfi\n", ""},
      // Nor does an and-or list or a pipeline whose last part is missing.
      {"if let 0 || then echo y; fi\n", ""},
      {"if let 0 | then echo y; fi\n", ""},
      {"if let 0; then echo a; elif let 1; then echo b; else echo c; fi\n", "b\n"},
      {"if let 0; then echo a; elif let 0; then echo b; else echo c; fi\n", "c\n"},
      {"if let 1; let 0; then echo a; else echo b; fi\n", "b\n"},
      {"if let 0; let 1; then echo a; else echo b; fi\n", "a\n"},
      // Without else, a failed condition is the status of the if.
      {"function f { if let 0; then echo a; fi; }\nf\necho $ECODE\n", "1\n"},
      {"function f { if let 1; then let 0; fi; }\nf\necho $ECODE\n", "1\n"},
      {"function f { if let 1; then fi; }\nf\necho $ECODE\n", "0\n"},
  };
  CHECK_CASES(cases);
}

TEST_F(EvalTest, Loops) {
  shell.write_file("a.txt", "");
  shell.write_file("b.txt", "");
  shell.write_file("c.txt", "");
  const Case cases[] = {
      {"for i in a b c; do echo $i; done\n", "a\nb\nc\n"},
      {"x='p q'\nfor i in $x r; do echo $i; done\n", "p\nq\nr\n"},
      {"for i in 1 2 3; do if let $i==2; then continue; fi; echo $i; done\n", "1\n3\n"},
      // continue still visits every name a pattern matches.
      {"for f in *.txt; do echo $f; continue; echo no; done\n", "A.TXT\nB.TXT\nC.TXT\n"},
      {"for i in a b; do for j in x y; do continue 2; done; echo $i; done; echo end\n", "end\n"},
      {"for i in a b; do for j in x y; do echo $i$j; break 2; done; done; echo end\n", "ax\nend\n"},
      {"for i in a b; do for j in x y; do echo $i$j; break; done; done\n", "ax\nbx\n"},
      {"n=0\nwhile let $n<=2\ndo\nlet n=$n+1\nif let $n==2; then continue; fi\necho $n\ndone\n", "1\n3\n"},
      {"n=0\nuntil let $n==3; do let n=$n+1; echo $n; done\n", "1\n2\n3\n"},
      {"while let 1; do while let 1; do break 2; done; echo no; done; echo end\n", "end\n"},
      {"n=0\nwhile let $n<=1; do let n=$n+1; for i in a b; do continue 2; done; echo no; done; echo $n\n", "2\n"},
      // The loop's status is that of its last body run, 0 when none ran.
      {"function f { for i in a; do let 0; done; }\nf\necho $ECODE\n", "1\n"},
      {"function f { while let 0; do echo; done; }\nf\necho $ECODE\n", "0\n"},
      {"function f { while let 1; do let 0; break; done; }\nf\necho $ECODE\n", "0\n"},
      // Jumps past every loop reach the runner and end its run.
      {"while let 1; do while let 1; do break 3; done; done; echo no\necho no\n", " !m_eillbrk"},
      {"for i in a; do continue 2; done\n", " !m_eillcnt"},
      {"break\necho no\n", " !m_eillbrk"},
      {"echo a; continue; echo no\n", "a\n !m_eillcnt"},
  };
  CHECK_CASES(cases);
  EXPECT_STREQ(variable("?"), "99");
}

TEST_F(EvalTest, ContinueInTheConditionOfAWhile) {
  // Before the first run of the body the loop's continue point is not yet
  // in force, so the continue acts on the enclosing loop.
  EXPECT_EQ(run("for i in a b; do while continue; do echo no; done; echo no; done; echo end\n"), "end\n");
  // After it, a continue in the condition starts the next round.
  EXPECT_EQ(run("n=0\nwhile let n=$n+1; if let $n==2; then continue; fi; let $n<=3; do echo $n; done\n"),
            "1\n3\n");
}

TEST_F(EvalTest, LoopsPutTheCommandBufferBack) {
  // Every round of these loops would leak its words into the
  // CommandBuffer if a loop or a jump did not put the fill position back.
  EXPECT_EQ(run("n=0\n"
                "while let $n<=1999; do\n"
                "let n=$n+1\n"
                "for i in aaaaaaaaaa bbbbbbbbbb; do\nx=$i\ncontinue\ndone\n"
                "while let 1; do for i in cccccccccc; do break 2; done; done\n"
                "done\n"
                "echo $n $x\n"),
            "2000 bbbbbbbbbb\n");
}

TEST_F(EvalTest, Select) {
  struct SelectCase {
    const char* input;
    const char* script;
    const char* out;
  };
  const char* menu = "1 a\n2 b\n3 c\n";
  const SelectCase cases[] = {
      {"2\n", "select v in a b c; do echo $v; break; done\n", "*b\n"},
      // 0, 9 and x run nothing and show the menu again.
      {"0\n9\nx\n 3\n", "select v in a b c; do echo $v; break; done\n", "****c\n"},
      // A longer answer is taken three characters at a time: "12 " and "2".
      {"12 2\n", "select v in a b c; do echo $v; break; done\n", "**b\n"},
      // At the end of the input the loop ends as a break would.
      {"", "select v in a b c; do echo $v; done; echo end\n", "*end\n"},
      {"1\n5\n", "select v in a b c; do echo $v; done; echo end\n", "*a\n**end\n"},
      // select is not a level for continue: it acts on the enclosing loop.
      {"1\n2\n", "for i in x y; do select v in a b c; do echo $i$v; continue; done; echo no; done\n",
       "*xa\n*yb\n"},
      // ...and a break after that leaves the enclosing loop, not the select.
      {"1\n", "for i in 1 2 3; do echo $i; if let $i==2; then break; fi; select v in a b c; do continue; done; done; echo end\n",
       "1\n*2\nend\n"},
      {"2\n", "for i in x; do select v in a b c; do break 2; done; echo no; done; echo end\n", "*end\n"},
  };
  for (const SelectCase& c : cases) {
    shell.set_input(c.input);
    std::string expected;
    for (const char* p = c.out; *p; ++p) {
      if (*p == '*') {
        expected += menu;
      } else {
        expected += *p;
      }
    }
    EXPECT_EQ(run(c.script), expected) << "script:\n" << c.script << "input: " << c.input;
    EXPECT_EQ(shell.shell().prompt.kind, 1);
  }
}

TEST_F(EvalTest, SelectOverAnEmptyExpansion) {
  shell.set_input("1\n\n");
  // No items: the menu is empty and no answer runs the body.
  EXPECT_EQ(run("select v in $nothing; do echo no; done; echo end\n"), "end\n");
}

TEST_F(EvalTest, Tim) {
  // The whole seconds the pipeline took, with no line end; tim itself
  // succeeds, whatever the pipeline did.
  const std::string out = run("tim sleep 1; let 0\ntim let 0\n");
  EXPECT_TRUE(out == "10" || out == "20" || out == "11" || out == "21") << out;
  EXPECT_EQ(status, 0);
}

TEST_F(EvalTest, AssignmentsAndDriveChanges) {
  const Case cases[] = {
      {"a=$unsetvariable\necho \"[$a]\"\n", "[]\n"},
      {"b='x y'\na=$b\necho $a\n", "x\n"},
      {"a='*'\necho \"$a\"\n", "*\n"},
      // Only simple commands set ECODE.
      {"let 0\na=1\necho $ECODE\n", "1\n"},
      {"function f {\nc:\n}\nf\necho $ECODE\n", "0\n"},
      {"function f {\nq:\n}\nf\necho $ECODE\n", "1\n"},
  };
  CHECK_CASES(cases);
}

TEST_F(EvalTest, Functions) {
  const Case cases[] = {
      {"function f { echo one; }\nfunction f { echo two; }\nf\n", "two\n"},
      {"function f { let 1 && echo x || echo y; }\nf\n", "x\n"},
      // The file name of a redirection lives as long as the function.
      {"function f { echo hi >out.txt; }\necho 123456789 123456789 123456789\nf\n", "123456789 123456789 123456789\n"},
      // A definition inside a body is made each time the body runs.
      {"function f { function g { echo g$n; }; }\nn=1\nf\nn=2\ng\n", "g2\n"},
      {"function f { echo $# $0 $1; }\nf p q\n", "3 f p\n"},
  };
  CHECK_CASES(cases);
  EXPECT_EQ(shell.read_file("out.txt"), "hi\r\n");
}

TEST_F(EvalTest, RedefinitionKeepsBothCopies) {
  core::Buffers& buffers = shell.shell().buffers;
  EXPECT_EQ(run("function f { let 1 && echo x >o; }\n"), "");
  const Near first = buffers.function_list;
  const Near used = Near(buffers.function.fill - buffers.function.start);
  EXPECT_EQ(format_tree(first), "fun(f,seq(and(&&,cmd(let,1),cmd(echo,x,1>o)),-))");
  EXPECT_EQ(run("function f { let 1 && echo x >o; }\n"), "");
  EXPECT_EQ(buffers.function.fill - buffers.function.start, 2 * used);
  EXPECT_EQ(node_at(buffers.function_list)->third, first);
  // Nodes 12 bytes, the record 20, texts with their zeros.
  EXPECT_EQ(used, 7 * 12 + 2 * 20 + 2 + 4 + 2 + 5 + 2 + 2);
}

TEST_F(EvalTest, EndlessRecursionIsStopped) {
  EXPECT_EQ(run("function f { f; }\nf\necho no\n"), " !m_efunest");
  EXPECT_EQ(shell.shell().exec.function_depth, 0);
  // The limit itself: 100 calls in progress are fine, the 101st is not.
  const char* counting = "function f { let n=$n+1; if let $n<=$limit-1; then f; fi; }\nn=0\nlimit=%d\nf\necho $n\n";
  char script[200];
  std::snprintf(script, sizeof script, counting, max_function_depth);
  EXPECT_EQ(run(script), std::to_string(max_function_depth) + "\n");
  std::snprintf(script, sizeof script, counting, max_function_depth + 1);
  EXPECT_EQ(run(script), " !m_efunest");
  EXPECT_EQ(shell.shell().exec.function_depth, 0);
}

TEST_F(EvalTest, DeepestTreesInTheDeepestCallsFitTheStack) {
  // A body nested as deep as the parser allows, calling itself at its
  // innermost point as often as calls may nest.
  std::string body = "function f {\n";
  for (int i = 2; i < max_compound_depth; ++i) body += "if let 1; then\n";
  body += "let n=$n+1; if let $n<=99; then f; fi\n";
  for (int i = 2; i < max_compound_depth; ++i) body += "fi\n";
  body += "}\nn=0\nf\necho $n\n";
  EXPECT_EQ(run(body), std::to_string(max_function_depth) + "\n");
}

TEST_F(EvalTest, LongListsRunWithoutRecursion) {
  std::string list = "if let 1; then\n";
  for (int i = 0; i < 1200; ++i) list += "c:\n";
  list += "echo done\nfi\n";
  EXPECT_EQ(run(list), "done\n");
  // The same list copied into a function.
  EXPECT_EQ(run("function f {\n" + list.substr(15, list.size() - 18) + "}\nf\n"), "done\n");
}

class SmallFunctionBufferTest : public EvalTest {
 public:
  SmallFunctionBufferTest() : EvalTest(100) {}
};

TEST_F(SmallFunctionBufferTest, FullFunctionBuffer) {
  core::Buffers& buffers = shell.shell().buffers;
  EXPECT_EQ(run("function g { echo; }\n"), "");
  const Near fill = buffers.function.fill;
  const Near list = buffers.function_list;
  EXPECT_EQ(run("function f { echo a b c d; }\necho no\n"), " !m_efunspc");
  // The partial copy is dropped and the list is as before.
  EXPECT_EQ(buffers.function.fill, fill);
  EXPECT_EQ(buffers.function_list, list);
  EXPECT_EQ(run("f\n"), " !m_einvcmd");
  EXPECT_EQ(run("g\n"), "\n");
}

// Trees that the parser never builds: an unknown kind ends the program.
class InternalErrorTest : public EvalTest {
 public:
  Near bad_node(int16_t kind) {
    const Near at = shell.shell().buffers.command.alloc(sizeof(Node));
    *node_at(at) = Node{kind, 0, 0, 0, 0, 0};
    return at;
  }
};

TEST_F(InternalErrorTest, UnknownKinds) {
  EXPECT_EXIT(eval(bad_node(nk_word)), ::testing::ExitedWithCode(99), "^eval: internal error$");
  EXPECT_EQ(shell.take_out(), "0011");
  EXPECT_EXIT(eval(bad_node(-1)), ::testing::ExitedWithCode(99), "^eval: internal error$");
  EXPECT_EQ(shell.take_out(), "FFFF");
  EXPECT_EXIT(cptree(bad_node(99)), ::testing::ExitedWithCode(99), "");
  EXPECT_EQ(unix_lines(shell.take_out()), "cptree: internal error (0063)\n");
  // A Case node does nothing.
  EXPECT_EQ(eval(bad_node(nk_case)), 0);
}

}  // namespace
}  // namespace zorbel::lang
