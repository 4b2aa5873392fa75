// Command lookup and execution end to end: the lookup order and the order
// of the extensions, PATH, companion utilities against ordinary programs,
// redirections and their restoring, exit codes, the DOS command processor
// and whence.
#include <string>

#include "tests/shell_cases.h"

namespace {

using shell_cases::Case;

// Checks how the shell finds, runs, redirects and names commands, by comparing the text and files
// that typed lines leave behind with what a table row expects. A row gives the files put on the
// drive, the lines typed (ended by \r, while lines inside scripts end in \n) and the results, and
// one test per table hands its rows to shell_cases::check. A file given as "@probe" acts as a
// program that prints its own path and its arguments in brackets, so the expected text shows both
// which file was chosen and how its words arrived. long_word supplies words for the length limits.
const std::string long_word(size_t n, char c = 'x') { return std::string(n, c); }

// The length rows count the whole tail: "dir " and 118 letters make a line of 122, and 3 + 122 + 1
// = 126 still runs, while 119 letters give 127 and status 1. An unknown name raises 99 and drops
// the rest of its line, so "echo no" prints nothing, yet the next line runs. In the PATH row,
// ';nowhere' starts with an empty element, which finds r.s in the root although d is current. The
// first row defines a function dir and has a.c present, so a function that won or a pattern that
// expanded would show in the output.
const Case lookup_cases[] = {
    {"dos internal commands win over functions and keep their words as written",
     {{"probe/cmd.exe", "@probe"}, {"a.c", ""}},
     "function dir { echo mine; }\rdir *.c x\rDIR\r",
     "path C:\\PROBE\\CMD.EXE\n[/c]\n[dir]\n[*.c]\n[x]\npath C:\\PROBE\\CMD.EXE\n[/c]\n[DIR]\n",
     {}, {}, 0, {{"COMSPEC", "C:\\PROBE\\CMD.EXE"}}},
    {"a dos command line over 126 characters runs nothing",
     {{"probe/cmd.exe", "@probe"}},
     "dir " + long_word(30) + " " + long_word(30) + " " + long_word(30) + " " + long_word(30) + "\recho $ECODE\r",
     "1\n", {"shell: command line too long\n"}, {}, 0, {{"COMSPEC", "C:\\PROBE\\CMD.EXE"}}},
    {"a dos command line within 126 characters runs",
     {{"probe/cmd.exe", "@probe"}},
     "dir " + long_word(30) + " " + long_word(30) + " " + long_word(30) + "\r",
     "path C:\\PROBE\\CMD.EXE\n[/c]\n[dir]\n[" + long_word(30) + "]\n[" + long_word(30) + "]\n[" + long_word(30) + "]\n",
     {}, {}, 0, {{"COMSPEC", "C:\\PROBE\\CMD.EXE"}}},
    // The processor's tail is "/c " and the line with its final blank, at
    // most 126 characters: a line of 122 runs, longer ones are refused.
    {"a dos command line of 122 characters runs", {{"probe/cmd.exe", "@probe"}},
     "dir " + long_word(118) + "\recho x$ECODE\r",
     "path C:\\PROBE\\CMD.EXE\n[/c]\n[dir]\n[" + long_word(118) + "]\nx0\n", {}, {}, 0,
     {{"COMSPEC", "C:\\PROBE\\CMD.EXE"}}},
    {"a dos command line of 123 characters is refused", {{"probe/cmd.exe", "@probe"}},
     "dir " + long_word(119) + "\recho x$ECODE\r", "x1\n", {"shell: command line too long\n"}, {}, 0,
     {{"COMSPEC", "C:\\PROBE\\CMD.EXE"}}},
    {"a dos command line of 126 characters is refused", {{"probe/cmd.exe", "@probe"}},
     "dir " + long_word(60) + " " + long_word(61) + "\recho x$ECODE\r", "x1\n", {"shell: command line too long\n"},
     {}, 0, {{"COMSPEC", "C:\\PROBE\\CMD.EXE"}}},
    {"the command processor runs a dos internal command", {}, "ver >v.txt\recho x$ECODE\r", "x0\n"},
    {"foo.com wins over foo.exe", {{"foo.com", "@probe"}, {"foo.exe", "@probe"}}, "foo\r", "path foo.com\n"},
    {"foo.exe wins over foo.s", {{"foo.exe", "@probe"}, {"foo.s", "echo s\n"}}, "foo\r", "path c:/foo.exe\n"},
    {"foo.s wins over foo.bat", {{"foo.s", "echo s\n"}, {"foo.bat", "echo bat\n"}}, "foo\r", "s\n"},
    {"foo.com naming no file is not found although foo.exe exists",
     {{"foo.exe", "@probe"}}, "foo.com\recho $?\r", "99\n", {"shell: bad command or file name\n"}},
    {"another extension gets the four extensions appended", {{"foo.txt.bat", "echo bat\n"}}, "foo.txt\r", "bat\n"},
    {"the appended extensions are also tried along PATH", {{"bin/shell/foo.txt.s", "echo in path\n"}}, "foo.txt\r",
     "in path\n"},
    {"the current directory comes before PATH",
     {{"hello.s", "echo here\n"}, {"bin/shell/hello.s", "echo path\n"}}, "hello\rHELLO\r", "here\nhere\n"},
    {"a name with a directory part is searched along PATH too", {{"bin/shell/sub/t.s", "echo sub\n"}}, "sub\\t\r",
     "sub\n"},
    {"an empty PATH element is the root of the current drive", {{"r.s", "echo root\n"}, {"d/", ""}},
     "chdir d\rPATH=';nowhere'\rr\r", "root\n"},
    {"without PATH only the name itself is tried", {{"bin/shell/only.s", "echo only\n"}},
     "only\runset PATH\ronly\recho $?\r", "only\n99\n", {"shell: bad command or file name\n"}},
    {"a command word longer than 66 characters is not found", {{long_word(70, 'a') + ".s", "echo long\n"}},
     long_word(70, 'a') + "\recho $?\r", "99\n", {"shell: bad command or file name\n"}},
    {"a command that is not found raises an error and abandons the line", {}, "nosuch; echo no\recho $?\r",
     "99\n", {"shell: bad command or file name\n"}},
    {"an empty command word runs nothing with status 0", {}, "let 0\r$nothing\recho $ECODE\r", "0\n"},
    {"an alias replaces the command word once", {}, "alias e='echo aliased'\re x\ralias echo=nosuch\recho y\r",
     "aliased x\n", {"shell: bad command or file name\n"}},
};

// The whole table is one gtest test, so a test filter selects all of these rows or none of them.
TEST(Lookup, Cases) {
  for (const Case& c : lookup_cases) shell_cases::check(c);
}

// Where a program lies decides how it is called: ls.exe under bin/shell gets [A.C] and [B.C] from
// the pattern, the same probe under other gets [*.c]. The long words come from variables, which
// keeps the typed lines short: $a $b $a is 60 + 1 + 60 + 1 + 60 = 182 characters and passes to a
// companion, while $x $x is 141 and an ordinary program is not started, with status 1. A name
// ending in a slash makes a directory, so dd.s exists but cannot be opened as a script. $# counts
// the command word too, hence 2 for "args one".
const Case run_cases[] = {
    {"a companion utility under /bin/shell gets expanded patterns through memory",
     {{"bin/shell/ls.exe", "@probe"}, {"a.c", ""}, {"b.c", ""}},
     "ls *.c 'q r'\r",
     "path c:/bin/shell/ls.exe\nhandover\ncommand ls\n[A.C]\n[B.C]\n[q r]\n"},
    {"a companion is not bound by the 126 characters of a tail",
     {{"bin/shell/ls.exe", "@probe"}},
     "a=" + long_word(60, 'a') + "\rb=" + long_word(60, 'b') + "\rls $a $b $a\recho $ECODE\r",
     "path c:/bin/shell/ls.exe\nhandover\ncommand ls\n[" + long_word(60, 'a') + "]\n[" + long_word(60, 'b') +
         "]\n[" + long_word(60, 'a') + "]\n0\n"},
    {"the same program elsewhere is a program and gets the pattern as written",
     {{"other/ls.exe", "@probe"}, {"a.c", ""}},
     "other\\ls *.c\r", "path c:/other/ls.exe\n[*.c]\n"},
    {"ECODE holds a program's exit code", {{"other/p.exe", "@probe"}}, "other\\p exit=3\recho $ECODE\r",
     "path c:/other/p.exe\n[exit=3]\n3\n"},
    {"a program that cannot be started gives 1 without a message", {{"bad.com", "not a program"}},
     "bad\recho $ECODE\r", "1\n", {}, {"shell:"}},
    {"a program tail over 126 characters cannot be started", {{"other/p.exe", "@probe"}},
     "x=" + long_word(70) + "\rother\\p $x $x\recho $ECODE\r", "1\n"},
    {"a script that cannot be opened gives -1", {{"dd.s/", ""}}, "dd\recho x$ECODE\r", "x-1\n"},
    {"a script runs in this process with its own arguments", {{"args.s", "echo $# $0 $1\nx=set\n"}},
     "args one\recho $x $#\r", "2 args one\nset 1\n"},
    {"a function has its own arguments and the caller's come back", {},
     "function f { echo $# $0 $*; }\rf p q\recho $#\r", "3 f f p q\n1\n"},
    {"[ reaches test through its alias", {}, "[ a = a ]\recho $ECODE\r[ a = b ]\recho $ECODE\r", "0\n1\n"},
};

TEST(Run, Cases) {
  for (const Case& c : run_cases) shell_cases::check(c);
}

// A later echo that reaches the normal output proves that handle 1 was restored, also after an
// error in a function and after exit in a script. In the row with 2> and 3>, e.txt is already
// created when the second redirection fails; handle 2 has to be put back before the message is
// written, or the message would land in e.txt, which must stay empty. Expected file contents have
// \r\n where expected output has \n. The row on set's listing would come out in the wrong order if
// the listing were still buffered when its command ended.
const Case redirection_cases[] = {
    {"a redirected built-in writes into the file and handle 1 comes back", {}, "echo hi >out.txt\recho back\r",
     "back\n", {}, {}, 0, {}, false, {{"out.txt", "hi\r\n"}}},
    {">> appends", {}, "echo a >f\recho b >>f\r", "", {}, {}, 0, {}, false, {{"f", "a\r\nb\r\n"}}},
    {"2> sends handle 2 to a file", {}, "whence nosuch 2>err.txt\recho $ECODE\r", "1\n", {}, {"not found"}, 0, {},
     false, {{"err.txt", "not found\r\n"}}},
    {"< feeds handle 0", {{"in.txt", "typed\r\n"}}, "read v <in.txt\recho $v\r", "typed\n"},
    {"a redirected program writes into the file", {{"other/p.exe", "@probe"}}, "other\\p x >p.txt\recho back\r",
     "back\n", {}, {}, 0, {}, false, {{"p.txt", "path c:/other/p.exe\r\n[x]\r\n"}}},
    {"a file that cannot be opened raises an error", {}, "echo x >nosuch/f\recho $?\r", "99\n",
     {"shell: can't open or create file\n"}},
    {"the message of a failed redirection reaches the caller's handle 2", {}, "echo x 2>e.txt 3>nosuch/f\r", "",
     {"shell: can't open or create file\n"}, {}, 0, {}, false, {{"e.txt", ""}}},
    {"an error inside a redirected function puts handle 1 back", {},
     "function g { echo in; nosuch; }\rg >g.txt\recho after\r", "after\n", {"shell: bad command or file name\n"}, {},
     0, {}, false, {{"g.txt", "in\r\n"}}},
    {"exit in a redirected script puts handle 1 back", {{"x.s", "echo a\nexit\necho b\n"}},
     "x.s >o.txt\recho back\r", "back\n", {}, {}, 0, {}, false, {{"o.txt", "a\r\n"}}},
    {"set's listing goes into the redirection in order", {}, "a=1\rset a >s.txt\recho ok >>s.txt\r", "", {}, {}, 0,
     {}, false, {{"s.txt", "a          = '1'\r\nok\r\n"}}},
};

TEST(Redirection, Cases) {
  for (const Case& c : redirection_cases) shell_cases::check(c);
}

// whence answers on the error output, so the expected normal output is empty or just the echoed
// status. The line feeds around each answer tie it to a whole line; a bare "f" would also be met
// by a letter inside some other word. The spelling of a path shows how it was found: a companion
// appears as c:/bin/shell/ls.exe, while a program found along PATH keeps the backslashes of the
// PATH element and gets a slash before its name. An alias of several words names no single command
// and gives status 1.
const Case whence_cases[] = {
    {"whence of a built-in", {}, "whence ECHO\r", "", {"\necho (internal)\n"}},
    {"whence of a dos internal command", {}, "whence Dir\r", "", {"\ndir\n"}},
    {"whence of a function", {}, "function f { echo; }\rwhence f\r", "", {"\nf\n"}},
    {"whence of a companion utility", {{"bin/shell/ls.exe", "@probe"}}, "whence ls\r", "",
     {"\nc:/bin/shell/ls.exe\n"}},
    {"whence of a script", {{"hello.s", ""}}, "whence hello\r", "", {"\nhello.s\n"}},
    {"whence of a program along PATH", {{"bin/shell/tool.com", "@probe"}}, "whence tool\r", "",
     {"\nc:\\bin\\shell/tool.com\n"}},
    {"whence of an alias", {}, "whence [\r", "", {"\nc:/bin/shell/test.exe (alias)\n"}},
    {"whence of an alias of several words", {}, "alias ll='echo hi'\rwhence ll\recho $ECODE\r", "1\n",
     {"\nnot found (alias)\n"}},
    {"whence of an unknown name", {}, "whence nosuch\recho $ECODE\r", "1\n", {"\nnot found\n"}},
    {"whence needs exactly one name", {}, "whence\rwhence a b\recho $ECODE\r", "1\n",
     {"shell: wrong number of arguments\n"}},
};

// Rows with a status echo $ECODE on a line of their own, since the answer's text alone would not
// show that whence reported a failure.
TEST(Whence, Cases) {
  for (const Case& c : whence_cases) shell_cases::check(c);
}

}  // namespace
