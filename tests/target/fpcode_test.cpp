// The compiler's floating-point writer lines run: 68881 sequences as the
// writer forms them (a double pair through the stack, immediates sized by
// their suffix) and a math call that keeps a live d1, built with this
// toolchain and checked against host arithmetic.
#include "harness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

using u32 = std::uint32_t;

u32 hi(double d) { return u32(std::bit_cast<std::uint64_t>(d) >> 32); }
u32 lo(double d) { return u32(std::bit_cast<std::uint64_t>(d)); }
u32 fb(float f) { return std::bit_cast<u32>(f); }

TEST(fpcode, double_pairs_through_the_68881)
{
    // d0:d1 - d2:d3 + 1.5, back in d0:d1.
    const std::string call = " movem.l d0/d1,-(sp)\n fmove.d (sp)+,fp0\n"
                             " movem.l d2/d3,-(sp)\n fmove.d (sp)+,fp1\n"
                             " fsub.x fp1,fp0\n fadd.d #0x3ff8000000000000,fp0 :12\n"
                             " fmove.d fp0,-(sp)\n movem.l (sp)+,d0/d1";
    const double pairs[][2] = {{1.0, 2.5}, {-3.25, 0.125}, {1e10, -7.0}, {0.1, 0.2}};
    std::vector<ztest::callcase> in;
    for (auto &p : pairs)
        in.push_back({{hi(p[0]), lo(p[0]), hi(p[1]), lo(p[1])}});
    auto res = ztest::runcalls(call, in, {}, false, true);
    ASSERT_EQ(res.size(), in.size());
    for (size_t i = 0; i < res.size(); i++) {
        double want = pairs[i][0] - pairs[i][1] + 1.5;
        EXPECT_EQ(res[i].d[0], hi(want)) << i;
        EXPECT_EQ(res[i].d[1], lo(want)) << i;
        EXPECT_EQ(res[i].d[2], in[i].in[2]) << i;
    }
}

TEST(fpcode, immediates_mean_their_suffix)
{
    // ((0.0 + 1) + 1.5 + f) * 4 with the float f in d1, as a long in d0.
    const std::string call = " fmove.d #0x00000000,fp0 :12\n fadd.b #1,fp0 :6\n"
                             " fadd.s #0x3fc00000,fp0 :8\n fadd.s d1,fp0\n fmul.l #4,fp0 :8\n"
                             " fintrz.x fp0\n fmove.l fp0,d0";
    const float fs[] = {0.0f, 2.25f, -10.5f};
    std::vector<ztest::callcase> in;
    for (float f : fs)
        in.push_back({{0, fb(f), 0, 0}});
    auto res = ztest::runcalls(call, in, {}, false, true);
    ASSERT_EQ(res.size(), in.size());
    for (size_t i = 0; i < res.size(); i++)
        EXPECT_EQ(int32_t(res[i].d[0]), int32_t((2.5f + fs[i]) * 4)) << i;
}

// A conversion whose operand is in d0 alone may still change d1; the
// writer keeps a value living there on the stack around the call.
TEST(fpcode, a_live_d1_survives_a_math_call)
{
    struct form {
        const char *what, *call;
        bool m68000;
    } forms[] = {
        {"trap", " tcall T$Math1,T$FtoL", false},
        {"library", " bsr.l _T$FtoL :6", false},
        {"68000 library", " bsr _T$FtoL", true},
    };
    std::vector<ztest::callcase> in = {{{fb(7.75f), 0x12345678, 0, 0}}, {{fb(-300.5f), 0xdeadbeef, 0, 0}}};
    for (auto &f : forms) {
        auto bare = ztest::runcalls(f.call, in, {"mathlib"}, f.m68000, true);
        ASSERT_EQ(bare.size(), in.size()) << f.what;
        EXPECT_NE(bare[0].d[1], in[0].in[1]) << f.what << ": the routine leaves d1, so this shows nothing";
        auto kept = ztest::runcalls(std::string(" move.l d1,-(sp) :2\n") + f.call + "\n move.l (sp)+,d1 :2", in,
                                    {"mathlib"}, f.m68000, true);
        ASSERT_EQ(kept.size(), in.size()) << f.what;
        EXPECT_EQ(int32_t(kept[0].d[0]), 7) << f.what;
        EXPECT_EQ(int32_t(kept[1].d[0]), -300) << f.what;
        EXPECT_EQ(kept[0].d[1], in[0].in[1]) << f.what;
        EXPECT_EQ(kept[1].d[1], in[1].in[1]) << f.what;
    }
}

} // namespace
