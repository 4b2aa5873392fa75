// End-to-end tests of install.exe: a fake delivery diskette as drive A:
// and an empty drive C:, the whole dialogue compared byte for byte, the
// copies compared with their sources, and every way the installation
// stops (missing file, no drive, read-only target, the same drive twice).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/live_session.h"

namespace {

using harness::crlf;

// Every file of the delivery, in the order the installer copies them.
const std::vector<std::string> delivered = {
    "bin/shell/chmod.exe", "bin/shell/far.exe",   "bin/shell/mv.exe",    "bin/shell/test.exe",
    "bin/shell/cp.exe",    "bin/shell/less.exe",  "bin/shell/rm.exe",    "bin/shell/touch.exe",
    "bin/shell/crypt.exe", "bin/shell/ls.exe",    "bin/shell/rmdir.exe", "bin/shell/quolm.exe",
    "bin/shell/zorbel.exe", "etc/login",          "etc/manual",          "etc/profile",
    "etc/sysdefs",         "etc/sysdefs.eng",     "etc/sysdefs.ger",     "read.me",
};

const std::string introduction =
    "Fuer die Installation von Zorbel auf Ihrem Rechner\n"
    "werden zwei Angaben benoetigt:\n\n"
    "   Das QUELL-Laufwerk enthaelt die Zorbel-Lieferdiskette\n"
    "   Auf dem ZIEL-Laufwerk wird Zorbel installiert\n\n"
    "Bitte geben Sie das QUELL-Laufwerk an (z.B. A:)   "
    "Bitte geben Sie das ZIEL-Laufwerk an (z.B. C:)    ";

const std::string directories_made = "Anlegen der Inhaltsverzeichnisse: ....\nKopieren der Dateien: ";

const std::string abandoned = "\nInstallation abgebrochen.\n";

std::string closing(char source, char destination) {
  return std::string(17, '\n') +
         "Die Installation von Zorbel ist hiermit beendet.\n"
         "Bitte lesen Sie die Datei " + source + ":\\read.me (oder " + destination + ":\\read.me)!\n"
         "Sie enthaelt wichtige Informationen ueber Ihre aktuelle\n"
         "Zorbel-Version!\n\n"
         "Fragen, Kritik oder Anregungen zu Zorbel sind jederzeit\n"
         "willkommen. Schreiben Sie bitte an:\n\n"
         "    Zorbel Software GmbH\n"
         "    Abteilung Kundendienst\n"
         "    Postfach 10 24 60\n"
         "    D-6900 Heidelberg 1\n";
}

// The contents of the fake diskette: text, bytes that a text-mode copy
// would change (CR LF, Ctrl-Z, zero), an empty file, and a file that takes
// several reads of the copy buffer.
std::string content_of(const std::string& file, int edition) {
  if (file == "etc/manual") return "";
  if (file == "bin/shell/zorbel.exe") {
    std::string big;
    for (int i = 0; i < 40000; ++i) big += char((i * 7 + edition) & 0xFF);
    return big;
  }
  if (file == "etc/sysdefs") return std::string("\x05\x00\r\n\x1a\x00zz", 8) + char('0' + edition);
  return "edition " + std::to_string(edition) + " of " + file + "\r\n";
}

struct Installation {
  harness::Drive diskette;  // A:
  harness::Drive target;    // C:

  void lay_diskette(int edition) const {
    for (const std::string& f : delivered) diskette.write(f, content_of(f, edition));
    diskette.write("install.exe", "the installer itself");
  }

  harness::Outcome install(const std::string& answers) const {
    harness::Invocation inv;
    inv.program = harness::program("install.exe");
    inv.input = answers;
    inv.env["ZORBEL_DRIVES"] = "A=" + diskette.root() + ";C=" + target.root();
    inv.cwd = diskette.root();
    return harness::run(target, inv);
  }

  void expect_copied(int edition) const {
    for (const std::string& f : delivered) {
      ASSERT_TRUE(target.exists(f)) << f;
      EXPECT_EQ(target.read(f), content_of(f, edition)) << f;
    }
    EXPECT_TRUE(std::filesystem::is_directory(target.host("etc/mail")));
    EXPECT_FALSE(target.exists("install.exe"));
  }
};

TEST(Install, CompleteInstallationAndASecondRunOverIt) {
  Installation i;
  i.lay_diskette(1);
  harness::Outcome first = i.install("a:\nC:\n");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, crlf(introduction + directories_made + std::string(20, '.') + closing('a', 'c')));
  EXPECT_EQ(first.err, "");
  i.expect_copied(1);

  // Existing directories are accepted and every file is overwritten.
  i.lay_diskette(2);
  harness::Outcome second = i.install("A\nc\n");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, first.out);
  i.expect_copied(2);
}

