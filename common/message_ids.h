// The identifiers of the system definitions: the 66 message texts and the
// four area sizes, in the fixed order that gives their numbers. The message
// compiler knows them by name; the interpreter addresses them by number.
#pragma once

#include <cstdint>

namespace common {

enum MsgId : uint8_t {
  m_sun = 0,
  m_mon = 1,
  m_tue = 2,
  m_wed = 3,
  m_thu = 4,
  m_fri = 5,
  m_sat = 6,
  m_jan = 7,
  m_feb = 8,
  m_mar = 9,
  m_apr = 10,
  m_may = 11,
  m_jun = 12,
  m_jul = 13,
  m_aug = 14,
  m_sep = 15,
  m_oct = 16,
  m_nov = 17,
  m_dec = 18,
  m_usrint = 19,
  m_e2big = 20,
  m_eacces = 21,
  m_ebadf = 22,
  m_eexist = 23,
  m_emfile = 24,
  m_enoent = 25,
  m_enoexec = 26,
  m_enomem = 27,
  m_enospc = 28,
  m_exdev = 29,
  m_enumargs = 30,
  m_esyntax = 31,
  m_elongpath = 32,
  m_einvcmd = 33,
  m_enest = 34,
  m_einvopt = 35,
  m_eenvspc = 36,
  m_ealispc = 37,
  m_efunspc = 38,
  m_ecmispc = 39,
  m_ewordx = 40,
  m_ercurlyx = 41,
  m_eesacx = 42,
  m_efix = 43,
  m_edonex = 44,
  m_edox = 45,
  m_einx = 46,
  m_ethenx = 47,
  m_ewlist = 48,
  m_eidentx = 49,
  m_econdx = 50,
  m_elcurlyx = 51,
  m_ew2long = 52,
  m_edrivec = 53,
  m_eassignc = 54,
  m_eunxkey = 55,
  m_eunxeof = 56,
  m_efunest = 57,
  m_ebstk = 58,
  m_ediv0 = 59,
  m_enolog = 60,
  m_ebadlog = 61,
  m_ecreat = 62,
  m_eillbrk = 63,
  m_eillcnt = 64,
  m_eillret = 65,
  message_count = 66,
};

enum SizeId : uint8_t {
  n_envbuf = 0,
  n_alibuf = 1,
  n_funbuf = 2,
  n_cmibuf = 3,
  size_count = 4,
};

inline constexpr const char* message_names[message_count] = {
    "m_sun", "m_mon", "m_tue", "m_wed", "m_thu", "m_fri",
    "m_sat", "m_jan", "m_feb", "m_mar", "m_apr", "m_may",
    "m_jun", "m_jul", "m_aug", "m_sep", "m_oct", "m_nov",
    "m_dec", "m_usrint", "m_e2big", "m_eacces", "m_ebadf", "m_eexist",
    "m_emfile", "m_enoent", "m_enoexec", "m_enomem", "m_enospc", "m_exdev",
    "m_enumargs", "m_esyntax", "m_elongpath", "m_einvcmd", "m_enest", "m_einvopt",
    "m_eenvspc", "m_ealispc", "m_efunspc", "m_ecmispc", "m_ewordx", "m_ercurlyx",
    "m_eesacx", "m_efix", "m_edonex", "m_edox", "m_einx", "m_ethenx",
    "m_ewlist", "m_eidentx", "m_econdx", "m_elcurlyx", "m_ew2long", "m_edrivec",
    "m_eassignc", "m_eunxkey", "m_eunxeof", "m_efunest", "m_ebstk", "m_ediv0",
    "m_enolog", "m_ebadlog", "m_ecreat", "m_eillbrk", "m_eillcnt", "m_eillret",
};

inline constexpr const char* size_names[size_count] = {
    "n_envbuf", "n_alibuf", "n_funbuf", "n_cmibuf",
};

}  // namespace common
