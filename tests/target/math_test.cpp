// The math trap handler and the math library against host IEEE
// arithmetic: every function, through the trap (as math mode 0 calls it)
// on the 68020 and through the library routine (math mode 1) on the 68000.
#include "ctool.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace {

using u32 = std::uint32_t;

// These helpers move bit patterns without converting values, so signed zeros, subnormals and
// infinities survive unchanged. A double travels as two words, high word first: 1.0 is 0x3FF00000
// and 0.
u32 fb(float f) { return std::bit_cast<u32>(f); }
float bf(u32 b) { return std::bit_cast<float>(b); }
std::uint64_t db(double d) { return std::bit_cast<std::uint64_t>(d); }
double bd(u32 hi, u32 lo) { return std::bit_cast<double>((std::uint64_t(hi) << 32) | lo); }
u32 hi(double d) { return static_cast<u32>(db(d) >> 32); }
u32 lo(double d) { return static_cast<u32>(db(d)); }

const float finf = std::numeric_limits<float>::infinity();
const double dinf = std::numeric_limits<double>::infinity();

// Both lists hold signed zeros, an inexact fraction, the largest finite value, a subnormal and
// both infinities. Neither holds a NaN, so compares need no unordered outcome, and a NaN result
// can come only from an operation such as infinity minus infinity.
const std::vector<float> floats = {0.0f, -0.0f, 1.0f, -2.75f, 0.1f, 3.0f, 1e30f, FLT_MAX, 1e-40f, finf, -finf};
const std::vector<double> doubles = {0.0, -0.0, 1.0, -2.75, 0.1, 3.0, 1e300, DBL_MAX, 1e-310, dinf, -dinf};

// What a case must give: the result words and, for a compare, the order of
// the first operand against the second.
struct want {
    bool isdouble = false; // d0:d1 is the result, else d0
    u32 d0 = 0, d1 = 0;
    // When set, only the conditions are checked and d0 and d1 are ignored.
    bool compare = false;
    int order = 0;
};

struct mcase {
    ztest::callcase in;
    want w;
};

want fres(float f) { return {false, fb(f), 0}; }
want dres(double d) { return {true, hi(d), lo(d)}; }
want ires(u32 v) { return {false, v, 0}; }
// Gives -1, 0 or 1. The two zeros count as equal, so -0.0 against 0.0 gives 0. Floats passed here
// widen exactly, which keeps their order.
want ord(double a, double b) { return {false, 0, 0, true, a < b ? -1 : a == b ? 0 : 1}; }

// Pairs every float with every float, 11 * 11 = 121 cases, so both operand orders are covered.
std::vector<mcase> fbinary(std::function<float(float, float)> op)
{
    std::vector<mcase> v;
    for (float a : floats)
        for (float b : floats)
            v.push_back({{fb(a), fb(b), 0x22222222, 0x33333333}, fres(op(a, b))});
    return v;
}

// Two doubles fill d0 to d3, so the check on d2 and d3 also shows that the second operand is left
// intact.
std::vector<mcase> dbinary(std::function<double(double, double)> op)
{
    std::vector<mcase> v;
    for (double a : doubles)
        for (double b : doubles)
            v.push_back({{hi(a), lo(a), hi(b), lo(b)}, dres(op(a, b))});
    return v;
}

// The operand is in d0 alone; op returns a want because the result may be a float, a double or an
// integer.
std::vector<mcase> funary(std::function<want(float)> op, const std::vector<float> &in = floats)
{
    std::vector<mcase> v;
    for (float a : in)
        v.push_back({{fb(a), 0x11111111, 0x22222222, 0x33333333}, op(a)});
    return v;
}

std::vector<mcase> dunary(std::function<want(double)> op, const std::vector<double> &in = doubles)
{
    std::vector<mcase> v;
    for (double a : in)
        v.push_back({{hi(a), lo(a), 0x22222222, 0x33333333}, op(a)});
    return v;
}

// The same bits serve signed and unsigned conversions: 3000000000 is -1294967296 to the signed
// ones. 16777217 is 2^24 + 1, which a float cannot hold, so it must round to the even neighbour
// 16777216.
std::vector<mcase> iunary(std::function<want(u32)> op)
{
    std::vector<mcase> v;
    for (u32 a : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 16777217u, 0x12345679u, 3000000000u})
        v.push_back({{a, 0x11111111, 0x22222222, 0x33333333}, op(a)});
    return v;
}

