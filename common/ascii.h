// The character classes of the whole system, one table with one entry per
// code page 437 code, the case of letters, and the walk along a
// ";"-separated list (PATH, the machine's drive map). Every program and the
// machine itself ask here whether a character is a letter, a digit, a
// blank or a separator, and what its other case is, so each means the same
// thing everywhere. Header only: the machine, below everything else, uses
// it too.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <string_view>

namespace common {

// The bits of a class table entry. A character may be in several classes.
enum CharClass : uint16_t {
  // The letters of the editors: A to Z, a to z and the German letters of
  // code page 437 (ae, oe, ue in both cases; sharp s, which has no capital
  // form, is both upper and lower case), so that German words move and
  // change as words.
  cc_upper = 0x001,
  cc_lower = 0x002,
  cc_digit = 0x004,
  // Every printable ASCII character other than letters, digits and the
  // space ("_" included), and every code from 128 on that is no letter.
  cc_punct = 0x008,
  // What reads as empty: space, tab, line feed, vertical tab, form feed,
  // carriage return (the C library's space class).
  cc_blank = 0x010,
  // Space and tab alone: what separates the words of a command line.
  cc_space_or_tab = 0x020,
  // A to Z and a to z without the German letters: drive letters, names of
  // variables, users and messages.
  cc_ascii_letter = 0x040,
  // An ASCII letter, a digit or "_": the characters of such names.
  cc_name = 0x080,
  // "\" and "/", which both separate the components of a DOS path.
  cc_path_separator = 0x100,
  // What ends a word of the interpreter's language: tab, carriage return,
  // Ctrl-Z, blank and ";&|<>()".
  cc_separator = 0x200,
  // What may begin a name of the interpreter's language or of an
  // arithmetic expression: an ASCII letter or "_", no digit.
  cc_name_start = 0x400,
};

// The editors' indentation placeholder (code 20), which counts as white
// space wherever a line is split into words.
constexpr unsigned char placeholder_char = 20;

namespace detail {

constexpr bool in(const char* set, int c) {
  for (; *set != 0; ++set)
    if (static_cast<unsigned char>(*set) == c) return true;
  return false;
}

constexpr std::array<uint16_t, 256> make_class_table() {
  std::array<uint16_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint16_t k = 0;
    const bool ascii_upper = c >= 'A' && c <= 'Z', ascii_lower = c >= 'a' && c <= 'z';
    const bool german_upper = c == 0x8E || c == 0x99 || c == 0x9A || c == 0xE1;
    const bool german_lower = c == 0x84 || c == 0x94 || c == 0x81 || c == 0xE1;
    if (ascii_upper || german_upper) k |= cc_upper;
    if (ascii_lower || german_lower) k |= cc_lower;
    if (ascii_upper || ascii_lower) k |= cc_ascii_letter | cc_name;
    if (c >= '0' && c <= '9') k |= cc_digit | cc_name;
    if (c == '_') k |= cc_name;
    if (ascii_upper || ascii_lower || c == '_') k |= cc_name_start;
    if ((k & (cc_upper | cc_lower | cc_digit)) == 0 && ((c > ' ' && c < 127) || c >= 128)) k |= cc_punct;
    if (c == ' ' || (c >= '\t' && c <= '\r')) k |= cc_blank;
    if (c == ' ' || c == '\t') k |= cc_space_or_tab;
    if (c == '\\' || c == '/') k |= cc_path_separator;
    if (c == '\t' || c == '\r' || c == 26 || in(";&|<>() ", c)) k |= cc_separator;
    t[c] = k;
  }
  return t;
}

}  // namespace detail

// The class table: the classes of each code, 0 to 255.
inline constexpr std::array<uint16_t, 256> char_class_table = detail::make_class_table();

// The German letters sit where code page 437 has them; a slip here would
// make them punctuation and split German words.
static_assert(char_class_table[0x84] == cc_lower && char_class_table[0x8E] == cc_upper);  // a umlaut
static_assert(char_class_table[0x94] == cc_lower && char_class_table[0x99] == cc_upper);  // o umlaut
static_assert(char_class_table[0x81] == cc_lower && char_class_table[0x9A] == cc_upper);  // u umlaut
static_assert(char_class_table[0xE1] == (cc_upper | cc_lower));                          // sharp s
static_assert(char_class_table[placeholder_char] == 0 && char_class_table[127] == 0);

