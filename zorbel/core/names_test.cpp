// The name tables: order of first definition, replacing in place, removal
// that closes the gap, the 78-entry limit, listing and numbers.
#include <gtest/gtest.h>

#include <string>

#include "zorbel/core/names.h"
#include "zorbel/core/test_shell.h"

namespace zorbel::core {
namespace {

std::string listing(testing::TestShell& t, const NameTable& table) {
  t.take_out();
  nt_list(table);
  return t.take_out();
}

std::string get(const NameTable& table, const char* name) {
  const char* v = nt_get(table, name);
  return v ? v : "(none)";
}

TEST(NameTable, SettingAgainKeepsThePlaceAndNewNamesAppend) {
  testing::TestShell t;
  NameTable& env = t.shell().names.env;
  nt_set(env, "a", "1");
  nt_set(env, "b", "2");
  nt_set(env, "c", "3");
  nt_set(env, "a", "a much longer value than before");
  nt_set(env, "d", "4");
  EXPECT_EQ(listing(t, env),
            "a          = 'a much longer value than before'\r\n"
            "b          = '2'\r\n"
            "c          = '3'\r\n"
            "d          = '4'\r\n");
}

TEST(NameTable, UnsetClosesTheGapInOrder) {
  testing::TestShell t;
  NameTable& env = t.shell().names.env;
  nt_set(env, "first", "1");
  nt_set(env, "second", "2");
  nt_set(env, "third", "3");
  nt_unset(env, "first");
  EXPECT_EQ(listing(t, env), "second     = '2'\r\nthird      = '3'\r\n");
  EXPECT_EQ(env.slot[2], nullptr);
  nt_unset(env, "nosuch");
  nt_unset(env, "third");
  EXPECT_EQ(listing(t, env), "second     = '2'\r\n");
  EXPECT_EQ(env.slot[1], nullptr);
  EXPECT_STREQ(env.slot[NameTable::end_mark_slot], "");
}

// Lookups go through an index beside the slots: after every kind of
// change each name must still lead to its own slot, and names that are
// prefixes of one another must stay apart.
TEST(NameTable, EveryNameFindsItsSlotAfterChanges) {
  testing::TestShell t;
  NameTable& env = t.shell().names.env;
  const char* names[] = {"a", "ab", "abc", "b", "A", "PATH", "PATHX"};
  for (const char* n : names) nt_set(env, n, n);
  nt_unset(env, "ab");
  nt_set(env, "abc", "changed, and longer than it was");
  nt_set(env, "ab", "back");
  const char* order[] = {"a", "abc", "b", "A", "PATH", "PATHX", "ab"};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(nt_find(env, order[i]), i);
  }
  EXPECT_EQ(get(env, "abc"), "changed, and longer than it was");
  EXPECT_EQ(get(env, "ab"), "back");
  EXPECT_EQ(get(env, "PAT"), "(none)");
  EXPECT_EQ(nt_find(env, "PAT"), 7);
  EXPECT_EQ(nt_find(env, "a=b"), 7);
  nt_clear(env);
  EXPECT_EQ(get(env, "a"), "(none)");
  EXPECT_EQ(nt_count(env), 0);
  nt_set(env, "b", "1");
  EXPECT_EQ(nt_find(env, "b"), 0);
}

TEST(NameTable, SeventyEightEntriesAndNoMore) {
  testing::TestShell t;
  NameTable& env = t.shell().names.env;
  for (int i = 0; i < 78; ++i) nt_set(env, ("v" + std::to_string(i)).c_str(), "x");
  EXPECT_EQ(nt_count(env), 78);
  EXPECT_EQ(t.take_err(), "");
  t.take_out();

  nt_set(env, "one_more", "x");
  EXPECT_EQ(t.take_out(), ">TABSIZ: ");
  EXPECT_EQ(t.take_err(), "shell: m_enomem\r\n");
  EXPECT_EQ(get(env, "one_more"), "(none)");
  EXPECT_EQ(nt_count(env), 78);

  for (int i = 0; i < 78; ++i) EXPECT_EQ(nt_find(env, ("v" + std::to_string(i)).c_str()), i);
  nt_set(env, "v77", "changed");
  EXPECT_EQ(get(env, "v77"), "changed");
  EXPECT_EQ(t.take_err(), "");

  nt_unset(env, "v0");
  nt_set(env, "one_more", "y");
  EXPECT_EQ(get(env, "one_more"), "y");
  EXPECT_EQ(nt_find(env, "one_more"), 77);
  EXPECT_EQ(t.take_err(), "");
  EXPECT_STREQ(env.slot[NameTable::end_mark_slot], "");
}

TEST(NameTable, NamesAndValues) {
  testing::TestShell t;
  NameTable& env = t.shell().names.env;
  nt_set(env, "PATH", "c:\\dos");
  nt_set(env, "a", "b=c");
  nt_set(env, "empty", "");
  nt_set(env, "ab", "not a");
  EXPECT_EQ(get(env, "path"), "(none)");
  EXPECT_EQ(get(env, "PATH"), "c:\\dos");
  EXPECT_EQ(get(env, "a"), "b=c");
  EXPECT_EQ(get(env, "empty"), "");
  EXPECT_EQ(get(env, "emp"), "(none)");
  EXPECT_EQ(nt_find(env, "nosuch"), 4);
  // A value taken from the table itself survives being set again, also
  // as a part of itself, shorter and then longer than before.
  nt_set(env, "ab", nt_get(env, "ab"));
  EXPECT_EQ(get(env, "ab"), "not a");
  nt_set(env, "ab", nt_get(env, "ab") + 4);
  EXPECT_EQ(get(env, "ab"), "a");
  nt_set(env, "ab", "longer than any value before");
  EXPECT_EQ(get(env, "ab"), "longer than any value before");
  nt_set(env, "ab", nt_get(env, "ab") + 7);
  EXPECT_EQ(get(env, "ab"), "than any value before");
  // Names that are the start of another, or longer than every entry.
  EXPECT_EQ(get(env, "PAT"), "(none)");
  EXPECT_EQ(get(env, "PATHS_AND_MORE_THAN_THAT"), "(none)");
  EXPECT_EQ(get(env, "a=b"), "(none)");
  // A name with "=" would read back under another name; it is not stored.
  nt_set(env, "x=y", "z");
  EXPECT_EQ(get(env, "x"), "(none)");
  EXPECT_EQ(nt_count(env), 4);
}

TEST(NameTable, Listing) {
  testing::TestShell t;
  NameTable& aliases = t.shell().names.aliases;
  EXPECT_EQ(listing(t, aliases), "");
  nt_set(aliases, "PATH", "c:\\dos");
  nt_set(aliases, "averylongname", "");
  EXPECT_EQ(listing(t, aliases), "PATH       = 'c:\\dos'\r\naverylongname = ''\r\n");
}

TEST(NameTable, Numbers) {
  testing::TestShell t;
  NameTable& env = t.shell().names.env;
  struct Case {
    const char* value;  // null: not set
    int32_t number;
  } cases[] = {
      {nullptr, 0},          {"abc", 0},           {"-12x", -12},       {"  +7", 7},
      {"\t\n 42 ", 42},      {"", 0},              {"-", 0},            {"007", 7},
      {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"-99999999999999", INT32_MIN},
  };
  for (const auto& c : cases) {
    nt_unset(env, "n");
    if (c.value) nt_set(env, "n", c.value);
    EXPECT_EQ(nt_get_num(env, "n"), c.number) << (c.value ? c.value : "(unset)");
  }
  for (int32_t n : {0, 99, -1, INT32_MAX, INT32_MIN}) {
    nt_set_num(env, "n", n);
    EXPECT_EQ(get(env, "n"), std::to_string(n));
  }
}

}  // namespace
}  // namespace zorbel::core
