// The screen model: teletype output (wrapping, scrolling, the control
// bytes it acts on), character output, cursor clamping, console output of
// the DOS handles with its tabs, and the screen dump. Handle 0 is the null
// device here, so nothing is drawn and only the model is looked at.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "machine/bios.h"
#include "machine/internal.h"
#include "machine/program.h"

namespace {

namespace fs = std::filesystem;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zorbel-screen-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    saved_stdin_ = dup(0);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    close(null_fd);
    setenv("ZORBEL_DRIVES", ("C=" + dir_.string()).c_str(), 1);
    unsetenv("ZORBEL_MACHINE");
    char name[] = "screen_test";
    char* argv[] = {name, nullptr};
    machine::start(1, argv);
  }
  void TearDown() override {
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static void type(const std::string& bytes) {
    for (char c : bytes) bios::teletype(static_cast<uint8_t>(c));
  }
  static std::string row_text(int row) {
    std::string s;
    for (int c = 0; c < bios::columns; ++c) s += static_cast<char>(bios::char_at(row, c));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  static std::pair<int, int> cursor() {
    int r, c;
    bios::get_cursor(r, c);
    return {r, c};
  }

  fs::path dir_;
  int saved_stdin_ = -1;
};

TEST_F(ScreenTest, StartsBlankWithTheCursorHome) {
  for (int r = 0; r < bios::rows; ++r) EXPECT_EQ(row_text(r), "") << "row " << r;
  EXPECT_EQ(cursor(), std::make_pair(0, 0));
  EXPECT_EQ(bios::bell_count(), 0);
  EXPECT_EQ(bios::active_page(), 0);
}

struct TeletypeCase {
  const char* name;
  int row, column;     // where the cursor starts
  const char* bytes;   // what is typed there
  int end_row, end_column;
};

TEST_F(ScreenTest, TeletypeMovesTheCursorAsThePcDoes) {
  const TeletypeCase cases[] = {
      {"printable advances", 3, 4, "ab", 3, 6},
      {"wraps after column 79", 3, 78, "xyz", 4, 1},
      {"carriage return", 5, 10, "\r", 5, 0},
      {"line feed keeps the column", 5, 10, "\n", 6, 10},
      {"backspace moves left", 5, 10, "\b", 5, 9},
      {"backspace stops at column 0", 5, 0, "\b\b", 5, 0},
      {"bell moves nothing", 5, 10, "\a", 5, 10},
      {"line feed at the bottom stays on row 24", 24, 7, "\n", 24, 7},
      {"the last cell wraps and scrolls", 24, 79, "q", 24, 0},
  };
  for (const TeletypeCase& tc : cases) {
    bios::set_cursor(tc.row, tc.column);
    type(tc.bytes);
    EXPECT_EQ(cursor(), std::make_pair(tc.end_row, tc.end_column)) << tc.name;
  }
}

TEST_F(ScreenTest, TeletypeStoresGlyphsAndActsOnControlBytes) {
  bios::set_cursor(2, 0);
  type("hello\b\bXY");  // backspace does not erase, the text overwrites
  EXPECT_EQ(row_text(2), "helXY");
  bios::set_cursor(3, 0);
  type(std::string("\x01\t\x1b\x84\x7f\x00", 6));  // shown as glyphs, tab and Esc included
  EXPECT_EQ(row_text(3), std::string("\x01\t\x1b\x84\x7f\x00", 6));
  long bells = bios::bell_count();
  type("\a\a");
  EXPECT_EQ(bios::bell_count(), bells + 2);
  EXPECT_EQ(row_text(3), std::string("\x01\t\x1b\x84\x7f\x00", 6));
}

TEST_F(ScreenTest, ScrollingMovesEveryRowUpAndBlanksTheLast) {
  for (int r = 0; r < bios::rows; ++r) {
    bios::set_cursor(r, 0);
    type("row " + std::to_string(r));
  }
  bios::set_cursor(24, 79);
  type("!");  // column 79 of the last row: wraps, and the screen scrolls
  EXPECT_EQ(row_text(0), "row 1");
  EXPECT_EQ(row_text(22), "row 23");
  EXPECT_EQ(row_text(23), "row 24" + std::string(73, ' ') + "!");
  EXPECT_EQ(row_text(24), "");
  bios::set_cursor(24, 3);
  type("\n");
  EXPECT_EQ(row_text(22), "row 24" + std::string(73, ' ') + "!");
  EXPECT_EQ(cursor(), std::make_pair(24, 3));
}

TEST_F(ScreenTest, WriteCharFillsFromTheCursorWithoutMovingIt) {
  bios::set_cursor(2, 77);
  bios::write_char('x', 5);  // runs on into the next row
  EXPECT_EQ(row_text(2), std::string(77, ' ') + "xxx");
  EXPECT_EQ(row_text(3), "xx");
  EXPECT_EQ(cursor(), std::make_pair(2, 77));

  bios::set_cursor(24, 78);
  bios::write_char('y', 10);  // stops at the end of the screen, no scroll
  EXPECT_EQ(row_text(24), std::string(78, ' ') + "yy");
  EXPECT_EQ(row_text(2), std::string(77, ' ') + "xxx");
  EXPECT_EQ(cursor(), std::make_pair(24, 78));

  bios::write_char('z', 0);
  EXPECT_EQ(bios::char_at(24, 78), 'y');
}

TEST_F(ScreenTest, CursorOutsideTheScreenGoesToTheNearestCell) {
  const int cases[][4] = {
      {-1, -5, 0, 0}, {30, 100, 24, 79}, {10, 80, 10, 79}, {25, 0, 24, 0}, {12, -1, 12, 0}, {7, 40, 7, 40},
  };
  for (const auto& c : cases) {
    bios::set_cursor(c[0], c[1]);
    EXPECT_EQ(cursor(), std::make_pair(c[2], c[3])) << c[0] << "," << c[1];
  }
  EXPECT_EQ(bios::char_at(-1, 0), ' ');
  EXPECT_EQ(bios::char_at(0, 80), ' ');
}

TEST_F(ScreenTest, ConsoleOutputExpandsTabsToMultiplesOfEight) {
  bios::set_cursor(1, 0);
  machine::console_output("a\tb\r\n", 5);
  EXPECT_EQ(row_text(1), "a       b");
  EXPECT_EQ(cursor(), std::make_pair(2, 0));
  bios::set_cursor(4, 8);
  machine::console_output("\t", 1);  // on a tab stop: a full tab
  EXPECT_EQ(cursor(), std::make_pair(4, 16));
  bios::set_cursor(5, 79);
  machine::console_output("\tz", 2);  // the last column: one blank, then the next row
  EXPECT_EQ(cursor(), std::make_pair(6, 1));
  EXPECT_EQ(row_text(6), "z");
  machine::console_output("\a", 1);
  EXPECT_EQ(bios::bell_count(), 1);
}

TEST_F(ScreenTest, DumpWritesRowsCursorAndBells) {
  bios::set_cursor(0, 0);
  type("first   ");  // trailing blanks are not written
  bios::set_cursor(2, 3);
  type("\x84\xe1 x");  // code page 437 bytes as they are
  bios::beep();
  bios::beep();
  bios::set_cursor(7, 12);
  std::string path = (dir_ / "dump").string();
  machine::write_screen_dump(path.c_str());

  std::ifstream f(path, std::ios::binary);
  std::stringstream got;
  got << f.rdbuf();
  std::string expected = "first\n\n   \x84\xe1 x\n";
  for (int r = 3; r < 25; ++r) expected += "\n";
  expected += "cursor 7 12\nbells 2\n";
  EXPECT_EQ(got.str(), expected);
}

}  // namespace