constexpr bool has_class(unsigned char c, uint16_t classes) { return (char_class_table[c] & classes) != 0; }
constexpr bool has_class(char c, uint16_t classes) { return has_class(static_cast<unsigned char>(c), classes); }

// Each predicate takes a char or an unsigned char; an int (which may hold
// an end marker such as -1) must say which byte it means.
template <typename C>
concept Byte = std::same_as<C, char> || std::same_as<C, unsigned char>;

template <Byte C> constexpr bool is_letter(C c) { return has_class(c, cc_upper | cc_lower); }
template <Byte C> constexpr bool is_ascii_letter(C c) { return has_class(c, cc_ascii_letter); }
template <Byte C> constexpr bool is_digit(C c) { return has_class(c, cc_digit); }
template <Byte C> constexpr bool is_name_char(C c) { return has_class(c, cc_name); }
template <Byte C> constexpr bool is_name_start(C c) { return has_class(c, cc_name_start); }
// A name character or "-": what a file name's pattern may begin with that
// stands for itself and only for an ASCII byte of a host name.
template <Byte C> constexpr bool is_plain_file_char(C c) { return is_name_char(c) || c == '-'; }
template <Byte C> constexpr bool is_punct(C c) { return has_class(c, cc_punct); }
template <Byte C> constexpr bool is_blank(C c) { return has_class(c, cc_blank); }
template <Byte C> constexpr bool is_space_or_tab(C c) { return has_class(c, cc_space_or_tab); }
template <Byte C> constexpr bool is_path_separator(C c) { return has_class(c, cc_path_separator); }

// A blank or the editors' indentation placeholder.
template <Byte C> constexpr bool is_blank_or_placeholder(C c) {
  return is_blank(c) || static_cast<unsigned char>(c) == placeholder_char;
}

// Letters change case as code page 437 has them for German: a to z and
// the umlauts ae, oe, ue (0x84, 0x94, 0x81 and 0x8E, 0x99, 0x9A); sharp s
// has no capital form and stays, as does every other code.
namespace detail {

constexpr std::array<unsigned char, 256> make_case_table(bool to_upper) {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
  constexpr unsigned char small[] = {0x84, 0x94, 0x81}, capital[] = {0x8E, 0x99, 0x9A};
  for (int c = 'a'; c <= 'z'; ++c) {
    if (to_upper)
      t[c] = static_cast<unsigned char>(c - 'a' + 'A');
    else
      t[c - 'a' + 'A'] = static_cast<unsigned char>(c);
  }
  for (int i = 0; i < 3; ++i) {
    if (to_upper)
      t[small[i]] = capital[i];
    else
      t[capital[i]] = small[i];
  }
  return t;
}

}  // namespace detail

inline constexpr std::array<unsigned char, 256> upcase_table = detail::make_case_table(true);
inline constexpr std::array<unsigned char, 256> downcase_table = detail::make_case_table(false);

constexpr char upcase_char(char c) { return static_cast<char>(upcase_table[static_cast<unsigned char>(c)]); }
constexpr char downcase_char(char c) { return static_cast<char>(downcase_table[static_cast<unsigned char>(c)]); }

// Walks a list whose elements are separated by `separator`, element by
// element, empty elements included: "a;;b" has three, "" has one, "a;"
// ends with an empty one. What each element means is the caller's.
//
//   common::ListWalk walk(path);
//   for (std::string_view element; walk.next(element);) ...
class ListWalk {
 public:
  explicit constexpr ListWalk(std::string_view list, char separator = ';') : rest_(list), separator_(separator) {}

  // The next element; false once the last has been given.
  constexpr bool next(std::string_view& element) {
    if (done_) return false;
    const size_t cut = rest_.find(separator_);
    if (cut == std::string_view::npos) {
      element = rest_;
      done_ = true;
    } else {
      element = rest_.substr(0, cut);
      rest_.remove_prefix(cut + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
  char separator_;
  bool done_ = false;
};

}  // namespace common
