// Struct and union copies as the lines they are written in: the counted
// loop and the unrolled moves by size and alignment, the word and byte
// rests, the 32-bit count of a copy past 32767 units, a chain that
// rewinds its source, arguments on the stack, the return area and the
// result of a call.
#include "snippets.h"

#include <gtest/gtest.h>

namespace {

using kcctest::snippet;

// Put before every snippet. With 4-byte int and 2-byte short the sizes select the copy: s24 is six
// longs, s20 five, s22 five and a word, s26 six and a word, while s11 holds only chars and has no
// alignment to use. big is 131072 bytes, two times 65536, so its count does not fit the 16 bits
// that dbra counts in.
const std::string head = "#P\nprog\n1\nint x, y;\n"
                         "struct s24 { int a[6]; } p24, q24, r24;\n"
                         "struct s20 { int a[5]; } p20, q20;\n"
                         "struct s11 { char c[11]; } p11, q11;\n"
                         "struct s22 { short a[11]; } p22, q22;\n"
                         "struct s26 { short a[13]; } p26, q26;\n"
                         "struct s6 { short a[3]; } p6;\n"
                         "struct big { char c[131072]; } *pb, *qb;\n"
                         "int f();\n";

// dbra stops once the low word passes zero, so loops load the count less one: 5 for six longs. For
// 131072 bytes d0 starts at 131071, or $1FFFF. The inner loop copies 65536 bytes and leaves
// $1FFFF; addq.w clears the low word without a carry into the upper half, and subq.l gives $FFFF,
// so bhs runs another 65536. The next subq.l borrows and ends the copy. Labels are matched as
// text, so a change in label numbering alters these rows.
const std::vector<snippet> snippets = {
    {"24 aligned bytes: six longs in a loop", "int c() { p24 = q24; }\n", true, true,
     {" lea q24(a6),a0", " lea p24(a6),a1", " moveq.l #5,d0 :2", "_4 move.l (a0)+,(a1)+ :2", " dbra d0,_4", "_3"}},
    {"20 aligned bytes: five longs unrolled", "int c() { p20 = q20; }\n", true, true,
     {" move.l q20(a6),p20(a6) :6", " move.l q20+4(a6),p20+4(a6) :6", " move.l q20+8(a6),p20+8(a6) :6",
      " move.l q20+12(a6),p20+12(a6) :6", " move.l q20+16(a6),p20+16(a6) :6", "_3"}},
    {"11 bytes without alignment: a byte loop and no rest", "int c() { p11 = q11; }\n", true, true,
     {" lea q11(a6),a0", " lea p11(a6),a1", " moveq.l #10,d0 :2", "_4 move.b (a0)+,(a1)+ :2", " dbra d0,_4", "_3"}},
    {"22 aligned bytes: five longs and a word", "int c() { p22 = q22; }\n", true, true,
     {" move.l q22+16(a6),p22+16(a6) :6", " move.w q22+20(a6),p22+20(a6) :6", "_3"}},
    {"26 aligned bytes: a loop of six longs and a word", "int c() { p26 = q26; }\n", true, true,
     {" moveq.l #5,d0 :2", "_4 move.l (a0)+,(a1)+ :2", " dbra d0,_4", " move.w (a0)+,(a1)+ :2", "_3"}},
    {"a 6-byte argument reserves 8 bytes and copies 6", "int c() { f(p6); }\n", true, true,
     {" lea -8(sp),sp", " move.l p6(a6),(sp)", " move.w p6+4(a6),4(sp) :6"}},
    {"a chain rewinds the source of the inner copy", "int c() { p24 = q24 = r24; }\n", true, true,
     {" dbra d0,_4", " lea -24(a0),a0", " lea p24(a6),a1", " moveq.l #5,d0 :2", "_5 move.l (a0)+,(a1)+ :2"}},
    {"131072 bytes: the upper half of the count runs an outer loop", "int c() { *pb = *qb; }\n", true, true,
     {" movea.l pb(a6),a0", " movea.l qb(a6),a1", " move.l #131071,d0 :6", "_4 move.b (a1)+,(a0)+ :2",
      " dbra d0,_4", " addq.w #1,d0 :2", " subq.l #1,d0 :2", " bhs _4"}},
    {"a returned struct is copied into the static area, whose address is the value",
     "struct s6 g() { return p6; }\n", true, true,
     {" move.l p6(a6),_4(a6) :6", " move.w p6+4(a6),_4+4(a6) :6", " lea _4(a6),a0", " move.l a0,d0 :2", " bra _3"}},
    {"the result of a call is the memory its address points to", "struct s6 g(); int c() { p6 = g(); }\n", true, true,
     {" movea.l d0,a0 :2", " move.l (a0),p6(a6)", " move.w 4(a0),p6+4(a6) :6"}},
    {"?: leaves either arm's address in one register", "int c() { p24 = x ? q24 : r24; }\n", true, true,
     {" tst.l x(a6)", " beq _4", "_5", " lea q24(a6),a0", " bra _6", "_4", " lea r24(a6),a0", "_6", " lea p24(a6),a1"}},
    {"a remote struct on the 68000 through its address register", "remote struct s20 rr; int c() { rr = p20; }\n", false,
     true, {" move.l #rr,d2 :6", " lea 0(a6,d2.l),a0", " move.l p20(a6),(a0)", " move.l p20+4(a6),4(a0) :6"}},
    {"a register pointer keeps its value: the loop runs in a copy",
     "int c() { register struct s24 *p; p = &p24; *p = q24; }\n", true, true,
     {" lea p24(a6),a2", " lea q24(a6),a0", " lea (a2),a1 :2", " moveq.l #5,d0 :2"}},
};

// Skips the remote struct row, whose on020 is false.
TEST(KccStruct, LinesOfThe68020Build) { kcctest::checksnippets(snippets, head, false); }

// Runs the same table through kcc and kas, here with the remote row, where the address goes
// through d2 as an index.
TEST(KccStruct, LinesOfThe68000Build) { kcctest::checksnippets(snippets, head, true); }

} // namespace
