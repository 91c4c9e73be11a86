// The differences between the two target builds, gathered in one place.
// KCC_TARGET020 is 1 for kcc020 (68020/68030 with CPU32 and the 68881)
// and 0 for kcc (68000/68010).
#pragma once

#ifndef KCC_TARGET020
#error "KCC_TARGET020 must be defined to 0 or 1"
#endif

namespace kcc {

inline constexpr bool is020 = KCC_TARGET020 != 0;

// Options only the 68020 build has: -b (CPU32) and -t881 (in-line 68881).
inline constexpr bool hascpu32opt = is020;
inline constexpr bool has881 = is020;

// Indexed operands carry a scale factor only on the 68020 family.
inline constexpr bool hasscale = is020;

// A quoted run cut off by the end of an in-line assembler line is closed
// with its quote in the 68000 build, so its assembler sees a whole string.
inline constexpr bool closequoterun = !is020;

// Base displacements of 32 bits, "(name,pc)" and "(name,a6)", exist only
// on the 68020 family: the 68000 build writes a function address as
// "name(pc)" and a remote name as the immediate "#name", which its code
// loads into an address register before the access.
inline constexpr bool haslongbase = is020;

// fp registers exist only for the 68881 of the 68020 build.
inline constexpr bool hasfpregs = is020;

} // namespace kcc
