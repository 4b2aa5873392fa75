// test expression...: evaluates a condition and answers with the exit
// status, 0 for true and 1 for false or a malformed expression. The only
// output is an error message, on the standard output.
#include <memory>
#include <new>

#include "machine/dos.h"
#include "machine/program.h"
#include "machine/runtime.h"
#include "test/arguments.h"
#include "test/evaluator.h"

int dos_main(int argc, char** argv) {
  condition::Arguments args;
  switch (condition::receive_arguments(argc, argv, dos::command_tail(), args)) {
    case condition::Received::ok:
      break;
    case condition::Received::out_of_memory:
      rt::out("out of memory\n");
      return 1;
    case condition::Received::unreadable:
      rt::out("cannot read the arguments\n");
      return 1;
  }
  std::unique_ptr<condition::Expression> expression(new (std::nothrow) condition::Expression);
  if (!expression) {
    rt::out("out of memory\n");
    return 1;
  }
  const std::vector<const char*> words = args.vector();
  const condition::Outcome outcome =
      condition::evaluate(static_cast<int>(args.words.size()), words.data(), *expression, condition::find_file);
  if (outcome.error != nullptr) rt::out_printf("SYNTAX ERROR: %s\n", outcome.error);
  return outcome.status;
}
