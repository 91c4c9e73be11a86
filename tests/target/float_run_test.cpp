// Float and double programs through the whole toolchain, in math mode 0
// (the trap handler) and 1 (-t, the library) on kcc020 and kcc, and in
// 68881 code (-t881) on kcc020: the
// arithmetic, every conversion, compares (NaN where C answers, -0.0 and
// a tiny double against zero), ?:, increments, compound assignments that
// widen, float and double arguments in every position and results. Each
// program prints the bits of its values; the expected output is that of
// the same program built by the m68k cross compiler under qemu. The
// stand-in's math routines change d1 whenever they may, so a value kept
// there wrongly shows.
#include "cprog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A double's bits, as two unsigned long words.
const std::string pdsrc = "pd(x) double x; { int *p; p = (int *)&x; pru(p[0]); pru(p[1]); }\n";

// One case: a program and the name its test gets. The name serves only as the test's identifier,
// so it can be reworded freely as long as caseid keeps the cases apart.
struct floatprog {
    const char *name;
    // The program in old-style C, complete but for pd, which the test puts in front along with the
    // prelude. The reference compiler and the toolchain get this same text, so it must be valid
    // for both; the case with remote data defines that word away under __GNUC__ for this reason.
    std::string src;
};

// Some values are picked so that the result shows the rule used. In big += e, 16777216 +
// 1.00000001 is done in double and rounds to the float 16777218; with e narrowed to float first,
// the sum would be 16777217, a tie that rounds back to 16777216. The case with four register ints
// prints them at the end as 4321, which shows that the pushed doubles left them alone.
const floatprog progs[] = {
    {"arithmetic",
     "double a = 1.5, b = -2.25, c; float f = 3.5, g = -0.75, h;\n"
     "main() { c = a + b; pd(c); c = a - b; pd(c); c = a * b; pd(c); c = a / b; pd(c); c = -a; pd(c);\n"
     " h = f + g; pd(h); h = f - g; pd(h); h = f * g; pd(h); h = f / g; pd(h); h = -f; pd(h);\n"
     " c = a * b + (a - 4.0) * (b + 0.5); pd(c); c = (a + 1.0) * (b - 2.0) - a * a; pd(c);\n"
     " c = a - (b - (a - (b - 1.0))); pd(c); h = f * f * f - g; pd(h); c = 1.0 / 3.0 + a; pd(c);\n"
     " c = a; c = c * c * c * c * c; pd(c); return 0; }\n"},
    {"conversions",
     "double d; float f; int i; unsigned u; char c; short s; unsigned char uc; unsigned short us;\n"
     "main() { d = 3e9; u = d; pru(u); d = -5.75; u = d; pru(u); i = d; pr(i); d = 2147483647.0; i = d; pr(i);\n"
     " f = 3e9; u = f; pru(u); f = -7.5; u = f; pru(u); i = f; pr(i);\n"
     " i = -7; d = i; pd(d); f = i; pd(f); u = 4000000000; d = u; pd(d); f = u; pd(f);\n"
     " u = 4294967295; f = u; pd(f); d = u; pd(d); u = 5; d = u; pd(d);\n"
     " d = 0.1; f = d; pd(f); d = f; pd(d); d = 65.9; c = d; pr(c); d = -300.5; s = d; pr(s);\n"
     " d = 200.7; uc = d; pr(uc); d = 60000.2; us = d; pr(us); c = -12; d = c; pd(d); s = -1234; f = s; pd(f);\n"
     " uc = 250; d = uc; pd(d); us = 65000; f = us; pd(f); f = 1e30; d = f; pd(d); return 0; }\n"},
    {"compares",
     "double z = 0.0, nz, nan, one = 1.0, two = 2.0, m = -3.0, t; float f = 1.5, g = -2.5;\n"
     "main() { int *p; nz = -z; if (nz == 0.0) pr(1); if (nz) pr(2); else pr(3); if (nz != 0.0) pr(99);\n"
     " nan = z / z; if (nan == nan) pr(4); if (nan != nan) pr(5); if (nan == 0.0) pr(6); if (nan != one) pr(7);\n"
     " p = (int *)&t; p[0] = 0; p[1] = 1; if (t == 0.0) pr(8); else pr(9); if (t) pr(10); if (!t) pr(11);\n"
     " pr(one < two); pr(one > two); pr(one <= one); pr(two >= m); pr(m < z); pr(m == -3.0); pr(one != one);\n"
     " pr(f < g); pr(f > g); pr(g <= -2.5); pr(f == 1.5); pr(f != g); pr(g < 0.0); pr(f > 0.0); pr(m < 0.0);\n"
     " if (one < two && f > g) pr(12); if (one > two || g > f) pr(13); if (!(m >= z)) pr(14);\n"
     " pr(f < one); pr(one < f); return 0; }\n"},
    {"conditional operator, increments and compound assignments",
     "double a = 2.5, b = -1.0, c, e = 1.00000001; float f = 0.5, g, big = 16777216.0; int i;\n"
     "main() { for (i = 0; i < 3; i++) { c = i ? a : b; pd(c); g = i > 1 ? f : -f; pd(g); }\n"
     " c = a++; pd(c); pd(a); c = ++a; pd(c); c = b--; pd(c); pd(b); c = --b; pd(c); a++; --b; pd(a); pd(b);\n"
     " g = f++; pd(g); pd(f); g = --f; pd(g); f--; pd(f);\n"
     " a += b; pd(a); a -= 0.25; pd(a); a *= b; pd(a); a /= 4.0; pd(a); c = (a += 1.0); pd(c);\n"
     " f += 1.25; pd(f); f *= f; pd(f); f -= a; pd(f); f /= 3; pd(f);\n"
     " big += e; pd(big); big = 16777216.0; big -= -e; pd(big); g = 1.0; g += 1e-8; pd(g); return 0; }\n"},
    {"arguments in every position and results",
     "double sq(x) double x; { return x * x; }\n"
     "float half(x) float x; { return x / 2; }\n"
     "double mix(i, d, j) int i; double d; int j; { return i + d * j; }\n"
     "double mix2(d, i) double d; int i; { return d - i; }\n"
     "double mix3(i, j, d) int i, j; double d; { return (i - j) * d; }\n"
     "double mix4(f, g) float f, g; { return f * 4.0 - g; }\n"
     "double mix5(a, b, c) double a, b, c; { return a - b * c; }\n"
     "int toint(d) double d; { return d; }\n"
     "unsigned tou(f) double f; { return f; }\n"
     "int h(i, b) int i, b; { return i * 100 + b; }\n"
     "double d = 1.25; float f = 3.75;\n"
     "main() { int b; b = 7; pd(sq(d)); pd(half(f)); pd(mix(3, d, -2)); pd(mix2(d, 5)); pd(mix3(9, 4, d));\n"
     " pd(mix4(f, d)); pd(mix5(d, f, 2.0)); pr(toint(-d * 10.0)); pru(tou(f * 1e9)); pr(h((int)f, b));\n"
     " pr(h(b, (int)f)); pd(sq(sq(d) + 1.0) - sq(f)); pd(mix(toint(f), sq(d), b)); return 0; }\n"},
    {"arrays, pointers and indexes",
     "double a[6] = {1.5, -2.0, 3.25, 0.5, 8.0, -0.125}; float b[4] = {2.5, -1.5, 0.75, 4.0};\n"
     "double sum(p, n) double *p; int n; { double s; s = 0.0; while (n--) s += *p++; return s; }\n"
     "main() { register int i, j; register double *p; double t[6]; int k;\n"
     " for (i = 0; i < 6; i++) { j = 5 - i; t[i] = a[j] * 2.0 - a[i]; } for (k = 0; k < 6; k++) pd(t[k]);\n"
     " pd(sum(t, 6)); p = t; *p++ = b[1]; *p++ = a[2] + b[3]; p[1] = p[-1] * b[0]; pd(t[0]); pd(t[1]); pd(t[3]);\n"
     " i = 2; a[i]++; pd(a[i]); b[i] -= a[i + 1]; pd(b[i]); a[i + 1] *= b[i - 1] + a[i]; pd(a[3]);\n"
     " j = 1; t[i + j] = (a[i] < a[j]) ? a[i] : t[j]; pd(t[3]); if (b[j] < b[i]) pd(b[j]); return 0; }\n"},
    {"struct members, remote data and casts",
     "#ifdef __GNUC__\n#define remote\n#endif\n"
     "struct pt { char tag; double x; float y; int n; } q, *pq;\n"
     "remote double rd = 6.5; remote float rf = -1.25;\n"
     "double (*fp)(); double twice(v) double v; { return v + v; }\n"
     "main() { pq = &q; q.x = 2.5; q.y = q.x * 3.0; pq->n = pq->x; pd(q.y); pr(q.n); pq->x += pq->y; pd(q.x);\n"
     " rd = rd * rf + q.x; pd(rd); rf = rd; pd(rf); pr((char)(rd * 10.0)); pr((short)-rd); pru((unsigned)rf + 1);\n"
     " fp = twice; pd((*fp)(rd)); q.tag = (char)(q.y * 2.0); pr(q.tag); pr(q.y > rf ? 1 : 2); return 0; }\n"},
    {"floating truth values and logical operators",
     "double d = 0.0, e = -1.5, *pd0; float f = 2.0, g = 0.0; int i;\n"
     "double pick(c) int c; { return c ? e : d; }\n"
     "main() { i = d > e; pr(i); i = !d; pr(i); i = !e; pr(i); i = f && e; pr(i); i = g || d; pr(i);\n"
     " i = (f > 1.0) + (e < -2.0) * 2 + (d == g) * 4; pr(i); if (d || f < e) pr(10); if (e && !g) pr(11);\n"
     " pd(i > 3 ? pick(1) : pick(0) + f); pd(f ? e : d); pd(!d ? f * e : 0.0); return 0; }\n"},
    {"bit fields and floating values",
     "struct { unsigned u:5; int s:7; unsigned w:20; } bf; double d = -9.75; float f = 21.5;\n"
     "main() { bf.u = f; bf.s = d; bf.w = d * -1000.0; pr(bf.u); pr(bf.s); pr(bf.w); d = bf.s; pd(d); f = bf.u + bf.w;\n"
     " pd(f); d = bf.s * 0.5 + bf.u; pd(d); if (bf.s < f) pr(1); bf.u += 3; f = bf.u; pd(f); return 0; }\n"},
    {"doubles pushed when no register pair is free",
     "double a = 1.5, b = -2.0, c = 3.25, e = 0.5, f = 4.0, g = -0.25, h = 2.0, k = 8.0;\n"
     "main() { register int i, j, m, n; i = 1; j = 2; m = 3; n = 4;\n"
     " pd(((((a + b) * (c + e)) * ((f + g) * (h + k))) * (((a - k) * (b - h)) * ((c - g) * (e - f)))) -\n"
     "    ((((a * b) + (c * e)) * ((f * g) + (h * k))) + (((a * k) - (b * h)) * ((c * g) - (e * f)))));\n"
     " pru(i + j * 10 + m * 100 + n * 1000); return 0; }\n"},
    {"fp register variables and more temporaries than registers",
     "double a = 1.5, b = -2.0, c = 3.25, e = 0.5;\n"
     "double f6(x) double x; { register double r1, r2, r3, r4, r5, r6;\n"
     " r1 = x; r2 = r1 * 2.0; r3 = r2 + r1; r4 = r3 - 1.0; r5 = r4 * r4; r6 = r5 / 2.0; r6++; r5 += r1;\n"
     " return ((r1 + r2) * (r3 + r4)) * ((r5 + r6) * (r1 - r6)) + ((a + b) * (c + e)) * ((a - c) * (b - e)); }\n"
     "main() { register double q; register float p; q = 2.0; p = 0.25; pd(f6(a)); pd(q * f6(b)); q++; pd(q);\n"
     " pd(((a + b) * (c + e)) * ((a - c) * (b - e)) - ((a * b) + (c * e)) * ((a / e) - (b / e))); pd(p + q);\n"
     " return 0; }\n"},
};

