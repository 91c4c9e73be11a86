// Expression typing: the trees typecheck leaves, the conversions it
// records, member resolution, pointer arithmetic and the diagnostics of
// the typing checks.
#include "units.h"

#include <gtest/gtest.h>

using namespace kcc;
using kcctest::show;

namespace {

// The expected trees rest on these layouts: an int and a pointer take 4 bytes and a short 2, and
// an int is aligned to 2, so x in st2 lies at offset 2 and struct st is 6 bytes long. struct inc
// is left without a body on purpose for the row that needs its size, and g and nosuch are left
// undeclared.
const char *const decls =
    "int i, a[3], *ip, *iq, f(); char c, *cp; unsigned u; short s; float fl; double d;"
    "struct st { int x; short y; } sv, *sp; struct st2 { char c3; int x; } s2, *sp2;"
    "struct bfs { unsigned b1:3; unsigned b2:5; } bv; void *vp; int (*fp)();"
    "struct inc *ipn; typedef int tdi; void vf();";

void declareall()
{
    // Makes a second call do nothing, so that the same names are not declared twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    kcctest::feed(std::string(decls) + "\n");
    kcctest::outcap cap;
    // extdef works from the current token, so the first one is fetched before the loop.
    gettok();
    while (token != teof)
        extdef();
}

struct checkcase {
    std::string src;
    std::string tree; // "" to skip the comparison
    // A type of 0 skips the comparison of the type, also in rows that expect a clean tree.
    typeword type;
    std::string diag; // a diagnostic text that must be printed, or ""
};

TEST(Check, Trees)
{
    declareall();
    // incref puts one pointer level on a type, so this is the type of ip.
    const typeword PI = incref(tint);
    // A tree is written operator number first, then its operands. Pointer arithmetic shows its
    // scaling: a[1] adds 4, sp + 1 adds the 6 bytes of struct st, ip + i shifts i left by 2, and
    // ip - iq shifts the difference by 2, while cp - cp needs no scaling. Call arguments form a
    // chain with the last one outermost, each with its own conversion. Rows that end in a warning
    // can still demand a type, as the expression is kept.
    std::vector<checkcase> cases = {
        {"i + 1", "(96 i 1)", tint, ""},
        {"ip - iq", "(106 (97 ip iq) 2)", tint, ""},
        {"cp - cp", "(97 cp cp)", tint, ""},
        {"ip - cp", "", tint, "pointer mismatch"},
        {"sp + 1", "(96 sp 6)", incref(tstruct), ""},
        {"1 + ip", "(96 ip 4)", PI, ""},
        {"ip + i", "(96 ip (102 i 2))", PI, ""},
        {"a[1]", "(85 (96 (84 a) 4))", tint, ""},
        {"sp->y", "(85 (96 sp 4))", tshort, ""},
        {"sv.y", "(85 (96 (84 sv) 4))", tshort, ""},
        {"sp2->x", "(85 (96 sp2 2))", tint, ""},
        {"s2.x", "(85 (96 (84 s2) 2))", tint, ""},
        {"sv.c3", "", 0, "not a member of this struct/union"},
        {"i.x", "", 0, "struct/union object required"},
        {"bv.b2", "(119 (85 (84 bv)))", 0, ""},
        {"&a", "", 0, "lvalue required"},
        {"&f", "", 0, "lvalue required"},
        {"&i", "(84 i)", PI, ""},
        {"*ip", "(85 ip)", tint, ""},
        {"*i", "", tint, "pointer required"},
        {"*ipn", "", 0, "can't determine size"},
        {"g(c, s, fl)", "(121 (85 (84 g)) (arg2 (170 fl) (arg1 (157 s) (arg0 (152 c) _))))", tint, ""},
        {"vf(vf())", "", 0, "cannot use void"},
        {"i ? ip : 5", "", PI, "should be NULL"},
        {"i ? ip : 0", "(120 i (70 ip 0))", PI, ""},
        {"u < 200", "(115 u 200)", tchar, ""},
        {"s < 200", "(111 s 200)", tchar, ""},
        {"tdi + 1", "", 0, "typedef - not a variable"},
        {"nosuch + 1", "", 0, "undeclared identifier"},
        {"i = ip", "", tint, "warning - illegal pointer/integer combination"},
        {"ip = 0", "(118 ip 0)", PI, ""},
        {"ip = 5", "", PI, "warning - illegal pointer/integer combination"},
        {"ip = d", "", PI, "illegal type combination"},
        {"ip = vp", "(118 ip vp)", PI, ""},
        {"vp = ip", "(118 vp ip)", 0x4b, ""},
        {"ip = cp", "", PI, "warning - pointer type mismatch"},
        {"sp = sp2", "", 0, "warning - struct/union pointer mismatch"},
        {"fp++", "", 0, "can't determine size"},
        {"c = i", "(118 c (154 i))", tchar, ""},
        {"bv.b1 = i", "", 0, ""},
        {"i += d", "(191 i (177 d))", tint, ""},
        {"fl = d", "(118 fl (171 d))", tfloat, ""},
        {"(char)i", "(154 i)", tchar, ""},
        {"(int)c + 1", "", tint, ""},
        {"fp()", "(121 (85 fp))", tint, ""},
        {"i()", "", 0, "not a function"},
        {"!i", "(83 i)", tchar, ""},
        {"ip++", "(81 ip)", PI, ""},
        {"ip + d", "", PI, "must be integral"},
        {"sp->i", "", 0, "struct/union member required"},
        {"ip *= 2", "", PI, "operands have incompatible types"},
        {"(int[2])i", "", 0, "cannot cast as function or array"},
        {"i = sv", "", 0, "illegal type combination"},
        {"sv = s2", "", 0, "illegal type combination"},
        {"i ? sv : s2", "", 0, "illegal type combination"},
        {"i ? vf() : 1", "", 0, "illegal type combination"},
        // The second pointer operand leads: the type is that of cp.
        {"i ? ip : cp", "", incref(tchar), "warning - pointer type mismatch"},
        {"ip < cp", "", tchar, "warning - pointer type mismatch"},
        {"ip == 0", "(108 ip 0)", tchar, ""},
        {"u > 5", "(117 u 5)", tchar, ""},
        {"i < u", "(115 i u)", tchar, ""},
    };
    for (auto &c : cases) {
        kcctest::feed(c.src + "\n");
        gettok();
        // Opened before the parse, because the argument expr(0) runs first and may print
        // diagnostics too.
        testing::internal::CaptureStdout();
        exnode *e = typecheck(expr(0), 0, nullptr);
        std::string msgs = testing::internal::GetCapturedStdout();
        if (!c.tree.empty()) {
            EXPECT_EQ(show(e), c.tree) << c.src;
        }
        if (c.type) {
            EXPECT_EQ(e->type, c.type) << c.src;
        }
        // With no diagnostic expected, nothing at all may be printed. Otherwise the stars are part
        // of the search, so the row must give the whole message, including a leading "warning - ".
        if (c.diag.empty())
            EXPECT_EQ(msgs, "") << c.src;
        else
            EXPECT_NE(msgs.find("****  " + c.diag + " ****"), std::string::npos) << c.src << "\n" << msgs;
        freetree(e);
        // Errors provoked on purpose must not count towards later rows or tests.
        errcount = 0;
    }
}

} // namespace

