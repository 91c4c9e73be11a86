// The 68000 build's 32-bit multiply, divide and remainder routines against
// host arithmetic, with the condition codes the compiled code trusts.
#include "ctool.h"
#include "gnuas.h"
#include "harness.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

using u32 = std::uint32_t;
using s64 = std::int64_t;

// Reads v as a signed 32-bit number and widens it: 0xFFFFFFF9 becomes -7.
s64 sgn(u32 v) { return static_cast<std::int32_t>(v); }

void checkroutines(bool toolchain)
{
    // No divisor is zero, since the host's own division would fail on it. The pairs mix signs and
    // cross the 16-bit boundary: 0xFFFFFFF9 by 2 is -7 / 2, so LDiv must give -3 and LMod -1,
    // while UDiv must give 0x7FFFFFFC.
    const std::vector<std::pair<u32, u32>> operands = {
        {0, 1},          {1, 1},          {7, 2},          {100, 7},       {0xFFFFFFFF, 1},
        {0xFFFFFFFF, 0xFFFFFFFF},         {0x80000000, 0xFFFFFFFF},        {0x7FFFFFFF, 0x10000},
        {0x12345678, 0x9ABC},             {0x12345678, 0x9ABCDEF0},        {0xFFFF, 0xFFFF},
        {0x10000, 0x10000},               {0xFFFFFFF9, 2},                 {7, 0xFFFFFFFE},
        {0xFFFFFFF9, 0xFFFFFFFE},         {0x80000000, 1},                 {0x80000001, 0x80000000},
        {0xDEADBEEF, 0x0BADF00D},         {5, 0x80000000},                 {0x76543210, 3},
    };
    struct fn {
        const char *name;
        std::function<u32(u32, u32)> op;
    } fns[] = {
        {"UMul", [](u32 a, u32 b) { return a * b; }},
        {"UDiv", [](u32 a, u32 b) { return a / b; }},
        {"UMod", [](u32 a, u32 b) { return a % b; }},
        // In 64 bits, so that the most negative value divided by -1 wraps
        // around instead of overflowing the host's division.
        {"LDiv", [](u32 a, u32 b) { return static_cast<u32>(sgn(a) / sgn(b)); }},
        {"LMod", [](u32 a, u32 b) { return static_cast<u32>(sgn(a) % sgn(b)); }},
    };
    for (auto &f : fns) {
        std::vector<ztest::callcase> in;
        // The fill in d2 and d3 shows below whether a routine preserved them.
        for (auto [a, b] : operands)
            in.push_back({{a, b, 0x22222222, 0x33333333}});
        auto res = ztest::runcalls(std::string(" bsr.w _T$") + f.name, in, {"intlib"}, true, toolchain);
        // An empty result means runcalls has already recorded a failure; the other routines still
        // get their turn.
        if (res.size() != in.size())
            continue;
        for (std::size_t i = 0; i < res.size(); ++i) {
            auto [a, b] = operands[i];
            u32 want = f.op(a, b);
            const auto &r = res[i];
            std::string where = std::string(f.name) + " of " + std::to_string(a) + ", " + std::to_string(b);
            EXPECT_EQ(r.d[0], want) << where;
            // The sign is bit 31 of the result, for the unsigned routines too: UDiv of 0xFFFFFFFF
            // by 1 must set mi. Overflow stays clear even where the result wraps: LDiv of
            // 0x80000000 by 0xFFFFFFFF gives 0x80000000, and UMul of 0x10000 by 0x10000 gives 0
            // with eq set.
            EXPECT_EQ(r.mi, sgn(want) < 0) << where;
            EXPECT_EQ(r.eq, want == 0) << where;
            EXPECT_FALSE(r.vs) << where;
            EXPECT_FALSE(r.cs) << where;
            EXPECT_EQ(r.d[2], 0x22222222u) << where;
            EXPECT_EQ(r.d[3], 0x33333333u) << where;
        }
    }
}

TEST(zrunint, routines_of_the_68000_build)
{
    checkroutines(false);
}

// The same through this toolchain's 68000 assembler and linker, once they
// are built.
TEST(zrunint, routines_through_kas_and_kld)
{
    if (auto m = ztest::missingtools({"kas", "kld"}); !m.empty())
        GTEST_SKIP() << "not built yet: " << m;
    checkroutines(true);
}

TEST(zrunint, zero_divisor_takes_the_zero_divide_trap)
{
    // UMul is absent because it has no divisor. The moveq #0,d1 supplies the zero, and the rts
    // after the call is not reached when the trap ends the run.
    for (const char *fn : {"UDiv", "UMod", "LDiv", "LMod"}) {
        std::string prog = std::string("main moveq #5,d0\n moveq #0,d1\n bsr.w _T$") + fn + "\n rts\n";
        ktest::tempdir dir;
        dir.write("prog", ztest::gasprogram(prog, {"intlib"}, true));
        auto r = ktest::run("zrun", {"--cpu=68000", "prog"}, "", dir.path);
        EXPECT_EQ(r.status, 130) << fn;
        // The compared text is exactly 21 characters long; the address after it depends on the
        // code's layout and is left open.
        EXPECT_EQ(r.err.substr(0, 21), "zrun: zero divide at ") << fn << ": " << r.err;
    }
}

} // namespace
