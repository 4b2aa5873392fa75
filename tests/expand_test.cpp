// Word expansion end to end: variables and parameters, splitting and the
// empty-word rules, quote marks, patterns in words, and command
// substitution with its temporary files.
#include <string>

#include "tests/shell_cases.h"

namespace {

using shell_cases::Case;

// Shows each word of a list on a line of its own, in brackets.
std::string each(const std::string& list, const char* end = "\r") {
  return "for w in " + list + "; do echo \"[$w]\"; done" + end;
}

const Case substitution_cases[] = {
    {"a value with two blanks gives two words", {}, "a='x  y'\r" + each("$a"), "[x]\n[y]\n"},
    {"a value with a leading blank gives an empty first word", {}, "a=' x '\r" + each("$a"), "[]\n[x]\n"},
    {"an unset variable yields no word, a quoted empty string one", {}, each("$x") + each("''") + "echo end\r",
     "[]\nend\n"},
    {"a $ at the end of a word or before a blank vanishes", {}, "echo a$ b$ $\r", "a b\n"},
    {"a $ before a brace looks up nothing", {}, "echo ${HOME}\r", "{HOME}\n"},
    {"a quoted $ stays literal", {}, "echo \\$HOME '$HOME'\r", "$HOME $HOME\n"},
    {"parameters of a function", {}, "function f { echo $# $0 $* $12 $2; }\rf p q\r", "3 f f p q q\n"},
    {"$* of a script is its words, command word first", {{"args.s", each("$*", "\n")}}, "args.s a 'b c'\r",
     "[args.s]\n[a]\n[b]\n[c]\n"},
    {"$? after a raised error", {}, "nosuch\recho $?\r", "99\n", {"shell: bad command or file name\n"}},
    {"a word longer than 201 characters after substitution is refused", {},
     "a=" + std::string(150, 'x') + "\recho $a$a\recho $?\r", "99\n", {"shell: word too long\n"}},
};

TEST(Substitution, Cases) {
  for (const Case& c : substitution_cases) shell_cases::check(c);
}

const Case pattern_cases[] = {
    {"patterns expand, quoted ones do not", {{"a.c", ""}, {"b.c", ""}}, "echo *.c \"*.c\" '*.c' *.zz\r",
     "A.C B.C *.c *.c *.zz\n"},
    {"a variable's pattern expands where it is used", {{"a.c", ""}}, "a='*.c'\rset a\recho $a\r",
     "a          = '*.c'\nA.C\n"},
    {"an assignment takes no patterns and loses its quote marks", {{"a.c", ""}}, "x=*.c\ry='p q'\rset x y\r",
     "x          = '*.c'\ny          = 'p q'\n"},
};

TEST(Patterns, Cases) {
  for (const Case& c : pattern_cases) shell_cases::check(c);
}

const Case command_cases[] = {
    {"a built-in's line comes back as one word ending in a line feed", {}, each("`pwd`"), "[c:\\\n]\n"},
    {"the output is one word, not split", {}, each("`echo a b`") + "echo after\r", "[a b\n]\nafter\n"},
    {"the command word is still the one looked up before the substitution", {}, "echo `pwd`\r", "c:\\\n\n"},
    {"the temporary files stay in the directory that was current", {{"d/", ""}},
     "x=`chdir d; pwd`\rset x\r", "x          = 'c:\\d\n'\n", {}, {}, 0, {}, false,
     {{"cmdsubst.s", "chdir d; pwd\r\n"}, {"tmp.tmp", "c:\\d\r\n"}}},
    {"a nested substitution uses its own pair of files", {{"inner.s", "echo `echo deep`\n"}}, each("`inner.s`"),
     "[deep\n\n]\n", {}, {}, 0, {}, false,
     {{"cmdsubst.s", "inner.s\r\n"}, {"tmp.tmp", "deep\r\n\r\n"}, {"cmdsub1.s", "echo deep\r\n"},
      {"tmp1.tmp", "deep\r\n"}}},
    {"temporary files that cannot be created substitute nothing", {{"cmdsubst.s/", ""}}, "echo `pwd` x\r", "x\n",
     {"shell: can't open or create file\n"}},
    {"exit ends only the substitution", {}, each("`echo a; exit; echo b`") + "echo on\r", "[a\n]\non\n"},
    // The files are written over, not emptied: nothing of a longer earlier
    // script or output may stay behind, whoever wrote the output.
    {"a shorter script and output leave nothing of the longer ones", {{"p.exe", "@probe"}},
     "x=`echo a much longer line than the next`\rx=`echo b`\recho $x\r", "b\n\n", {}, {}, 0, {}, false,
     {{"cmdsubst.s", "echo b\r\n"}, {"tmp.tmp", "b\r\n"}}},
    {"output that a program wrote replaces a longer one", {{"p.exe", "@probe"}},
     "x=`echo a much longer line than the program writes, by far`\rx=`p.exe w`\recho $x\r", "*", {}, {}, 0, {},
     false, {{"tmp.tmp", "path c:/p.exe\r\n[w]\r\n"}}, {}, {"path c:/p.exe\n[w]\n\n"}},
    {"no output after some empties the file", {}, "x=`echo some`\rx=`chdir`\rx=`exit`\rset x\r",
     "x          = ''\n", {}, {}, 0, {}, false, {{"tmp.tmp", ""}, {"cmdsubst.s", "exit\r\n"}}},
    // The files kept open from one substitution to the next are the ones
    // their names lead to at the next: removed, they are made anew; in
    // the way of a directory, the substitution fails as a new one would.
    {"files removed between substitutions are made anew", {},
     "x=`echo a`\rrm cmdsubst.s tmp.tmp\rx=`echo b`\rset x\r", "x          = 'b\n'\n", {}, {}, 0, {}, false,
     {{"cmdsubst.s", "echo b\r\n"}, {"tmp.tmp", "b\r\n"}}},
    {"a file moved in place of one is used in its place", {{"o.txt", "old text, longer than b\r\n"}},
     "x=`echo a`\rmv o.txt tmp.tmp\rx=`echo b`\rset x\r", "x          = 'b\n'\n", {}, {}, 0, {}, false,
     {{"tmp.tmp", "b\r\n"}}, {"o.txt"}},
    {"a directory in place of one fails the substitution", {},
     "x=`echo a`\rrm tmp.tmp\rmkdir tmp.tmp\recho `echo b` x\r", "x\n", {"shell: can't open or create file\n"}},
    // Handle 1 as each substitution found it is what it gets back, however
    // it was redirected since the last one.
    {"a substitution under a redirection gives back the redirected output", {{"s.s", "y=`echo b`\necho $y\n"}},
     "x=`echo a`\rs.s >o.txt\rs.s >>o.txt\rz=`echo c >o2.txt; echo d`\recho $x$z\r", "a\nd\n\n", {}, {}, 0, {},
     false, {{"o.txt", "b\r\n\r\nb\r\n\r\n"}, {"o2.txt", "c\r\n"}}},
};

TEST(CommandSubstitution, Cases) {
  for (const Case& c : command_cases) shell_cases::check(c);
}

}  // namespace
