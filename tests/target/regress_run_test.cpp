// Small programs that once compiled to wrong code, each the shrunk form of
// a random program that disagreed with the reference: built by kcc020 and
// kcc with and without -c and -s, run on zrun and compared with the same
// text built by the cross compiler under qemu, and with the answer worked
// out by hand.
#include "cprog.h"

#include <gtest/gtest.h>

namespace {

struct regress {
    const char *name;
    const char *src;
    int status; // worked out by hand
};

const regress progs[] = {
    // An unsigned value shifted left stays unsigned for the compare and
    // the divide above it.
    {"unsigned shift compared and divided",
     "unsigned long u, ga7[4]; long l, ga6[4];\n"
     "main() { int r; register unsigned char c; u = 1; l = -250; r = 0; c = 250;\n"
     "  if ((u << 6) > l) r += 1; if (l < (u << 6)) r += 2;\n"
     "  if ((u << 31) / 3 == 0x2aaaaaaa) r += 4;\n"
     "  if ((ga7[1] << 6) > ((ga6[3] ^ ((long)c)) / (-1))) r += 8;\n"
     "  return r + 10; }\n",
     14},
    // Constants folded from unsigned operands stay unsigned, so the
    // divide or remainder over them is an unsigned one too.
    {"folded unsigned constants",
     "long l; unsigned long q;\n"
     "main() { int r; l = -250; r = 0;\n"
     "  if (l % (((unsigned)1) + ((unsigned long)0xffffc0aa)) == 15963) r += 1;\n"
     "  if (l / (~(unsigned)0) == 0) r += 2; if (l / ((unsigned)4) == 1073741761) r += 4;\n"
     "  if (l % (((unsigned)1) + ((unsigned)8)) == 6) r += 8;\n"
     "  q = -250 / (((unsigned)2) + ((unsigned)2)); if (q == 1073741761) r += 16;\n"
     "  return r + 10; }\n",
     41},
    // A product or an and with 0, and 0 divided or shifted, keep the
    // effects of the other operand.
    {"effects beside a zero",
     "int g, h;\n"
     "main() { int r; g = -7; h = -1;\n"
     "  r = (((unsigned)0) * (g %= h)) + (0 & (h = 3)) + (0 / (h++)) + (0 << (g++));\n"
     "  return g * 10 + h + r; }\n",
     14},
    // An unsigned constant in a bit operation makes it unsigned.
    {"unsigned constant in a bit operation",
     "long l; short a, b;\n"
     "main() { int r; l = -1; r = 0;\n"
     "  if (((a >= b) < (l | ((unsigned)0x1)))) r += 1;\n"
     "  if ((l & ((unsigned)0xff)) > 0) r += 2; if ((l ^ ((unsigned)1)) > 5) r += 4;\n"
     "  return r + 10; }\n",
     17},
    // A cast from unsigned to int keeps the remainder over it signed, also
    // under a compound assignment that types the remainder again.
    {"cast to int under a compound assignment",
     "int g, x, y; long r; unsigned u;\n"
     "main() { r = -1; u = 0xfffffffd; g = 7; x = 0; x |= (g % ((int)(u | u)));\n"
     "  g = 466; y = 0; y |= (g % ((int)((r++) | ((unsigned)0xffffbd7f))));\n"
     "  return x * 10 + y + r + 20; }\n",
     30},
    // A compound divide of a char whose value goes to an unsigned char:
    // the char is sign-extended for the divide.
    {"char divided into an unsigned char",
     "char c, g; unsigned char u, v; char *p;\n"
     "main() { c = -5; g = 0; p = &c; u = (c /= ((char)(-5)));\n"
     "  c = -10; v = (((*p) /= ((char)(-5))) - g); return u * 10 + v + c * 100; }\n",
     212},
    // The 0 that an unsigned product with 0 folds to is still unsigned.
    {"unsigned zero product compared",
     "unsigned long u; int g;\n"
     "main() { g = -37; u = 5; if ((u * (!(~(-15)))) >= g) return 1; return 2; }\n",
     2},
    // Under -c a variable's cached copy is not read after a store through
    // a pointer to it.
    {"store through a pointer to a cached variable",
     "long a[4]; long g;\n"
     "main() { register long *p; a[3] = 5; g = 7; p = a + 3; p[-1] += a[3]; (*p) = g;\n"
     "  return a[2] * 10 + a[3]; }\n",
     57},
    // Multiplying by an unsigned all-ones, or xoring an unsigned 0, keeps
    // the operation unsigned for the remainder or compare above it.
    {"unsigned identities keep their type",
     "long a; unsigned char b; short s;\n"
     "main() { int r; a = 28425; b = 0; s = 1; r = 0;\n"
     "  if (((a * ((unsigned long)0xffffffff)) % (-10)) == 0xffff90f7) r += 1;\n"
     "  if ((((unsigned long)0x0) ^ (s > 0)) <= (~(((long)b) | 16))) r += 2;\n"
     "  if ((((unsigned)0) + (-s)) > 5) r += 4;\n"
     "  return r + 10; }\n",
     17},
    // An unsigned 0 less a value, or an unsigned power of two times one,
    // stays unsigned: no negation or shift of the signed value.
    {"unsigned zero less and unsigned times",
     "int a; unsigned char b;\n"
     "main() { int r; a = 745149013; b = 0; r = 0;\n"
     "  if ((-1) < (-(((unsigned long)0x0) - ((long)b)))) r += 1;\n"
     "  if (((((unsigned)0x4) * a) / 10) == 298059605) r += 2;\n"
     "  return r + 10; }\n",
     12},
    // A value cast to unsigned and divided by -1, and a product by an
    // unsigned power of two, are unsigned operations.
    {"cast to unsigned over -1, times an unsigned power of two",
     "int a, b;\n"
     "main() { int r; a = 5; b = -3; r = 0;\n"
     "  if (((unsigned)(a >> 1)) / (-1) == 0) r += 1;\n"
     "  if (((b * ((unsigned)0x8000000)) % 10) == 2) r += 2;\n"
     "  return r + 10; }\n",
     13},
    // A short remainder assigned over -1 is 0, also for -32768.
    {"short remainder over -1",
     "short s, t;\n"
     "main() { s = 1; s <<= 15; t = s; s %= ((short)(-1)); t %= ((short)(-1)); return s + t + 3; }\n",
     3},
    // An unsigned constant subtracted after a constant stays unsigned.
    {"constants merged across an unsigned one",
     "char c;\n"
     "main() { c = 2; if ((c == 2) <= (((-637) + ((int)c)) - ((unsigned long)0xfffffff7))) return 4; return 5; }\n",
     4},
};

void PrintTo(const regress &p, std::ostream *os)
{
    *os << p.name;
}

class regressions : public testing::TestWithParam<regress> {};

TEST_P(regressions, agree_with_the_reference)
{
    if (auto why = ztest::refmissing(); !why.empty())
        GTEST_SKIP() << why;
    const auto &p = GetParam();
    std::string src = ztest::withprelude(p.src);
    auto want = ztest::runref(src);
    ASSERT_TRUE(want.built) << want.log;
    ASSERT_EQ(want.run.status, p.status) << "the reference disagrees with the hand-worked answer";
    if (auto why = ztest::cprogskip(); !why.empty())
        GTEST_SKIP() << why;
    auto builds = ztest::allbuilds();
    std::vector<std::string> diffs(builds.size());
    ztest::parallel(int(builds.size()), [&](int i) { diffs[i] = ztest::rundiff(want, ztest::runc(src, builds[i])); });
    for (std::size_t i = 0; i < builds.size(); ++i)
        EXPECT_EQ(diffs[i], "") << ztest::buildname(builds[i]);
}

std::string caseid(const testing::TestParamInfo<regress> &info)
{
    std::string s;
    for (const char *c = info.param.name; *c; ++c)
        s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(shrunk, regressions, testing::ValuesIn(progs), caseid);

} // namespace
