// Unit tests of the node layouts: a tree of every kind the parser builds,
// copied by cptree, must print exactly as the original even after the
// CommandBuffer it came from is overwritten, so no operand of any kind is
// left shared with, or pointing into, the dropped tree.
#include "zorbel/lang/tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/lang/lexer.h"
#include "zorbel/lang/parser.h"

namespace zorbel::lang {
namespace {

TEST(Cptree, CopiesEveryKindWhole) {
  testing::TestShell shell;
  core::Buffers& buffers = shell.shell().buffers;
  struct Case {
    const char* script;
    const char* tree;
  };
  const Case cases[] = {
      {"b | c && d || e\n", "and(&&,pipe(cmd(b),cmd(c)),and(||,cmd(d),cmd(e)))"},
      {"c:\n", "drive(3)"},
      {"x = 'a b'\n", "set(x,a\\1 b)"},
      {"echo $x 2>e.txt >>o.txt <i.txt\n", "cmd(echo,$x,0<i.txt,1>>o.txt,2>e.txt)"},
      {"if a; then b; elif c; then d; else e; fi\n",
       "if(seq(cmd(a),-),seq(cmd(b),-),elif:seq(cmd(c),-),seq(cmd(d),-),else:seq(cmd(e),-))"},
      {"for i in a b; do echo $i; done\n", "for(i,[a,b],seq(cmd(echo,$i),-))"},
      {"select s in x; do break 2; done\n", "select(s,[x],seq(break(2),-))"},
      {"function f { while a; do continue; done; until b; do c; done; }\n",
       "fun(f,seq(while(seq(cmd(a),-),seq(continue(1),-)),seq(until(seq(cmd(b),-),seq(cmd(c),-)),-)))"},
      {"tim a | b\n", "tim(pipe(cmd(a),cmd(b)))"},
  };
  for (const Case& c : cases) {
    shell.write_file("t.s", c.script);
    ASSERT_TRUE(core::open_script("t.s"));
    lexer_reset();
    next_token();
    const Near start = buffers.command.fill;
    const Near tree = parse_andor();
    EXPECT_EQ(format_tree(tree), c.tree) << c.script;
    const Near copy = cptree(tree);
    std::memset(core::near_ptr(start), 0x55, size_t(buffers.command.fill - start));
    EXPECT_EQ(format_tree(copy), c.tree) << c.script;
    buffers.command.fill = start;
    while (shell.shell().scripts.depth > 0) core::close_script();
  }
}

}  // namespace
}  // namespace zorbel::lang
