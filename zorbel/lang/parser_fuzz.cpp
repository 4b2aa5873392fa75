// Fuzz target: any bytes as a script, parsed one and-or list at a time as
// the script runner reads it, without running anything; every list is
// printed and copied as a function definition would copy it. Whatever the
// bytes, each list parses or ends in a numbered error, the buffers stay
// inside their limits and the continuation depth comes back to 0.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine/dos.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/lang/eval.h"
#include "zorbel/lang/lexer.h"
#include "zorbel/lang/parser.h"

// Sanitizer reports must reach the real standard error, whatever handle 2
// is at the moment.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

using namespace zorbel;

// One test interpreter for the whole run. Its handles 1 and 2 are the
// real ones between inputs, so the fuzzer's own output is seen; while an
// input is parsed, handle 2 (the syntax errors) goes to the null device.
struct Harness {
  dos::Handle real_out = dos::duplicate(dos::stdout_handle).value;
  dos::Handle real_err = dos::duplicate(dos::stderr_handle).value;
  testing::TestShell shell;
  dos::Handle null_device = -1;

  Harness() {
    (void)dos::force_duplicate(real_out, dos::stdout_handle);
    (void)dos::force_duplicate(real_err, dos::stderr_handle);
    null_device = dos::open("NUL", dos::Access::write).value;
    if (__sanitizer_set_report_fd != nullptr && real_err >= 0) {
      __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(real_err)));
    }
  }
};

Harness& harness() {
  static Harness* h = new Harness();
  return *h;
}

void check_area(const core::Area& area) {
  if (area.fill < area.start || size_t(area.fill) > size_t(area.start) + area.size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = harness();
  testing::TestShell& shell = h.shell;
  Shell& s = shell.shell();
  shell.write_file("fuzz.s", std::string(reinterpret_cast<const char*>(data), size));
  if (!core::open_script("fuzz.s")) std::abort();

  if (h.null_device >= 0) (void)dos::force_duplicate(h.null_device, dos::stderr_handle);

  core::Area& command = s.buffers.command;
  core::Area& function = s.buffers.function;
  const core::Near start = command.fill;
  try {
    s.lexer.continuation = 0;
    lang::lexer_reset();
    lang::next_token();
    for (int lists = 0; lists < 100000; ++lists) {
      const core::Near tree = lang::parse_andor();
      if (tree == 0) break;
      if (s.lexer.continuation != 0) std::abort();
      check_area(command);
      if (lang::format_tree(tree).empty()) std::abort();
      function.fill = function.start;
      function.rollback = function.fill;
      lang::cptree(tree);
      check_area(function);
      command.fill = start;
    }
  } catch (const core::Abandon&) {
    // A syntax error, or the end of the file.
  }
  check_area(command);
  if (s.lexer.continuation != 0) std::abort();
  command.fill = start;
  function.fill = function.start;
  while (s.scripts.depth > 0) core::close_script();
  (void)dos::force_duplicate(h.real_err, dos::stderr_handle);
  return 0;
}