TEST(Install, AMissingSourceFileStopsThere) {
  Installation i;
  i.lay_diskette(1);
  std::filesystem::remove(i.diskette.host("etc/manual"));
  harness::Outcome r = i.install("a:\nc:\n");
  EXPECT_EQ(r.status, 99);
  EXPECT_EQ(r.out, crlf(introduction + directories_made + std::string(14, '.') +
                        "\n\nDie Datei \"a:/etc/manual\"\n"
                        "existiert nicht.\n"
                        "Moegliche Ursachen:\n"
                        "    - Ihre Installations-Diskette ist defekt\n"
                        "    - Die Datei ist geloescht worden\n"
                        "    - Sie haben ein falsches Laufwerk angegeben\n" +
                        abandoned));
  // What was copied before stays; nothing after it is made.
  EXPECT_EQ(i.target.read("etc/login"), content_of("etc/login", 1));
  EXPECT_FALSE(i.target.exists("etc/manual"));
  EXPECT_FALSE(i.target.exists("etc/profile"));
}

TEST(Install, ADiskettelessSourceStopsAtTheFirstFile) {
  Installation i;
  harness::Outcome r = i.install("a:\nc:\n");
  EXPECT_EQ(r.status, 99);
  EXPECT_NE(r.out.find(crlf("....\nKopieren der Dateien: \n\nDie Datei \"a:/bin/shell/chmod.exe\"\nexistiert nicht.\n")),
            std::string::npos)
      << r.out;
}

TEST(Install, AnAnswerNamingNoDriveStopsAtTheFirstDirectory) {
  const struct {
    const char* answers;
    const char* directory;
  } cases[] = {
      {"a:\nq:\n", "q:/bin"},  // a letter that names no drive
      {"a:\n\n", " :/bin"},    // an empty answer
      {"a:\n", " :/bin"},      // no answer at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    Installation i;
    i.lay_diskette(1);
    harness::Outcome r = i.install(c.answers);
    EXPECT_EQ(r.status, 99);
    EXPECT_EQ(r.out, crlf(introduction + "Anlegen der Inhaltsverzeichnisse: \n\n"
                          "Inhaltsverzeichnis \"" + c.directory + "\"\n"
                          "kann nicht angelegt werden.\n\n"
                          "Moegliche Ursachen:\n"
                          "    - Es existiert eine Datei gleichen Namens\n"
                          "    - Auf dem Ziellaufwerk ist kein Platz mehr\n"
                          "    - Sie haben ein falsches Laufwerk angegeben\n" +
                          abandoned));
  }
}

TEST(Install, AFileWhereADirectoryBelongsStopsThere) {
  Installation i;
  i.lay_diskette(1);
  i.target.write("etc", "a file, not a directory");
  harness::Outcome r = i.install("a:\nc:\n");
  EXPECT_EQ(r.status, 99);
  EXPECT_NE(r.out.find(crlf("Anlegen der Inhaltsverzeichnisse: ..\n\nInhaltsverzeichnis \"c:/etc\"\n")), std::string::npos)
      << r.out;
}

TEST(Install, AReadOnlyTargetFileStopsWithTheCreationText) {
  Installation i;
  i.lay_diskette(1);
  i.target.write("bin/shell/far.exe", "old");
  chmod(i.target.host("bin/shell/far.exe").c_str(), 0444);
  harness::Outcome r = i.install("a:\nc:\n");
  EXPECT_EQ(r.status, 99);
  EXPECT_EQ(r.out, crlf(introduction + directories_made + "." +
                        "Die Datei \"c:/bin/shell/far.exe\"\n"
                        "kann nicht angelegt werden.\n\n"
                        "Moegliche Ursachen:\n"
                        "    - Es existiert ein Inhaltsverzeichnis gleichen Namens\n"
                        "    - Es existiert eine schreibgeschuetzte Datei gleichen Namens\n"
                        "    - Auf dem Ziellaufwerk ist kein Platz mehr\n"
                        "    - Sie haben ein falsches Laufwerk angegeben\n" +
                        abandoned));
  EXPECT_EQ(i.target.read("bin/shell/far.exe"), "old");
}

TEST(Install, TheSameDriveTwiceIsRefusedBeforeAnythingIsTouched) {
  for (const char* answers : {"a:\nA:\n", "A\na\n", "c:\nc:\n"}) {
    SCOPED_TRACE(answers);
    Installation i;
    i.lay_diskette(1);
    harness::Outcome r = i.install(answers);
    EXPECT_EQ(r.status, 99);
    EXPECT_EQ(r.out, crlf(introduction + "\n\nQuell- und Ziellaufwerk muessen verschieden sein.\n" + abandoned));
    for (const std::string& f : delivered) EXPECT_EQ(i.diskette.read(f), content_of(f, 1)) << f;
    EXPECT_TRUE(std::filesystem::is_empty(i.target.root()));
    EXPECT_FALSE(i.diskette.exists("etc/mail"));
  }
}

