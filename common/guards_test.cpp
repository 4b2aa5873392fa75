// Tests of the scope guards: values come back and resources are given back
// exactly once, on a normal end and when an exception unwinds.
#include "common/guards.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace common {
namespace {

TEST(Restore, PutsTheValueBackHoweverTheScopeEnds) {
  int depth = 3;
  {
    const Restore raised(depth, depth + 1);
    EXPECT_EQ(depth, 4);
    depth = 9;
    raised.reset();
    EXPECT_EQ(depth, 3);
    depth = 7;
  }
  EXPECT_EQ(depth, 3);
  try {
    const Restore kept(depth);
    depth = 5;
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(depth, 3);
}

std::vector<int> given_back;
struct Note {
  void operator()(int value) const { given_back.push_back(value); }
};
using Noted = Owned<int, Note, -1>;

TEST(Owned, GivesEachValueBackOnce) {
  given_back.clear();
  {
    Noted owned(4);
    owned.reset(5);  // 4 goes back now
    EXPECT_EQ(owned.get(), 5);
    owned.reset();
    EXPECT_FALSE(owned.held());
  }  // nothing left to give back
  EXPECT_EQ(given_back, (std::vector<int>{4, 5}));
  try {
    const Noted owned(6);
    const AtScopeEnd step([] { given_back.push_back(0); });
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(given_back, (std::vector<int>{4, 5, 0, 6}));  // in reverse order of making
}

}  // namespace
}  // namespace common
