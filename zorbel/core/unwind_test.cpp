// Ctrl-C inside the steps that put things back: a step cut short by the
// interrupt is done again, so no file stays open, and the interrupt is not
// lost: unless something is unwinding already, the next DOS service still
// abandons the command.
#include <gtest/gtest.h>

#include <csignal>

#include "machine/dos.h"
#include "machine/runtime.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/shell.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/core/unwind.h"

namespace zorbel::core {
namespace {

// An interrupt noted by the machine, as the host's signal leaves it.
void note_interrupt() { std::raise(SIGINT); }

bool is_open(dos::Handle h) { return dos::get_file_time(h).ok(); }

TEST(Unwind, ClosingAScriptSurvivesAnInterruptAndKeepsIt) {
  testing::TestShell t;
  dos::set_ctrl_c_handler(ctrl_c_handler);
  AbandonCatcher catcher;
  t.write_file("s.s", "echo\n");
  ASSERT_TRUE(open_script("s.s"));
  const dos::Handle h = rt::file_handle(sh().scripts.file[0]);
  ASSERT_TRUE(is_open(h));

  note_interrupt();
  EXPECT_NO_THROW(close_script());
  EXPECT_EQ(sh().scripts.depth, 0);
  EXPECT_THROW(dos::check_ctrl_c(), Abandon);
  EXPECT_FALSE(is_open(h));
}

TEST(Unwind, AnInterruptTakenWhileUnwindingIsNotTakenTwice) {
  testing::TestShell t;
  dos::set_ctrl_c_handler(ctrl_c_handler);
  AbandonCatcher catcher;
  auto created = dos::create("f.txt");
  ASSERT_TRUE(created.ok());
  const dos::Handle h = created.value;
  struct CloseOnUnwind {
    dos::Handle handle;
    ~CloseOnUnwind() {
      note_interrupt();
      core::restore_step([&] { (void)dos::close(handle); });
    }
  };
  try {
    CloseOnUnwind closer{h};
    throw Abandon{};
  } catch (const Abandon&) {
  }
  EXPECT_FALSE(is_open(h));
  // The command is being abandoned already: the next one runs.
  EXPECT_NO_THROW(dos::check_ctrl_c());
}

}  // namespace
}  // namespace zorbel::core
