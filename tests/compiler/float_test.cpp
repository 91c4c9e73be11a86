// Floating-point code in the three math modes: moves of doubles as long
// words or pairs, routine calls with their operands in d0, d1 and d2:d3,
// the 68881 lines of conversions, compares and increments, the test
// against zero with the sign left out, and d1 kept across a routine that
// does not read it.
#include "snippets.h"

#include <gtest/gtest.h>

namespace {

using kcctest::linecase;

// Put before every snippet, so the rows share one set of variables. They are addressed off a6, and
// the second long word of a double is at +4, as in e+4(a6).
const std::string vars = "double d, e, x; float f, g; int i; unsigned u;\nint h();\n";
// The options choose the math mode: none gives tcall to the T$Math1 trap handler, -t gives bsr to
// the _T$ library routines, and -t881 gives 68881 instructions.
const std::vector<std::string> lib = {"-t"}, fpu = {"-t881"};

// The two flags say whether a row applies to the 68020 and the 68000 build; -t881 rows are for the
// first only. Against zero, add.l d0,d0 shifts the sign bit out, so -0.0, whose first word is
// 0x80000000, also tests as zero. Routines return doubles in d0:d1 but take the right operand in
// d2:d3, so the product in d - (e * x) is moved before d is loaded. The 68881 conversion to
// unsigned compares and subtracts first because fmove.l stores a signed long. Labels such as _5
// depend on the snippet, so editing its source can renumber them.
const std::vector<linecase> cases = {
    {"a double assigned unused: two long moves, the second word first", vars + "c() { d = e; }\n", {}, true, true,
     {" move.l e+4(a6),d+4(a6) :6", " move.l e(a6),d(a6) :6", "_3"}},
    {"a double assigned twice goes through a register pair", vars + "c() { x = d = e; }\n", {}, true, true,
     {" movem.l e(a6),d0/d1 :6", " movem.l d0/d1,d(a6) :6", " movem.l d0/d1,x(a6) :6"}},
    {"the same through an fp register", vars + "c() { x = d = e; }\n", fpu, true, false,
     {" fmove.d e(a6),fp0 :6", " fmove.d fp0,d(a6) :6", " fmove.d fp0,x(a6) :6"}},
    {"a double to unsigned is one routine on d0:d1", vars + "c() { u = d; }\n", {}, true, true,
     {" movem.l d(a6),d0/d1 :6", " tcall T$Math1,T$DtoU", " move.l d0,u(a6)"}},
    {"a double to unsigned in 68881 code", vars + "c() { u = d; }\n", fpu, true, false,
     {" fintrz.d d(a6),fp0 :6", " fcmp.d #0x41e0000000000000,fp0 :12", " fblt _5",
      " fsub.d #0x41f0000000000000,fp0 :12", "_5", " fmove.l fp0,d0", " move.l d0,u(a6)"}},
    {"an int to double in 68881 code needs no instruction of its own", vars + "c() { d = i; }\n", fpu, true, false,
     {" fmove.l i(a6),fp0 :6", " fmove.d fp0,d(a6) :6"}},
    {"a float add in mode 1 calls the library", vars + "c() { f = f + g; }\n", lib, true, false,
     {" move.l g(a6),d1", " move.l f(a6),d0", " bsr.l _T$FAdd :6", " move.l d0,f(a6)"}},
    {"a float add in mode 1 on the 68000", vars + "c() { f = f + g; }\n", lib, false, true,
     {" move.l g(a6),d1", " move.l f(a6),d0", " bsr _T$FAdd", " move.l d0,f(a6)"}},
    {"a float add in mode 0 through the trap handler", vars + "c() { f = f + g; }\n", {}, true, true,
     {" move.l g(a6),d1", " move.l f(a6),d0", " tcall T$Math1,T$FAdd", " move.l d0,f(a6)"}},
    {"a difference whose right operand came from a routine: moved to d2:d3 first",
     vars + "c() { d = d - (e * x); }\n", {}, true, true,
     {" tcall T$Math1,T$DMul", " move.l d1,d3 :2", " move.l d0,d2 :2", " movem.l d(a6),d0/d1 :6",
      " tcall T$Math1,T$DSub"}},
    {"a double equal to 0.0: both words tested, the sign left out", vars + "c() { if (d == 0.0) i = 1; }\n", {},
     true, true, {" move.l d(a6),d0", " add.l d0,d0 :2", " or.l d+4(a6),d0", " bne _5"}},
    {"a float as a condition: its word tested, the sign left out", vars + "c() { if (f) i = 1; }\n", {}, true,
     true, {" move.l f(a6),d0", " add.l d0,d0 :2", " beq _5"}},
    {"a compare against 0.0 in 68881 code is ftst", vars + "c() { if (d < 0.0) i = 1; }\n", fpu, true, false,
     {" fmove.d d(a6),fp0 :6", " ftst.x fp0", " fbge _6"}},
    {"an ordered compare of doubles by the routine", vars + "c() { if (d < e) i = 1; }\n", {}, true, true,
     {" movem.l e(a6),d2/d3 :6", " movem.l d(a6),d0/d1 :6", " tcall T$Math1,T$DCmp", " bge _5"}},
    {"an fp register variable is incremented in place",
     vars + "c() { register double r; r = d; r++; d = r; }\n", fpu, true, false,
     {" fmove.d d(a6),fp2 :6", " fadd.b #1,fp2 :6", " fmove.d fp2,d(a6) :6"}},
    {"a used postfix increment in memory takes two fp registers", vars + "c() { e = d++; }\n", fpu, true, false,
     {" fmove.d d(a6),fp0 :6", " fmove.x fp0,fp1", " fadd.b #1,fp1 :6", " fmove.d fp1,d(a6) :6",
      " fmove.d fp0,e(a6) :6"}},
    {"both arms of ?: end in d0:d1", vars + "c() { d = i ? d : e; }\n", {}, true, true,
     {" tst.l i(a6)", " beq _4", "_5", " movem.l d(a6),d0/d1 :6", " bra _6", "_4", " movem.l e(a6),d0/d1 :6",
      "_6", " movem.l d0/d1,d(a6) :6"}},
    {"both arms of ?: end in fp0", vars + "c() { d = i ? d : e; }\n", fpu, true, false,
     {" fmove.d d(a6),fp0 :6", " bra _7", "_5", " fmove.d e(a6),fp0 :6", "_7", " fmove.d fp0,d(a6) :6"}},
    {"d1 holding an argument is kept across FtoL",
     vars + "c() { register int b; b = i; h((int)f, b); }\n", {}, true, true,
     {" move.l d4,d1 :2", " move.l f(a6),d0", " move.l d1,-(sp) :2", " tcall T$Math1,T$FtoL",
      " move.l (sp)+,d1 :2"}},
};

// The second argument picks the build, and with it which of a row's two flags counts; false is the
// 68020 build.
TEST(KccFloat, LinesOfThe68020Build) { kcctest::checklines(cases, false); }

// Runs the same table for the 68000 build, where the expected lines cover the trap and library
// modes only.
TEST(KccFloat, LinesOfThe68000Build) { kcctest::checklines(cases, true); }

} // namespace
