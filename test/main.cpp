// test expression...: evaluates a condition and answers with the exit
// status, 0 for true and 1 for false or a malformed expression. The only
// output is an error message, on the standard output.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/arguments.h"
#include "machine/dos.h"
#include "machine/program.h"
#include "machine/runtime.h"
#include "test/evaluator.h"

int dos_main(int argc, char** argv) {
  std::vector<std::string> args;
  switch (common::receive_arguments(argc, argv, dos::command_tail(), args)) {
    case common::Received::ok:
      break;
    case common::Received::out_of_memory:
      rt::out("out of memory\n");
      return 1;
    case common::Received::unreadable:
      rt::out("cannot read the arguments\n");
      return 1;
  }
  std::unique_ptr<condition::Expression> expression(new (std::nothrow) condition::Expression);
  if (!expression) {
    rt::out("out of memory\n");
    return 1;
  }
  std::vector<const char*> words;
  for (const std::string& w : args) words.push_back(w.c_str());
  words.push_back(nullptr);
  const condition::Outcome outcome =
      condition::evaluate(static_cast<int>(args.size()), words.data(), *expression, condition::find_file);
  if (outcome.error != nullptr) rt::out_printf("SYNTAX ERROR: %s\n", outcome.error);
  return outcome.status;
}
