// Bit-field code: the reads by bfext or by shifts, swap and masks, the
// writes by bfins and bfclr or by and and or, one-bit stores by bset and
// bclr, and the masks of tests, each for the shapes of field whose
// sequence is worked out by hand.
#include "snippets.h"

#include <gtest/gtest.h>

namespace {

using kcctest::linecase;

// Bits are counted from the top of the unit, the first member highest, and the members named p
// only push f to the offset wanted. So s.b has offset 3 and width 6 and crosses a byte boundary,
// s5.f fills the lowest 3 bits of a byte, s20.f ends exactly at the end of a long, and o1.f at
// offset 2 is bit 7 - 2 = 5 of its byte. Changing a width here changes the shifts, masks and bit
// numbers in the rows below.
const std::string fields = "struct { int a:3; int b:6; } s;\n"
                           "struct { unsigned p:5; unsigned f:3; } s5;\n"
                           "struct { unsigned p:12; unsigned f:8; unsigned q:12; } s8;\n"
                           "struct { unsigned p:12; unsigned f:10; unsigned q:10; } s10;\n"
                           "struct { unsigned p:12; unsigned f:20; } s20;\n"
                           "struct { unsigned p:10; int f:10; unsigned q:12; } t10;\n"
                           "struct { unsigned p:4; int f:14; unsigned q:14; } t14;\n"
                           "struct { unsigned p:6; int f:5; } t5;\n"
                           "struct { unsigned p:2; unsigned f:1; } o1;\n"
                           "int x;\n";

// With this option the 68020 build is expected to do without the bit-field instructions: a store
// to s.b becomes andi and ori, where the same store with no option is a bfins.
const std::vector<std::string> cpu32 = {"-b"};

// For s.b in a 16-bit word the shift is 16 - 3 - 6 = 7. The mask is 63 * 128 = 8064, its
// complement is -8065, and a stored 5 becomes 5 * 128 = 640. A signed read moves the field to the
// top with a left shift of 3 and then needs a right shift of 10, split into 8 and 2 because an
// immediate shift count stops at 8. A one-bit store looks at bit 0 of the constant alone, so
// storing 2 clears the bit. Storing 10 in the 3-bit s5.f keeps 2, which is why a used store is
// read back.
const std::vector<linecase> cases = {
    {"a signed 3-bit field at the top of a byte: one shift", fields + "f() { x = s.a; }\n", cpu32, true, true,
     {" move.b s(a6),d0", " asr.b #5,d0 :2"}},
    {"a signed 6-bit field at offset 3 of a word: shifts of at most 8", fields + "f() { x = s.b; }\n", cpu32, true,
     true, {" move.w s(a6),d0", " lsl.w #3,d0 :2", " asr.w #8,d0 :2", " asr.w #2,d0 :2"}},
    {"a 68020 read is one bfexts", fields + "f() { x = s.b; }\n", {}, true, false,
     {" bfexts s(a6){3:6},d0 :6", " move.l d0,x(a6)"}},
    {"a store of 5 clears the field and ors the shifted value", fields + "f() { s.b = 5; }\n", cpu32, true, true,
     {" andi.w #-8065,s(a6) :6", " ori.w #640,s(a6) :6", "_3"}},
    {"a store of 0 only clears", fields + "f() { s.b = 0; }\n", cpu32, true, true,
     {" andi.w #-8065,s(a6) :6", "_3"}},
    {"a 68020 store of 0 is bfclr", fields + "f() { s.b = 0; }\n", {}, true, false, {" bfclr s(a6){3:6} :6"}},
    {"a 68020 store of a constant goes through a register", fields + "f() { s.b = 5; }\n", {}, true, false,
     {" moveq.l #5,d0 :2", " bfins d0,s(a6){3:6} :6"}},
    {"an unsigned field at the bottom of a byte: only a mask", fields + "f() { x = s5.f; }\n", cpu32, true, true,
     {" move.b s5(a6),d0", " andi.b #7,d0"}},
    {"an unsigned byte across the middle of a long: shift, swap, mask", fields + "f() { x = s8.f; }\n", cpu32, true,
     true, {" move.l s8(a6),d0", " lsl.l #4,d0 :2", " swap d0 :2", " andi.b #-1,d0"}},
    {"an unsigned 10-bit field at offset 12: two right shifts", fields + "f() { x = s10.f; }\n", cpu32, true, true,
     {" move.l s10(a6),d0", " lsr.l #4,d0 :2", " lsr.w #6,d0 :2"}},
    {"an unsigned field that ends the long: one long mask", fields + "f() { x = s20.f; }\n", cpu32, true, true,
     {" move.l s20(a6),d0", " andi.l #1048575,d0 :6"}},
    {"a signed 10-bit field at offset 10 ends in a word", fields + "f() { x = t10.f; }\n", cpu32, true, true,
     {" move.l t10(a6),d0", " lsr.l #6,d0 :2", " asr.w #6,d0 :2", " ext.l d0 :2"}},
    {"a signed 14-bit field at offset 4: shift, swap, shift", fields + "f() { x = t14.f; }\n", cpu32, true, true,
     {" move.l t14(a6),d0", " lsl.l #4,d0 :2", " swap d0 :2", " asr.w #2,d0 :2", " ext.l d0 :2"}},
    {"a signed 5-bit field at offset 6 of a word ends in a byte", fields + "f() { x = t5.f; }\n", cpu32, true, true,
     {" move.w t5(a6),d0", " lsr.w #2,d0 :2", " asr.b #3,d0 :2"}},
    {"a one-bit field takes bset and bclr by bit 0 of the constant", fields + "f() { o1.f = 1; o1.f = 2; }\n", cpu32,
     true, true, {" bset.b #5,o1(a6) :6", " bclr.b #5,o1(a6) :6"}},
    {"a one-bit field takes bset and bclr in 68020 code too", fields + "f() { o1.f = 1; o1.f = 2; }\n", {}, true,
     false, {" bset.b #5,o1(a6) :6", " bclr.b #5,o1(a6) :6"}},
    {"a field as a condition is its mask within the unit", fields + "f() { if (s.b) x = 1; }\n", cpu32, true, true,
     {" move.w s(a6),d0", " andi.w #8064,d0", " beq _5"}},
    {"a 68020 field as a condition is bftst", fields + "f() { if (s.b) x = 1; }\n", {}, true, false,
     {" bftst s(a6){3:6} :6", " beq _5"}},
    {"a signed field below 0 is its top bit", fields + "f() { if (s.a < 0) x = 1; if (s.b >= 0) x = 2; }\n", {},
     true, true, {" btst.b #7,s(a6) :6", " beq _5", "_4", " moveq.l #1,d0 :2", " move.l d0,x(a6)", "_5",
                  " btst.b #4,s(a6) :6", " bne _7"}},
    {"a used postfix increment keeps the old value in a copy", fields + "f() { x = s.b++; }\n", cpu32, true, true,
     {" asr.w #2,d0 :2", " move.l d0,d1 :2", " addq.b #1,d0 :2", " andi.w #-8065,s(a6) :6", " ext.w d0 :2",
      " andi.w #63,d0", " lsl.w #7,d0 :2", " or.w d0,s(a6)"}},
    {"the value of a used store is read back from the field", fields + "f() { x = (s5.f = 10); }\n", {}, true,
     false, {" moveq.l #10,d0 :2", " bfins d0,s5(a6){5:3} :6", " bfextu s5(a6){5:3},d0 :6"}},
};

// Both tests share one table; the two flags before a row's lines tell whether it holds for the
// 68020 build and for the 68000 build.
TEST(KccBitfield, LinesOfThe68020Build) { kcctest::checklines(cases, false); }

// Rows that expect bfexts, bfins, bfclr, bfextu or bftst have the second flag false, since the
// 68000 has no such instructions.
TEST(KccBitfield, LinesOfThe68000Build) { kcctest::checklines(cases, true); }

} // namespace
