// The installer's dialogue and copying (see installer.h). Each failure says
// what went wrong and what may have caused it, then stops with exit code
// 99; what was created before it stays. Source and destination must be
// different places: on one, each copy would replace the file it is read
// from. Each copy takes its file's name only when complete.
#include "install/installer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/guards.h"
#include "machine/dos.h"
#include "machine/runtime.h"

namespace install {

namespace {

// A path of the lists with its drive letter put in.
struct DrivePath {
  char text[32];
  DrivePath(const char* pattern, char drive) {
    std::strcpy(text, pattern);
    text[0] = drive;
  }
};
constexpr size_t longest_entry() {
  size_t longest = 0;
  for (const char* entry : dir_list) longest = std::max(longest, std::char_traits<char>::length(entry));
  for (const char* entry : file_list) longest = std::max(longest, std::char_traits<char>::length(entry));
  return longest;
}
static_assert(longest_entry() < sizeof(DrivePath::text), "a path of the lists does not fit");

// Reads one answer and gives its drive letter: the first character, an
// upper-case letter made lower case. The rest of an answer longer than the
// buffer is read and dropped, so that it cannot become the next answer. An
// empty answer names no drive; it gives a blank, which shows as such in
// the failure texts.
char read_drive_answer() {
  char answer[answer_size];
  bool ended = false;
  if (rt::in_line(answer, sizeof answer, &ended) == nullptr) return ' ';
  if (!ended) {
    for (int c = rt::in_char(); c != -1 && c != '\n'; c = rt::in_char()) {
    }
  }
  char letter = answer[0];
  if (letter == '\n' || letter == '\r' || letter == 0) return ' ';
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  return letter;
}

int abandon() {
  rt::out("\nInstallation abgebrochen.\n");
  return exit_failed;
}

bool make_directory(const char* path) {
  // A refusal is expected when the directory exists already; whether it
  // is there afterwards is what counts.
  (void)dos::make_directory(path);
  const dos::Result<rt::FileStatus> status = rt::stat(path);
  return status.ok() && (status.value.attributes & dos::attr_directory) != 0;
}

int directory_failure(const char* path) {
  rt::out("\n\n");
  rt::out_printf("Inhaltsverzeichnis \"%s\"\n", path);
  rt::out("kann nicht angelegt werden.\n\n");
  rt::out("Moegliche Ursachen:\n");
  rt::out("    - Es existiert eine Datei gleichen Namens\n");
  rt::out("    - Auf dem Ziellaufwerk ist kein Platz mehr\n");
  rt::out("    - Sie haben ein falsches Laufwerk angegeben\n");
  return abandon();
}

int missing_file(const char* path) {
  rt::out("\n\n");
  rt::out_printf("Die Datei \"%s\"\n", path);
  rt::out("existiert nicht.\n");
  rt::out("Moegliche Ursachen:\n");
  rt::out("    - Ihre Installations-Diskette ist defekt\n");
  rt::out("    - Die Datei ist geloescht worden\n");
  rt::out("    - Sie haben ein falsches Laufwerk angegeben\n");
  return abandon();
}

int creation_failure(const char* path) {
  rt::out_printf("Die Datei \"%s\"\n", path);
  rt::out("kann nicht angelegt werden.\n\n");
  rt::out("Moegliche Ursachen:\n");
  rt::out("    - Es existiert ein Inhaltsverzeichnis gleichen Namens\n");
  rt::out("    - Es existiert eine schreibgeschuetzte Datei gleichen Namens\n");
  rt::out("    - Auf dem Ziellaufwerk ist kein Platz mehr\n");
  rt::out("    - Sie haben ein falsches Laufwerk angegeben\n");
  return abandon();
}

int copy_failure() {
  rt::out("Schreibfehler.\n");
  return abandon();
}

// Copies one file of the list; exit_done or the failure's exit code. The
// copy is made beside the file it replaces and takes its name only when
// complete: a failure leaves the old file whole, and a program that runs
// from the old file (the installed interpreter running this installer)
// keeps it while the new one takes its name.
int copy_file(const char* entry, char source_drive, char destination_drive, char* buffer) {
  const DrivePath source(entry, source_drive);
  const dos::Result<dos::Handle> in = dos::open(source.text, dos::Access::read);
  if (!in.ok()) return missing_file(source.text);
  const common::OwnedHandle input(in.value);  // closed however the copy ends
  dos::set_mode(input.get(), dos::Mode::binary);

  const DrivePath destination(entry, destination_drive);
  // A directory or a read-only file of that name is not replaced.
  const dos::Result<uint8_t> existing = dos::get_attributes(destination.text);
  if (existing.ok() && (existing.value & (dos::attr_read_only | dos::attr_directory)))
    return creation_failure(destination.text);
  const dos::Result<dos::AccessRights> rights = dos::get_access_rights(destination.text);
  rt::TemporaryFile output;
  if (!rights.ok() || !output.create_beside(destination.text).ok()) return creation_failure(destination.text);

  for (;;) {
    const dos::Result<size_t> got = dos::read(input.get(), buffer, copy_size);
    if (!got.ok()) return copy_failure();
    if (got.value == 0) break;
    const dos::Result<size_t> put = dos::write(output.handle(), buffer, got.value);
    if (!put.ok() || put.value != got.value) return copy_failure();
  }
  if (!output.finish(rights.value).ok()) return copy_failure();
  if (!output.place(destination.text, rights.value).ok()) return creation_failure(destination.text);
  return exit_done;
}

// True when the two drives are one directory to the host, or some file of
// the list is the same file on both (a link): copying would replace each
// source file by a copy of itself, read while it is being written.
bool same_place(char source_drive, char destination_drive) {
  const auto root_of = [](char drive) {
    const char root[] = {drive, ':', '\\', 0};
    return dos::get_file_identity(root);
  };
  const dos::Result<dos::FileIdentity> source_root = root_of(source_drive);
  const dos::Result<dos::FileIdentity> destination_root = root_of(destination_drive);
  if (source_root.ok() && destination_root.ok() && source_root.value == destination_root.value) return true;
  for (const char* entry : file_list) {
    const dos::Result<dos::FileIdentity> from = dos::get_file_identity(DrivePath(entry, source_drive).text);
    const dos::Result<dos::FileIdentity> to = dos::get_file_identity(DrivePath(entry, destination_drive).text);
    if (from.ok() && to.ok() && from.value == to.value) return true;
  }
  return false;
}

// Ctrl-C, or the host's request to end, unwinds the installation so that
// the copy being made is removed, then ends it as it was ended.
struct Interrupted {};
void unwind_on_interrupt() { throw Interrupted{}; }

int install_files() {
  rt::out("Fuer die Installation von Zorbel auf Ihrem Rechner\n");
  rt::out("werden zwei Angaben benoetigt:\n\n");
  rt::out("   Das QUELL-Laufwerk enthaelt die Zorbel-Lieferdiskette\n");
  rt::out("   Auf dem ZIEL-Laufwerk wird Zorbel installiert\n\n");

  rt::out("Bitte geben Sie das QUELL-Laufwerk an (z.B. A:)   ");
  rt::flush_out();
  const char source = read_drive_answer();
  rt::out("Bitte geben Sie das ZIEL-Laufwerk an (z.B. C:)    ");
  rt::flush_out();
  const char destination = read_drive_answer();

  if (source == destination) {
    rt::out("\n\nQuell- und Ziellaufwerk muessen verschieden sein.\n");
    return abandon();
  }
  if (same_place(source, destination)) {
    rt::out("\n\nQuell- und Ziellaufwerk muessen verschieden sein.\n");
    rt::out_printf("Die Laufwerke %c: und %c: enthalten dieselben Dateien.\n", source, destination);
    return abandon();
  }

  rt::out("Anlegen der Inhaltsverzeichnisse: ");
  for (const char* entry : dir_list) {
    const DrivePath path(entry, destination);
    if (!make_directory(path.text)) return directory_failure(path.text);
    rt::out(".");
  }

  rt::out("\n");
  rt::out("Kopieren der Dateien: ");
  std::vector<char> buffer(copy_size);
  for (const char* entry : file_list) {
    if (const int code = copy_file(entry, source, destination, buffer.data()); code != exit_done) return code;
    rt::out(".");
  }

  rt::out("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
  rt::out("Die Installation von Zorbel ist hiermit beendet.\n");
  rt::out_printf("Bitte lesen Sie die Datei %c:\\read.me (oder %c:\\read.me)!\n", source, destination);
  rt::out("Sie enthaelt wichtige Informationen ueber Ihre aktuelle\n");
  rt::out("Zorbel-Version!\n\n");
  rt::out("Fragen, Kritik oder Anregungen zu Zorbel sind jederzeit\n");
  rt::out("willkommen. Schreiben Sie bitte an:\n\n");
  rt::out("    Zorbel Software GmbH\n");
  rt::out("    Abteilung Kundendienst\n");
  rt::out("    Postfach 10 24 60\n");
  rt::out("    D-6900 Heidelberg 1\n");
  return exit_done;
}

}  // namespace

int run_install() {
  dos::set_ctrl_c_handler(unwind_on_interrupt);
  try {
    return install_files();
  } catch (const Interrupted&) {
    dos::set_ctrl_c_handler(nullptr);
    dos::end_interrupted();
  }
}

}  // namespace install
