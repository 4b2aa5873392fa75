// Find first and find next: the directory order ("." and ".." first, then
// upper-case names byte by byte), what the attributes let through, the DOS
// wildcards without the 8.3 limit, plain names, and searches that run side
// by side.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "machine/host.h"
#include "machine/machine_fixture.h"

namespace {

using machine_testing::MachineTest;

// Makes files and directories on the host through the fixture, then searches them with the DOS
// find services and compares what comes back, order included. A search works through the transfer
// area: find_first fills the record set there, and find_next goes on with the search that the
// current record belongs to. The helper names() wraps that loop for the tests that need only the
// names. Tests that check sizes, attributes, dates or several searches at once set their own
// records, and point the transfer area away again before those go out of scope.
class FindTest : public MachineTest {
 protected:
  // The names a search returns, all of them.
  static std::vector<std::string> names(const char* pattern, uint8_t attributes) {
    std::vector<std::string> out;
    dos::FindRecord record{};
    dos::set_transfer_area(&record);
    // Any error ends the loop, so an empty result may mean no match or a bad path; tests that care
    // about the difference check the error of find_first themselves.
    for (auto s = dos::find_first(pattern, attributes); s.ok(); s = dos::find_next()) out.push_back(record.name);
    // The record is a local, so the transfer area must not point at it after the return.
    dos::set_transfer_area(nullptr);
    return out;
  }
  using Names = std::vector<std::string>;
};

TEST_F(FindTest, DirectoryOrderAndAttributes) {
  for (const char* name : {"zeta", "Alpha.txt", "beta.TXT", "_under", "~tilde", "\xc3\xa4rger", ".hidden",
                           "\xe6\x97\xa5\xe6\x9c\xac"})  // the last one has no code page 437 form
    write(std::string("dir/") + name, "data");
  mkdir("dir/sub");
  mkdir("dir/.git");

  // The order is that of the upper-case code page 437 bytes: Z (0x5A) comes before _ (0x5F),
  // though a lower-case z (0x7A) would come after it, and 0x8E, the upper-case a-umlaut, follows ~
  // (0x7E).
  EXPECT_EQ(names("dir\\*.*", dos::attr_directory),
            (Names{".", "..", "ALPHA.TXT", "BETA.TXT", "SUB", "ZETA", "_UNDER", "~TILDE", "\x8ERGER"}));
  // Without the directory bit "." and ".." go as well as SUB.
  EXPECT_EQ(names("DIR/*.*", 0), (Names{"ALPHA.TXT", "BETA.TXT", "ZETA", "_UNDER", "~TILDE", "\x8ERGER"}));
  // .GIT is both hidden and a directory, so it needs both bits to show.
  EXPECT_EQ(names("dir\\*.*", dos::attr_hidden | dos::attr_directory),
            (Names{".", "..", ".GIT", ".HIDDEN", "ALPHA.TXT", "BETA.TXT", "SUB", "ZETA", "_UNDER", "~TILDE",
                   "\x8ERGER"}));
  // A drive's root has no "." and "..".
  EXPECT_EQ(names("C:\\*.*", dos::attr_directory), (Names{"DIR"}));
  // The searches and the open below name no directory, so they depend on this one being current.
  ASSERT_TRUE(dos::change_directory("dir").ok());
  EXPECT_EQ(names("C:*.txt", 0), (Names{"ALPHA.TXT", "BETA.TXT"}));

  dos::FindRecord record{};
  dos::set_transfer_area(&record);
  ASSERT_TRUE(dos::find_first("alpha.*", 0).ok());
  EXPECT_EQ(record.attribute, dos::attr_archive);
  EXPECT_EQ(record.size, 4u);
  EXPECT_STREQ(record.name, "ALPHA.TXT");
  auto h = dos::open("alpha.txt", dos::Access::read);
  EXPECT_EQ(record.date, dos::get_file_time(h.value).value.date);
  EXPECT_EQ(record.time, dos::get_file_time(h.value).value.time);
  (void)dos::close(h.value);
  // Only one name matches, so the search is over; the open and close in between do not disturb it.
  EXPECT_EQ(dos::find_next().error, dos::e_no_more_files);
  ASSERT_TRUE(dos::find_first("sub", dos::attr_directory).ok());
  EXPECT_EQ(record.attribute, dos::attr_directory);
  EXPECT_EQ(record.size, 0u);
  dos::set_transfer_area(nullptr);
}

// A directory of a few hundred names, made in no order: names that share
// their first eight bytes or more, short ones, ones past ASCII, and three
// that differ only in case on the host (the host names decide, seen in
// their sizes).
TEST_F(FindTest, ALargeDirectoryComesInTheOrderOfItsNames) {
  std::vector<std::string> made;
  // 7919 and 1000 share no factor, so the 150 numbers are distinct but out of order: 0, 919, 838
  // and so on.
  for (int i = 0; i < 150; ++i) made.push_back("f" + std::to_string(i * 7919 % 1000) + ".txt");
  // 13 and 30 share no factor either, so each number from 0 to 29 comes up once.
  for (int i = 0; i < 30; ++i) made.push_back("longname_" + std::to_string(i * 13 % 30) + ".text");
  for (const char* name : {"a", "b1", "zz.z", "\xc3\xa4rger", "\xc3\xa4", "_x", "~y", "longname", "longnam"})
    made.push_back(name);
  std::vector<std::string> expected;
  for (const std::string& name : made) {
    write(name, "");
    std::string upper;
    // Only ASCII is raised here; the UTF-8 bytes of the umlaut stay as they are and are replaced
    // by their code page 437 byte below.
    for (unsigned char c : name) upper += c < 0x80 ? char(std::toupper(c)) : char(c);
    expected.push_back(upper);
  }
  for (std::string& name : expected)
    if (name == "\xc3\xa4RGER") name = "\x8eRGER";
    else if (name == "\xc3\xa4") name = "\x8e";
  for (const auto& [name, data] : {std::pair{"Dup.txt", "1"}, {"dup.txt", "333"}, {"DUP.TXT", "22"}}) {
    write(name, data);
    expected.push_back("DUP.TXT");
  }
  // std::string compares its characters as unsigned bytes, so 0x8E sorts after ~ here too.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names("*.*", 0), expected);

  std::vector<uint32_t> sizes;
  dos::FindRecord record{};
  dos::set_transfer_area(&record);
  for (auto s = dos::find_first("d*.*", 0); s.ok(); s = dos::find_next()) sizes.push_back(record.size);
  dos::set_transfer_area(nullptr);
  // Equal DOS names fall back to the byte order of the host names: DUP.TXT (2 bytes), Dup.txt (1),
  // dup.txt (3).
  EXPECT_EQ(sizes, (std::vector<uint32_t>{2, 1, 3}));
}

TEST_F(FindTest, Wildcards) {
  for (const char* name : {"readme", "read.me", "a.b.c", "x.txt", "xy.txt", "xyz.txt", "long name.text"})
    write(name, "");
  // The last dot splits name and extension, so "*.c" finds A.B.C, and a pattern without a dot
  // finds only names without an extension. A "?" may also stand for nothing at the end of a part:
  // "x?.txt" finds X.TXT and XY.TXT, but not XYZ.TXT.
  struct Case {
    const char* pattern;
    Names found;
  } cases[] = {
      {"*.*", {"A.B.C", "LONG NAME.TEXT", "READ.ME", "README", "X.TXT", "XY.TXT", "XYZ.TXT"}},
      {"*", {"README"}},
      {"*.", {"README"}},
      {"READ*", {"README"}},
      {"re*me", {"README"}},
      {"*.TXT", {"X.TXT", "XY.TXT", "XYZ.TXT"}},
      {"x?.txt", {"X.TXT", "XY.TXT"}},
      {"?.txt", {"X.TXT"}},
      {"x??.*", {"X.TXT", "XY.TXT", "XYZ.TXT"}},
      {"*.t?t", {"X.TXT", "XY.TXT", "XYZ.TXT"}},
      {"*.te*", {"LONG NAME.TEXT"}},
      {"a.b.*", {"A.B.C"}},
      {"*.c", {"A.B.C"}},
      {"long*.text", {"LONG NAME.TEXT"}},
      {"Read.Me", {"READ.ME"}},
      {"nothing*", {}},
      {"nothing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.pattern, 0), c.found) << c.pattern;
  // names() gives an empty list for both of these, so the errors are told apart here.
  EXPECT_EQ(dos::find_first("nothing*", 0).error, dos::e_no_more_files);
  EXPECT_EQ(dos::find_first("nowhere\\*.*", 0).error, dos::e_path_not_found);
}

TEST_F(FindTest, PlainNamesAndDotsHonourTheAttributes) {
  mkdir("sub");
  write(".hidden", "");
  // A name without wildcards is filtered by the attributes like any other match.
  EXPECT_EQ(names("SUB", 0), Names{});
  EXPECT_EQ(names("SUB", dos::attr_directory), Names{"SUB"});
  EXPECT_EQ(names(".HIDDEN", 0), Names{});
  EXPECT_EQ(names(".hidden", dos::attr_hidden), Names{".HIDDEN"});
  EXPECT_EQ(names(".", dos::attr_directory), Names{});  // at the root
  EXPECT_EQ(names("sub\\.", dos::attr_directory), Names{"."});
  EXPECT_EQ(names("sub\\..", dos::attr_directory), Names{".."});
  // Even in an empty directory "*" finds the two dot entries, which count as names without an
  // extension.
  EXPECT_EQ(names("sub\\*", dos::attr_directory), (Names{".", ".."}));
}

// The names-only search hands out the same entries as the full one, with
// the directory and hidden bits right, and looks at nothing else.
TEST_F(FindTest, NamesOnlyGivesTheSameEntriesAndDirectories) {
  for (const char* name : {"b.txt", "A.TXT", "noext", ".hidden"}) write(std::string("dir/") + name, "data");
  mkdir("dir/sub");
  mkdir("dir/.git");
  ASSERT_EQ(symlink(host("dir/sub").c_str(), host("dir/linked").c_str()), 0);
  // The target is never made, so this link leads nowhere, while the one above leads to a
  // directory.
  ASSERT_EQ(symlink(host("dir/gone").c_str(), host("dir/dangling").c_str()), 0);

  struct Entry {
    std::string name;
    uint8_t attribute;
    bool operator==(const Entry&) const = default;
  };
  auto entries = [](bool names_only, const char* pattern, uint8_t attributes) {
    std::vector<Entry> out;
    dos::FindRecord record{};
    dos::set_transfer_area(&record);
    // Only the first call differs; find_next carries on either kind of search.
    auto s = names_only ? dos::find_first_names(pattern, attributes) : dos::find_first(pattern, attributes);
    for (; s.ok(); s = dos::find_next()) {
      out.push_back({record.name, record.attribute});
      if (names_only) {
        EXPECT_EQ(record.size, 0u);
        EXPECT_EQ(record.date, 0u);
      }
    }
    dos::set_transfer_area(nullptr);
    return out;
  };
  for (const char* pattern : {"dir\\*.*", "dir/*", "dir/sub", "dir/linked", "dir/dangling", "dir\\..", "dir/*.txt"})
    for (uint8_t attributes : {uint8_t(0), uint8_t(dos::attr_directory), uint8_t(dos::attr_directory | dos::attr_hidden)})
      EXPECT_EQ(entries(true, pattern, attributes), entries(false, pattern, attributes))
          << pattern << " " << int(attributes);
  // Guards against both searches being equally wrong. The dot entries, A.TXT, B.TXT, NOEXT and SUB
  // make six, which leaves room for just one of the two links.
  EXPECT_EQ(entries(true, "dir/*.*", dos::attr_directory).size(), 7u);
}

TEST_F(FindTest, SearchesRunSideBySideAndTheOldestIsRecycled) {
  for (const char* name : {"a1", "a2", "b1", "b2"}) write(name, "");
  dos::FindRecord a{}, b{};
  dos::set_transfer_area(&a);
  ASSERT_TRUE(dos::find_first("a*", 0).ok());
  dos::set_transfer_area(&b);
  ASSERT_TRUE(dos::find_first("b*", 0).ok());
  dos::set_transfer_area(&a);
  // Goes on with the "a*" search although "b*" was started after it, because the transfer area is
  // back on its record.
  ASSERT_TRUE(dos::find_next().ok());
  EXPECT_STREQ(a.name, "A2");
  dos::set_transfer_area(&b);
  ASSERT_TRUE(dos::find_next().ok());
  EXPECT_STREQ(b.name, "B2");

  // Many searches left unfinished: the oldest gives way, the newest goes on.
  dos::FindRecord records[machine::search_slots + 1];
  // One search more than there are slots, each with A2 still to come, so the first must lose its
  // slot.
  for (auto& r : records) {
    dos::set_transfer_area(&r);
    ASSERT_TRUE(dos::find_first("a*", 0).ok());
  }
  dos::set_transfer_area(&records[0]);
  // A record whose slot was taken over reports the end instead of handing out entries of the newer
  // search.
  EXPECT_EQ(dos::find_next().error, dos::e_no_more_files);
  dos::set_transfer_area(&records[machine::search_slots]);
  EXPECT_TRUE(dos::find_next().ok());
  dos::set_transfer_area(nullptr);
  // Setting null selects a default area, so there is one to write to even then.
  EXPECT_NE(dos::get_transfer_area(), nullptr);
}

}  // namespace
