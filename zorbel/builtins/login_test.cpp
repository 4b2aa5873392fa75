// Login: the reading of login file lines, and login_user with a login file
// on the test drive (a name given or asked for, refused names asked again,
// USER, HOME, the home directory and its profile).
#include <gtest/gtest.h>

#include <string>

#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/builtins/login.h"
#include "zorbel/core/names.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"

namespace zorbel::builtins {
namespace {

// Reads a variable of the current shell. An unset one comes back as "(none)", which keeps it apart
// from one set to an empty string.
std::string var(const char* name) {
  const char* v = core::nt_get(sh().names.env, name);
  return v ? v : "(none)";
}

TEST(LoginLine, EntriesCommentsAndMalformedLines) {
  // The line is a std::string because one case holds a zero byte: the scan stops there after
  // "ann", finds no ":" and calls the line malformed. Only the first ":" separates, so "a::" has
  // the home ":".
  struct Case {
    std::string line;
    LoginLine kind;
    const char* name;
    const char* home;
  } cases[] = {
      {"anna : c:\\usr\\anna\n", LoginLine::entry, "anna", "c:\\usr\\anna"},
      {"anna:c:\\usr\\anna   \n", LoginLine::entry, "anna", "c:\\usr\\anna"},
      {"anna  :  c:\\my dir", LoginLine::entry, "anna", "c:\\my dir"},
      {" \t Bob_2\t:\tx \r\n", LoginLine::entry, "Bob_2", "x"},
      {"a::", LoginLine::entry, "a", ":"},
      {"", LoginLine::ignored, nullptr, nullptr},
      {" \t\r\n", LoginLine::ignored, nullptr, nullptr},
      {"# anna : c:\\", LoginLine::ignored, nullptr, nullptr},
      {"   #", LoginLine::ignored, nullptr, nullptr},
      {"1anna : c:\\", LoginLine::malformed, nullptr, nullptr},
      {"_anna : c:\\", LoginLine::malformed, nullptr, nullptr},
      {"anna c:\\", LoginLine::malformed, nullptr, nullptr},
      {"an-na : c:\\", LoginLine::malformed, nullptr, nullptr},
      {"anna :", LoginLine::malformed, nullptr, nullptr},
      {"anna :  \t \n", LoginLine::malformed, nullptr, nullptr},
      {"anna", LoginLine::malformed, nullptr, nullptr},
      {std::string("ann\0a : x", 9), LoginLine::malformed, nullptr, nullptr},
  };
  for (auto& c : cases) {
    // The scan writes its zeros into the line, so it gets a copy and c.line stays whole for the
    // failure messages and the second reading.
    std::string buffer = c.line;
    char* name = nullptr;
    char* home = nullptr;
    EXPECT_EQ(scan_login_line(buffer.data(), &name, &home), c.kind) << c.line;
    if (c.kind == LoginLine::entry) {
      EXPECT_STREQ(name, c.name) << c.line;
      EXPECT_STREQ(home, c.home) << c.line;
      // This call cuts c.line itself, so it has to come last. Malformed lines are not passed on,
      // since parse_login_line would end the test process.
      EXPECT_EQ(parse_login_line(c.line.data(), &name, &home), 1);
    } else if (c.kind == LoginLine::ignored) {
      EXPECT_EQ(parse_login_line(c.line.data(), &name, &home), 0);
    }
  }
}

TEST(LoginLineDeathTest, AMalformedLineEndsTheInterpreter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so it builds its own shell there. The leading digit is
  // refused before name or home is set, and fatal_error ends with status 99.
  EXPECT_EXIT(
      {
        testing::TestShell t;
        char line[] = "9lives : c:\\";
        char* name;
        char* home;
        parse_login_line(line, &name, &home);
      },
      ::testing::ExitedWithCode(99), "");
}

// A drive with a login file and two homes, each with a profile.
struct LoginDrive {
  testing::TestShell t;
  LoginDrive() {
    // "annabell" stands before "anna", so a lookup that compared only the beginning would pick the
    // wrong entry.
    t.write_file("etc/login",
                 "# users\n"
                 "\n"
                 "gast : c:\\\n"
                 "annabell : c:\\usr\\anna   \n"
                 "anna : c:\\usr\\anna\n"
                 "bob : c:\\no such dir\n");
    // The two profiles set different values, so "seen" tells which of them ran.
    t.write_file("usr/anna/profile", "seen=anna\n");
    t.write_file("profile", "seen=gast\n");
    core::nt_set(sh().names.env, "PATH", "");
  }
  // The current directory without drive or leading backslash: the root is an empty string.
  std::string pwd() {
    char dir[64];
    (void)dos::get_current_directory(0, dir);
    return dir;
  }
};

int16_t login_as(const char* name) {
  const char* words[] = {"login", name};
  return login_user(2, words);
}

TEST(LoginUser, ANameGivenLogsInWithoutAQuestion) {
  LoginDrive d;
  const char* words[] = {"login", "anna"};
  EXPECT_EQ(login_user(2, words), 0);
  EXPECT_EQ(var("USER"), "anna");
  EXPECT_EQ(var("HOME"), "c:\\usr\\anna");
  EXPECT_EQ(d.pwd(), "USR\\ANNA");
  EXPECT_EQ(var("seen"), "anna");
  // Nothing on standard error shows that the question was not asked.
  EXPECT_EQ(d.t.take_err(), "");
}

TEST(LoginUser, ALongNameIsCutToEightCharacters) {
  LoginDrive d;
  // Nine letters given as a word are cut to eight, although a nine-letter answer to the question
  // would be kept whole.
  const char* words[] = {"login", "annabella"};
  EXPECT_EQ(login_user(2, words), 0);
  EXPECT_EQ(var("USER"), "annabell");
}

TEST(LoginUser, EnterMeansGast) {
  LoginDrive d;
  d.t.set_input("\n");
  // With a count of 1 the words are not read, so null will do.
  EXPECT_EQ(login_user(1, nullptr), 0);
  EXPECT_EQ(d.t.take_err(), "login: \r\n");
  EXPECT_EQ(var("USER"), "gast");
  EXPECT_EQ(var("HOME"), "c:\\");
  EXPECT_EQ(var("seen"), "gast");
}

TEST(LoginUser, RefusedNamesAreAskedAgain) {
  LoginDrive d;
  // "Anna" is refused because names are compared with case. The third answer fills the ten
  // characters kept, "annabellax", and is therefore cut to "annabell".
  d.t.set_input("nobody\nAnna\r\nannabellaxyz and more\nleft for later\n");
  EXPECT_EQ(login_user(1, nullptr), 0);
  EXPECT_EQ(d.t.take_err(),
            "login: \r\n\r\nlogin refused\r\n\r\n"
            "login: \r\n\r\nlogin refused\r\n\r\n"
            "login: \r\n");
  EXPECT_EQ(var("USER"), "annabell");
  // The rest of the long answer was read with it, not left for the next read.
  char next[40];
  ASSERT_NE(rt::in_line(next, sizeof next), nullptr);
  EXPECT_STREQ(next, "left for later\n");
}

TEST(LoginUser, AHomeThatCannotBeEnteredIsStillTheHome) {
  LoginDrive d;
  const char* words[] = {"login", "bob"};
  EXPECT_EQ(login_user(2, words), 0);
  EXPECT_EQ(var("HOME"), "c:\\no such dir");
  // The failed change leaves the session in the root, whose profile then runs.
  EXPECT_EQ(d.pwd(), "");
  EXPECT_EQ(var("seen"), "gast");  // the profile of the directory it stayed in
}

TEST(LoginUser, MoreThanOneNameIsAUsageError) {
  LoginDrive d;
  const char* words[] = {"login", "anna", "bob"};
  EXPECT_EQ(login_user(3, words), 1);
  EXPECT_EQ(d.t.take_err(), "usage: login [<user name>]\r\n");
  // The count is checked before the login file is opened, so nothing has been set.
  EXPECT_EQ(var("USER"), "(none)");
}

TEST(LoginUserDeathTest, TheLoginFileIsNeeded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A bare TestShell, without LoginDrive, has no etc/login to open.
  EXPECT_EXIT(
      {
        testing::TestShell t;
        login_as("anna");
      },
      ::testing::ExitedWithCode(99), "");
}

// "nobody" is refused, and the second question meets the end of input at its first character,
// which exits with 0. Characters before the end would have counted as an answer.
TEST(LoginUserDeathTest, TheEndOfInputAtTheQuestionEndsTheInterpreter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        LoginDrive d;
        d.t.set_input("nobody\n");
        login_user(1, nullptr);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zorbel::builtins