namespace {

// A comparison is made in the usual arithmetic type of its operands, by
// the matrix of the type rules, and in its unsigned form when that type
// is unsigned; every mix of the eight base types.
TEST(Check, ComparisonTypes)
{
    // The digit in each name is the number of its type, so v1 to v8 match the rows and columns of
    // the matrix and the values it holds.
    kcctest::feed("char v1; unsigned char v2; short v3; unsigned short v4; int v5; unsigned v6;"
                  " float v7; double v8;\n");
    {
        // The block ends the life of cap before the loop below starts captures of its own.
        kcctest::outcap cap;
        gettok();
        while (token != teof)
            extdef();
    }
    // Rows are the left operand and columns the right, each less one. Two chars compare as char,
    // without widening to int. A char with an unsigned char gives 3, the short that holds both
    // ranges, and a short with an unsigned short gives 5, the int. The table is symmetric, so
    // swapping operands must not change the type.
    const typeword matrix[8][8] = {
        {1, 3, 3, 5, 5, 6, 7, 8}, {3, 2, 3, 4, 5, 6, 7, 8}, {3, 3, 3, 5, 5, 6, 7, 8},
        {5, 4, 5, 4, 5, 6, 7, 8}, {5, 5, 5, 5, 5, 6, 7, 8}, {6, 6, 6, 6, 6, 6, 7, 8},
        {7, 7, 7, 7, 7, 7, 7, 8}, {8, 8, 8, 8, 8, 8, 8, 8},
    };
    for (int l = 1; l <= 8; l++) {
        for (int r = 1; r <= 8; r++) {
            std::string src = "v" + std::to_string(l) + " < v" + std::to_string(r);
            typeword t = matrix[l - 1][r - 1];
            // 2, 4 and 6 are the unsigned char, unsigned short and unsigned.
            bool uns = t == 2 || t == 4 || t == 6;
            kcctest::feed(src + "\n");
            gettok();
            testing::internal::CaptureStdout();
            // Prepared, so the operands carry out their conversions.
            exnode *e = prepexp(expr(0));
            std::string msgs = testing::internal::GetCapturedStdout();
            EXPECT_EQ(msgs, "") << src;
            // The unsigned operator lies 4 above the signed one, as in the trees 111 for s < 200
            // and 115 for u < 200.
            EXPECT_EQ(e->op, uns ? tlt + 4 : tlt) << src;
            EXPECT_EQ(e->type, tchar) << src;
            // Both sides must end in the common type: for v1 < v4 each operand has type 5, though
            // neither was declared so.
            EXPECT_EQ(e->left->type, t) << src;
            EXPECT_EQ(e->right->type, t) << src;
            freetree(e);
        }
    }
    errcount = 0;
}

} // namespace
