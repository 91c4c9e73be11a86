// Branch recognition and the short-branch decisions, taken from the noted
// lengths of the lines between a branch and its target.
#include "koptcase.h"

#include <gtest/gtest.h>

namespace {

using kopttest::row;

// Repeats a line n times to build a known distance between branch and target: fifteen " dc.l 1,2"
// lines are 15 * 8 = 120 bytes. Zero or a negative n gives an empty string.
std::string lines(int n, const std::string &line)
{
    std::string s;
    for (int k = 0; k < n; k++)
        s += line;
    return s;
}

// The rows sit on both sides of each limit. f25 is four lines noted 25, so 100 bytes: forward, 100
// + 25 = 125 is still short and 126 is long. Backward, 4 + 100 + 22 = 126 is short, since the
// displacement counts from two bytes past the start of the branch and 126 + 2 = 128 is the
// furthest a signed byte reaches back; one byte more is long.
TEST(koptwindow, branch_lengths)
{
    // Distinct filler lines keep the tail rules out of the way.
    const std::string f25 = lines(1, " move.l d1,(a1)+ :25\n") + " move.l d2,(a1)+ :25\n" +
                            " move.l d3,(a1)+ :25\n" + " move.l d4,(a1)+ :25\n";
    // A branch over nothing, or over an equ only, stays long because a zero byte displacement is
    // the processor's mark for the word form. Operands that count bytes freeze the code they span:
    // *+8 reaches the nop past a four-byte lea and a four-byte bra, so shortening or dropping that
    // bra would move the target. With _5+x the distance is unknown, so even a bra to the next line
    // stays. In d0.w*2 the star only multiplies, and the bra after it goes.
    kopttest::checkrows({
        {"forward 30 bytes: short", " beq _1\n move.l d1,d2 :30\n_1 rts :2\n",
         " beq.s _1\n move.l d1,d2 :30\n_1 rts :2\n"},
        {"forward 125 bytes: short", " beq _1\n" + f25 + " nop :25\n_1 rts :2\n",
         " beq.s _1\n" + f25 + " nop :25\n_1 rts :2\n"},
        {"forward 126 bytes: long", " beq _1\n" + f25 + " nop :26\n_1 rts :2\n",
         " beq _1\n" + f25 + " nop :26\n_1 rts :2\n"},
        {"lines without note count 4", " bne _1\n" + lines(31, " nop\n") + " tst.w d0 :1\n_1 rts :2\n",
         " bne.s _1\n" + lines(31, " nop\n") + " tst.w d0 :1\n_1 rts :2\n"},
        {"equ note 0 counts nothing", " bne _1\n" + lines(31, " nop\n") + "x equ 5 :0\n tst.w d0 :1\n_1 rts :2\n",
         " bne.s _1\n" + lines(31, " nop\n") + "x equ 5 :0\n tst.w d0 :1\n_1 rts :2\n"},
        {"backward 4+122 bytes: short", "_1 move.l 4(a0),d1\n" + f25 + " nop :22\n bra _1\n",
         "_1 move.l 4(a0),d1\n" + f25 + " nop :22\n bra.s _1\n"},
        {"backward 4+123 bytes: long", "_1 move.l 4(a0),d1\n" + f25 + " nop :23\n bra _1\n",
         "_1 move.l 4(a0),d1\n" + f25 + " nop :23\n bra _1\n"},
        {"bsr to a function close by", "f: move.l d0,d1 :2\n rts :2\nmain: bsr f\n rts :2\n",
         "f: move.l d0,d1 :2\n rts :2\nmain: bsr.s f\n rts :2\n"},
        {"bsr to the next line stays long", " bsr _1\n_1 rts :2\n", " bsr _1\n_1 rts :2\n"},
        {"branch over an equ only stays long", " bsr _1\nx equ 1 :0\n_1 rts :2\n",
         " bsr _1\nx equ 1 :0\n_1 rts :2\n"},
        {"target not yet seen: long", " bsr far\n rts :2\n", " bsr far\n rts :2\n"},
        {"label plus offset kept as written", " bra _5+4 * skip :2\n_6 moveq #1,d0 :2\n_5 nop\n",
         " bra _5+4 * skip :2\n_6 moveq #1,d0 :2\n_5 nop\n"},
        {"not branches to kopt", " bra.l _1 :6\n bra.s _1 :2\n fbeq _1\n dbra d0,_1\n bsr.l _1 :6\n_1 rts :2\n",
         " bra.l _1 :6\n bra.s _1 :2\n fbeq _1\n dbra d0,_1\n bsr.l _1 :6\n_1 rts :2\n"},
        {"bra.l counts its note", " beq _1\n" + f25 + " nop :20\n bra.l x :6\n_1 rts :2\n",
         " beq _1\n" + f25 + " nop :20\n bra.l x :6\n_1 rts :2\n"},
        {"unreachable bra after rts or bra vanishes", " rts :2\n bra _1\n bra _2\n_1 nop\n_2 nop :2\n",
         " rts :2\n_1 nop\n_2 nop :2\n"},
        {"global and shared labels", "a:\nb nop\n", "b\na: nop\n"},
        {"data lines count their bytes", " beq _1\n" + lines(15, " dc.l 1,2\n") + " dc.w 3\n_1 rts :2\n",
         " beq.s _1\n" + lines(15, " dc.l 1,2\n") + " dc.w 3\n_1 rts :2\n"},
        {"data lines beyond reach", " beq _1\n" + lines(16, " dc.l 1,2\n") + "_1 rts :2\n",
         " beq _1\n" + lines(16, " dc.l 1,2\n") + "_1 rts :2\n"},
        {"a macro call has no known length", " beq _1\n mymac 1,2\n_1 rts :2\n", " beq _1\n mymac 1,2\n_1 rts :2\n"},
        {"a macro definition passes untouched", " bra _1\nmac macro\n rts\n bra _2\n endm\n_1 rts :2\n",
         " bra _1\nmac macro\n rts\n bra _2\n endm\n_1 rts :2\n"},
        {"labels stay outside a conditional after them", "_1\n ifne 0\n nop\n endc\n rts :2\n",
         "_1\n ifne 0\n nop\n endc\n rts :2\n"},
        {"an offset back from a label keeps what it reaches", " beq _5-4\n nop\n nop\n bra _9\n_5 nop\n",
         " beq _5-4\n nop\n nop\n bra _9\n_5 nop\n"},
        {"an operand counting from its own place keeps what it reaches",
         " lea *+8(pc),a0\n bra _1\n nop\n_1 rts :2\n", " lea *+8(pc),a0\n bra _1\n nop\n_1 rts :2\n"},
        {"a scale factor is no place", " move.w _T(pcr,d0.w*2),d0\n bra _1\n_1 rts :2\n",
         " move.w _T(pcr,d0.w*2),d0\n_1 rts :2\n"},
        {"an offset that is no number keeps everything", " bne _5+x\n_5 bra _6\n_6 nop\n",
         " bne _5+x\n_5 bra _6\n_6 nop\n"},
    });
}

} // namespace
