// The areas of the data segment: exact limits, the overflow messages and
// rollback, and the same bytes for every fresh interpreter of a process.
#include <gtest/gtest.h>

#include <cstring>

#include "zorbel/core/buffers.h"
#include "zorbel/core/names.h"
#include "zorbel/core/runner.h"
#include "zorbel/core/test_shell.h"

namespace zorbel::core {
namespace {

TEST(Area, FillsToItsLimitAndNotAByteFurther) {
  // The second number is the size of the CommandBuffer, which the assertion on the two starts
  // confirms.
  testing::TestShell t(100, 50);
  Area& command = t.shell().buffers.command;
  Area& function = t.shell().buffers.function;
  ASSERT_EQ(function.start, command.start + 50);
  char* beyond = near_ptr(function.start);
  // A marker on the first byte behind the CommandBuffer; a write past the limit would change it.
  beyond[0] = 'F';

  const Near first = command.alloc(30);
  EXPECT_EQ(first, command.start);
  // 30 + 20 fills the 50 bytes exactly, which is allowed: only going beyond the limit raises the
  // message.
  EXPECT_EQ(command.alloc(20), command.start + 30);
  EXPECT_EQ(command.room(), 0u);
  EXPECT_THROW(command.alloc(1), Abandon);
  EXPECT_EQ(t.take_err(), "shell: m_ecmispc\r\n");
  EXPECT_STREQ(nt_get(t.shell().names.env, "?"), "99");
  // No rollback mark is set here, so the refused byte leaves the fill position at the limit.
  EXPECT_EQ(command.fill, command.start + 50);
  EXPECT_EQ(beyond[0], 'F');

  // Moving the fill position back by hand leaves 5 bytes; area_copy reserves before it copies, so
  // not even the part that would fit is written.
  command.fill = command.start + 45;
  EXPECT_THROW(area_copy(command, "123456"), Abandon);  // 7 bytes, 5 left
  EXPECT_EQ(beyond[0], 'F');
  EXPECT_EQ(command.fill, command.start + 45);
}

TEST(Area, AnOverflowWithARollbackMarkDropsThePartialCopy) {
  testing::TestShell t(40);
  Area& function = t.shell().buffers.function;
  area_copy(function, "kept");
  // The mark lies 5 bytes in, behind "kept" and its ending zero. The next copy moves the fill
  // position to 18, and the overflow brings it back to 5.
  function.rollback = function.fill;
  area_copy(function, "partial copy");
  EXPECT_THROW(function.alloc(100), Abandon);
  EXPECT_EQ(t.take_err(), "shell: m_efunspc\r\n");
  EXPECT_EQ(function.fill, function.rollback);
  EXPECT_STREQ(near_ptr(function.start), "kept");
}

TEST(Area, CopiesAreAddressedByTheirPosition) {
  testing::TestShell t;
  Area& command = t.shell().buffers.command;
  const Near at = area_copy(command, "hello");
  EXPECT_STREQ(near_ptr(at), "hello");
  EXPECT_EQ(near_of(near_ptr(at)), at);
  EXPECT_EQ(near_ptr(0), nullptr);
  EXPECT_EQ(near_of(nullptr), 0);
  EXPECT_GE(command.start, 1);
}

TEST(Area, EveryFreshInterpreterGetsTheSameEmptyAreas) {
  Near command_start, function_start;
  char* base;
  {
    testing::TestShell t;
    command_start = t.shell().buffers.command.start;
    function_start = t.shell().buffers.function.start;
    base = segment_base();
    // Leaves an 'l' at the first position, which a later interpreter must find cleared.
    area_copy(t.shell().buffers.command, "left over");
  }
  // The first shell has used the segment by now, so each of these start-ups has to zero the areas
  // itself.
  for (int again = 0; again < 3; ++again) {
    testing::TestShell t;
    EXPECT_EQ(segment_base(), base);
    EXPECT_EQ(t.shell().buffers.command.start, command_start);
    EXPECT_EQ(t.shell().buffers.function.start, function_start);
    EXPECT_EQ(t.shell().buffers.command.fill, command_start);
    EXPECT_EQ(*near_ptr(command_start), 0);
  }
}

}  // namespace
}  // namespace zorbel::core
