// Declarations through the whole compiler: storage in its sections,
// struct layout, function frames with their parameters and register
// variables, and what a syntax error leaves in the output.
#include "progcheck.h"

#include <gtest/gtest.h>

using ktest::progcase;
using kcctest::checkclean;
using kcctest::diag;

namespace {

// Each test runs its table once per program named here. The expected text is shared, so a case
// passes only when both programs give the same output.
const char *const builds[] = {"kcc020", "kcc"};
const std::string head = "#P\nm\n1\n";
// What the output starts with when the input starts with head. Cases that leave head out expect
// neither line, though the closing ends of the psect is still there.
const std::string psect = " psect m,0,0,1,0,0\n nam m\n";

// The call of the stack check: a plain bsr, 4 bytes, on both builds.
std::string stkcall(const std::string &) { return " bsr _stkcheck\n"; }

// Pins the text of data definitions. Neighbours of one storage class share a vsect, and a change
// of class closes it and opens another, so a, b, c, d, e in the second case need four sections. A
// global label carries a colon and a static one has none. An align line stands before arrays and
// structs that hold something wider than a char, but not before a single int, short or double.
TEST(KccDecl, StorageAndLayout)
{
    for (std::string p : builds) {
        // Sizes worked by hand. A char then an int: the int moves to offset 2, so 6 bytes. Fields
        // of 3 and 6 bits make 9, too many for one byte, so 2 bytes; 30 and 4 bits make 34, too
        // many for a long, so the second starts after it and the size is 6. The zero-width field
        // takes 2 bytes before the char, giving 3. With B = 5, C is 6 and B * 2 - 3 is 7. In the
        // sizeof case each x is looked up in its own struct, giving 4, 4 and 3.
        std::vector<progcase> cases = {
            {"global int", p, {}, head + "int x;\n", {}, psect + " vsect\nx:  ds.l 1\n ends\n ends\n", "", 0, {}},
            {"classes and sections", p, {}, head + "int a, *b; static short c; remote int d; int e;\n", {},
             psect + " vsect\na:  ds.l 1\nb:  ds.l 1\n ends\n vsect\nc  ds.w 1\n ends\n vsect remote\n"
                     "d:  ds.l 1\n ends\n vsect\ne:  ds.l 1\n ends\n ends\n", "", 0, {}},
            {"r makes globals remote", p, {"-r"}, head + "int a; static int b; extern int c;\n", {},
             psect + " vsect remote\na:  ds.l 1\n ends\n vsect remote\nb  ds.l 1\n ends\n ends\n", "", 0, {}},
            {"padding and the even flag", p, {}, head + "struct { char a; int b; } s;\n", {},
             psect + " vsect\n align\ns:  ds.b 6\n ends\n ends\n", "", 0, {}},
            {"chars need no alignment", p, {}, head + "struct { char a; char b[3]; } t;\n", {},
             psect + " vsect\nt:  ds.b 4\n ends\n ends\n", "", 0, {}},
            {"fields in a byte and a word", p, {}, head + "struct { int a:3; int b:6; } u;\n", {},
             psect + " vsect\n align\nu:  ds.b 2\n ends\n ends\n", "", 0, {}},
            {"field moved past a long", p, {}, head + "struct { int a:30; int b:4; } v;\n", {},
             psect + " vsect\n align\nv:  ds.b 6\n ends\n ends\n", "", 0, {}},
            {"unnamed zero width at the start", p, {}, head + "struct { int :0; char c; } w;\n", {},
             psect + " vsect\nw:  ds.b 3\n ends\n ends\n", "", 0, {}},
            {"union of char and double", p, {}, head + "union { char c; double d; } un;\n", {},
             psect + " vsect\n align\nun:  ds.b 8\n ends\n ends\n", "", 0, {}},
            {"arrays", p, {}, head + "short h[3]; char *q[4]; double d; char s[5]; int m[2][3];\n", {},
             psect + " vsect\n align\nh:  ds.w 3\n align\nq:  ds.l 4\nd:  ds.l 2\ns:  ds.b 5\n align\n"
                     "m:  ds.l 6\n ends\n ends\n", "", 0, {}},
            {"struct tag then body, enums", p, {},
             head + "struct s; struct s { int x; short y; }; struct s a; enum e { A, B = 5, C } k; int z[C]; char y[B * 2 - 3];\n", {},
             psect + " vsect\n align\na:  ds.b 6\nk:  ds.l 1\n align\nz:  ds.l 6\ny:  ds.b 7\n ends\n ends\n",
             "", 0, {}},
            {"typedefs", p, {}, head + "typedef int *ip; typedef struct { char c[3]; } t3; ip a; t3 b[2];\n", {},
             psect + " vsect\na:  ds.l 1\nb:  ds.b 6\n ends\n ends\n", "", 0, {}},
            {"extern then definition", p, {}, head + "extern int a[]; int a[10]; extern int a[];\n", {},
             psect + " vsect\n align\na:  ds.l 10\n ends\n ends\n", "", 0, {}},
            {"member names shared by structs, one of them in a block", p, {"-s"},
             head + "struct a { char c; int x; } A; struct b { int x; } B;\nf() { struct d { double x; char y; }; }\n"
                    "struct c { short s; char x[3]; } C;\n"
                    "int n1 = sizeof A.x, n2 = sizeof B.x, n3 = sizeof C.x, n4 = sizeof C.s;\n", {},
             psect + " vsect\n align\nA:  ds.b 6\n align\nB:  ds.b 4\n ends\n ttl f\nf:  link a5,#0\n"
                     " movem.l #_1!1,-(sp)\n_3\n unlk a5\n rts :2\n_1 equ 0x00000000 :0\n_2 equ 0x0000000c :0\n"
                     " vsect\n align\nC:  ds.b 6\nn1:  dc.l 4\n ends\n vsect\nn2:  dc.l 4\n ends\n"
                     " vsect\nn3:  dc.l 3\n ends\n vsect\nn4:  dc.l 2\n ends\n ends\n", "", 0, {}},
            {"unsigned short int, long float, long int", p, {},
             head + "unsigned short int a; long float b; long int c; unsigned char d;\n", {},
             psect + " vsect\na:  ds.w 1\nb:  ds.l 2\nc:  ds.l 1\nd:  ds.b 1\n ends\n ends\n", "", 0, {}},
        };
        for (auto &c : cases) {
            // The table is built inside the loop with the program in each row; adding it to the
            // name as well tells the two runs of a case apart in a failure.
            c.name = p + ": " + c.name;
            checkclean(c);
        }
    }
}


// An error does not stop the compiler: what it wrote before stays, the diagnostic comes in the
// middle of the output, and later declarations are still handled. The last argument of diag is a
// column counted from 0. It is often the token after the name at fault, because the name has been
// read by then: in "int x; int x;" the second x is at 11 and the report at 12.
TEST(KccDecl, DeclarationErrors)
{
    // The end of an output with errors: the ends of the psect, then the fail line. The count that
    // follows must equal the number of diag calls in the row, and the exit status is 1.
    const std::string fail = " ends\n fail source errors\n";
    for (std::string p : builds) {
        // A refused declaration can still take room. The duplicate char a counts in its struct, 4
        // + 1 rounded up to 6, and the variable with one pointer level too many still gets its
        // long. Thirteen levels are accepted and the fourteenth is not. The two dimensions of
        // 65536 multiply to 4294967296, one more than 32 bits can hold, so that array gets two
        // errors and no storage.
        std::vector<progcase> cases = {
            {"syntax error", p, {}, head + "int x y;\n", {},
             psect + " vsect\nx:  ds.l 1\n" + diag(1, "; expected", "int x y;", 6) + " ends\n" + fail +
                 "errors in compilation : 1\n", "", 1, {}},
            {"defined twice", p, {}, head + "int x; int x;\n", {},
             psect + " vsect\nx:  ds.l 1\n" + diag(1, "multiple definition", "int x; int x;", 12) + " ends\n" +
                 fail + "errors in compilation : 1\n", "", 1, {}},
            {"duplicate member", p, {}, "struct { int a; char a; } s;\n", {},
             diag(1, "duplicate member name", "struct { int a; char a; } s;", 22) +
                 " vsect\n align\ns:  ds.b 6\n ends\n" + fail + "errors in compilation : 1\n", "", 1, {}},
            {"bad field width", p, {}, "struct { int a:33; } s;\n", {},
             diag(1, "invalid bit-field size", "struct { int a:33; } s;", 17) +
                 " vsect\ns:  ds.b 1\n ends\n" + fail + "errors in compilation : 1\n", "", 1, {}},
            {"second body", p, {}, "struct s { int x; }; struct s { int y; };\n", {},
             diag(1, "multiple definition", "struct s { int x; }; struct s { int y; };", 30) + fail +
                 "errors in compilation : 1\n", "", 1, {}},
            {"open inner dimension", p, {}, "int a[3][];\n", {},
             diag(1, "constant expression required", "int a[3][];", 9) + diag(1, "can't determine size",
             "int a[3][];", 10) + fail + "errors in compilation : 2\n", "", 1, {}},
            {"bodies inside a body of the same tag, an enum body again", p, {},
             "struct s { struct s { int a; } x; int a; } v;\nenum e { A }; enum e { B }; int b = B;\n", {},
             diag(1, "duplicate member name", "struct s { struct s { int a; } x; int a; } v;", 39) +
                 " vsect\n align\nv:  ds.b 8\n" +
                 diag(2, "multiple definition", "enum e { A }; enum e { B }; int b = B;", 21) + "b:  dc.l 0\n ends\n" +
                 fail + "errors in compilation : 2\n", "", 1, {}},
            {"stray brace", p, {}, "{ }\n", {},
             diag(1, "function header missing", "{ }", 0) + fail + "errors in compilation : 1\n", "", 1, {}},
            {"too many braces", p, {}, "}\n", {},
             diag(1, "too many braces", "}", 0) + fail + "errors in compilation : 1\n", "", 1, {}},
            {"a 14th derivation", p, {}, "int *************a, **************b;\n", {},
             " vsect\na:  ds.l 1\n" + diag(1, "illegal type combination", "int *************a, **************b;", 33) +
                 "b:  ds.l 1\n ends\n" + fail + "errors in compilation : 1\n", "", 1, {}},
            {"size past 32 bits", p, {}, "char big[65536][65536];\n", {},
             diag(1, "too long", "char big[65536][65536];", 22) +
                 diag(1, "can't determine size", "char big[65536][65536];", 22) + fail +
                 "errors in compilation : 2\n", "", 1, {}},
        };
        for (auto &c : cases) {
            c.name = p + ": " + c.name;
            checkclean(c);
        }
    }
}

// A name declared again in its own block, and a parameter that has the
// name of the declarator it belongs to: each gets an entry of its own, so
// the block's end and the parameter list free nothing twice or too soon.
TEST(KccDecl, NamesDeclaredTwice)
{
    const std::string fail = " ends\n fail source errors\n";
    // The end of a function without register variables. The mask _1 is 0, so no movem restores
    // anything before unlk. _2 is 12: 4 bytes for the one register saved at entry, 4 for the old
    // a5 and 4 for the return address.
    const std::string tail = "_3\n unlk a5\n rts :2\n_1 equ 0x00000000 :0\n_2 equ 0x0000000c :0\n";
    const std::string entry = " ttl f\nf:  link a5,#0\n movem.l #_1!1,-(sp)\n";
    // The expected output for a second declaration in a block: the diagnostic falls between the
    // function's entry and the stack code in body. Both entries keep their room, so two ints move
    // sp by 8, and a short and an int by 6.
    auto twice = [&](const std::string &src, int col, const std::string &body) {
        return entry + diag(1, "multiple definition", src, col) + body + tail + fail +
               "errors in compilation : 1\n";
    };
    for (std::string p : builds) {
        // Each source is a named string because it is needed twice, as the input and as the line
        // the diagnostic quotes.
        std::string a = "int f() { int z; int z; }", b = "int f() { int z, z; }", c = "int f() { short y; int y; }";
        std::string d = "int f() { static int s; static int s; }", e = "int f() { typedef int t; typedef int t; }";
        std::string g = "int f() { enum { A }; int A; }";
        // Both declarations take a register, so the mask is 0x30. The function h in the same case
        // gets mask 0x10, the first register again, which shows that the block's end gave both
        // back.
        std::string r = "int f() { register int r; register int r; }";
        // The same g(g) is judged by where it stands: between the parameter list and the body it
        // gives two errors, while inside the body it compiles without any.
        std::string h = "int f(a) int g(g); { }", k = "int f() { int g(g); }";
        std::vector<progcase> cases = {
            {"two autos", p, {"-s"}, a + "\n", {}, twice(a, 22, " subq.l #8,sp :2\n addq.l #8,sp :2\n"), "", 1, {}},
            {"two in one declaration", p, {"-s"}, b + "\n", {},
             twice(b, 18, " subq.l #8,sp :2\n addq.l #8,sp :2\n"), "", 1, {}},
            {"short then int", p, {"-s"}, c + "\n", {},
             twice(c, 24, " subq.l #6,sp :2\n addq.l #6,sp :2\n"), "", 1, {}},
            {"two statics", p, {"-s"}, d + "\n", {},
             entry + " vsect\n_4 ds.l 1\n" + diag(1, "multiple definition", d, 36) + "_5 ds.l 1\n ends\n" + tail +
                 fail + "errors in compilation : 1\n", "", 1, {}},
            {"two typedefs", p, {"-s"}, e + "\n", {}, twice(e, 38, ""), "", 1, {}},
            {"an enumeration constant of the block", p, {"-s"}, g + "\n", {},
             twice(g, 27, " subq.l #4,sp :2\n addq.l #4,sp :2\n"), "", 1, {}},
            {"two registers, both given back", p, {"-s"}, r + "\nint h() { register int q; }\n", {},
             entry + diag(1, "multiple definition", r, 40) + "_3\n movem.l -8(a5),#_1\n unlk a5\n rts :2\n"
                 "_1 equ 0x00000030 :0\n_2 equ 0x00000014 :0\n ttl h\nh:  link a5,#0\n movem.l #_4!1,-(sp)\n"
                 "_6\n movem.l -4(a5),#_4\n unlk a5\n rts :2\n_4 equ 0x00000010 :0\n_5 equ 0x00000010 :0\n" +
                 fail + "errors in compilation : 1\n", "", 1, {}},
            {"a function of its own name", p, {}, "int (f(f))();\n", {},
             diag(1, "function type error", "int (f(f))();", 12) + fail + "errors in compilation : 1\n", "", 1, {}},
            {"a declared parameter of its own name", p, {"-s"}, h + "\n", {},
             diag(1, "argument error", h, 17) + diag(1, "not an argument", h, 17) + entry + tail + fail +
                 "errors in compilation : 2\n", "", 1, {}},
            {"a local function of its own name", p, {"-s"}, k + "\n", {}, entry + tail + " ends\n", "", 0, {}},
        };
        for (auto &c : cases) {
            c.name = p + ": " + c.name;
            checkclean(c);
        }
    }
}

// The entry saves d0 alone (!1) or d0 and d1 (!3), depending on the parameters and the result,
// together with the register variables in mask _1. _2 is the distance from the saved registers to
// the pushed arguments: 8 bytes plus 4 for each register saved. Mask 0x410 with !3 is four
// registers, so 24 or 0x18.
TEST(KccDecl, FunctionFrames)
{
    for (std::string p : builds) {
        // Used by the two cases without -s. The stack amount then takes label _3 and the exit
        // becomes _4; with -s the exit is _3.
        std::string call = stkcall(p);
        // The stack amount is -64 less the autos. In the case with blocks, k takes 4 bytes and the
        // char is rounded up to 2, so -70 or 0xffffffba. Register variables are restored from just
        // below a5, 4 bytes each: -8(a5) for two, -4(a5) for one. The pushed register parameter
        // lies behind a 12-byte struct, hence 12+_2(sp).
        std::vector<progcase> cases = {
            {"empty function", p, {}, head + "void f(){}\n", {},
             psect + " ttl f\nf:  link a5,#0\n movem.l #_1!1,-(sp)\n move.l #_3,d0 :6\n" + call +
                 "_4\n unlk a5\n rts :2\n_3 equ 0xffffffc0 :0\n_1 equ 0x00000000 :0\n_2 equ 0x0000000c :0\n"
                 " ends\n", "", 0, {}},
            {"no stack check", p, {"-s"}, head + "void f(){}\n", {},
             psect + " ttl f\nf:  link a5,#0\n movem.l #_1!1,-(sp)\n_3\n unlk a5\n rts :2\n"
                 "_1 equ 0x00000000 :0\n_2 equ 0x0000000c :0\n ends\n", "", 0, {}},
            {"double and char parameters", p, {"-s"}, head + "f(a,b) double a; char b; {}\n", {},
             psect + " ttl f\nf:  link a5,#0\n movem.l #_1!3,-(sp)\n_3\n unlk a5\n rts :2\n"
                 "_1 equ 0x00000000 :0\n_2 equ 0x00000010 :0\n ends\n", "", 0, {}},
            {"two int parameters", p, {"-s"}, head + "g(x, y) {}\n", {},
             psect + " ttl g\ng:  link a5,#0\n movem.l #_1!3,-(sp)\n_3\n unlk a5\n rts :2\n"
                 "_1 equ 0x00000000 :0\n_2 equ 0x00000010 :0\n ends\n", "", 0, {}},
            {"double result", p, {"-s"}, head + "double h() {}\n", {},
             psect + " ttl h\nh:  link a5,#0\n movem.l #_1!3,-(sp)\n_3\n unlk a5\n rts :2\n"
                 "_1 equ 0x00000000 :0\n_2 equ 0x00000010 :0\n ends\n", "", 0, {}},
            {"struct result without parameters", p, {"-s"},
             head + "struct s { int a, b; }; struct s h() {}\n", {},
             psect + " ttl h\nh:  link a5,#0\n movem.l #_1,-(sp)\n vsect\n align\n_4 ds.b 8\n ends\n"
                 "_3\n unlk a5\n rts :2\n_1 equ 0x00000000 :0\n_2 equ 0x00000008 :0\n ends\n", "", 0, {}},
            {"static function, long title", p, {"-s"}, head + "static int longername() {}\n", {},
             psect + " ttl longerna\nlongername  link a5,#0\n movem.l #_1!1,-(sp)\n_3\n unlk a5\n rts :2\n"
                 "_1 equ 0x00000000 :0\n_2 equ 0x0000000c :0\n ends\n", "", 0, {}},
            {"register variables and blocks", p, {},
             head + "g(p, q) register char *p; int q; { register int i; int k; { char c; } }\n", {},
             psect + " ttl g\ng:  link a5,#0\n movem.l #_1!3,-(sp)\n movea.l d0,a2\n move.l #_3,d0 :6\n" + call +
                 " subq.l #4,sp :2\n subq.l #2,sp :2\n addq.l #2,sp :2\n addq.l #4,sp :2\n_4\n"
                 " movem.l -8(a5),#_1\n unlk a5\n rts :2\n_3 equ 0xffffffba :0\n_1 equ 0x00000410 :0\n"
                 "_2 equ 0x00000018 :0\n ends\n", "", 0, {}},
            {"pushed register parameter", p, {"-s"},
             head + "f(s, a) struct big { int x[3]; } s; register int a; {}\n", {},
             psect + " ttl f\nf:  link a5,#0\n movem.l #_1!1,-(sp)\n move.l 12+_2(sp),d4\n_3\n"
                 " movem.l -4(a5),#_1\n unlk a5\n rts :2\n_1 equ 0x00000010 :0\n_2 equ 0x00000010 :0\n"
                 " ends\n", "", 0, {}},
            {"big autos", p, {"-s"}, head + "f() { char a[40000]; char b[12]; }\n", {},
             psect + " ttl f\nf:  link a5,#0\n movem.l #_1!1,-(sp)\n suba.l #40012,sp :6\n"
                 " adda.l #40012,sp :6\n_3\n unlk a5\n rts :2\n_1 equ 0x00000000 :0\n_2 equ 0x0000000c :0\n"
                 " ends\n", "", 0, {}},
        };
        for (auto &c : cases) {
            c.name = p + ": " + c.name;
            checkclean(c);
        }
    }
}

} // namespace
