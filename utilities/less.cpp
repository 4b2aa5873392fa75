// less [+N] [file]: the pager. Shows a file (or, without a name, all of
// standard input, read first) on the 80 x 25 screen: 24 rows of text and a
// status line at the bottom, moved through by keys. A terminal that shows
// fewer rows of the screen gets pages as high as it can show. Long lines are cut at
// the screen's edge, so that every row is one line of the text and the
// line numbers of the status line count rows. It is what man and mail
// start to show the manual and the mail.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/pc_keys.h"
#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/program.h"
#include "machine/runtime.h"
#include "utilities/report.h"

namespace {

constexpr int most_text_rows = bios::rows - 1;
constexpr int status_row = bios::rows - 1;
constexpr int tab_width = 8;
constexpr size_t max_search = 70;

using namespace common;

struct Pager {
  std::vector<std::string> lines;  // the text, tabs expanded
  std::string name;                // shown in the status line
  size_t top = 0;                  // the line on the first row
  size_t page_rows = most_text_rows;  // rows of text, above the status line
  std::string search;              // the last text searched for
  std::string note;                // said once on the status line instead
  bool done = false;
};

// The top line that shows the last page full.
size_t last_top(const Pager& p) { return p.lines.size() > p.page_rows ? p.lines.size() - p.page_rows : 0; }

bool at_end(const Pager& p) { return p.top + p.page_rows >= p.lines.size(); }

// ------------------------------------------------------------ drawing

// Writes text from a cell on, cut at the right edge, and blanks the rest
// of the row.
void draw_row(int row, const std::string& text) {
  const int length = std::min<int>(static_cast<int>(text.size()), bios::columns);
  for (int column = 0; column < length; ++column) {
    bios::set_cursor(row, column);
    bios::write_char(static_cast<uint8_t>(text[static_cast<size_t>(column)]), 1);
  }
  if (length < bios::columns) {
    bios::set_cursor(row, length);
    bios::write_char(' ', bios::columns - length);
  }
}

std::string status_text(const Pager& p) {
  if (!p.note.empty()) return p.note;
  std::string text = p.name;
  if (p.lines.empty()) return text + " (empty) (END)";
  const size_t last = std::min(p.top + p.page_rows, p.lines.size());
  text += " lines " + std::to_string(p.top + 1) + "-" + std::to_string(last) + "/" + std::to_string(p.lines.size());
  if (at_end(p)) text += " (END)";
  return text;
}

// The status line ends where the cursor waits for the next key.
void draw_status(const std::string& text) {
  draw_row(status_row, text);
  bios::set_cursor(status_row, std::min<int>(static_cast<int>(text.size()), bios::columns - 1));
}

// The page sits just above the status line; rows above it that the
// terminal cannot show stay blank.
void draw(Pager& p) {
  p.page_rows = static_cast<size_t>(std::clamp(bios::visible_rows() - 1, 1, most_text_rows));
  const int first = most_text_rows - static_cast<int>(p.page_rows);
  for (int row = 0; row < most_text_rows; ++row) {
    const size_t index = p.top + static_cast<size_t>(row - first);
    draw_row(row, row >= first && index < p.lines.size() ? p.lines[index] : std::string());
  }
  draw_status(status_text(p));
  p.note.clear();
}

void clear_screen() {
  bios::set_cursor(0, 0);
  bios::write_char(' ', bios::rows * bios::columns);
  bios::set_cursor(0, 0);
}

int read_key() {
  const int c = dos::direct_console_input_wait();
  if (c != 0) return c;
  return extended_key(dos::direct_console_input_wait());
}

// ------------------------------------------------------------ actions

void page_forward(Pager& p) {
  if (!at_end(p)) p.top = std::min(p.top + p.page_rows, last_top(p));
}

void page_back(Pager& p) { p.top = p.top > p.page_rows ? p.top - p.page_rows : 0; }

void line_forward(Pager& p) {
  if (!at_end(p)) ++p.top;
}

void line_back(Pager& p) {
  if (p.top > 0) --p.top;
}

void go_start(Pager& p) { p.top = 0; }

void go_end(Pager& p) { p.top = last_top(p); }

void quit(Pager& p) { p.done = true; }

// Looks for the search text from the line after the top one on; a line
// found is put on the first row.
void find_next(Pager& p) {
  if (p.search.empty()) {
    p.note = "No previous search";
    return;
  }
  for (size_t i = p.top + 1; i < p.lines.size(); ++i) {
    if (p.lines[i].find(p.search) != std::string::npos) {
      p.top = i;
      return;
    }
  }
  p.note = "Pattern not found: " + p.search;
  bios::beep();
}

// "/" asks for a text on the status line: Enter searches (an empty text
// repeats the last search), Esc or Backspace on nothing gives up.
void search(Pager& p) {
  std::string text;
  for (;;) {
    draw_status("/" + text);
    const int key = read_key();
    if (key == key_enter || key == key_ctrl_j) break;
    if (key == key_escape || key == key_ctrl_c) return;
    if (key == key_backspace || key == key_rubout) {
      if (text.empty()) return;
      text.pop_back();
      continue;
    }
    if (key >= 32 && !is_extended(key) && text.size() < max_search) text += static_cast<char>(key);
  }
  if (!text.empty()) p.search = text;
  find_next(p);
}

struct KeyAction {
  int key;
  void (*action)(Pager&);
};

constexpr KeyAction key_actions[] = {
    {' ', page_forward},      {key_page_down, page_forward}, {'f', page_forward},
    {'b', page_back},         {key_page_up, page_back},      {key_enter, line_forward},
    {key_ctrl_j, line_forward},    {key_down, line_forward}, {'j', line_forward},
    {key_up, line_back},      {'k', line_back},              {'g', go_start},
    {key_home, go_start},     {'G', go_end},                 {key_end, go_end},
    {'/', search},            {'n', find_next},              {'q', quit},
    {'Q', quit},              {key_escape, quit},            {key_ctrl_c, quit},
};
static_assert(keys_distinct(key_actions), "a key is bound twice");

void dispatch(Pager& p, int key) {
  for (const KeyAction& k : key_actions) {
    if (k.key == key) {
      k.action(p);
      return;
    }
  }
}

// ------------------------------------------------------------ the text

// Splits text into lines (a last line without its line feed counts) with
// tabs expanded to the next multiple of eight.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else if (c == '\t') {
      line.append(tab_width - line.size() % tab_width, ' ');
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Reads a file in text mode up to its end (or a Ctrl-Z).
dos::Status read_text(dos::Handle h, std::string& text) {
  char buffer[4096];
  for (;;) {
    const dos::Result<size_t> got = dos::read(h, buffer, sizeof buffer);
    if (!got.ok()) return {got.error};
    if (got.value == 0) return {dos::e_ok};
    text.append(buffer, got.value);
  }
}

// Standard input is also the keyboard: the text ends at the end of the
// input or at a Ctrl-Z, and whatever follows a Ctrl-Z is keys. Bytes are
// taken one at a time so that no key is read with the text.
void read_standard_input(std::string& text) {
  for (int c = rt::in_char(); c >= 0; c = rt::in_char()) text += static_cast<char>(c);
  rt::in_clear_eof();
}

bool parse_start_line(const std::string& word, size_t& line) {
  if (word.size() < 2) return false;
  size_t value = 0;
  for (size_t i = 1; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    value = std::min<size_t>(value * 10 + static_cast<size_t>(word[i] - '0'), 1000000000);
  }
  line = value;
  return true;
}

int page(const util::Tool& tool, std::vector<std::string>& words) {
  size_t start_line = 1;
  std::string file;
  bool have_file = false;
  for (const std::string& word : words) {
    if (word[0] == '+' && !have_file) {
      if (!parse_start_line(word, start_line)) return util::usage(tool);
    } else if (word[0] == '-' || have_file) {
      return util::usage(tool);
    } else {
      file = word;
      have_file = true;
    }
  }

  Pager p;
  std::string text;
  if (have_file) {
    const dos::Result<dos::Handle> h = dos::open(file.c_str(), dos::Access::read);
    if (!h.ok()) return util::error(tool, "cannot open %s: %s", file.c_str(), util::dos_error_text(h.error).c_str());
    const dos::Status read = read_text(h.value, text);
    (void)dos::close(h.value);
    if (!read.ok()) return util::error(tool, "cannot read %s: %s", file.c_str(), util::dos_error_text(read.error).c_str());
    p.name = file;
  } else {
    read_standard_input(text);
    p.name = "(standard input)";
  }
  p.lines = split_lines(text);
  // Line N goes to the top even near the end, where a man page may start.
  if (start_line > 1 && !p.lines.empty()) p.top = std::min(start_line - 1, p.lines.size() - 1);

  while (!p.done) {
    draw(p);
    dispatch(p, read_key());
  }
  clear_screen();
  return util::success;
}

}  // namespace

int dos_main(int argc, char** argv) {
  return util::run({"less", "[+N] [file]"}, argc, argv, page);
}