// Two letters on one directory, a link to the diskette's directory, or
// one file that is the same on both drives: each copy would replace the
// file it is read from. Refused before anything is touched.
TEST(Install, OneDirectoryUnderTwoLettersIsRefusedBeforeAnythingIsTouched) {
  enum Kind { same_directory, linked_directory, linked_file };
  for (const Kind kind : {same_directory, linked_directory, linked_file}) {
    SCOPED_TRACE(kind);
    Installation i;
    i.lay_diskette(1);
    harness::Invocation inv;
    inv.program = harness::program("install.exe");
    inv.input = "a:\nc:\n";
    std::string target = i.diskette.root();
    if (kind == linked_directory) {
      target = i.target.host("link");
      std::filesystem::create_directory_symlink(i.diskette.root(), target);
    } else if (kind == linked_file) {
      target = i.target.root();
      i.target.mkdir("etc");
      std::filesystem::create_hard_link(i.diskette.host("etc/login"), i.target.host("etc/login"));
    }
    inv.env["ZORBEL_DRIVES"] = "A=" + i.diskette.root() + ";C=" + target;
    inv.cwd = i.diskette.root();
    const harness::Outcome r = harness::run(i.target, inv);
    EXPECT_EQ(r.status, 99);
    EXPECT_EQ(r.out, crlf(introduction + "\n\nQuell- und Ziellaufwerk muessen verschieden sein.\n"
                                         "Die Laufwerke a: und c: enthalten dieselben Dateien.\n" + abandoned));
    for (const std::string& f : delivered) EXPECT_EQ(i.diskette.read(f), content_of(f, 1)) << f;
    EXPECT_FALSE(i.diskette.exists("etc/mail"));
    EXPECT_FALSE(i.target.exists("bin"));
  }
}

// The installed interpreter runs while the installer replaces it: each
// new file takes the old one's name, the running program keeps its copy,
// and the installation completes.
TEST(Install, ReplacesTheInterpreterThatRunsIt) {
  namespace fs = std::filesystem;
  Installation i;
  i.lay_diskette(1);
  const fs::path delivery = harness::build_dir() + "/delivery";
  i.target.mkdir("bin/shell");
  i.target.mkdir("etc/mail");
  fs::copy_file(delivery / "bin/shell/zorbel.exe", i.target.host("bin/shell/zorbel.exe"));
  for (const char* name : {"sysdefs", "login", "profile"})
    fs::copy_file(delivery / "etc" / name, i.target.host(std::string("etc/") + name));
  live::Session shell(i.target);
  shell.send("\necho 'running' before\r");
  ASSERT_TRUE(shell.wait_for("running before", 10000)) << shell.err;

  const harness::Outcome r = i.install("a:\nc:\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, crlf(introduction + directories_made + std::string(20, '.') + closing('a', 'c')));
  i.expect_copied(1);
  for (const auto& e : fs::recursive_directory_iterator(i.target.root()))
    EXPECT_EQ(e.path().filename().string().rfind("_zrb", 0), std::string::npos) << e.path();
  // The copies are as a new file is made: readable and writable, a
  // program runnable.
  EXPECT_NE(fs::status(i.target.host("bin/shell/zorbel.exe")).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(fs::status(i.target.host("etc/login")).permissions() & fs::perms::owner_write, fs::perms::none);

  shell.send("echo 'running' after\rexit\r");
  EXPECT_EQ(shell.wait_exit(10000), std::optional<int>(0));
  EXPECT_NE(shell.out.find("running after"), std::string::npos) << shell.out;
}

TEST(Install, LongAnswersAreReadWholeAndOnlyTheirFirstCharacterCounts) {
  Installation i;
  i.lay_diskette(1);
  // Longer than the answer buffer: were its rest taken as the next answer,
  // both would name drive a.
  const std::string source_answer = std::string(500, 'a') + "\n";
  const std::string destination_answer = "C" + std::string(178, 'a') + "\n";
  harness::Outcome r = i.install(source_answer + destination_answer);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf(introduction + directories_made + std::string(20, '.') + closing('a', 'c')));
  i.expect_copied(1);
}

TEST(Install, AnAnswerThatFillsTheBufferLeavesTheNextAnswerAlone) {
  Installation i;
  i.lay_diskette(1);
  // 179 characters fill the answer buffer; its line end ends it all the same.
  harness::Outcome r = i.install("a" + std::string(178, 'x') + "\nc\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, crlf(introduction + directories_made + std::string(20, '.') + closing('a', 'c')));
  i.expect_copied(1);
}

}  // namespace
