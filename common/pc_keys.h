// The PC's key codes as every line editor of the system sees them: 1 to
// 255 for a key that delivers a character, 256 + scan code for a key that
// delivers none (the keyboard gives it as the byte 0, then the scan code).
#pragma once

namespace common {

enum Key : int {
  key_ctrl_c = 3,
  key_backspace = 8,
  key_tab = 9,
  key_ctrl_j = 10,
  key_enter = 13,
  key_escape = 27,
  key_f1 = 256 + 59,
  key_f3 = 256 + 61,
  key_home = 256 + 71,
  key_up = 256 + 72,
  key_page_up = 256 + 73,
  key_left = 256 + 75,
  key_right = 256 + 77,
  key_end = 256 + 79,
  key_down = 256 + 80,
  key_page_down = 256 + 81,
  key_insert = 256 + 82,
  key_delete = 256 + 83,
  key_ctrl_left = 256 + 115,
  key_ctrl_right = 256 + 116,
  key_ctrl_page_down = 256 + 118,
  key_ctrl_page_up = 256 + 132,
  key_ctrl_delete = 256 + 147,
};

}  // namespace common
