// Micro-benchmarks of the interpreter's hot pieces, each on a fresh
// interpreter over a temporary drive: the lexer and parser over a long
// script, nt_find in a full table, match_name, expand_pattern over a large
// directory, and the editors' handling of typed keys. They are built with
// everything else so that a slowdown shows when they are run by hand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/pc_keys.h"
#include "zorbel/core/names.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/input/console.h"
#include "zorbel/input/default_editor.h"
#include "zorbel/input/vi_editor.h"
#include "zorbel/lang/lexer.h"
#include "zorbel/lang/parser.h"
#include "zorbel/lang/pattern.h"

namespace {

using namespace zorbel;

// A script of every kind of list the language has, repeated.
std::string long_script(int copies) {
  const std::string block =
      "# a comment line\n"
      "i=0\n"
      "while let \"$i < 10\"\ndo\n  let i=$i+1\n  echo item $i >>out.txt\ndone\n"
      "for f in *.c *.h src/*.*; do\n  cat $f 2>err.txt | ls -l && echo ok || echo failed\ndone\n"
      "if test -f profile\nthen\n  echo 'quoted text' \"and $HOME\"\nelif let 1\nthen\n  pwd\nelse\n  x=`pwd`\nfi\n"
      "function f {\n  echo $1 $2 $#\n}\n";
  std::string text;
  for (int i = 0; i < copies; ++i) text += block;
  return text;
}

// Reads the whole script list by list, as the runner does, without
// running anything.
void BM_LexAndParseLongScript(benchmark::State& state) {
  testing::TestShell t;
  Shell& s = t.shell();
  t.write_file("long.s", long_script(200));
  int64_t lists = 0;
  for (auto _ : state) {
    if (!core::open_script("long.s")) state.SkipWithError("cannot open the script");
    const core::Near start = s.buffers.command.fill;
    try {
      s.lexer.continuation = 0;
      lang::lexer_reset();
      lang::next_token();
      for (;;) {
        s.lexer.list_start = true;
        const core::Near tree = lang::parse_andor();
        if (tree == 0) break;
        benchmark::DoNotOptimize(tree);
        s.buffers.command.fill = start;
        ++lists;
      }
    } catch (const core::Abandon&) {
    }
    s.buffers.command.fill = start;
    while (s.scripts.depth > 0) core::close_script();
  }
  state.counters["lists"] = benchmark::Counter(double(lists), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LexAndParseLongScript);

// The lookups of a variable near the end of a full table, and of one that
// is not there (the whole table is walked).
void BM_NtFindInFullTable(benchmark::State& state) {
  testing::TestShell t;
  core::NameTable& env = t.shell().names.env;
  for (int i = 0; i < 78; ++i) core::nt_set(env, ("VARIABLE_" + std::to_string(i)).c_str(), "some value");
  for (auto _ : state) {
    benchmark::DoNotOptimize(core::nt_find(env, "VARIABLE_77"));
    benchmark::DoNotOptimize(core::nt_find(env, "NOT_SET"));
  }
}
BENCHMARK(BM_NtFindInFullTable);

void BM_MatchName(benchmark::State& state) {
  const char* names[] = {"FOO.C", "README.TXT", "VERYLONGFILENAME.EXTENSION", "A.B.C", "MAKEFILE", "X1234567.TMP"};
  const char* patterns[] = {"*.*", "*.C", "F?O.C", "[A-M]*.*", "*[!C]", "*A*E*", "*.TXT"};
  for (auto _ : state)
    for (const char* name : names)
      for (const char* pattern : patterns) benchmark::DoNotOptimize(lang::match_name(name, pattern));
}
BENCHMARK(BM_MatchName);

// A pattern over a directory of 1,000 files, into the CommandBuffer.
void BM_ExpandPatternLargeDirectory(benchmark::State& state) {
  testing::TestShell t;
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "big/f%04d.txt", i);
    t.write_file(name, "");
  }
  core::Area& area = t.shell().buffers.command;
  char* const from = core::near_ptr(area.fill);
  for (auto _ : state) {
    char* after = lang::expand_pattern(from, "big/*.txt", area.end());
    benchmark::DoNotOptimize(after);
  }
}
BENCHMARK(BM_ExpandPatternLargeDirectory);

// Typing a line, moving about in it and deleting in the default editor.
void BM_DefaultEditorKeys(benchmark::State& state) {
  testing::TestShell t;
  input::DefaultEditor& editor = t.shell().default_editor;
  std::vector<int> keys;
  for (char c : std::string("echo the quick brown fox jumps over the lazy dog")) keys.push_back(c);
  for (int i = 0; i < 20; ++i) keys.push_back(common::key_left);
  for (int i = 0; i < 5; ++i) keys.push_back(common::key_delete);
  keys.push_back(common::key_home);
  keys.push_back(common::key_end);
  for (int i = 0; i < 10; ++i) keys.push_back(common::key_backspace);
  char line[132];
  for (auto _ : state) {
    line[0] = 0;
    input::con_set_cursor(5, 2);
    input::default_editor_start(editor, line);
    for (int key : keys) benchmark::DoNotOptimize(input::default_editor_key(editor, key));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK(BM_DefaultEditorKeys);

// The same kind of work in the vi-mode editor: insert, escape, motions,
// a word deleted and a change undone.
void BM_ViEditorKeys(benchmark::State& state) {
  testing::TestShell t;
  input::ViEditor& editor = t.shell().vi;
  std::vector<int> keys;
  for (char c : std::string("echo the quick brown fox jumps over the lazy dog")) keys.push_back(c);
  for (char c : std::string("\x1b" "0wwbbeedwu$hhhxu")) keys.push_back(static_cast<unsigned char>(c));
  char line[132];
  for (auto _ : state) {
    line[0] = 0;
    input::con_set_cursor(5, 2);
    input::vi_editor_start(editor, line, true, 0);
    for (int key : keys) benchmark::DoNotOptimize(input::vi_editor_key(editor, key));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}
BENCHMARK(BM_ViEditorKeys);

}  // namespace