// The integer conversions round toward zero. To unsigned, a value below 0
// wraps around as the 68881 sequence of the compiler's -t881 code gives it
// (fintrz, then 2^32 off from 2^31 up, then fmove.l).
u32 tounsigned(double x)
{
    x = std::trunc(x);
    // C++ leaves converting a negative value straight to unsigned undefined, so those go through
    // int32: -5.5 truncates to -5 and gives 0xFFFFFFFB. Values from 2^31 up do not fit int32 and
    // convert directly. The argument must truncate to something from -2^31 to 2^32 - 1.
    return x >= 2147483648.0 ? static_cast<u32>(x) : static_cast<u32>(static_cast<std::int32_t>(x));
}

// Every value here must fit the target after truncation, or the host's cast is undefined.
// 2147483520 is the largest float below 2^31, and 4294967040 the largest below 2^32.
const std::vector<float> finteger = {0.0f, -0.0f, 1.9f, -1.9f, 123456.7f, -8388607.5f, 2147483520.0f,
                                     -2147483648.0f};
const std::vector<float> funsigned = {0.0f, 1.9f, 123456.7f, 2147483648.0f, 3e9f, 4294967040.0f, -1.0f, -5.5f};
// Doubles can sit closer to the limits: 2147483647.9 truncates to the largest int32 and
// -2147483648.9 to the smallest, both still in range.
const std::vector<double> dinteger = {0.0, 1.9, -1.9, 2147483647.9, -2147483648.9, 1e9, -123456789.5};
const std::vector<double> dunsigned = {0.0, 1.9, 2147483648.0, 4294967295.9, 3e9, -1.0, -2147483648.0};

struct mfunc {
    const char *name;
    std::vector<mcase> cases;
};

// Builds the table with the expected results worked out on the host. Each name is appended to T$
// or _T$ in checkall, so it must match the symbol's spelling.
std::vector<mfunc> functions()
{
    std::vector<mcase> fcmp, dcmp;
    for (float a : floats)
        for (float b : floats)
            fcmp.push_back({{fb(a), fb(b), 0x22222222, 0x33333333}, ord(a, b)});
    for (double a : doubles)
        for (double b : doubles)
            dcmp.push_back({{hi(a), lo(a), hi(b), lo(b)}, ord(a, b)});
    // DtoF has its own inputs to exercise narrowing: 1e300 must become infinity, 1e-300 zero, and
    // 16777217.0 rounds to 16777216.
    return {
        {"FAdd", fbinary([](float a, float b) { return a + b; })},
        {"FSub", fbinary([](float a, float b) { return a - b; })},
        {"FMul", fbinary([](float a, float b) { return a * b; })},
        {"FDiv", fbinary([](float a, float b) { return a / b; })},
        {"DAdd", dbinary([](double a, double b) { return a + b; })},
        {"DSub", dbinary([](double a, double b) { return a - b; })},
        {"DMul", dbinary([](double a, double b) { return a * b; })},
        {"DDiv", dbinary([](double a, double b) { return a / b; })},
        {"FNeg", funary([](float a) { return fres(-a); })},
        {"FInc", funary([](float a) { return fres(a + 1.0f); })},
        {"FDec", funary([](float a) { return fres(a - 1.0f); })},
        {"DNeg", dunary([](double a) { return dres(-a); })},
        {"DInc", dunary([](double a) { return dres(a + 1.0); })},
        {"DDec", dunary([](double a) { return dres(a - 1.0); })},
        {"FCmp", fcmp},
        {"DCmp", dcmp},
        {"FtoD", funary([](float a) { return dres(a); })},
        {"DtoF", dunary([](double a) { return fres(static_cast<float>(a)); },
                        {0.0, -1.0, 0.1, 1.0 / 3.0, 16777217.0, 1e300, -1e300, 1e-300, DBL_MAX, dinf})},
        {"LtoF", iunary([](u32 a) { return fres(static_cast<float>(static_cast<std::int32_t>(a))); })},
        {"UtoF", iunary([](u32 a) { return fres(static_cast<float>(a)); })},
        {"FtoL", funary([](float a) { return ires(static_cast<u32>(static_cast<std::int32_t>(a))); }, finteger)},
        {"FtoU", funary([](float a) { return ires(tounsigned(a)); }, funsigned)},
        {"LtoD", iunary([](u32 a) { return dres(static_cast<std::int32_t>(a)); })},
        {"DtoL", dunary([](double a) { return ires(static_cast<u32>(static_cast<std::int32_t>(a))); }, dinteger)},
        {"DtoU", dunary([](double a) { return ires(tounsigned(a)); }, dunsigned)},
        {"UtoD", iunary([](u32 a) { return dres(a); })},
    };
}

