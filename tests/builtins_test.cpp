// The built-in commands end to end: each one's main path and its errors,
// typed into the interpreter on an installed drive.
#include <utime.h>

#include <string>

#include "tests/shell_cases.h"

namespace {

using shell_cases::Case;

// The man cases pass this path in COMSPEC and lay out probe/cmd.exe at the same place, so their
// expected output shows which processor was started and with which arguments.
const std::string probe_comspec = "C:\\PROBE\\CMD.EXE";

// The listings below are of these cases' own: not of the delivered
// profile, whose aliases and PATH the delivery tests check.
const std::pair<std::string, std::string> plain_profile = {"etc/profile", "PATH=c:\\bin\\shell\n"};

// Input is typed text with a carriage return ending each command line. Listings pad a name to ten
// columns before " = ", so a longer one such as abcdefghijkl pushes the sign along instead of
// being cut. An assignment splits at its first equals sign: a=b=c stores b=c. In "set a = b c" the
// sign takes just b as the value, which leaves c as a name to show. The "[" alias appears even
// under plain_profile, so alias listings must expect it.
const Case assignment_cases[] = {
    {.name = "set alone lists every variable", .files = {plain_profile},
     .input = "set\r", .out = "*",
     .out_has = {"PATH       = 'c:\\bin\\shell'\n", "USER       = 'gast'\n"}},
    {.name = "set of an undefined name shows it empty", .input = "set a\r", .out = "a          = ''\n"},
    {.name = "set a = b c assigns and then shows", .input = "set a = b c\recho $a\r",
     .out = "c          = ''\nb\n"},
    {.name = "set a=b=c keeps the second =", .input = "set a=b=c\recho $a\r", .out = "b=c\n"},
    {.name = "set a= b and c =d assign", .input = "set a= b c =d\rset a c\r",
     .out = "a          = 'b'\nc          = 'd'\n"},
    {.name = "set a= at the end gives the empty value", .input = "set a=x\rset a=\rset a\r",
     .out = "a          = ''\n"},
    {.name = "a long name is shown whole", .input = "set abcdefghijkl=1\rset abcdefghijkl\r",
     .out = "abcdefghijkl = '1'\n"},
    {.name = "alias assigns and lists in order", .files = {plain_profile},
     .input = "alias ll=echo\rll hi\ralias\r",
     .out = "hi\n[          = '/bin/shell/test'\nll         = 'echo'\n"},
    {.name = "unset removes the first name only", .input = "a=1\rb=2\runset a b\rset a b\r",
     .out = "a          = ''\nb          = '2'\n"},
    {.name = "unalias removes an alias", .files = {plain_profile},
     .input = "alias x=y\runalias x\ralias\r",
     .out = "[          = '/bin/shell/test'\n"},
    {.name = "unset and unalias alone do nothing", .input = "unset\runalias\recho $ECODE\r", .out = "0\n"},
    {.name = "path shows and sets PATH", .files = {plain_profile},
     .input = "path\rpath 'c:\\x;d:\\'\rpath\r",
     .out = "PATH=c:\\bin\\shell\nPATH=c:\\x;d:\\\n"},
    {.name = "path of an unset PATH", .input = "unset PATH\rpath\r", .out = "PATH=\n"},
    {.name = "path takes at most one argument", .input = "path a b\recho $ECODE\r", .out = "1\n",
     .err = {"shell: wrong number of arguments\n"}},
    {.name = "prompt shows PROMPT without a newline", .input = "prompt '$p$g'\rprompt\r", .out = "PROMPT=$p$g"},
    {.name = "prompt does not exist under unix prompting", .input = "zPROMPT=UNIX\rprompt\recho $ECODE\r",
     .out = "1\n", .err = {"shell: bad command or file name\n"}},
    {.name = "prompt takes at most one argument", .input = "prompt a b\r", .out = "",
     .err = {"shell: wrong number of arguments\n"}},
};

TEST(Assignment, Cases) {
  for (const Case& c : assignment_cases) shell_cases::check(c);
}

const Case output_cases[] = {
    {.name = "echo alone writes a newline", .input = "echo\r", .out = "\n"},
    {.name = "echo -n alone writes nothing", .input = "echo -n\r", .out = ""},
    {.name = "echo -n writes no newline", .input = "echo -n a  b\r", .out = "a b"},
    {.name = "-n only counts first", .input = "echo a -n\r", .out = "a -n\n"},
    {.name = "echo with another option writes nothing", .input = "echo -x y\recho $ECODE\r", .out = "1\n",
     .err = {"shell: invalid option\n"}},
    {.name = "pwd writes PWD", .input = "pwd\rpwd x\r", .out = "c:\\\n", .err = {"shell: wrong number of arguments\n"}},
    {.name = "who writes user and home", .input = "who\runset USER\rwho x\r",
     .out = "user: gast\nhome: c:\\\nuser: \nhome: c:\\\n"},
    {.name = "cls writes a newline", .input = "echo x\rcls\r", .out = "x\n\n"},
    {.name = "pause writes its words and takes one key", .input = "pause one two\rkecho on\r", .out = "onetwoon\n"},
    {.name = "pause alone asks for a key", .input = "pause\r\recho on\r", .out = "press a key when ready: on\n"},
    {.name = "let works as a condition", .input = "let '2>1' && echo yes; let 0 || echo no\rlet -v x=3*4\recho $x\r",
     .out = "yes\nno\n12\n12\n"},
    // Each file is copied as far as it reached when its copy began.
    {.name = "a file copied onto its own end is doubled, from a name and from input",
     .files = {{"a.txt", "one\r\ntwo\r\n"}, {"b.txt", "bb\x1a"}},
     .input = "cat a.txt >>a.txt\recho $ECODE\rcat <b.txt >>b.txt\recho $ECODE\rcat a.txt b.txt >>b.txt\r",
     .out = "0\n0\n", .after = {{"a.txt", "one\r\ntwo\r\none\r\ntwo\r\n"},
                                 {"b.txt", "bb\x1a" "bb\x1a" "one\r\ntwo\r\none\r\ntwo\r\n"
                                           "bb\x1a" "bb\x1a" "one\r\ntwo\r\none\r\ntwo\r\n"}}},
    {.name = "let -v alone evaluates nothing and succeeds", .input = "let -v\recho $ECODE\r", .out = "0\n",
     .err_not = {"shell:"}},
    {.name = "let's printing goes into a redirection in order", .input = "let -v 1 5 >l.txt\recho 7 >>l.txt\r",
     .out = "", .after = {{"l.txt", "1\r\n5\r\n7\r\n"}}},
};

TEST(Output, Cases) {
  for (const Case& c : output_cases) shell_cases::check(c);
}

// Note that chdir prints the directory in upper case and pwd in lower case. The mkdir lengths
// count the drive and root as well: 62 letters after "c:\" make 65 characters and pass, while 64
// letters make 67 and fail. "mkdir y x z" keeps the y it made before x failed and does not reach
// z, which is why both are checked. Directories use "*" in after, as they have no content to
// compare.
const Case directory_cases[] = {
    {.name = "chdir alone prints the directory in upper case", .files = {{"sub/", ""}},
     .input = "chdir sub\rchdir\rpwd\r", .out = "C:\\SUB\nc:\\sub\n"},
    {.name = "chdir - toggles between two directories", .files = {{"sub/", ""}},
     .input = "chdir sub\rchdir -\rpwd\rchdir -\rpwd\r", .out = "c:\\\nc:\\sub\n"},
    {.name = "chdir alone goes home when zCHDIR holds unix in any case", .files = {{"sub/", ""}},
     .input = "chdir sub\rzCHDIR=UniX\rchdir\rpwd\r", .out = "c:\\\n"},
    {.name = "chdir home without HOME", .input = "zCHDIR=unix\runset HOME\rchdir\recho $ECODE\r", .out = "1\n",
     .err = {"shell: no such file or directory\n"}},
    {.name = "chdir to a missing directory", .input = "chdir nosuch\recho $ECODE\r", .out = "1\n",
     .err = {"shell: no such file or directory\n"}},
    {.name = "chdir takes at most one argument", .input = "chdir a b\r", .out = "",
     .err = {"shell: wrong number of arguments\n"}},
    {.name = "mkdir creates every missing level", .input = "mkdir a\\b\\c\rchdir a\\b\\c\rpwd\r",
     .out = "c:\\a\\b\\c\n"},
    {.name = "mkdir creates each argument", .input = "mkdir x y\recho $ECODE\r", .out = "0\n",
     .after = {{"x", "*"}, {"y", "*"}}},
    {.name = "mkdir stops at the first that exists", .files = {{"x/", ""}}, .input = "mkdir y x z\recho $ECODE\r",
     .out = "1\n", .err = {"shell: access denied\n"}, .after = {{"y", "*"}}, .absent = {"z"}},
    {.name = "mkdir refuses a full path too long", .input = "mkdir " + std::string(64, 'd') + "\recho $ECODE\r",
     .out = "1\n", .err = {"shell: path name too long\n"}},
    {.name = "mkdir refuses an argument too long for its buffer", .input = "mkdir " + std::string(90, 'e') + "\r",
     .out = "", .err = {"shell: path name too long\n"}},
    {.name = "mkdir takes a full path of 65 characters", .input = "mkdir " + std::string(62, 'f') + "\recho $ECODE\r",
     .out = "0\n"},
    {.name = "mkdir above the root makes nothing", .input = "mkdir ..\\x\recho $ECODE\r", .out = "1\n",
     .err = {"shell: access denied\n"}},
    {.name = "mkdir needs an argument", .input = "mkdir\r", .out = "", .err = {"shell: wrong number of arguments\n"}},
};

TEST(Directories, Cases) {
  for (const Case& c : directory_cases) shell_cases::check(c);
}

// What follows a read or cat command in the input is that command's data, taken from the same
// stream as the commands. The rows with raw expect CR LF where the others expect a plain newline,
// so they can check bytes exactly. In the missing file case, 11 is the content 1 of file a
// followed by the error code 1; the 2 of file b must not show. The empty.txt row sets v to x
// first, so the empty result proves that read replaced it.
const Case input_cases[] = {
    {.name = "read takes one line", .input = "read v\rhello world\necho \"[$v]\"\r", .out = "[hello world]\n"},
    {.name = "read at the end of its input gives the empty text", .files = {{"empty.txt", ""}},
     .input = "v=x\rread v <empty.txt\rset v\r", .out = "v          = ''\n"},
    {.name = "read prompts with PS3 under unix prompting", .input = "zPROMPT=unix\rPS3=answer:\rread v\rx\n",
     .out = "", .err = {"answer:"}},
    {.name = "read needs one name", .input = "read\r", .out = "", .err = {"shell: wrong number of arguments\n"}},
    {.name = "cat copies files byte for byte", .files = {{"f", "a\r\nb\n\x1a" "c"}}, .input = "cat f\recho ok\r",
     .out = "a\r\nb\n\x1a" "cok\r\n", .raw = true},
    {.name = "cat of a missing file stops with bdos error", .files = {{"a", "1"}, {"b", "2"}},
     .input = "cat a nosuch b\recho $ECODE\r", .out = "11\n", .err = {"bdos error\n"}, .err_not = {"shell: bdos"}},
    {.name = "cat copies standard input to its end", .input = "cat\rline1\nline2\r\n", .out = "line1\nline2\r\n",
     .raw = true},
    {.name = "cat reads a redirected standard input", .files = {{"f", "x\r\n"}}, .input = "cat <f\recho ok\r",
     .out = "x\r\nok\r\n", .raw = true},
};

TEST(Input, Cases) {
  for (const Case& c : input_cases) shell_cases::check(c);
}

const Case program_cases[] = {
    {.name = "exit at the interactive level ends with 0", .input = "exit\recho no\r", .out = ""},
    {.name = "exit in a script ends the script only", .files = {{"x.s", "echo a\nexit\necho b\n"}},
     .input = "nosuch\rx.s\recho $? on\r", .out = "a\n0 on\n"},
    {.name = "sleep waits for the clock", .input = "tim sleep 1\r", .out = "1"},
    {.name = "sleep of 0, less or no number returns at once", .input = "tim sleep 0\rtim sleep -5\rtim sleep x\r",
     .out = "000"},
    {.name = "sleep needs one argument", .input = "sleep\rsleep 1 2\r", .out = "",
     .err = {"shell: wrong number of arguments\n"}},
    {.name = "ftime of a missing file", .input = "ftime nosuch\recho $ECODE\r", .out = "1\n",
     .err = {"bdos error\n"}, .err_not = {"shell: bdos"}},
    {.name = "ftime needs one argument", .input = "ftime\r", .out = "", .err = {"shell: wrong number of arguments\n"}},
    {.name = "man pages from the first line that starts with the name",
     .files = {{"etc/manual", "intro\nls  list files\nCatalog\ncat\n"}, {"probe/cmd.exe", "@probe"}},
     .input = "man cat\recho $ECODE\r",
     .out = "path C:\\PROBE\\CMD.EXE\n[/c]\n[\\bin\\shell\\less]\n[+3]\n[/etc/manual]\n0\n",
     .env = {{"COMSPEC", probe_comspec}}},
    {.name = "man without a matching line says so on handle 2 and gives 1", .files = {{"etc/manual", "intro\n"}},
     .input = "man zzz\recho $ECODE\r", .out = "1\n", .err = {"No manual entry for zzz\n"}, .err_not = {"shell:"}},
    {.name = "man without a manual", .files = {{"etc/manual", "@delete"}}, .input = "man ls\recho $ECODE\r",
     .out = "1\n", .err = {"shell: no such file or directory\n"}},
    {.name = "man needs one name", .input = "man\r", .out = "", .err = {"shell: wrong number of arguments\n"}},
};

TEST(Programs, Cases) {
  for (const Case& c : program_cases) shell_cases::check(c);
}

// Lines are read 129 characters at a time: a line of exactly 129 is one
// line, its line end taken with it; a longer one comes in pieces.
const std::string full_line(129, 'x');
// Select prints this again before each answer it reads. Two answers therefore give three copies,
// the last of them met by the end of the input.
const std::string menu = "1 a\n2 b\n3 c\n";
const Case line_limit_cases[] = {
    {.name = "a script line of 129 characters is followed by its next line",
     .files = {{"loop.s", "for i in a b " + std::string(116, 'x') + "\ndo echo $i\ndone\n"}},
     .input = "loop\r", .out = "a\nb\n" + std::string(116, 'x') + "\n"},
    {.name = "read of 129 characters leaves the next line to the next read",
     .input = "read v; read w\r" + full_line + "\nsecond\necho $v $w\r", .out = full_line + " second\n"},
    {.name = "read of 129 characters ended by CR LF",
     .input = "read v; read w\r" + full_line + "\r\nsecond\necho $w\r", .out = "second\n"},
    {.name = "read of 130 characters takes two pieces",
     .input = "read v; read w\r" + full_line + "yz\necho $w\r", .out = "yz\n"},
    {.name = "man counts a 129-character manual line once",
     .files = {{"etc/manual", full_line + "\ncat\n"}, {"probe/cmd.exe", "@probe"}}, .input = "man cat\r",
     .out = "path C:\\PROBE\\CMD.EXE\n[/c]\n[\\bin\\shell\\less]\n[+2]\n[/etc/manual]\n",
     .env = {{"COMSPEC", probe_comspec}}},
    {.name = "a select answer of three characters is one answer",
     .input = "select i in a b c; do echo $i; done\r003\n1\n", .out = menu + "c\n" + menu + "a\n" + menu},
};

TEST(LineLimit, Cases) {
  for (const Case& c : line_limit_cases) shell_cases::check(c);
}

TEST(Ftime, WritesTheModificationTimeAsDigitsOnly) {
  harness::Drive drive;
  drive.install_system();
  drive.write("f.txt", "x");
  // The fields are the access time and then the modification time, in seconds since 1970 UTC, the
  // same unit that ftime writes.
  const utimbuf when{1700000000, 1700000000};
  // Without this time on the file the comparison below would have no meaning, so a failure stops
  // the test here.
  ASSERT_EQ(utime(drive.host("f.txt").c_str(), &when), 0);
  const harness::Outcome r = harness::zorbel(drive, "\nftime f.txt\r");
  // The comparison is exact: a newline, a blank or a separator around the digits would fail it.
  EXPECT_EQ(r.out, "1700000000");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
