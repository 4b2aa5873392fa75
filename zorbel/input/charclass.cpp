// The character class table of the interpreter, one entry per code page
// 437 code. The German letters (a, o and u umlaut in both cases, sharp s)
// are letters, so words typed in German move and change as words; every
// other code above 127 counts as punctuation. Sharp s has no capital form
// and is both upper and lower case.
#include "zorbel/input/charclass.h"

namespace zorbel::input {

namespace {
constexpr uint8_t NO = 0;
constexpr uint8_t UP = cc_upper;
constexpr uint8_t LO = cc_lower;
constexpr uint8_t UL = cc_upper | cc_lower;
constexpr uint8_t DI = cc_digit;
constexpr uint8_t PU = cc_punct;
constexpr uint8_t BL = cc_blank;
}  // namespace

extern constexpr uint8_t char_class_table[256] = {
    NO, NO, NO, NO, NO, NO, NO, NO, NO, BL, BL, BL, BL, BL, NO, NO,  // 00
    NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO, NO,  // 10
    BL, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU,  // 20
    DI, DI, DI, DI, DI, DI, DI, DI, DI, DI, PU, PU, PU, PU, PU, PU,  // 30
    PU, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP,  // 40
    UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, UP, PU, PU, PU, PU, PU,  // 50
    PU, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO,  // 60
    LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, LO, PU, PU, PU, PU, NO,  // 70
    PU, LO, PU, PU, LO, PU, PU, PU, PU, PU, PU, PU, PU, PU, UP, PU,  // 80
    PU, PU, PU, PU, LO, PU, PU, PU, PU, UP, UP, PU, PU, PU, PU, PU,  // 90
    PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU,  // A0
    PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU,  // B0
    PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU,  // C0
    PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU,  // D0
    PU, UL, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU,  // E0
    PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU, PU,  // F0
};

// The umlauts sit where code page 437 has them; a slip here would make
// them punctuation and split German words.
static_assert(char_class_table[0x84] == LO && char_class_table[0x8E] == UP);  // a umlaut
static_assert(char_class_table[0x94] == LO && char_class_table[0x99] == UP);  // o umlaut
static_assert(char_class_table[0x81] == LO && char_class_table[0x9A] == UP);  // u umlaut
static_assert(char_class_table[0xE1] == UL);                                  // sharp s
static_assert(char_class_table[uint8_t('_')] == PU && char_class_table[uint8_t(' ')] == BL);

}  // namespace zorbel::input
