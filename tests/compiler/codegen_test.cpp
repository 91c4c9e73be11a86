// The code generator's own line sequences: loop layouts, jumps and label
// resets, effective addresses with scaled and shifted indexes, calls with
// register and pushed arguments, compare forms, condition values, the
// sound forms where the literal ones would be wrong, and the warnings
// some of them give; every output is read back by the assembler of its
// build.
#include "snippets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Together with decls this goes before the source of every row, so each row is compiled as a
// program of its own.
const std::string head = "#P\nprog\n1\n";

// The rows use these names without declaring them, and a few add globals of their own. f takes
// three arguments so that a call has one to push after the first two have gone into d0 and d1. It
// also uses up label numbers: the rows' own labels start after those of f, which is why a first
// jump goes to _7 or so. Adding a function here, or a statement that needs labels, would shift the
// numbers expected in the rows.
const std::string decls = "int x, y, a[10];\nunsigned u;\nshort sh;\nint f(a, b, c) int a, b, c; { return a; }\n";

// Several rows guard a result, not just a layout. For y / 4 a negative y first gets 3 added: -5
// becomes -2 and shifts to -1, where a plain shift would give -2. For s *= 256 with s at 256 the
// long result is 65536, but the short is 0, so the test must be tst.w. In *p++ += 1 the load uses
// (a2) and only the store steps the pointer. After divs.w the remainder is in the high word, so
// swap brings it down. After && x is read again, since the path with y at 0 never loaded it.
const std::vector<kcctest::snippet> snippets = {
    {"while with a variable condition: test at the bottom",
     "int w() { while (x) y++; }\n", true, true,
     {" bra _8", "_9", " addq.l #1,y(a6)", "_8", " tst.l x(a6)", " bne _9", "_7"}},
    {"while on a constant 1: body and a jump back",
     "int w() { while (1) y++; }\n", true, true, {"_9", " addq.l #1,y(a6)", " bra _9"}},
    {"while on a constant 0: a jump past the body",
     "int w() { while (0) y++; }\n", true, true, {" bra _7", "_9", " addq.l #1,y(a6)", "_7", "_6"}},
    {"goto and the stack reset at its label",
     "int g() { goto l; y = 1; l: y = 2; }\n", true, true,
     {" bra _7", " nop :2", " moveq.l #1,d0 :2", " move.l d0,y(a6)", "_7", " lea 8-_5(a5),sp"}},
    {"return: d0, the exit branch and the nop before the exit label",
     "int r() { return 3; }\n", true, true, {" moveq.l #3,d0 :2", " bra _6", " nop :2", "_6"}},
    {"an index scaled in the operand", "int c(i) int i; { register int *p; p = a; return p[i]; }\n", true, false,
     {" lea a(a6),a2", " move.l (sp),d0 :2", " move.l 0(a2,d0.l*4),d0"}},
    {"an index shifted first on the 68000",
     "int c(i) int i; { register int *p; p = a; return p[i]; }\n", false, true,
     {" lea a(a6),a2", " move.l (sp),d0 :2", " lsl.l #2,d0 :2", " move.l 0(a2,d0.l),d0"}},
    {"a constant address is absolute", "int c() { return *(int *)100; }\n", true, true, {" move.l 100,d0 :6"}},
    {"a call: the third argument pushed, the first two in d0 and d1",
     "int c() { f(x, y, 3); }\n", true, false,
     {" pea 3.w", " move.l y(a6),d1", " move.l x(a6),d0", " bsr f", " addq.l #4,sp :2"}},
    {"a call on the 68000: bsr without a length note",
     "int c() { f(x, y, 3); }\n", false, true,
     {" pea 3.w", " move.l y(a6),d1", " move.l x(a6),d0", " bsr f", " addq.l #4,sp :2"}},
    {"unsigned against zero: >= always, < never",
     "int c() { if (u >= 0) x = 1; if (u < 0) x = 2; }\n", true, true,
     {"_7", " moveq.l #1,d0 :2", " move.l d0,x(a6)", "_8", " bra _10", "_9", " moveq.l #2,d0 :2",
      " move.l d0,x(a6)", "_10"},
     {}, "****  warning - degenerate comparison with zero ****"},
    {"a comparison's value in one register", "int c() { return x < y; }\n", true, true,
     {" move.l x(a6),d0", " cmp.l y(a6),d0", " bge _7", "_8", " moveq.l #1,d0 :2", " bra _9", "_7",
      " moveq.l #0,d0 :2", "_9"}},
    {"two stepping pointers compare with cmpm",
     "int c() { register char *p, *q; p = (char *)a; q = p + 4; return *p++ == *q++; }\n", true, true,
     {" cmpm.b (a3)+,(a2)+ :2"}},
    {"a product is tested, never trusted from the multiply's flags",
     "int c() { x = (x * y < 0); }\n", true, false,
     {" move.l x(a6),d0", " mulu.l y(a6),d0 :6", " tst.l d0 :2", " bge _7"}},
    {"a remainder of a long divide in its own register, tested",
     "int c() { if (x % y) x = 1; }\n", true, false,
     {" move.l x(a6),d0", " divsl.l y(a6),d1:d0 :6", " tst.l d1 :2", " beq _8"}},
    {"the 68000's long multiply through its routine",
     "int c() { x = x * y; }\n", false, true,
     {" move.l x(a6),d0", " move.l y(a6),d1", " bsr _T$UMul", " move.l d0,x(a6)"}},
    {"a zero extension is tested at its full width",
     "unsigned char uc;\nint c() { if ((int)uc > 0) x = 1; }\n", true, true,
     {" moveq.l #0,d0 :2", " move.b uc(a6),d0", " tst.l d0 :2", " ble _8"}},
    {"a signed division by a power of two reads the flags of the move of its operand",
     "int c() { x = y / 4; }\n", true, true,
     {" move.l y(a6),d0", " bge _7", " addq.l #3,d0 :2", "_7", " asr.l #2,d0 :2"}},
    {"a signed division by a power of two of a call's result tests it",
     "int c() { x = f(1, 2, 3) / 4; }\n", true, false,
     {" bsr f", " addq.l #4,sp :2", " tst.l d0 :2", " bge _7", " addq.l #3,d0 :2", "_7", " asr.l #2,d0 :2"}},
    {"a short multiply assignment to a register tests the short",
     "int c() { register short s; s = 256; if ((s *= 256) == 0) x = 1; }\n", true, true,
     {" ext.l d4 :2", " lsl.l #8,d4 :2", " tst.w d4 :2", " bne _8"}},
    {"an increment through a stepping operand steps once",
     "int c() { register int *p; p = a; if ((*p++ += 1) > 0) ; return *p; }\n", true, true,
     {" lea a(a6),a2", " move.l (a2),d0 :2", " addq.l #1,d0 :2", " move.l d0,(a2)+ :2", " tst.l d0 :2",
      " bgt _7", "_8", "_7", " move.l (a2),d0 :2"}},
    {"-c: a second use of a leaf copies the register the first left it in",
     "int c() { y = x * x; }\n", true, false,
     {" move.l x(a6),d0", " move.l d0,d1 :2", " mulu.l d1,d0", " move.l d0,y(a6)"}, {"-c"}},
    {"-c: a value cached on one path of && is not used after the join",
     "int z, w;\nint c() { w = (y && (z = x)) + x; }\n", true, true,
     {" move.l x(a6),d0", " move.l d0,z(a6)", " tst.l d0 :2", " beq _7", "_8", " moveq.l #1,d0 :2", " bra _9",
      "_7", " moveq.l #0,d0 :2", "_9", " add.l x(a6),d0", " move.l d0,w(a6)"},
     {"-c"}},
    {"a word divide by an immediate counts 4 bytes; a word remainder for an int drops the quotient",
     "int c() { sh = sh / 10; x = sh % 10; }\n", true, true,
     {" move.w sh(a6),d0", " ext.l d0 :2", " divs.w #10,d0", " move.w d0,sh(a6)", " move.w sh(a6),d0",
      " ext.l d0 :2", " divs.w #10,d0", " swap d0 :2", " ext.l d0 :2", " move.l d0,x(a6)"}},
    {"a test assigning a comparison after pending statements warns, and they run first",
     "int c() { int z; x = 1; if (z = x < y) y = 2; }\n", true, true,
     {" moveq.l #1,d0 :2", " move.l d0,x(a6)", " move.l x(a6),d0", " cmp.l y(a6),d0"},
     {}, "****  warning - possible unintended assignment in test ****"},
    {"a string as a condition jumps to the true label", "int c() { if (\"abc\") x = 1; }\n", true, true,
     {" bra _7", " nop :2", "_7", " moveq.l #1,d0 :2", " move.l d0,x(a6)", "_8"}},
};

// The rows for this build alone show what the 68020 adds: the index is scaled by 4 inside the
// operand, and long multiply and divide are single instructions. With -c, x * x loads x once and
// copies the register, which takes 2 bytes instead of a second 4-byte load.
TEST(KccCodegen, LinesOfThe68020Build) { kcctest::checksnippets(snippets, head + decls, false); }

// The 68000 has no scaled index and no 32-bit multiply, so its rows shift the index by 2 first and
// call _T$UMul with the factors in d0 and d1. A row with both flags true demands the same lines
// here as from the other build, so a change in the generator for one processor shows up if it
// leaks into the other.
TEST(KccCodegen, LinesOfThe68000Build) { kcctest::checksnippets(snippets, head + decls, true); }

} // namespace
