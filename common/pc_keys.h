// The PC's key codes as every line editor, the pager and the command
// processor see them: 1 to 255 for a key that delivers a character,
// 256 + scan code for a key that delivers none (the keyboard gives it as
// the byte 0, then the scan code). The one set of names for both.
#pragma once

#include <cstddef>

namespace common {

// The first code of the keys that deliver no character.
constexpr int extended_base = 256;
// The code of a key that arrives as 0 and then its scan code.
constexpr int extended_key(int scan_code) { return extended_base + scan_code; }
constexpr bool is_extended(int key) { return key >= extended_base; }

enum Key : int {
  key_ctrl_a = 1,
  key_ctrl_b = 2,
  key_ctrl_c = 3,
  key_ctrl_d = 4,
  key_ctrl_e = 5,
  key_ctrl_f = 6,
  key_ctrl_g = 7,
  key_backspace = 8,
  key_tab = 9,
  key_ctrl_j = 10,  // the line feed
  key_enter = 13,
  key_ctrl_q = 17,
  key_ctrl_s = 19,
  key_ctrl_t = 20,
  key_ctrl_v = 22,
  key_ctrl_w = 23,
  key_ctrl_x = 24,
  key_ctrl_y = 25,
  key_escape = 27,
  key_rubout = 127,  // what many keyboards send for Backspace
  key_f1 = extended_key(59),
  key_f3 = extended_key(61),
  key_home = extended_key(71),
  key_up = extended_key(72),
  key_page_up = extended_key(73),
  key_left = extended_key(75),
  key_right = extended_key(77),
  key_end = extended_key(79),
  key_down = extended_key(80),
  key_page_down = extended_key(81),
  key_insert = extended_key(82),
  key_delete = extended_key(83),
  key_ctrl_left = extended_key(115),
  key_ctrl_right = extended_key(116),
  key_ctrl_page_down = extended_key(118),
  key_ctrl_page_up = extended_key(132),
  key_ctrl_delete = extended_key(147),
};

// True when no key stands twice in a key table (entries with a member
// `key`): a second binding of a key would be dead or, depending on how the
// table is searched, silently win over the first.
template <typename Binding, size_t N>
constexpr bool keys_distinct(const Binding (&table)[N]) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j)
      if (table[i].key == table[j].key) return false;
  return true;
}

}  // namespace common
