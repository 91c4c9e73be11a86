// Typing through the whole compiler: sizeof of expressions and the
// diagnostics of typing, member resolution, pointer arithmetic and
// assignment checks, met in static initializers and sizeof operands
// (whose expressions are typed but never run). Errors exit 1, warnings 0.
#include "runner.h"

#include <gtest/gtest.h>

namespace {

const std::string decls =
    "struct a { int x; short y; } sa, *pa; struct b { int y; char z[5]; } sb, *pb;"
    " int ia[3], *ip, iv, m[2][3], (*pm)[3]; char *cp, c; short sh; double dv; void vf();"
    " float fl; unsigned uv;"
    " struct inc *pi; typedef int tdi; struct f { unsigned b:3; } fb;\n";

// One initializer compiled after decls, with everything the compiler must say and write for it. An
// empty value leaves the data line unchecked; it does not require that none is written.
struct typingcase {
    std::string src;                // the second line of the input
    std::vector<std::string> diags; // the diagnostics, in order ("warning - " included)
    std::string value;              // the data line written, or ""
    int status;
};

// Runs each case through both compilers and compares the exit status, the exact list of
// diagnostics and the data line.
TEST(KccTyping, SizesAndDiagnostics)
{
    // The sizes show the type chosen for an expression. c + 1 gives 2 because the constant leaves
    // the sum in short, while c + 1000 gives 4. In a comma expression an array counts as a
    // pointer, so sizeof(iv, m[1]) is 4 where sizeof m[1] is 12. A division by zero is reported
    // even in the branch not taken: 1 ? 2 : 3 % 0 is an error, yet 2 is still written. &sa.x + 1
    // moves by one int, hence sa+4.
    std::vector<typingcase> cases = {
        // Sizes of expressions: no integer promotions, whole arrays,
        // members found by the object's own struct.
        {"int v = sizeof pa->y;", {}, " dc.l 2", 0},
        {"int v = sizeof sa.x;", {}, " dc.l 4", 0},
        {"int v = sizeof pb->z;", {}, " dc.l 5", 0},
        {"int v = sizeof *pa;", {}, " dc.l 6", 0},
        {"int v = sizeof *cp;", {}, " dc.l 1", 0},
        {"int v = sizeof *m;", {}, " dc.l 12", 0},
        {"int v = sizeof m[1];", {}, " dc.l 12", 0},
        {"int v = sizeof *pm;", {}, " dc.l 12", 0},
        {"int v = sizeof m[1][2];", {}, " dc.l 4", 0},
        {"int v = sizeof m;", {}, " dc.l 24", 0},
        {"int v = sizeof(iv, m[1]);", {}, " dc.l 4", 0},
        {"int v = sizeof(iv, ia);", {}, " dc.l 4", 0},
        {"int v = sizeof(c + c);", {}, " dc.l 2", 0},
        {"int v = sizeof(sh + 1);", {}, " dc.l 4", 0},
        {"int v = sizeof(dv * 2);", {}, " dc.l 8", 0},
        {"int v = sizeof(cp + 1);", {}, " dc.l 4", 0},
        {"int v = sizeof \"ab\";", {}, " dc.l 3", 0},
        // Each operation as narrow as its operands allow.
        {"int v = sizeof(c * c);", {}, " dc.l 4", 0},
        {"int v = sizeof(c / c);", {}, " dc.l 2", 0},
        {"int v = sizeof(sh / sh);", {}, " dc.l 2", 0},
        {"int v = sizeof(iv / sh);", {}, " dc.l 4", 0},
        {"int v = sizeof(c + 1);", {}, " dc.l 2", 0},
        {"int v = sizeof(c + 1000);", {}, " dc.l 4", 0},
        {"int v = sizeof(fl + iv);", {}, " dc.l 4", 0},
        {"int v = sizeof(dv + c);", {}, " dc.l 8", 0},
        {"int v = sizeof(-c);", {}, " dc.l 2", 0},
        {"int v = sizeof(~c);", {}, " dc.l 4", 0},
        {"int v = sizeof(c >> 1);", {}, " dc.l 1", 0},
        {"int v = sizeof(uv >> 1);", {}, " dc.l 4", 0},
        {"int v = sizeof(iv < uv);", {}, " dc.l 1", 0},
        {"int v = sizeof !iv;", {}, " dc.l 1", 0},
        // sizeof errors.
        {"int v = sizeof sa.nope;", {"struct/union member required"}, " dc.l 0", 1},
        {"int v = sizeof pa->z;", {"struct/union member required"}, " dc.l 0", 1},
        {"int v = sizeof iv.x;", {"warning - compiler tag validation", "struct/union member required"},
         " dc.l 0", 1},
        {"int v = sizeof *iv;", {"pointer required", "can't determine size"}, " dc.l 0", 1},
        {"int v = sizeof *pi;", {"can't determine size"}, " dc.l 0", 1},
        {"int v = sizeof vf();", {"can't determine size"}, " dc.l 0", 1},
        {"int v = sizeof fb.b;", {"can't take size of bitfield"}, " dc.l 0", 1},
        {"int v = sizeof(struct nosuch);", {"undefined struct/union tag referenced", "can't determine size"},
         " dc.l 0", 1},
        // Assignment checks: warnings leave a usable result.
        {"int v = sizeof(iv = ip);", {"warning - illegal pointer/integer combination"}, " dc.l 4", 0},
        {"int v = sizeof(ip = cp);", {"warning - pointer type mismatch"}, " dc.l 4", 0},
        {"int v = sizeof(pa = pb);", {"warning - struct/union pointer mismatch"}, " dc.l 4", 0},
        {"double v = 1 ? (int *)0 : (char *)0;", {"warning - pointer type mismatch"}, "", 0},
        {"int v = sizeof(ip = dv);", {"illegal type combination"}, " dc.l 4", 1},
        {"int v = sizeof(sa = sb);", {"illegal type combination"}, " dc.l 6", 1},
        {"int v = sizeof(iv ? ip : 5);", {"should be NULL"}, " dc.l 4", 1},
        // Operators and operands.
        {"int v = sizeof(ip *= 2);", {"operands have incompatible types"}, " dc.l 4", 1},
        {"int v = sizeof(ip + dv);", {"must be integral"}, " dc.l 4", 1},
        {"int v = sizeof(ip - cp);", {"pointer mismatch"}, " dc.l 4", 1},
        {"char *v = (char *)0 - (int *)0;", {"pointer mismatch"}, "", 1},
        {"int v = sizeof(vf() + 1);", {"cannot use void"}, " dc.l 4", 1},
        {"int v = sizeof(iv());", {"not a function"}, " dc.l 4", 1},
        {"int v = sizeof(pi++);", {"can't determine size", "warning - can't determine size"}, " dc.l 4", 1},
        {"int v = (int[2])3;", {"cannot cast as function or array"}, "", 1},
        {"int v = tdi + 1;", {"typedef - not a variable", "constant expression required"}, "", 1},
        {"int v = nosuch + 1;", {"undeclared identifier", "constant expression required"}, "", 1},
        {"int v = 1 / 0;", {"divide by zero"}, "", 1},
        {"int v = 1 ? 2 : 3 % 0;", {"divide by zero"}, " dc.l 2", 1},
        {"int v = 3 / 2;", {}, " dc.l 1", 0},
        // Members and addresses.
        {"char *v = &sa.z[0];", {"not a member of this struct/union"}, "", 1},
        {"int *v = &iv.x;", {"struct/union object required"}, "", 1},
        {"int *v = &ia;", {"lvalue required"}, "", 1},
        {"int *v = &sa.x + 1;", {}, " dc.l sa+4", 0},
    };
    // Typing does not depend on the target, so the 68020 and the 68000 compiler share one set of
    // expectations.
    for (std::string p : {"kcc020", "kcc"}) {
        for (auto &c : cases) {
            SCOPED_TRACE(p + ": " + c.src);
            ktest::tempdir dir;
            // Without options the assembly text comes out together with the diagnostics, so r.out
            // serves for both checks below.
            ktest::runresult r = ktest::run(p, {}, decls + c.src + "\n", dir.path, 20);
            EXPECT_EQ(r.status, c.status) << r.out;
            // at is where the search for the next expected diagnostic starts; count is the number
            // of diagnostics found in the whole output.
            size_t at = 0, count = 0;
            // The opening mark has two spaces after its stars, while the closing one is followed
            // by a newline, so each message is counted once.
            for (size_t f = r.out.find("****  "); f != std::string::npos; f = r.out.find("****  ", f + 1))
                ++count;
            // Comparing the number catches extra diagnostics, which the search for the expected
            // ones would pass over.
            EXPECT_EQ(count, c.diags.size()) << r.out;
            for (auto &d : c.diags) {
                // Each message is looked for behind the start of the one before, which checks the
                // order. The opening mark in the pattern keeps an error apart from a warning with
                // the same text: pi++ must give "can't determine size" first as an error and then
                // as a warning. When a message is missing, at stays put and the remaining ones are
                // still looked for.
                size_t f = r.out.find("\"\", line 2: ****  " + d + " ****\n", at);
                EXPECT_NE(f, std::string::npos) << d << "\n" << r.out;
                if (f != std::string::npos)
                    at = f + 1;
            }
            if (!c.value.empty()) {
                // The newline ends the number, so " dc.l 1" is not found inside " dc.l 12".
                EXPECT_NE(r.out.find(c.value + "\n"), std::string::npos) << r.out;
            }
        }
    }
}

} // namespace
