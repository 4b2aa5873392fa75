// The vi-mode editor's unit-test fixture: a fresh interpreter, the line in
// a buffer with the room the history leaves, and keys fed one at a time.
// After every key the field's row must show exactly the visible part of the
// line and the screen cursor must stand on the cursor, so a stale character
// or a misplaced cursor is caught at the key that caused it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/bios.h"
#include "zorbel/core/names.h"
#include "zorbel/core/test_shell.h"
#include "zorbel/input/console.h"
#include "zorbel/input/input_loop.h"
#include "zorbel/input/test_screen.h"
#include "zorbel/input/vi_editor.h"
#include "zorbel/input/vi_internal.h"

namespace zorbel::input::vi_test {

using Keys = std::vector<int>;

// Each byte of the text is one key.
inline Keys keys(const std::string& text) {
  Keys k;
  for (char c : text) k.push_back(static_cast<uint8_t>(c));
  return k;
}

inline Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Short names for the keys the case tables use most.
constexpr int esc = key_escape, enter = key_enter, ctrl_j = key_ctrl_j, ctrl_t = key_ctrl_t;
constexpr int ctrl_d = key_ctrl_d, ctrl_w = key_ctrl_w, tab = key_tab;

// One line edited by keys, from command mode: the line and the cursor to
// start from, and the line, the cursor and the bells that must come of it.
struct EditCase {
  const char* name;
  std::string line;
  int from;
  Keys keys;
  std::string after;
  int cursor;
  long bells = 0;
};

class ViTest : public ::testing::Test {
 protected:
  static constexpr int row = 5;

  void SetUp() override { con_clear_screen(); }

  ViEditor& ed() { return shell.shell().vi; }
  std::string text() const { return std::string(line); }
  void set_env(const char* name, const char* value) { core::nt_set(shell.shell().names.env, name, value); }

  // Enters the editor on `initial` with the field at `column` of the row.
  void start(const std::string& initial, bool fresh = false, int column = 2) {
    std::memset(line, 0, sizeof line);
    std::memcpy(line, initial.data(), initial.size());
    con_set_cursor(row, static_cast<int16_t>(column));
    vi_editor_start(ed(), line, fresh, 0);
    bells_at_start = bios::bell_count();
    check_screen("start");
  }

  // Starts in command mode with the cursor at `cursor`.
  void start_at(const std::string& initial, int cursor, int column = 2) {
    start(initial, false, column);
    ed().cursor = cursor;
    vi::keep_visible(ed());
    check_screen("start_at");
  }

  // Feeds keys; false when one of them ended editing (the rest are not fed).
  bool feed(const Keys& ks) {
    for (int key : ks) {
      if (!vi_editor_key(ed(), key)) return false;
      check_screen("after key " + std::to_string(key));
    }
    return true;
  }
  bool feed(const std::string& ks) { return feed(keys(ks)); }

  long bells() const { return bios::bell_count() - bells_at_start; }

  // Runs one edit case; the keys must leave the editor running.
  void check_edit(const EditCase& c) {
    start_at(c.line, c.from);
    EXPECT_TRUE(feed(c.keys));
    EXPECT_EQ(text(), c.after);
    EXPECT_EQ(ed().cursor, c.cursor);
    EXPECT_EQ(bells(), c.bells);
  }

  // The display column of character i from the line start.
  int column_of(int i) const {
    int column = 0;
    for (int k = 0; k < i && line[k] != 0; ++k) column = line[k] == '\t' ? (column / 8 + 1) * 8 : column + 1;
    return column;
  }

  void check_screen(const std::string& when) {
    const ViEditor& e = shell.shell().vi;
    const int ws = e.window_start;
    ASSERT_GE(ws, 0) << when;
    ASSERT_LE(ws, e.cursor) << when;
    EXPECT_EQ(column_of(ws) % 8, 0) << when;
    std::string expected(static_cast<size_t>(e.field_col), ' ');
    int column = column_of(ws);
    for (int i = ws; line[i] != 0 && static_cast<int>(expected.size()) < bios::columns; ++i) {
      if (line[i] == '\t') {
        do {
          expected += ' ';
          ++column;
        } while (column % 8 != 0 && static_cast<int>(expected.size()) < bios::columns);
      } else {
        expected += line[i];
        ++column;
      }
    }
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(row_text(e.field_row), expected) << when;
    int r = 0, c = 0;
    bios::get_cursor(r, c);
    EXPECT_EQ(r, e.field_row) << when;
    EXPECT_EQ(c, e.field_col + column_of(e.cursor) - column_of(ws)) << when;
    EXPECT_LE(c, 79) << when;
  }

  testing::TestShell shell;
  // The editor may write 130 characters, the zero and the padding of a
  // copy: what the history's reserve leaves behind history_end.
  char line[max_line_length + 2] = {};
  long bells_at_start = 0;
};

}  // namespace zorbel::input::vi_test