// For a float only h counts and l is ignored.
bool isnanbits(bool isdouble, u32 h, u32 l)
{
    return isdouble ? std::isnan(bd(h, l)) : std::isnan(bf(h));
}

// The library flag picks both the call form and the processor: a bsr to the routine on the 68000,
// or a tcall on the 68020.
void checkall(bool library, bool toolchain = false)
{
    for (auto &f : functions()) {
        std::vector<ztest::callcase> in;
        for (auto &c : f.cases)
            in.push_back(c.in);
        std::string call = library ? std::string(" bsr.w _T$") + f.name : std::string(" tcall T$Math1,T$") + f.name;
        auto res = ztest::runcalls(call, in, {"mathlib"}, library, toolchain);
        if (res.size() != f.cases.size())
            continue;
        for (std::size_t i = 0; i < res.size(); ++i) {
            const want &w = f.cases[i].w;
            const auto &r = res[i];
            const auto &c = f.cases[i].in;
            // Called only when an expectation fails, so passing cases cost no formatting.
            auto where = [&] {
                char buf[96];
                std::snprintf(buf, sizeof buf, "%s case %zu: %08x %08x %08x %08x", f.name, i, c.in[0], c.in[1],
                              c.in[2], c.in[3]);
                return std::string(buf);
            };
            // Only d0 and d1 may change.
            EXPECT_EQ(r.d[2], c.in[2]) << where();
            EXPECT_EQ(r.d[3], c.in[3]) << where();
            if (w.compare) {
                // All five conditions are checked, since a wrong flag may upset just some of them.
                // For equal operands le, eq and ge must hold, and lt and gt must not.
                EXPECT_EQ(r.lt, w.order < 0) << where();
                EXPECT_EQ(r.le, w.order <= 0) << where();
                EXPECT_EQ(r.eq, w.order == 0) << where();
                EXPECT_EQ(r.gt, w.order > 0) << where();
                EXPECT_EQ(r.ge, w.order >= 0) << where();
            } else if (isnanbits(w.isdouble, w.d0, w.d1)) {
                // Any NaN will do, because its sign and payload may differ from the host's.
                EXPECT_TRUE(isnanbits(w.isdouble, r.d[0], r.d[1])) << where();
            } else {
                // Comparing bits rather than values tells -0.0 from 0.0 and demands exact
                // rounding.
                EXPECT_EQ(r.d[0], w.d0) << where();
                if (w.isdouble) {
                    EXPECT_EQ(r.d[1], w.d1) << where();
                }
            }
        }
    }
}

TEST(zrunmath, trap_handler_on_the_68020)
{
    checkall(false);
}

TEST(zrunmath, library_routines_on_the_68000)
{
    checkall(true);
}

// The same programs and the stand-in's sources through this toolchain's
// assemblers and linker, once they are built.
TEST(zrunmath, trap_handler_through_kas020_and_kld)
{
    // GTEST_SKIP returns from the test, so nothing is built with tools that are missing.
    if (auto m = ztest::missingtools({"kas020", "kld"}); !m.empty())
        GTEST_SKIP() << "not built yet: " << m;
    checkall(false, true);
}

TEST(zrunmath, library_routines_through_kas_and_kld)
{
    if (auto m = ztest::missingtools({"kas", "kld"}); !m.empty())
        GTEST_SKIP() << "not built yet: " << m;
    // The first argument selects the 68000, which is why this test asks for kas and not kas020.
    checkall(true, true);
}

} // namespace