// The builds each program is compared in: kcc020 and kcc, each with and without -t, then -t881,
// -c, and -c with -t on kcc. None sets optimize, so with KTEST_KOPT set runc also puts each one
// that builds through kopt.
std::vector<ztest::cbuild> floatbuilds()
{
    std::vector<ztest::cbuild> v;
    for (bool m68000 : {false, true})
        for (bool lib : {false, true}) {
            ztest::cbuild b;
            b.m68000 = m68000;
            if (lib)
                b.ccopts = {"-t"};
            v.push_back(b);
        }
    // fpu and cached keep the default m68000 = false and so use kcc020; -t881 is tried there
    // alone. cached leaves out -t and so covers math mode 0 with -c, while cached000 covers mode
    // 1.
    ztest::cbuild fpu, cached, cached000;
    fpu.ccopts = {"-t881"};
    cached.ccopts = {"-c"};
    cached000.m68000 = true;
    cached000.ccopts = {"-c", "-t"};
    v.push_back(fpu);
    v.push_back(cached);
    v.push_back(cached000);
    return v;
}

class floatprogs : public testing::TestWithParam<floatprog> {};

// Runs the reference once and compares every build with it. Missing tools skip the test, a broken
// reference stops it because comparing with it would say nothing, and a differing build is
// reported while the others are still checked.
TEST_P(floatprogs, agree_with_the_reference)
{
    if (auto why = ztest::refmissing(); !why.empty())
        GTEST_SKIP() << why;
    if (auto why = ztest::cprogskip(); !why.empty())
        GTEST_SKIP() << why;
    const auto &p = GetParam();
    // pd reads a double as two ints, high word first on this big-endian target: -0.75 prints
    // 3219652608 and 0. Old-style calls widen a float argument to double, so pd serves both types.
    std::string src = ztest::withprelude(pdsrc + p.src);
    // The reference run supplies the expected output; the table holds no results, so a new case
    // needs only its source.
    auto want = ztest::runref(src);
    ASSERT_TRUE(want.built) << want.log;
    ASSERT_EQ(want.run.err, "");
    auto builds = floatbuilds();
    // One slot per build, made before parallel starts: each call writes only its own string, so
    // the vector never grows while it is in use.
    std::vector<std::string> diffs(builds.size());
    // src, want and builds are only read inside the calls, and runc works in a temporary folder of
    // its own, so builds can overlap without mixing up their files.
    ztest::parallel(static_cast<int>(builds.size()),
                    [&](int i) { diffs[i] = ztest::rundiff(want, ztest::runc(src, builds[i])); });
    // The checks are made here, after parallel returns, in the order of the builds. EXPECT lets
    // the loop go on, so one run names each build that differs, with its difference.
    for (std::size_t i = 0; i < builds.size(); ++i)
        EXPECT_EQ(diffs[i], "") << ztest::buildname(builds[i]);
}

// Names the test after its case. GoogleTest takes letters, digits and underscores in such a name
// and needs it to be unique, so two cases must differ in more than punctuation.
std::string caseid(const testing::TestParamInfo<floatprog> &info)
{
    std::string s;
    // Each other character becomes one underscore: "compares" stays as it is, and the comma and
    // blank in "members, remote" give members__remote. The cast is needed because isalnum is
    // undefined for negative characters.
    for (const char *c = info.param.name; *c; ++c)
        s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return s;
}

// Makes one test for each case, with names like
// table/floatprogs.agree_with_the_reference/arithmetic; a new entry in progs is picked up without
// a change here.
INSTANTIATE_TEST_SUITE_P(table, floatprogs, testing::ValuesIn(progs), caseid);

} // namespace
