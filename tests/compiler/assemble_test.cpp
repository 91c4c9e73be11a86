// What the compilers write is read back by this project's assemblers
// without an error: declarations, storage in every section kind,
// function frames, static initializers, the string area, in-line
// assembler text and the option forms, for kcc020 through kas020 and
// kcc through both kas and kas020 (68000 code is 68020 code too).
#include "asmcheck.h"
#include "runner.h"

#include <gtest/gtest.h>

namespace {

struct asmcase {
    std::string name;
    std::vector<std::string> args;
    std::string src;
    bool only020; // options of the 68020 build alone
};

// Goes ahead of each case's source on the compiler's standard input.
const std::string head = "#P\nprog\n1\n";

// The enumeration goes on from green = 5, so blue is 6 and z gets six elements. The two remote
// declarations here are explicit; the -r row compiles the same text again with that option.
const std::string storage =
    "int x, *px; static short c; remote int d; static remote char e[3]; extern int ext;\n"
    "struct { char a; int b; } s; union { char c; double d; } un; short h[3]; char *q[4];\n"
    "struct { int a:3; int b:6; } bf; enum col { red, green = 5, blue } k; int z[blue];\n"
    "typedef struct { char n[3]; } t3; t3 tt[2]; double dv; float fv; unsigned long ul;\n"
    // Names that spell registers, as labels and in address constants.
    "int d0, sp, pc; int *pd0 = &d0; int **psp = (int **)&sp;\n";

// The values sit at the edges of their types: 65535 in a short, 256 and -1 in an unsigned char,
// and -2147483647 - 1, which reaches the lowest 32-bit long without writing a constant too large
// for it. In b2 the fields of 24, 4 and 8 bits add up to 36, more than one 32-bit unit holds.
// Other rows leave arrays partly filled, leave out inner braces, or take the array size from the
// list.
const std::string initializers =
    "short sv = 65535; unsigned char uc = 200; double dv1 = 1.0; float fv1 = 1.0; int iv = -5;\n"
    "long l = -2147483647 - 1; unsigned u = 4000000000; char ch = 'A' + 1; double d2 = 2;\n"
    "int a[4] = {1, 2}; int m[2][2] = {1, 2, 3, 4}; int open[] = {7, 8, 9,};\n"
    "char ca[] = \"ab\"; char cb[5] = \"ab\"; char *cp = ca + 1; int n = sizeof ca;\n"
    "int gv; int *gp = &gv + 2; int *gq = &gv; char *sp1 = \"hi\"; char *pa[] = {\"x\", \"y\", 0};\n"
    "struct { unsigned a:3; unsigned b:5; } b1 = {1, 2};\n"
    "struct { char c; unsigned a:24; unsigned b:4; unsigned d:8; } b2 = {1, 2, 3, 0x5A};\n"
    "struct { unsigned w:32; unsigned x:8; } b3 = {0x12345678, 9};\n"
    "struct pt { short x, y; char nm[3]; } pts[2] = {{1, 2, \"ab\"}, {3}};\n"
    "int fn(); int (*fp)() = fn; int arr[3]; int *pe = &arr[2]; static int st = 3;\n"
    "static char *ss = \"z\"; remote int ri = 4; static remote short rs = -2;\n"
    "int v2[2][2] = {{1}, {2, 3}}; struct { char c; short s; } q2[2] = {1, 2, 3, 4};\n"
    "double dd2[2] = {1, 2.5}; char *pp2[2] = {\"a\"}; int emp[] = {}; char cs[] = {\"ab\"};\n"
    "struct { int a[2]; char s[3]; } xs = {{1, 2}, \"ab\"}; unsigned char ub[3] = {255, 256, -1};\n";

const std::string strings =
    "char *s1 = \"a very long string literal that goes on and on past sixty-three characters\";\n"
    "char *s2 = \"\\001\\002\\003\\004\\005\\006\\007\\010\\011\\012\\013\\014\\015\\016\\017\\020\\021\\\"\\\\\";\n"
    "char *s3 = \"\"; char t[] = \"tab\\there\\n\";\n";

// The 40000-byte array makes a frame too large for a signed 16-bit displacement, whose limit is
// 32767. Function r asks for many register variables of each kind at once, and h and sr pass and
// return structures by value.
const std::string frames =
    "void v() {}\n"
    "f(a, b) double a; char b; { static int k = 5; }\n"
    "g(p, q) register char *p; int q; { register int i; int k; { char c; } }\n"
    "h(s, a) struct big { int x[3]; } s; register int a; {}\n"
    "r(a, b, c, dd) register int a, b; register char *c; register double dd;\n"
    "{ register int i, j, k, m; register char *p, *q, *w; register double x, y; }\n"
    "static int longername() { char big[40000]; char small[12]; }\n"
    "struct two { int a, b; }; struct two sr() {}\n"
    "double dr() { int a[3]; static char z[] = \"q\"; { double w; } }\n"
    "int d1() {}\n";

// A path in back quotes stands where a displacement goes. With shorts of 2 bytes and an int
// aligned to 2, pt.y lies at offset 2 and pt.i.v at 4 + 2 = 6.
const std::string inline_asm =
    "#6\na comment\n"
    "#2\n move.l d0,d1\n"
    "struct pt { short x, y; struct in { char c; int v; } i; };\n"
    "#2\n move.l `pt.i.v`(a0),d0\n"
    "#2\n lea `pt.y`(a1),a1\n"
    "#2\n dc.b \"in-line data\",0\n"
    "#2\n* an assembler comment\n"
    "#5\n100\n"
    "int after;\n";

// Sources joined with + are compiled as one program, so their names must not clash. Both storage
// and frames define h, one as an array and one as a function, so those two cannot be joined.
const std::vector<asmcase> cases = {
    {"storage", {}, storage, false},
    {"storage made remote", {"-r"}, storage, false},
    {"initializers", {}, initializers, false},
    {"strings", {}, strings, false},
    {"strings with debug heads", {"-g"}, strings + frames, false},
    {"frames", {}, frames, false},
    {"frames without stack check", {"-s"}, frames, false},
    {"long forms", {"-k"}, frames + strings, false},
    {"profiler names", {"-p"}, frames, false},
    {"profiler names, long forms, remote", {"-p", "-k", "-r"}, frames + initializers, false},
    {"math library", {"-t"}, frames, false},
    {"common sub-expressions", {"-c"}, frames, false},
    {"in-line assembler", {}, inline_asm, false},
    {"68881 register saves", {"-t881"}, frames, true},
    {"68881 and long forms", {"-t881", "-k"}, frames + strings, true},
    {"CPU32", {"-b"}, frames + initializers, true},
};

struct pair {
    const char *cc;
    const char *as;
};
// The 68020 compiler is not paired with kas, as its code may use instructions the 68000 lacks. The
// 13 common cases run through all three pairs and the 3 others through the first alone, which
// makes 42 runs.
const pair pairs[] = {{"kcc020", "kas020"}, {"kcc", "kas"}, {"kcc", "kas020"}};

TEST(KccAssembles, EveryOutputLine)
{
    for (const pair &p : pairs) {
        for (const asmcase &c : cases) {
            if (c.only020 && std::string(p.cc) != "kcc020")
                continue;
            SCOPED_TRACE(std::string(p.cc) + " through " + p.as + ": " + c.name);
            ktest::tempdir dir;
            ktest::runresult r = ktest::run(p.cc, c.args, head + c.src, dir.path, 20);
            // A failed ASSERT ends the whole test, so later cases do not run; a failure of the
            // assembler below is only recorded and the loop goes on.
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            // Diagnostics share standard output with the assembly text, so a mere warning would
            // end up among the lines to be assembled.
            ASSERT_EQ(r.out.find("****"), std::string::npos) << r.out;
            // Guards the next line: with fewer than 6 bytes the subtraction would wrap round and
            // substr would throw.
            ASSERT_GE(r.out.size(), 6u);
            ASSERT_EQ(r.out.substr(r.out.size() - 6), " ends\n");
            // Comparing with the empty string makes a failure print the full report with the
            // source.
            EXPECT_EQ(kcctest::asmfail(p.as, r.out), "");
        }
    }
}

} // namespace
