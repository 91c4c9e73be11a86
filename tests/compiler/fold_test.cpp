// Constant folding: values over constants with their diagnostics, the
// identities, strength reduction, constant chains, lifted commas, and the
// guards on unsigned and out-of-width rewrites.
#include "units.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kcc;

namespace {

// The size is passed apart from the type, so a caller must keep the two in step: 1 for a char, 4
// for an int or a float.
exnode *var(const char *name, typeword t, int32_t size)
{
    exnode *n = kcctest::var(name, t);
    n->size = size;
    return n;
}

exnode *D(double v) { return kcctest::dblc(v); }

using kcctest::show;


// These helpers build a new leaf on each call, so no two trees in a table share a node that
// freetree may later release.
exnode *X() { return var("x", tint, 4); }
exnode *U() { return var("u", tunsigned, 4); }
exnode *Ch() { return var("c", tchar, 1); }
exnode *Fv() { return var("f", tfloat, 4); }

// The type is the narrowest signed one that holds v while the size stays 4: C(8) is a tchar and
// C(256) a tshort, both four bytes wide.
exnode *C(int32_t v)
{
    exnode *n = newnode(tint_, nullptr, nullptr, v, 1, 0);
    n->type = consttype(v, true);
    n->size = 4;
    return n;
}


// The node gets the type given here, not one worked out from its operands, so an unsigned or
// double case must pass t itself. A unary operator passes null for r.
exnode *N(int op, exnode *l, exnode *r, typeword t = tint)
{
    exnode *n = newnode(op, l, r, 0, 1, 0);
    n->type = t;
    n->size = t == tdouble ? 8 : 4;
    return n;
}

// The result is the text of show: the operator's number, then its operands. The flag is what fold
// leaves in its second argument, and 0 there does not mean an unchanged tree: x | 4 becomes (107 x
// 2) with flag 0.
struct foldcase {
    std::string what;
    exnode *tree;
    std::string result;
    int flag;
};

TEST(Fold, Rewrites)
{
    kcctest::feed("\n");
    // A call may have side effects, so multiplying it by 0 must not drop it, while x * 0 folds to
    // 0. In 0 && f() and 1 || f() the call would never run, so there it may go.
    exnode *call = N(tcall, var("fn", 0xc5, 4), nullptr);
    // Signedness decides many rows. An unsigned u % 8 is u & 7, but for x = -1 the remainder is -1
    // and the mask would give 7, so the signed form stays. For an int, x-- > 0 equals --x >= 0:
    // with x = 1 both are true. Unsigned, --u >= 0 would hold for every u, so that comparison
    // stays too.
    std::vector<foldcase> cases = {
        {"x * 8", N(ttimes, X(), C(8)), "(102 x 3)", 2},
        {"x *= 8", N(tastimes, X(), C(8)), "(197 x 3)", 2},
        {"u / 4", N(tdiv, U(), C(4), tunsigned), "(101 u 2)", 2},
        {"i / 4", N(tdiv, X(), C(4)), "(106 x 2)", 2},
        {"i /= 4", N(tasdiv, X(), C(4)), "(201 x 2)", 2},
        {"u % 8", N(tmod, U(), C(8), tunsigned), "(103 u 7)", 2},
        {"i % 8 stays", N(tmod, X(), C(8)), "(100 x 8)", 0},
        {"x | 4", N(tor, X(), C(4)), "(107 x 2)", 0},
        {"(x + 3) + 4", N(tplus, N(tplus, X(), C(3)), C(4)), "(96 x 7)", 2},
        {"(x - 3) - 4", N(tminus, N(tminus, X(), C(3)), C(4)), "(97 x 7)", 2},
        {"(x + 3) - 4", N(tminus, N(tplus, X(), C(3)), C(4)), "(96 x -1)", 2},
        {"(x << 2) << 3", N(tshl, N(tshl, X(), C(2)), C(3)), "(102 x 5)", 1},
        {"(x * 2) * 3", N(ttimes, N(ttimes, X(), C(2)), C(3)), "(98 x 6)", 2},
        {"3 * x", N(ttimes, C(3), X()), "(98 x 3)", 0},
        {"(a, b) + c", N(tplus, N(tcomma, var("a", tint, 4), var("b", tint, 4)), var("cc", tint, 4)),
         "(71 a (96 b cc))", 0},
        {"a + (b, c)", N(tplus, var("a", tint, 4), N(tcomma, var("b", tint, 4), var("cc", tint, 4))),
         "(71 b (96 a cc))", 0},
        {"x-- > 0", N(tgt, N(tpostdec, X(), nullptr), C(0)), "(112 (80 x) 0)", 0},
        {"u-- > 0 stays", N(tgt, N(tpostdec, U(), nullptr), C(0)), "(113 (82 u) 0)", 0},
        {"x++ < 0", N(tlt, N(tpostinc, X(), nullptr), C(0)), "(110 (79 x) 0)", 0},
        {"f() * 0 keeps the call", N(ttimes, call, C(0)), "(98 (121 fn) 0)", 0},
        {"x * 0", N(ttimes, X(), C(0)), "0", 1},
        {"0 && f()", N(tandand, C(0), N(tcall, var("fn", 0xc5, 4), nullptr)), "0", 1},
        {"1 || f()", N(toror, C(1), N(tcall, var("fn", 0xc5, 4), nullptr)), "1", 1},
        {"x * 1", N(ttimes, X(), C(1)), "x", 1},
        {"x + 0", N(tplus, X(), C(0)), "x", 1},
        {"x & 0", N(tand, X(), C(0)), "0", 1},
        {"x &= 0", N(tasand, X(), C(0)), "(118 x 0)", 1},
        {"0 - x", N(tminus, C(0), X()), "(86 x)", 2},
        {"x * -1", N(ttimes, X(), C(-1)), "(86 x)", 2},
        {"x / -1", N(tdiv, X(), C(-1)), "(86 x)", 2},
        {"0 / x", N(tdiv, C(0), X()), "0", 1},
        {"0 << x", N(tshl, C(0), X()), "0", 1},
        {"x / 0 is left alone", N(tdiv, X(), C(0)), "(99 x 0)", 0},
        // An unsigned division by all ones or by the top bit is no negation
        // or signed shift.
        {"u / 0xFFFFFFFF", N(tdiv, U(), C(-1), tunsigned), "(99 u -1)", 0},
        {"x / 0x80000000", N(tdiv, X(), C(INT32_MIN)), "(99 x -2147483648)", 0},
        {"u / 0x80000000", N(tdiv, U(), C(INT32_MIN), tunsigned), "(101 u 31)", 2},
        // A bit set in memory stays inside the variable.
        {"c |= 4", N(tasor, Ch(), C(4)), "(202 c 2)", 0},
        {"c |= 256 stays", N(tasor, Ch(), C(256)), "(199 c 256)", 0},
        {"1.5 * 2.0", N(ttimes, D(1.5), D(2.0), tdouble), "d3.000000", 1},
        {"f * 1.0", N(ttimes, Fv(), D(1.0), tdouble), "f", 1},
        {"f * 0.0", N(ttimes, Fv(), D(0.0), tdouble), "d0.000000", 1},
        {"2.0 % 3.0 stays", N(tmod, D(2.0), D(3.0), tdouble), "(100 d2.000000 d3.000000)", 0},
        {"(f + 1.0) + 2.0", N(tplus, N(tplus, Fv(), D(1.0), tdouble), D(2.0), tdouble), "(96 f d3.000000)", 2},
        {"-(2.5)", N(tneg, D(2.5), nullptr, tdouble), "d-2.500000", 1},
    };
    for (auto &c : cases) {
        // Cleared for each row, so a flag set by one tree can't leak into the next.
        int flag = 0;
        testing::internal::CaptureStdout();
        exnode *r = fold(c.tree, &flag);
        std::string msgs = testing::internal::GetCapturedStdout();
        EXPECT_EQ(show(r), c.result) << c.what;
        EXPECT_EQ(flag, c.flag) << c.what;
        EXPECT_EQ(msgs, "") << c.what;
        // The returned root is released, not c.tree, because the two can differ: x * 1 comes back
        // as x alone.
        freetree(r);
    }
}

TEST(Fold, ConstantExpressions)
{
    // The unsigned rows show the operand's bits reread: (unsigned)-7 is 4294967289, so halving
    // gives 2147483644 where the signed -7 / 2 gives -3. A shift count past the width moves every
    // bit out: 1 << 40 is 0 and -8 >> 40 is -1, the sign. INT32_MIN / -1 wraps back to INT32_MIN.
    struct { std::string src; int32_t value; std::string diag; } cases[] = {
        {"3 / 0", 0, "divide by zero"},
        {"3 % 0", 0, "divide by zero"},
        {"(unsigned)-7 % 3", 0, ""},
        {"(unsigned)-7 / 2", 2147483644, ""},
        {"(unsigned)0x80000000 >> 31", 1, ""},
        {"0x80000000 >> 31", -1, ""},
        {"(unsigned)0x10000 > 1", 1, ""},
        {"(unsigned)-1 > 1", 1, ""},
        {"-1 > 1", 0, ""},
        {"(-2147483647 - 1) / -1", INT32_MIN, ""},
        {"(-2147483647 - 1) % -1", 0, ""},
        {"1 << 40", 0, ""},
        {"-8 >> 40", -1, ""},
        {"-7 / 2", -3, ""},
        {"-7 % 2", -1, ""},
        {"!0 + !5 + ~0", 0, ""},
        {"2 == 2 && 3 != 3 || 4 >= 4", 1, ""},
        {"6 & 3 | 8 ^ 1", 11, ""},
        // Operators fold as they are typed, before the dead arm is dropped.
        {"1 ? 2 : 3 / 0", 2, "divide by zero"},
        {"(char)300 + (unsigned char)-1 + (short)65535", 44 + 255 - 1, ""},
        {"sizeof(int[3]) / sizeof(int)", 3, ""},
        {"(int)2.9 + (int)3.5", 5, ""},
        {"(short)70000 + (unsigned char)300", 4464 + 44, ""},
        {"sizeof(double) * 3", 24, ""},
        {"x + 1", 0, "constant expression required"},
    };
    for (auto &c : cases) {
        kcctest::feed(c.src + "\n");
        // feed only supplies the text; the first token has to be read before constexp starts
        // parsing.
        gettok();
        testing::internal::CaptureStdout();
        int32_t v = constexp(0);
        std::string msgs = testing::internal::GetCapturedStdout();
        EXPECT_EQ(v, c.value) << c.src;
        // An empty diag demands complete silence, so a stray message fails the row even when the
        // value is right.
        if (c.diag.empty())
            EXPECT_EQ(msgs, "") << c.src;
        else
            EXPECT_NE(msgs.find("****  " + c.diag + " ****"), std::string::npos) << c.src << "\n" << msgs;
    }
}

TEST(Fold, Helpers)
{
    // INT32_MIN counts as a power of two because its pattern has just bit 31 set. Zero, 3 and -1
    // have no single bit and give -1.
    struct { int32_t v; int log; } logs[] = {{0, -1}, {1, 0}, {2, 1}, {3, -1}, {1024, 10}, {INT32_MIN, 31}, {-1, -1}};
    for (auto &l : logs)
        EXPECT_EQ(pow2log(l.v), l.log) << l.v;
    // With sign false the value is read as unsigned, so -1 is 0xFFFFFFFF and needs tunsigned. The
    // signed rows sit at the edges: 127 still fits a tchar, 128 does not.
    struct { int32_t v; bool sign; typeword t; } types[] = {
        {127, true, tchar}, {-128, true, tchar}, {128, true, tshort}, {-32769, true, tint},
        {255, false, tuchar}, {256, false, tushort}, {65536, false, tunsigned}, {-1, false, tunsigned},
    };
    for (auto &t : types)
        EXPECT_EQ(consttype(t.v, t.sign), t.t) << t.v;
    // An operator that foldint can't compute gives 0 along with a message, which is caught here to
    // be checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(foldint(tdot, 1, 2), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("constant operator"), std::string::npos);
}

} // namespace
