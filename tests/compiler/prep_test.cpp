// Tree preparation: the rewrites, the common sub-expression records under
// -c, the conversions carried out and the register needs.
#include "units.h"

#include <gtest/gtest.h>

using namespace kcc;
using kcctest::show;

namespace {

void declareall()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    kcctest::feed("int a, b, c, d, i, x; double dx, dy; struct { char s[20]; } sv; char big[9000];"
                  "struct { unsigned f:8; unsigned g:4; } bf;\n");
    kcctest::outcap cap;
    gettok();
    while (token != teof)
        extdef();
}

exnode *prep(const std::string &src)
{
    kcctest::feed(src + "\n");
    gettok();
    return prepexp(expr(0));
}

TEST(Prep, Rewrites)
{
    declareall();
    struct { std::string src, tree; int need; } cases[] = {
        {"&sv.s[8]", "(84 sv)", 1},
        {"*&x", "x", 0},
        {"1 ? a : b", "a", 0},
        {"0 ? a : b", "b", 0},
        {"a + b", "(96 a b)", 1},
        {"(a + b) * (c + d)", "(98 (96 a b) (96 c d))", 2},
        {"dx + dy", "(96 dx dy)", 4},
        {"a = b", "(118 a b)", 1},
        {"bf.f + 1", "(96 (168 bf) 1)", 1},
        {"x++", "(81 x)", 1},
    };
    for (auto &c : cases) {
        exnode *e = prep(c.src);
        EXPECT_EQ(show(e), c.tree) << c.src;
        EXPECT_EQ(e->regneed, c.need) << c.src;
        EXPECT_EQ(e->parent, nullptr);
        if (e->left) {
            EXPECT_EQ(e->left->parent, e) << c.src;
        }
        freetree(e);
    }
    // An offset that stays within 4096 folds into the name, a larger one not.
    exnode *e = prep("&sv.s[8]");
    EXPECT_EQ(e->left->offset, 8);
    freetree(e);
    e = prep("&big[5000]");
    EXPECT_EQ(show(e), "(96 (84 big) 5000)");
    freetree(e);
    // A whole-unit bit-field reads as a plain unsigned char: at offset 0
    // of bf, the name itself.
    e = prep("bf.f");
    EXPECT_EQ(show(e), "bf");
    EXPECT_EQ(e->type, typeword(tuchar));
    freetree(e);
}

TEST(Prep, Conversions)
{
    declareall();
    exnode *e = prep("dx + a");
    EXPECT_EQ(show(e), "(96 dx (176 a))") << "the pending conversion becomes a node";
    EXPECT_EQ(e->right->pendconv, 0u);
    freetree(e);
}

TEST(Prep, CommonSubexpressions)
{
    declareall();
    cseopt = 1;
    exnode *e = prep("a = b + b");
    ASSERT_EQ(show(e), "(118 a (96 b b))");
    exnode *b1 = e->right->left, *b2 = e->right->right;
    ASSERT_TRUE(b1->cse);
    EXPECT_EQ(b1->cse, b2->cse);
    EXPECT_EQ(b1->cse->note, 2);
    EXPECT_EQ(b1->cse->op, lcse);
    EXPECT_EQ(e->left->cse, nullptr) << "a single use keeps no record";
    freetree(e);

    e = prep("x + 1");
    EXPECT_EQ(e->left->cse, nullptr);
    EXPECT_EQ(e->right->cse, nullptr);
    freetree(e);

    // The assignment takes the first i out, so the last i starts anew.
    e = prep("i + (i = 2) + i");
    ASSERT_EQ(show(e), "(96 (96 i (118 i 2)) i)");
    exnode *first = e->left->left, *last = e->right;
    EXPECT_EQ(last->cse, nullptr) << "a candidate of one use";
    EXPECT_NE(first->cse, nullptr) << "the record taken out of the ring stays with its uses";
    freetree(e);
    cseopt = 0;
}

} // namespace

namespace {

// The register need of the root of each expression, by the rows of the
// need table.
TEST(Prep, RegisterNeeds)
{
    declareall();
    {
        kcctest::feed("int *rp, rf(); double rdf();\n");
        kcctest::outcap cap;
        gettok();
        while (token != teof)
            extdef();
    }
    struct { std::string src; int need; } cases[] = {
        {"!a", 1}, {"*rp", 1}, {"~a", 1}, {"-a", 0}, {"-dx", 2},
        {"a, b", 0}, {"a && b", 0}, {"a ? b : c", 1},
        {"a & b", 1}, {"(a + b) & c", 1}, {"(a + b) & (c + d)", 2},
        {"rf()", 1}, {"rdf()", 2}, {"x--", 1}, {"(double)a", 2},
        {"a + dx", 4}, {"a < b", 1}, {"\"ab\"", 1}, {"1.5", 2}, {"a", 0}, {"dx", 2},
        {"(a + b) + (c + d)", 2}, {"a + (c + d)", 1},
        // The 68000's long multiply and divide go through d0 and d1.
        {"a * b", is020 ? 1 : 2}, {"a / b", is020 ? 1 : 2}, {"a % b", is020 ? 1 : 2},
    };
    for (auto &c : cases) {
        exnode *e = prep(c.src);
        EXPECT_EQ(e->regneed, c.need) << c.src << " " << show(e);
        freetree(e);
    }
}

} // namespace
