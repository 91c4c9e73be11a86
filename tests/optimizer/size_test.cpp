// The lengths kopt gives lines without a length note, against the bytes
// the assemblers make of each line: equal, or above where kopt can only
// bound the length (odd data and alignment).
#include "alloc.h"
#include "ctool.h"
#include "kopt.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct sizecase {
    const char *line;
    int bytes;          // what the assembler makes of it
    bool m68000 = true; // kas takes it too
    int bound = -1;     // kopt's length where it is only a bound
};

// Symbols the lines name; equ lines take no bytes.
const char *const defs = "_m equ $30\n_F equ 12\nT$Math1 equ 13\nT$FAdd equ 1\nF$Exit equ 1\n";

const sizecase cases[] = {
    // the compiler's lines written without a note
    {" link a5,#0", 4},
    {" unlk a5", 2},
    {" movem.l d4/d5,-(sp)", 4},
    {" movem.l #_m,-(sp)", 4},
    {" movem.l -20(a5),d2-d4", 6},
    {" movem.l -8(a5),#_m", 6},
    {" movem.l (sp)+,d4/d5", 4},
    {" fmovem.x fp2-fp3,-(sp)", 4, false},
    {" fmovem.x -24(a5),fp2-fp3", 6, false},
    {" move.l d0,d4", 2},
    {" movea.l d1,a2", 2},
    {" movea.l 8+_F(sp),a2", 4},
    {" lea 12(sp),sp", 4},
    {"_t move.w _t(pcr,d0.w*2),d0", 4, false},
    {"_t move.w _t(pc,d0.w),d0", 4},
    {"_t jmp _t(pcr,d0.w)", 4},
    {" tcall T$Math1,T$FAdd", 4},
    {" zorvik F$Exit", 4},
    {" dc.w 1,2,3", 6},
    {" dc.w 5-3", 2},
    {" dc.l 1", 4},
    {" dc.l 1,2", 8},
    // (the code area itself ends even)
    {" dc.b 1,2,3", 4},
    {" dc.b \"ab\",0", 4},
    {" dc.w \"abc\"", 4},
    {" dz.l 3", 12},
    {" debug.w 1", 0},
    {" debug.l 1,2", 0},
    {" align", 0, true, 1},
    // in-line assembler of every kind
    {" link.l a5,#-100000", 6, false},
    {" cmpi.l #1000,d1", 6},
    {" move.l #100000,8(a6)", 8},
    {" add.l d4,8(a6)", 4},
    {" move.b #1,(a0)", 4},
    {" clr.w -(sp)", 2},
    {" pea 12.w", 4},
    {" pea 12", 6},
    {" tst.b (a0)+", 2},
    {" lsl.l #2,d0", 2},
    {" asr.w (a0)", 2},
    {" btst #3,d0", 4},
    {" bset d1,4(a0)", 4},
    {" mulu.w #10,d0", 4},
    {" muls.l d1,d0", 4, false},
    {" divsl.l #7,d1:d0", 8, false},
    {" ext.l d0", 2},
    {" swap d0", 2},
    {" exg d0,d1", 2},
    {" jsr (a0)", 2},
    {" jmp 4(a0)", 4},
    {" move.l 4(a0,d1.l),d0", 4},
    {" bfextu d0{4:8},d1", 4, false},
    {" fadd.x fp1,fp0", 4, false},
    {" fmove.s #$3f800000,fp0", 8, false},
    {" nop", 2},
    {" rts", 2},
    {" moveq #5,d0", 2},
    {" addq.l #4,sp", 2},
    {" subq.w #1,8(a0)", 4},
    {" st d0", 2},
    {" seq (a0)", 2},
    {"_t dbra d0,_t", 4},
    {"_t bra.s _t", 2},
    {"_t bra.l _t", 6, false},
    {"_t bhi _t", 4},
};

TEST(koptsize, lengths_of_unnoted_lines)
{
    ktest::tempdir d;
    for (auto &c : cases) {
        // The line split as kopt splits it.
        char *label = nullptr, *opcode = nullptr, *operand = nullptr;
        bool global = false;
        const char *p = kopt::getfield(1, c.line, label, global);
        p = kopt::getfield(2, p, opcode, global);
        kopt::getfield(3, p, operand, global);
        int mine = kopt::formsize(opcode, operand);
        kld::xfree(label);
        kld::xfree(opcode);
        kld::xfree(operand);
        EXPECT_EQ(mine, c.bound >= 0 ? c.bound : c.bytes) << c.line;
        for (const char *as : {"kas020", "kas"}) {
            if (!c.m68000 && std::string(as) == "kas")
                continue;
            d.write("t.a", std::string(" psect t,0,0,1,0,0\n") + defs + c.line + "\n ends\n");
            auto r = ktest::run(as, {"-q", "-O=t.r", "t.a"}, "", d.path);
            ASSERT_EQ(r.status, 0) << as << ": " << c.line << "\n" << r.out << r.err;
            EXPECT_EQ(ztest::rofcodsize(d.read("t.r")), c.bytes) << as << ": " << c.line;
        }
    }
}

} // namespace
