// C programs proved against the reference: each is built by kcc020 and
// kcc with and without -c and -s, run on zrun and compared with the same
// text built by the cross compiler and run under qemu. The programs keep
// to C whose meaning does not hang on the integer promotions, which our
// compilers do not apply; those with an answer worked out by hand also
// check it against the reference.
#include "cprog.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct cprog {
    const char *name;
    std::string src;  // a file of cprogs/ when it ends in ".c"
    int status = -1;  // the exit status worked out by hand; -1 none
};

const char *const remotedef = "#ifdef __GNUC__\n#define remote\n#endif\n";

const cprog progs[] = {
    {"intops", "intops.c", 42},
    {"narrow", "narrow.c", 7},
    {"divmod", "divmod.c", 0},
    {"shifts", "shifts.c", 0},
    {"compound", "compound.c", 0},
    {"incdec", "incdec.c", 5},
    {"cond", "cond.c", 12},
    {"loops", "loops.c", 50},
    {"spill", "spill.c", 0},
    {"spillnarrow", "spillnarrow.c", 0},
    {"calls", "calls.c", 5},
    // Constants folded by the operation's type, and a product or mask by
    // zero that still does what its other operand does.
    {"folding keeps types and effects",
     "int g = 3; unsigned int u = 7; int s = -16152 / (unsigned)3;\n"
     "f() { g++; return 5; }\n"
     "main() { int r, t; r = 0;\n"
     "  if ((-16152) % ((unsigned)3) == 1) r += 1;\n"
     "  if (s == 1431650381) r += 2;\n"
     "  t = (g = 8) * 0; if (g == 8 && t == 0) r += 4;\n"
     "  t = f() & 0; if (g == 9 && t == 0) r += 8;\n"
     "  u *= (g += 1) * 0; if (g == 10 && u == 0) r += 16;\n"
     "  t = 0 / f(); if (g == 11 && t == 0) r += 32;\n"
     "  return r; }\n",
     63},
    // An indexed operand through a register pointer: the member's
    // displacement counts once.
    {"index displacement",
     "struct mat { int n; int m[4][2]; int d[3]; } M;\n"
     "main() { register struct mat *p; register int i, j; p = &M; i = 1; j = 1;\n"
     "  M.m[1][1] = 6; M.m[2][0] = 9; M.d[1] = 30; M.d[2] = 70;\n"
     "  p->d[i] += 5; p->m[j + 1][i] = 4;\n"
     "  return p->m[i][j] + p->d[1] + M.m[2][1] * 10; }\n",
     81},
    // Quotient and remainder of the same variable: the register holding
    // the remainder pair is not taken for n.
    {"digit loop",
     "main() { int n, d, s; n = 12345; s = 0;\n"
     "  while (n != 0) { d = n % 10; n = n / 10; s = s * 10 + d; }\n"
     "  return s % 256; }\n",
     54321 % 256},
    {"word divide by immediate", "short s = -1234;\nmain() { s = s / 10; s = s % 7; return s + 10; }\n", 6},
    // Zero extensions compared: unsigned order.
    {"widened unsigned compare",
     "unsigned char a = 200, b = 100;\nunsigned short c = 40000, d = 300;\n"
     "main() { if ((int)a < (int)b) return 1; if ((int)c < (int)d) return 2; if ((int)b > (int)a) return 3;\n"
     "  return 4; }\n",
     4},
    // The remainder as a condition.
    {"remainder as condition",
     "main() { register int r, n, a, b; r = 10; n = 5; if (r %= n) return 1;\n"
     "  a = 12; b = 18; while ((a %= b) && (b %= a)) ; return a + b + 2; }\n",
     8},
    // A postponed increment tested after an assignment.
    {"postponed increment in a condition",
     "struct q { int cnt; } Q;\n"
     "main() { register struct q *qp; register int x, y; qp = &Q;\n"
     "  if ((x = qp->cnt++) > 0) return 1; x = -1; y = 1; if ((x += y++) > 0) return 2;\n"
     "  return 3 + Q.cnt * 10 + y * 100; }\n",
     213},
    {"pointer step kept without a compare",
     "int a[2];\nmain() { register int *p; a[1] = 5; p = a; if ((*p++ += 1) > 0) ; return *p + a[0] * 10; }\n", 15},
    {"step of the pointer and of the element",
     "int a[2] = {7, 9};\nmain() { register int *p; int *q, x, y; p = a; x = (*p++)++; q = p; y = (*q++)++;\n"
     "  return x * 10 + a[0] + (a[1] - 10) + (q - a) * 50; }\n",
     178},
    {"narrow register product tested at its width",
     "main() { register short s; register char c; s = 256; c = 16;\n"
     "  if ((s *= 256) == 0) { if ((c *= 16) == 0) return 1; return 2; } return 3; }\n",
     1},
    {"bit set beyond the width", "struct { char a; char c; } s;\nmain() { s.a = 0; s.c = 1; s.c |= 0x100; return s.a * 10 + s.c; }\n",
     1},
    {"remote array past 64k",
     std::string(remotedef) + "remote char big[70000];\n"
                              "main() { big[65540] = 1; big[69999] = 2; return big[4] * 10 + big[65540] + big[69999] * 4; }\n",
     9},
};

