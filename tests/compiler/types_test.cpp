// The operator type rules and conversions: the operation type and the
// operand conversions each rule chooses, and what coerce makes of nodes
// and constants.
#include "units.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kcc;

namespace {

using kcctest::var;

// C, D and K make constant leaves: an int, a double, and an integer constant of a given type. K
// keeps the value as passed, so K(200, tuchar) holds 200 in a node of size 4.
exnode *C(int32_t v) { return kcctest::intc(v, tint); }
exnode *D(double v) { return kcctest::dblc(v); }
exnode *K(int32_t v, typeword t) { return kcctest::intc(v, t); }



// One call of bintypes. The operands are a variable of type lt and either a variable of type rt
// or, when rt is 0, the constant rc. The constant matters because its value can decide the type:
// char & 255 is done in short, while char & 70000 needs int.
struct rulecase {
    std::string what;
    int op;
    typeword lt, rt; // operand types; 0 for the right: an int constant
    int32_t rc;      // that constant
    // The type the result goes into, or 0 when the surroundings ask for none. It can narrow an
    // operation: uchar + uchar is done in short by itself, but in uchar when the result goes into
    // a uchar.
    typeword want;
    // The type the node ends with, then the conversions left pending on the left and right
    // operands.
    typeword result, lconv, rconv;
};

// Runs each row through bintypes and checks the type of the node and the pending conversions of
// both operands.
TEST(Types, OperatorRules)
{
    kcctest::feed("\n");
    const typeword P = incref(tint);
    // A wanted narrow type may narrow a left shift but not a right one. The low byte of int << n
    // depends on low bits alone, so it is done in char; in 0x100 >> 1 = 0x80 a high bit moves down
    // into the byte, so the shift stays in int. Products of two shorts keep short operands under
    // an int result, and short / short takes an int on the left and a short on the right.
    std::vector<rulecase> cases = {
        {"uchar + uchar", tplus, tuchar, tuchar, 0, 0, tshort, tshort, tshort},
        {"uchar + uchar into uchar", tplus, tuchar, tuchar, 0, tuchar, tuchar, tuchar, tuchar},
        {"short + unsigned", tplus, tshort, tunsigned, 0, 0, tunsigned, tunsigned, tunsigned},
        {"int - char", tminus, tint, tchar, 0, 0, tint, tint, tint},
        {"pointer + int", tplus, P, tint, 0, 0, tint, tint, tint},
        {"float + int", tplus, tfloat, tint, 0, 0, tfloat, tfloat, tfloat},
        {"double + float into char", tplus, tdouble, tfloat, 0, tchar, tdouble, tdouble, tdouble},
        {"short * short", ttimes, tshort, tshort, 0, 0, tint, tshort, tshort},
        {"short * ushort", ttimes, tshort, tushort, 0, 0, tint, tint, tint},
        {"ushort * ushort", ttimes, tushort, tushort, 0, 0, tint, tushort, tushort},
        {"char * uchar", ttimes, tchar, tuchar, 0, 0, tint, tshort, tshort},
        {"uchar * uchar", ttimes, tuchar, tuchar, 0, 0, tint, tushort, tushort},
        {"int * uchar", ttimes, tint, tuchar, 0, 0, tunsigned, tunsigned, tunsigned},
        {"double * char", ttimes, tdouble, tchar, 0, 0, tdouble, tdouble, tdouble},
        {"short / short", tdiv, tshort, tshort, 0, 0, tshort, tint, tshort},
        {"char / char", tdiv, tchar, tchar, 0, 0, tshort, tint, tshort},
        {"int / short", tdiv, tint, tshort, 0, 0, tint, tint, tint},
        {"ushort % short", tmod, tushort, tshort, 0, 0, tint, tint, tint},
        {"ushort % uchar", tmod, tushort, tuchar, 0, 0, tushort, tint, tushort},
        {"unsigned / int", tdiv, tunsigned, tint, 0, 0, tunsigned, tunsigned, tunsigned},
        {"int >> into char", tshr, tint, tint, 0, tchar, tint, tint, tint},
        {"short >> into int", tshr, tshort, tint, 0, tint, tint, tint, tint},
        {"ushort >> into int", tshr, tushort, tint, 0, tint, tunsigned, tunsigned, tint},
        {"char << 3 into short", tshl, tchar, 0, 3, tshort, tshort, tshort, tchar},
        {"char << 9 into short", tshl, tchar, 0, 9, tshort, tint, tint, tchar},
        {"int << into char", tshl, tint, tint, 0, tchar, tchar, tchar, tint},
        {"int & 255", tand, tint, 0, 255, 0, tint, tint, tint},
        {"char & 255", tand, tchar, 0, 255, 0, tshort, tshort, tshort},
        {"char & 70000", tand, tchar, 0, 70000, 0, tint, tint, tint},
        {"short | ushort", tor, tshort, tushort, 0, 0, tint, tint, tint},
        {"uchar ^ uchar into char", txor, tuchar, tuchar, 0, tchar, tuchar, tuchar, tuchar},
    };
    for (auto &c : cases) {
        exnode *l = var("l", c.lt);
        exnode *r = c.rt ? var("r", c.rt) : C(c.rc);
        exnode *n = newnode(c.op, l, r, 0, 1, 0);
        // Capturing around bintypes alone lets the test require silence: a legal combination must
        // print no diagnostic.
        testing::internal::CaptureStdout();
        exnode *res = bintypes(n, c.want);
        std::string msgs = testing::internal::GetCapturedStdout();
        // The node is typed in place and handed back, so freeing res frees the tree built above.
        EXPECT_EQ(res, n) << c.what;
        EXPECT_EQ(n->type, c.result) << c.what;
        // bintypes only records the conversion in pendconv of each operand; no conversion node is
        // put into the tree at this point.
        EXPECT_EQ(n->left->pendconv, c.lconv) << c.what;
        EXPECT_EQ(n->right->pendconv, c.rconv) << c.what;
        EXPECT_EQ(msgs, "") << c.what;
        freetree(res);
    }
}

// The first table checks result types of unary operators; the second checks that bad operands are
// reported and still give a tree that can be freed.
TEST(Types, UnaryRulesAndErrors)
{
    kcctest::feed("\n");
    // Negation without a wanted type widens, since the result may not fit: a uchar of 255 gives
    // -255, which needs a short, and a short of -32768 gives 32768, which needs an int. A wanted
    // type overrides this in both directions, as with int negated into char.
    struct { int op; typeword t, want, result; } cases[] = {
        {tneg, tuchar, 0, tshort}, {tneg, tuchar, tint, tint}, {tneg, tchar, 0, tshort},
        {tneg, tshort, 0, tint}, {tneg, tint, tchar, tchar}, {tneg, tdouble, 0, tdouble},
        {tcompl, tint, 0, tint}, {tcompl, tunsigned, 0, tunsigned}, {tcompl, tchar, tshort, tshort},
    };
    for (auto &c : cases) {
        exnode *n = newnode(c.op, var("v", c.t), nullptr, 0, 1, 0);
        exnode *res = untypes(n, c.want);
        EXPECT_EQ(res->type, c.result) << c.op << " " << c.t << " " << c.want;
        freetree(res);
    }
    // A floating operand of a shift or bitwise operator, and a struct operand.
    struct { int op; typeword lt, rt; std::string diag; } bad[] = {
        {tshl, tdouble, tint, "illegal type combination"},
        {tand, tint, tfloat, "illegal type combination"},
        {tplus, tstruct, tint, "struct/union inappropriate"},
        {tplus, tvoid, tint, "cannot use void"},
        {tplus, 0, tint, "undeclared identifier"},
    };
    // An operand of type 0 stands for a name without a declaration.
    for (auto &b : bad) {
        exnode *n = newnode(b.op, var("l", b.lt), var("r", b.rt), 0, 1, 0);
        testing::internal::CaptureStdout();
        exnode *res = bintypes(n, 0);
        std::string msgs = testing::internal::GetCapturedStdout();
        // The diagnostic is matched with its marks on both sides, so a warning or a longer message
        // holding the same words would not pass.
        EXPECT_NE(msgs.find("****  " + b.diag + " ****"), std::string::npos) << b.op << "\n" << msgs;
        freetree(res);
    }
    // Error counts are global to the test program; clearing this one keeps the deliberate errors
    // out of later tests.
    errcount = 0;
}

// Reads the value of a double constant. Null bytes stand for 0.0, which is how dblc builds a zero;
// memcpy avoids reading the byte buffer through a double pointer.
double dbl(const exnode *n)
{
    double d = 0;
    if (n->bytes)
        std::memcpy(&d, n->bytes, 8);
    return d;
}



// Checks that a constant is converted at once, with its value cut or extended as the target type
// requires, rather than wrapped in a conversion node.
TEST(Types, CoerceConstants)
{
    kcctest::feed("\n");
    // Values are worked out from the source type first: 200 to char is 200 - 256 = -56, 300 to
    // uchar is 300 - 256 = 44, and -1 to double is 4294967295 from unsigned but would be -1 from
    // int. A float constant is compared by its bit pattern in value, so 1.5 is 0x3fc00000. The
    // field d counts only for double results.
    struct { std::string what; exnode *n; typeword to; int op; int32_t value; double d; } cases[] = {
        {"0.0 to float", D(0.0), tfloat, lfloat, 0, 0},
        {"3.7 to int", D(3.7), tint, tint_, 3, 0},
        {"-3.7 to int", D(-3.7), tint, tint_, -3, 0},
        {"3.7 to char stays 32 bits", D(300.7), tchar, tint_, 300, 0},
        {"1.5 to float", D(1.5), tfloat, lfloat, 0x3fc00000, 0},
        {"200 as uchar to char", K(200, tuchar), tchar, tint_, -56, 0},
        {"-1 as char to ushort", K(-1, tchar), tushort, tint_, 65535, 0},
        {"-1 as char to unsigned", K(-1, tchar), tunsigned, tint_, -1, 0},
        {"255 as uchar to int", K(255, tuchar), tint, tint_, 255, 0},
        {"0xFFFF as ushort to int", K(0xFFFF, tushort), tint, tint_, 65535, 0},
        {"-1 as short to ushort", K(-1, tshort), tushort, tint_, 65535, 0},
        {"70000 to short", K(70000, tint), tshort, tint_, 70000 - 65536, 0},
        {"300 to uchar", K(300, tint), tuchar, tint_, 44, 0},
        {"-1 as unsigned to double", K(-1, tunsigned), tdouble, tdouble_, 0, 4294967295.0},
        {"-2 to double", K(-2, tint), tdouble, tdouble_, 0, -2.0},
        {"-2 as char to double", K(-2, tchar), tdouble, tdouble_, 0, -2.0},
    };
    for (auto &c : cases) {
        // The outcome is read from the same node, which coerce rewrites from one kind of constant
        // to another.
        coerce(c.n, c.to, nullptr);
        EXPECT_EQ(c.n->op, c.op) << c.what;
        EXPECT_EQ(c.n->type, c.to) << c.what;
        if (c.op == tdouble_)
            EXPECT_EQ(dbl(c.n), c.d) << c.what;
        else
            EXPECT_EQ(c.n->value, c.value) << c.what;
        freetree(c.n);
    }
}

// Checks which conversion nodes coerce puts over a variable, then the special treatment of truth
// values and of structs with different tags.
TEST(Types, CoerceNodes)
{
    kcctest::feed("\n");
    // The trees show operators by number, so "(154 v)" is one conversion node over v and a bare
    // "v" means that only the type changed. Char to double takes two steps, the inner 152 to int
    // and the outer 176 to double.
    struct { std::string what; typeword from, to; std::string tree; } cases[] = {
        {"int to char", tint, tchar, "(154 v)"},
        {"int to short", tint, tshort, "(155 v)"},
        {"short to char", tshort, tchar, "(156 v)"},
        {"char to short", tchar, tshort, "(168 v)"},
        {"char to int", tchar, tint, "(152 v)"},
        {"ushort to unsigned", tushort, tunsigned, "(157 v)"},
        {"int to unsigned", tint, tunsigned, "v"},
        {"pointer to int", incref(tchar), tint, "v"},
        {"int to float", tint, tfloat, "(172 v)"},
        {"unsigned to double", tunsigned, tdouble, "(179 v)"},
        {"char to double", tchar, tdouble, "(176 (152 v))"},
        {"float to double", tfloat, tdouble, "(170 v)"},
        {"double to float", tdouble, tfloat, "(171 v)"},
        {"float to unsigned", tfloat, tunsigned, "(175 v)"},
        {"double to short", tdouble, tshort, "(177 v)"},
        {"double to uchar", tdouble, tuchar, "(178 v)"},
        {"to void", tint, tvoid, "(158 v)"},
    };
    for (auto &c : cases) {
        exnode *n = var("v", c.from);
        // After the call n is the root of the converted tree, with the name below any node that
        // was added, so showing and freeing n covers the whole tree.
        coerce(n, c.to, nullptr);
        EXPECT_EQ(kcctest::show(n), c.tree) << c.what;
        EXPECT_EQ(n->type, c.to) << c.what;
        freetree(n);
    }
    // A truth value needs no conversion to an integer width, and goes
    // through int to a floating one.
    exnode *cmp = newnode(tlt, var("a", tint), var("b", tint), 0, 1, 0);
    // The comparison is given its type by hand, because this test does not run bintypes on it.
    cmp->type = tchar;
    coerce(cmp, tshort, nullptr);
    EXPECT_EQ(kcctest::show(cmp), "(111 a b)");
    // Although no node is added, the size must follow the new type: 2 bytes for short.
    EXPECT_EQ(cmp->size, 2);
    coerce(cmp, tdouble, nullptr);
    // Through int, where a truth value needs no node of its own.
    EXPECT_EQ(kcctest::show(cmp), "(176 (111 a b))");
    freetree(cmp);

    // A struct of another tag: error 45 and the dummy.
    symrec t1{}, t2{};
    // The two tags are empty records on the stack; what sets them apart here is that they are
    // different objects.
    exnode *s = var("sv", tstruct);
    s->tag = &t1;
    testing::internal::CaptureStdout();
    coerce(s, tstruct, &t2);
    std::string msgs = testing::internal::GetCapturedStdout();
    EXPECT_NE(msgs.find("****  illegal type combination ****"), std::string::npos) << msgs;
    // After the error the node has type int, so a caller can go on with an ordinary value.
    EXPECT_EQ(s->type, typeword(tint));
    freetree(s);
    errcount = 0;
}

} // namespace
