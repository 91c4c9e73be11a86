// Static initializers through the whole compiler: scalars of every base
// type, arrays with zero fill, strings, address constants, structs with
// bit-fields, and the initializer diagnostics.
#include "progcheck.h"

#include <gtest/gtest.h>

using ktest::progcase;
using kcctest::checkclean;
using kcctest::diag;

namespace {

// Each case runs once per driver name, and both must give the same assembler text.
const char *const builds[] = {"kcc020", "kcc"};

// Wraps one variable's data in a vsect of its own. An uninitialized global does not close its
// section, so a variable that follows it, such as q after g, has to be passed in the same body.
std::string vs(const std::string &body) { return " vsect\n" + body + " ends\n"; }


TEST(KccInit, StaticData)
{
    // The tail expected after any error: the closing ends, then a fail line. The cases that use it
    // also expect exit status 1.
    const std::string fail = " ends\n fail source errors\n";
    for (std::string p : builds) {
        // Values are cut to the variable's width: 65535 in a short is -1, 200 in a char is 200 -
        // 256 = -56, and 2.75 in an int is 2. Bit-fields fill from the high end: a:3 = 1 and b:5 =
        // 2 give (1 << 5) | 2 = 34, and b:4 = 3 followed by d:8 = 0x5A gives 0x35 and 0xA0, or 53
        // and 160. Elements left out become dz lines, 8 bytes for two ints. An address constant is
        // scaled by its element, so &g + 2 is g+8. In the error cases, data written before the
        // fault stays in the output.
        std::vector<progcase> cases = {
            {"scalars", p, {}, "short s=65535; unsigned char c=200; double d=1.0; float f=1.0; int i=-5;\n", {},
             vs("s:  dc.w -1\n") + vs("c:  dc.b -56\n") + vs("d:  dc.l 0x3ff00000,0x00000000\n") +
                 vs("f:  dc.l 0x3f800000\n") + vs("i:  dc.l -5\n") + " ends\n", "", 0, {}},
            {"conversions", p, {}, "double d = 2; float f = 0.5; int i = 2.75; char c = 'A' + 1;\n", {},
             vs("d:  dc.l 0x40000000,0x00000000\n") + vs("f:  dc.l 0x3f000000\n") + vs("i:  dc.l 2\n") +
                 vs("c:  dc.b 66\n") + " ends\n", "", 0, {}},
            {"char arrays", p, {}, "char a[] = \"ab\"; char b[5] = \"ab\"; char *q = a + 1; int n = sizeof a;\n", {},
             vs("a:  dc.b \"ab\",$0\n") + vs("b:  dc.b \"ab\",$0\n dz.b 2\n") + vs("q:  dc.l a+1\n") +
                 vs("n:  dc.l 3\n") + " ends\n", "", 0, {}},
            {"int arrays", p, {}, "int a[4] = {1, 2}; int m[2][2] = {1, 2, 3, 4}; int u[] = {7, 8, 9,};\n", {},
             vs(" align\na:  dc.l 1\n dc.l 2\n dz.b 8\n") +
                 vs(" align\nm:  dc.l 1\n dc.l 2\n dc.l 3\n dc.l 4\n") +
                 vs(" align\nu:  dc.l 7\n dc.l 8\n dc.l 9\n") + " ends\n", "", 0, {}},
            {"pointers", p, {}, "char *p = \"hi\"; int g; int *q = &g + 2; int *r = &g;\n", {},
             vs("p:  dc.l _1\n") + vs("g:  ds.l 1\nq:  dc.l g+8\n") + vs("r:  dc.l g\n") +
                 "_1 dc.b \"hi\",$0\n ends\n", "", 0, {}},
            {"bit-fields in a byte", p, {}, "struct { unsigned a:3; unsigned b:5; } s = {1, 2};\n", {},
             vs("s:  dc.b 34\n") + " ends\n", "", 0, {}},
            {"bit-fields across bytes", p, {},
             "struct{char c; unsigned a:24; unsigned b:4; unsigned d:8;} q={1,2,3,0x5A};\n", {},
             vs(" align\nq:  align\n dc.b 1\n dc.b 0\n dc.b 0\n dc.b 2\n dc.b 53\n dc.b 160\n align\n") +
                 " ends\n", "", 0, {}},
            {"a field filling a long", p, {}, "struct { unsigned w:32; unsigned x:8; } q = {0x12345678, 9};\n", {},
             vs(" align\nq:  align\n dc.b 18\n dc.b 52\n dc.b 86\n dc.b 120\n dc.b 9\n dz.b 1\n align\n") +
                 " ends\n", "", 0, {}},
            {"members left out", p, {}, "struct { int x; short y; int z; } st = {1};\n", {},
             vs(" align\nst:  align\n dc.l 1\n dz.w 1\n dz.l 1\n align\n") + " ends\n", "", 0, {}},
            {"static in a block", p, {"-s"}, "f() { static int k = 5; }\n", {},
             " ttl f\nf:  link a5,#0\n movem.l #_1!1,-(sp)\n" + vs("_4 dc.l 5\n") +
                 "_3\n unlk a5\n rts :2\n_1 equ 0x00000000 :0\n_2 equ 0x0000000c :0\n ends\n", "", 0, {}},
            {"too long", p, {}, "char e[2] = \"ab\";\n", {},
             " vsect\ne:  dc.b \"ab\",$0\n" + diag(1, "too long", "char e[2] = \"ab\";", 12) + " ends\n" + fail +
                 "errors in compilation : 1\n", "", 1, {}},
            {"too many elements", p, {}, "int two[2] = {1,2,3};\n", {},
             " vsect\n align\ntwo:  dc.l 1\n dc.l 2\n" + diag(1, "too many elements", "int two[2] = {1,2,3};", 18) +
                 " ends\n" + fail + "errors in compilation : 1\n", "", 1, {}},
            {"extern cannot be initialized", p, {}, "extern int x = 1;\n", {},
             diag(1, "cannot initialize", "extern int x = 1;", 13) + fail +
                 "errors in compilation : 1\n", "", 1, {}},
            {"union", p, {}, "union { int a; } un = {1};\n", {},
             " vsect\n align\nun: " + diag(1, "can't initialize unions", "union { int a; } un = {1};", 23) + "\n" +
                 " ends\n" + fail + "errors in compilation : 1\n", "", 1, {}},
            {"not a constant", p, {}, "int g; int h = g;\n", {},
             // Both are globals: they share one vsect.
             " vsect\ng:  ds.l 1\nh: " + diag(1, "constant expression required", "int g; int h = g;", 16) +
                 "\n ends\n" + fail + "errors in compilation : 1\n", "", 1, {}},
        };
        // By reference, so that the changed name stays in the case handed to the checker.
        for (auto &c : cases) {
            // Puts the build in front of the name, so that a failure tells which driver it came
            // from. The table is rebuilt for each build, so the prefix is added only once.
            c.name = p + ": " + c.name;
            checkclean(c);
        }
    }
}

// Unsigned constants become floating by their unsigned value; the bits
// are those of the host's IEEE forms of 2^31, 2^32 - 1, 2^31 + 1 and 3e9.
// Counts and offsets at the ends of the int range wrap as on the target.
TEST(KccInit, UnsignedAndLimits)
{
    // Only the last case uses this tail; the others compile without diagnostics.
    const std::string fail = " ends\n fail source errors\n";
    for (std::string p : builds) {
        // 2^31 has the double exponent 1023 + 31 = 0x41e, which gives 0x41e00000. Adding 1 sets
        // mantissa bit 52 - 31 = 21, the 0x00200000 in the low word. 0xffffffff does not fit a
        // float's mantissa and rounds up to 2^32, exponent 127 + 32, hence 0x4f800000. Without the
        // cast, 0x80000000 is a negative int and the sign bit appears. B follows 2147483647 and
        // wraps to the lowest int. In the last case d is a variable's value, not its address, so
        // the expression is no constant; the caret stands on the semicolon after it.
        std::vector<progcase> cases = {
            {"unsigned to double", p, {}, "double b = (unsigned)0x80000000;\n", {},
             vs("b:  dc.l 0x41e00000,0x00000000\n") + " ends\n", "", 0, {}},
            {"unsigned to float", p, {}, "float c = (unsigned)0xffffffff;\n", {},
             vs("c:  dc.l 0x4f800000\n") + " ends\n", "", 0, {}},
            {"unsigned operand of a double sum", p, {}, "double a = 1.0 + (unsigned)0x80000000;\n", {},
             vs("a:  dc.l 0x41e00000,0x00200000\n") + " ends\n", "", 0, {}},
            {"double through unsigned", p, {}, "double k = (unsigned)(3000000000.0);\n", {},
             vs("k:  dc.l 0x41e65a0b,0xc0000000\n") + " ends\n", "", 0, {}},
            {"signed stays signed", p, {}, "double s = 0x80000000;\n", {},
             vs("s:  dc.l 0xc1e00000,0x00000000\n") + " ends\n", "", 0, {}},
            {"the count after INT_MAX", p, {}, "enum { A = 2147483647, B }; int b = B;\n", {},
             vs("b:  dc.l -2147483648\n") + " ends\n", "", 0, {}},
            {"INT_MIN subtracted", p, {}, "int d; int l = d - 2147483647 - 1;\n", {},
             " vsect\nd:  ds.l 1\nl: " +
                 diag(1, "constant expression required", "int d; int l = d - 2147483647 - 1;", 33) + "\n ends\n" +
                 fail + "errors in compilation : 1\n", "", 1, {}},
        };
        // The same labelling by build as in StaticData, needed because both drivers run equally
        // named cases.
        for (auto &c : cases) {
            c.name = p + ": " + c.name;
            checkclean(c);
        }
    }
}

} // namespace
