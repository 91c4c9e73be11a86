// Test helpers that build memory modules without this toolchain: sources
// in the toolchain's assembly language (the plain subset the stand-in's
// own sources use) are turned into GNU as input, assembled with the GNU
// m68k assembler and framed by the independent module writer.
#pragma once
#include "modwriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ztest {

// The text of a stand-in source: lib/NAME.a.
std::string libsource(const std::string &name);

// GNU as input for a source in the toolchain's language. Throws
// std::runtime_error on a line outside the subset.
std::string togas(const std::string &src);

struct gasout {
    std::string code;                           // the .text bytes
    std::map<std::string, std::uint32_t> syms;  // label offsets in them
};

// What GNU as makes of gnusrc (-m68000, or -m68020 -m68881). Throws
// std::runtime_error with the assembler's messages on failure.
gasout gas(const std::string &gnusrc, bool m68000);

// Sources assembled as one unit, the stand-in's definitions first (so the
// code starts with the first source given).
gasout gascode(const std::vector<std::string> &sources, bool m68000);

// A program module whose code is the start-up, then prog, then the
// libraries named (by lib/ name); spec supplies the rest of the header and
// the initialised data.
std::string gasprogram(const std::string &prog, const std::vector<std::string> &libs, bool m68000,
                       ktest::modspec spec = {}, gasout *out = nullptr);

} // namespace ztest
