// quolm input [output]: compiles a message source into the system
// definitions file (/etc/sysdefs unless an output is named) and writes the
// header of identifier numbers to /usr/include/shell/msg.h. Both are written
// only when the source had no error; the exit code is 0 only for a source
// without errors and warnings.
#include <memory>
#include <new>

#include "machine/dos.h"
#include "machine/program.h"
#include "machine/runtime.h"
#include "quolm/compiler.h"

namespace {

constexpr const char* default_output = "/etc/sysdefs";
constexpr const char* header_path = "/usr/include/shell/msg.h";

// Diagnostics on standard error, a text handle: each "\n" reaches it as
// "\r\n".
struct StandardError final : quolm::Diagnostics {
  void write(const std::string& text) override {
    rt::flush_out();
    size_t done = 0;
    while (done < text.size()) {
      dos::Result<size_t> r = dos::write(dos::stderr_handle, text.data() + done, text.size() - done);
      if (!r.ok() || r.value == 0) return;
      done += r.value;
    }
  }
};

// Creates `path` (truncating it) in `mode` and writes `bytes` to it. A
// product that could not be written whole is a failure, never a success.
bool write_product(quolm::Diagnostics& diagnostics, const char* path, const char* mode,
                   const std::string& bytes, const char* open_message, const char* write_message) {
  rt::File* f = rt::open_file(path, mode);
  if (f == nullptr) {
    quolm::write_fatal(diagnostics, open_message, path);
    return false;
  }
  const bool written = rt::write_bytes(f, bytes.data(), bytes.size()) == bytes.size();
  const bool closed = rt::close_file(f) == 0;
  if (!written || !closed) {
    quolm::write_fatal(diagnostics, write_message, path);
    return false;
  }
  return true;
}

}  // namespace

int dos_main(int argc, char** argv) {
  StandardError diagnostics;
  if (argc < 2 || argc > 3) {
    quolm::write_fatal(diagnostics, "usage: quolm input [output]", nullptr);
    return 1;
  }
  const char* input_name = argv[1];
  const char* output = argc == 3 ? argv[2] : default_output;

  rt::File* input = rt::open_file(input_name, "r");
  if (input == nullptr) {
    quolm::write_fatal(diagnostics, "can't open input file", input_name);
    return 1;
  }
  std::unique_ptr<quolm::Tables> tables(new (std::nothrow) quolm::Tables);
  if (tables == nullptr) {
    quolm::write_fatal(diagnostics, "out of memory", nullptr);
    return 1;
  }

  quolm::RunState run;
  run.input_name = input_name;
  run.tables = tables.get();
  run.diagnostics = &diagnostics;
  char piece[quolm::piece_size + 1];
  while (rt::read_line(input, piece, sizeof piece) != nullptr)
    if (!quolm::compile_line(run, piece)) return 1;
  rt::close_file(input);
  quolm::check_definitions(run);

  if (run.errors == 0) {
    if (!write_product(diagnostics, output, "wb", quolm::sysdefs_image(*tables),
                       "can't open output file", "can't write output file"))
      return 1;
    if (!write_product(diagnostics, header_path, "w", quolm::header_text(),
                       "can't open header file", "can't write header file"))
      return 1;
  }
  if (run.errors != 0 || run.warnings != 0) {
    quolm::write_summary(run);
    return 1;
  }
  return 0;
}
