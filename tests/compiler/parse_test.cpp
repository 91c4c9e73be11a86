// The expression parser's trees and the declarator's types: grouping,
// associativity, calls, member access, casts and sizeof; derived types,
// bit-field words and enumeration values.
#include "units.h"

#include <gtest/gtest.h>

using namespace kcc;

namespace {

using kcctest::show;

// One row of the expression table: src goes through a single expr(0) call, and tree, diag and next
// are what must come out of it. An empty diag demands that nothing is printed; otherwise it is the
// message text between the asterisks.
struct exprcase {
    std::string src;
    std::string tree;
    std::string diag;
    int next; // the token left current
};

TEST(Parser, Trees)
{
    // The number that opens a node is its operator, so one character can give two: & is 103
    // between operands and 84 before one, * is 98 and 85, - is 97 and 86. Arguments nest with the
    // last outermost: f(a, b, c) has arg2 on top and arg0 at the bottom, whose empty link prints
    // as _. Rows with a diag also fix the tree left after the error, such as plain a for "a ? b".
    std::vector<exprcase> cases = {
        {"a = b = c", "(118 a (118 b c))", "", teof},
        {"a - b - c", "(97 (97 a b) c)", "", teof},
        {"a + b * c", "(96 a (98 b c))", "", teof},
        {"a ? b , c : d", "(120 a (70 (71 b c) d))", "", teof},
        // The third operand stops before "="; the loop then assigns to the whole.
        {"a ? b : c = d", "(118 (120 a (70 b c)) d)", "", teof},
        {"x & y", "(103 x y)", "", teof},
        {"&x", "(84 x)", "", teof},
        {"a * b", "(98 a b)", "", teof},
        {"*p", "(85 p)", "", teof},
        {"-a - -b", "(97 (86 a) (86 b))", "", teof},
        {"a || b && c | d ^ e & f == g < h << i", "(91 a (90 b (104 c (105 d (103 e (108 f (111 g (102 h i))))))))", "", teof},
        {"f(a, b, c)", "(121 f (arg2 c (arg1 b (arg0 a _))))", "", teof},
        {"f()", "(121 f)", "", teof},
        {"f(a,)", "(121 f (arg1 0 (arg0 a _)))", "expression missing", teof},
        {"a[i]", "(85 (96 a i))", "", teof},
        {"p->m.n", "(88 (89 p m) n)", "", teof},
        {"a++ ++", "(81 a)", "", tpreinc},
        {"++a--", "(79 (82 a))", "", teof},
        {"x +", "x", "operand expected", teof},
        {"(a, b)", "(71 a b)", "", teof},
        {"()", "0", "expression missing", teof},
        {"(char *)p", "(cast65 p)", "", teof},
        {"a += b -= c", "(191 a (192 b c))", "", teof},
        {"a ? b", "a", ": expected", teof},
        {"a ? b :", "a", "third expression missing", teof},
        {"!~a", "(83 (87 a))", "", teof},
        {"\"ab\"", "str3", "", teof},
    };
    for (auto &c : cases) {
        kcctest::feed(c.src + "\n");
        // The first token must be current before expr is called. The capture begins after this
        // read, so msgs holds only what expr itself prints.
        gettok();
        testing::internal::CaptureStdout();
        exnode *e = expr(0);
        std::string msgs = testing::internal::GetCapturedStdout();
        EXPECT_EQ(show(e), c.tree) << c.src;
        // Where the parse stops is checked too: "a++ ++" gives (81 a) and leaves the second ++ as
        // the current token, with no message.
        EXPECT_EQ(token, c.next) << c.src;
        if (c.diag.empty())
            EXPECT_EQ(msgs, "") << c.src;
        else
            EXPECT_NE(msgs.find("****  " + c.diag + " ****"), std::string::npos) << c.src << "\n" << msgs;
        freetree(e);
    }
}

TEST(Parser, Sizeof)
{
    // Worked sizes: arr is 2 * 5 * 4 = 40, "ab" counts its terminating zero and gives 3, s3 stays
    // at 3 without rounding, and s4 pads one byte after c so that d starts at 2 and the total is
    // 4. The two faulty operands still yield 4 beside their message.
    struct { std::string decls, src; int32_t size; std::string diag; } cases[] = {
        {"", "sizeof (int)", 4, ""},
        {"", "sizeof (char *)", 4, ""},
        {"", "sizeof (double[3])", 24, ""},
        {"", "sizeof \"ab\"", 3, ""},
        {"int arr[2][5];", "sizeof arr", 40, ""},
        {"struct s3 { char c[3]; } v;", "sizeof v", 3, ""},
        {"struct s4 { char c; short d; };", "sizeof (struct s4)", 4, ""},
        {"", "sizeof (struct undef *)", 4, "undefined struct/union tag referenced"},
        {"", "sizeof nosuch", 4, "undeclared identifier"},
    };
    for (auto &c : cases) {
        kcctest::feed(c.decls + "\n" + c.src + "\n");
        kcctest::outcap cap;
        gettok();
        testing::internal::CaptureStdout();
        // Declarations are consumed until sizeof is the current token; with empty decls it already
        // is, and the loop does nothing. The capture is already running, so a diagnostic from a
        // declaration counts against the row as well.
        while (token != teof && token != tsizeof)
            extdef();
        exnode *e = expr(0);
        std::string msgs = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(e) << c.src;
        // The size must already be folded into an integer constant node, which is why value can be
        // read straight from the root.
        EXPECT_EQ(e->op, tint_) << c.src;
        EXPECT_EQ(e->value, c.size) << c.src;
        if (c.diag.empty())
            EXPECT_EQ(msgs.find("****"), std::string::npos) << c.src << "\n" << msgs;
        else
            EXPECT_NE(msgs.find("****  " + c.diag + " ****"), std::string::npos) << c.src << "\n" << msgs;
        freetree(e);
    }
}

// Declares at file level and gives back the symbol of name.
symrec *declare(const std::string &src, const std::string &name)
{
    kcctest::feed(src + "\n");
    kcctest::outcap cap;
    testing::internal::CaptureStdout();
    gettok();
    while (token != teof)
        extdef();
    // The captured text is dropped, so callers judge a declaration only by the symbols it leaves.
    testing::internal::GetCapturedStdout();
    return symfind(0, name);
}

TEST(Decl, DerivedTypes)
{
    const typeword P = 1, A = 2, F = 3;
    // Builds the expected typeword: each derivation takes two bits from bit 6 upward, the
    // outermost one lowest. {A, P}, an array of pointers, adds 2 << 6 and 1 << 8, or 384, to the
    // base; {P, A}, a pointer to an array, adds 64 + 512 = 576.
    auto d = [](typeword base, std::initializer_list<typeword> outer_to_inner) {
        typeword t = base;
        int shift = 6;
        for (typeword k : outer_to_inner) {
            t |= k << shift;
            shift += 2;
        }
        return t;
    };
    // The size column is that of the base type, not of the whole object: pp has 1 for char and m2
    // has 2 for short. The typedef row shows that a new array goes outside the pointer ip already
    // holds. The 75 of vp is 64 + 11, the pointer code over a base of 11.
    struct { std::string src, name; typeword type; int32_t size; } cases[] = {
        {"int *a1[3];", "a1", d(tint, {A, P}), 4},
        {"int (*a2)[3];", "a2", d(tint, {P, A}), 4},
        {"int *f1();", "f1", d(tint, {F, P}), 4},
        {"int (*f2)();", "f2", d(tint, {P, F}), 4},
        {"char **pp;", "pp", d(tchar, {P, P}), 1},
        {"short m2[2][3];", "m2", d(tshort, {A, A}), 2},
        {"typedef int *ip; ip x3[2];", "x3", d(tint, {A, P}), 4},
        {"unsigned long int ul;", "ul", tunsigned, 4},
        {"long float lf;", "lf", tdouble, 8},
        {"void *vp;", "vp", 75, 0},
    };
    for (auto &c : cases) {
        symrec *s = declare(c.src, c.name);
        ASSERT_TRUE(s) << c.src;
        EXPECT_EQ(s->type, c.type) << c.src;
        EXPECT_EQ(s->size, c.size) << c.src;
    }
}

TEST(Decl, BitFieldWordsAndEnums)
{
    // The packed typeword: base, flag, offset in unit << 6, (width-1) << 11,
    // fills << 16, unit type << 17; the value is the unit's byte offset.
    auto bf = [](typeword base, int off, int w, bool fills, int unit) {
        // For b below, bf(1, 3, 6, false, 3) is 1 + 32 + (3 << 6) + (5 << 11) + (3 << 17) =
        // 403681.
        return base | 0x20 | typeword(off) << 6 | typeword(w - 1) << 11 | (fills ? 1u << 16 : 0) |
               typeword(unit) << 17;
    };
    // One call declares both structs, and its result is ignored because the checks go through the
    // tags, which symfind finds under 2 rather than the 0 used for ordinary names.
    declare("struct bf1 { int a:3; int b:6; unsigned c:8; int d:30; int e:4; unsigned f:8; } v;"
            "struct bf2 { char x; unsigned g:8; unsigned h:16; } w;", "v");
    symrec *tag2 = symfind(2, "bf2");
    ASSERT_TRUE(tag2 && tag2->members && tag2->members->next && tag2->members->next->next);
    // x takes byte 0, so g fills bits 8 to 15: offset 0 within a unit at byte 1. h then fills bits
    // 16 to 31, the word at byte 2.
    EXPECT_EQ(tag2->members->next->member->type, bf(2, 0, 8, true, 1)) << "a whole byte";
    EXPECT_EQ(tag2->members->next->member->value, 1);
    EXPECT_EQ(tag2->members->next->next->member->type, bf(4, 0, 16, true, 3)) << "a whole word";
    EXPECT_EQ(tag2->members->next->next->member->value, 2);
    symrec *tag = symfind(2, "bf1");
    ASSERT_TRUE(tag);
    struct { const char *name; typeword type; int32_t value; } want[] = {
        {"a", bf(1, 0, 3, false, 1), 0},
        {"b", bf(1, 3, 6, false, 3), 0},   // bits 3-8 span bytes 0 and 1: a word
        {"c", bf(2, 9, 8, false, 5), 0},   // bits 9-16 span bytes 1 and 2: a long
        {"d", bf(5, 0, 30, false, 5), 4},  // from bit 17 it would cross a long: bit 32
        {"e", bf(1, 0, 4, false, 1), 8},   // from bit 62 likewise: bit 64
        {"f", bf(2, 4, 8, false, 3), 8},   // bits 68-75: a word at byte 8
    };
    // The member list is walked in step with the table, so it must keep declaration order; the
    // ASSERT stops the walk if the list ends early.
    memcell *m = tag->members;
    for (auto &w : want) {
        ASSERT_TRUE(m) << w.name;
        EXPECT_STREQ(m->member->name, w.name);
        EXPECT_EQ(m->member->type, w.type) << w.name;
        EXPECT_EQ(m->member->value, w.value) << w.name;
        m = m->next;
    }
    // The last bit used is 75, in byte 9, which makes 10 bytes.
    EXPECT_EQ(tag->size, 10);
    EXPECT_TRUE(tag->flags & symeven);

    // A1 starts at 0, B1 sets 5 and C1 continues with 6; the comma after the last name is
    // accepted.
    symrec *c = declare("enum e1 { A1, B1 = 5, C1, };", "C1");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->value, 6);
    EXPECT_EQ(c->sclass, cenumconst);
    EXPECT_EQ(symfind(0, "B1")->value, 5);
    EXPECT_EQ(symfind(0, "A1")->value, 0);
}

} // namespace