std::string source(const cprog &p)
{
    std::string s = p.src;
    return ztest::withprelude(s.size() > 2 && s.compare(s.size() - 2, 2, ".c") == 0 ? ztest::cprogfile(s) : s);
}

void PrintTo(const cprog &p, std::ostream *os)
{
    *os << p.name;
}

class cprogs : public testing::TestWithParam<cprog> {};

TEST_P(cprogs, agree_with_the_reference)
{
    if (auto why = ztest::refmissing(); !why.empty())
        GTEST_SKIP() << why;
    const auto &p = GetParam();
    std::string src = source(p);
    auto want = ztest::runref(src);
    ASSERT_TRUE(want.built) << want.log;
    ASSERT_EQ(want.run.err, "");
    if (p.status >= 0) {
        ASSERT_EQ(want.run.status, p.status) << "the reference disagrees with the hand-worked answer";
    }
    if (auto why = ztest::cprogskip(); !why.empty())
        GTEST_SKIP() << why;
    auto builds = ztest::allbuilds();
    std::vector<std::string> diffs(builds.size());
    ztest::parallel(static_cast<int>(builds.size()),
                    [&](int i) { diffs[i] = ztest::rundiff(want, ztest::runc(src, builds[i])); });
    for (std::size_t i = 0; i < builds.size(); ++i)
        EXPECT_EQ(diffs[i], "") << ztest::buildname(builds[i]);
}

std::string caseid(const testing::TestParamInfo<cprog> &info)
{
    std::string s;
    for (const char *c = info.param.name; *c; ++c)
        s += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(table, cprogs, testing::ValuesIn(progs), caseid);

// The reference itself, on an answer worked out by hand: the prelude's
// output routines, main's status and exit, on both processors.
TEST(creference, prints_and_exits)
{
    if (auto why = ztest::refmissing(); !why.empty())
        GTEST_SKIP() << why;
    for (bool m68000 : {false, true}) {
        SCOPED_TRACE(m68000 ? "68000" : "68020");
        auto r = ztest::runref(ztest::withprelude("main() { pr(0); pr(-2147483647 - 1); pru(4294967295);\n"
                                                  "  pr(-305); if (pr(7), 1) { exit(9); } return 3; }\n"),
                               m68000);
        ASSERT_TRUE(r.built) << r.log;
        EXPECT_EQ(r.run.out, "0\n-2147483648\n4294967295\n-305\n7\n");
        EXPECT_EQ(r.run.status, 9);
        auto s = ztest::runref(ztest::withprelude("main() { return 300; }\n"), m68000);
        EXPECT_EQ(s.run.status, 300 % 256);
    }
}

} // namespace

namespace {

// A recursion deeper than the start-up's stack is stopped by the stack
// check that every function calls at its entry (the runner's status 131),
// in every mode that keeps the check.
TEST(cstack, deep_recursion_is_stopped_by_the_stack_check)
{
    if (auto why = ztest::compilerskip(); !why.empty())
        GTEST_SKIP() << why;
    const std::string src = "f(n) int n; { return n == 0 ? 0 : 1 + f(n - 1); }\n"
                            "main() { return f(100000) == 100000; }\n";
    for (auto &b : ztest::allbuilds()) {
        if (std::find(b.ccopts.begin(), b.ccopts.end(), "-s") != b.ccopts.end())
            continue;
        auto r = ztest::runc(src, b);
        ASSERT_TRUE(r.built) << ztest::buildname(b) << "\n" << r.log;
        EXPECT_EQ(r.run.status, 131) << ztest::buildname(b) << "\n" << r.run.err;
        EXPECT_NE(r.run.err.find("stack overflow"), std::string::npos) << ztest::buildname(b) << "\n" << r.run.err;
    }
}

} // namespace
