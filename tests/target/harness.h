// A test program that calls a routine (or a math trap) once per case with
// given d0-d3 and reports the registers and condition codes after each
// call, so that the routines can be checked against host arithmetic.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ztest {

struct callcase {
    std::uint32_t in[4];  // d0-d3 before the call
};

struct callresult {
    // The conditions after the call: mi eq vs cs lt le gt ge.
    bool mi, eq, vs, cs, lt, le, gt, ge;
    std::uint32_t d[4];   // d0-d3 after it
};

// Runs one program doing call (an instruction line such as
// " tcall T$Math1,T$FAdd" or " bsr.w _T$LDiv") for every case, linked with
// the libraries named. The program is built with GNU as and the
// independent module writer, or with toolchain set by this toolchain's
// assembler and linker. Fails the current test (and returns nothing) when
// the build or the program fails or a register other than d0-d3 changes.
std::vector<callresult> runcalls(const std::string &call, const std::vector<callcase> &cases,
                                 const std::vector<std::string> &libs, bool m68000, bool toolchain = false);

} // namespace ztest
