// The identifiers of the system definitions: the 66 message texts and the
// four area sizes, in the fixed order that gives their numbers. The message
// compiler knows them by name; the interpreter addresses them by number.
// Each list below is the one place they are written: the enums, the names
// the compiler reads, the header it writes and the interpreter's check of
// that header all come from it.
#pragma once

#include <cstddef>
#include <cstdint>

// X(identifier, the identifier upper case as the generated header spells it)
#define ZORBEL_MESSAGE_LIST(X) \
  X(m_sun, M_SUN) X(m_mon, M_MON) X(m_tue, M_TUE) X(m_wed, M_WED) X(m_thu, M_THU)      \
  X(m_fri, M_FRI) X(m_sat, M_SAT) X(m_jan, M_JAN) X(m_feb, M_FEB) X(m_mar, M_MAR)      \
  X(m_apr, M_APR) X(m_may, M_MAY) X(m_jun, M_JUN) X(m_jul, M_JUL) X(m_aug, M_AUG)      \
  X(m_sep, M_SEP) X(m_oct, M_OCT) X(m_nov, M_NOV) X(m_dec, M_DEC)                      \
  X(m_usrint, M_USRINT) X(m_e2big, M_E2BIG) X(m_eacces, M_EACCES) X(m_ebadf, M_EBADF)  \
  X(m_eexist, M_EEXIST) X(m_emfile, M_EMFILE) X(m_enoent, M_ENOENT)                    \
  X(m_enoexec, M_ENOEXEC) X(m_enomem, M_ENOMEM) X(m_enospc, M_ENOSPC)                  \
  X(m_exdev, M_EXDEV) X(m_enumargs, M_ENUMARGS) X(m_esyntax, M_ESYNTAX)                \
  X(m_elongpath, M_ELONGPATH) X(m_einvcmd, M_EINVCMD) X(m_enest, M_ENEST)              \
  X(m_einvopt, M_EINVOPT) X(m_eenvspc, M_EENVSPC) X(m_ealispc, M_EALISPC)              \
  X(m_efunspc, M_EFUNSPC) X(m_ecmispc, M_ECMISPC) X(m_ewordx, M_EWORDX)                \
  X(m_ercurlyx, M_ERCURLYX) X(m_eesacx, M_EESACX) X(m_efix, M_EFIX)                    \
  X(m_edonex, M_EDONEX) X(m_edox, M_EDOX) X(m_einx, M_EINX) X(m_ethenx, M_ETHENX)      \
  X(m_ewlist, M_EWLIST) X(m_eidentx, M_EIDENTX) X(m_econdx, M_ECONDX)                  \
  X(m_elcurlyx, M_ELCURLYX) X(m_ew2long, M_EW2LONG) X(m_edrivec, M_EDRIVEC)            \
  X(m_eassignc, M_EASSIGNC) X(m_eunxkey, M_EUNXKEY) X(m_eunxeof, M_EUNXEOF)            \
  X(m_efunest, M_EFUNEST) X(m_ebstk, M_EBSTK) X(m_ediv0, M_EDIV0)                      \
  X(m_enolog, M_ENOLOG) X(m_ebadlog, M_EBADLOG) X(m_ecreat, M_ECREAT)                  \
  X(m_eillbrk, M_EILLBRK) X(m_eillcnt, M_EILLCNT) X(m_eillret, M_EILLRET)

#define ZORBEL_SIZE_LIST(X) X(n_envbuf, N_ENVBUF) X(n_alibuf, N_ALIBUF) X(n_funbuf, N_FUNBUF) X(n_cmibuf, N_CMIBUF)

namespace common {

#define ZORBEL_ENUMERATOR(id, macro) id,
enum MsgId : uint8_t { ZORBEL_MESSAGE_LIST(ZORBEL_ENUMERATOR) message_count };
enum SizeId : uint8_t { ZORBEL_SIZE_LIST(ZORBEL_ENUMERATOR) size_count };
#undef ZORBEL_ENUMERATOR
// The system definitions file holds exactly these many texts and sizes.
static_assert(message_count == 66 && size_count == 4);

#define ZORBEL_NAME(id, macro) #id,
inline constexpr const char* message_names[message_count] = {ZORBEL_MESSAGE_LIST(ZORBEL_NAME)};
inline constexpr const char* size_names[size_count] = {ZORBEL_SIZE_LIST(ZORBEL_NAME)};
#undef ZORBEL_NAME

#define ZORBEL_MACRO_NAME(id, macro) #macro,
inline constexpr const char* message_macro_names[message_count] = {ZORBEL_MESSAGE_LIST(ZORBEL_MACRO_NAME)};
inline constexpr const char* size_macro_names[size_count] = {ZORBEL_SIZE_LIST(ZORBEL_MACRO_NAME)};
#undef ZORBEL_MACRO_NAME

// True when every macro name is its identifier in capitals: the two
// columns of a list can never drift apart.
template <size_t N>
constexpr bool macro_names_match(const char* const (&names)[N], const char* const (&macros)[N]) {
  for (size_t i = 0; i < N; ++i) {
    const char* a = names[i];
    const char* b = macros[i];
    for (; *a != 0; ++a, ++b) {
      const char up = *a >= 'a' && *a <= 'z' ? char(*a - 'a' + 'A') : *a;
      if (up != *b) return false;
    }
    if (*b != 0) return false;
  }
  return true;
}
static_assert(macro_names_match(message_names, message_macro_names));
static_assert(macro_names_match(size_names, size_macro_names));

}  // namespace common
