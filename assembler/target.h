// Everything that differs between the two builds of the assembler, in
// one place. KAS020 selects the 68020/68030 build with the 68881 and the
// paged memory management unit; without it the 68000/68010 build.
#pragma once

namespace kas {

#ifdef KAS020
inline constexpr bool is020 = true;
inline constexpr const char *buildname = "68020 Cross";
inline constexpr int version = 2, revision = 9;
inline constexpr const char *editmark = "@_sysedit=96";
inline constexpr int defcpulevel = 2;
inline constexpr const char *cpuhelp = "\t-M[=]<n>\tTarget CPU. (0=68000, 1=68010, 2=68020, 3=68030)";
#else
inline constexpr bool is020 = false;
inline constexpr const char *buildname = "68000 Cross";
inline constexpr int version = 1, revision = 9;
inline constexpr const char *editmark = "@_sysedit=68";
inline constexpr int defcpulevel = 0;
inline constexpr const char *cpuhelp = "\t-M[=]<n>\tTarget CPU. (0=68000, 1=68010)";
#endif

// Instructions of these processor masks are in the build's tables: the
// 68000 build keeps only the 68000 and 68010 rows.
inline constexpr unsigned tablemasks = is020 ? 0x1f : 0x03;

} // namespace kas
