// The rewrite rules: branches to the next line, inverted conditions,
// threading, merged tails, dead code; and that rewritten compiler-shaped
// code still assembles.
#include "koptcase.h"

#include <gtest/gtest.h>

namespace {

using kopttest::row;

// Each row gives a name, the input and the exact output expected, with kopt's arguments last where
// it needs them. A branch to a name the input never defines, such as far, keeps its long form.
TEST(koptrules, local_rules)
{
    // A bsr to the next line must stay, because it pushes a return address and the code after it
    // runs twice. The two rows with _3 on the bra differ only in its target: far is not defined
    // here, so _3 has nowhere to go and blocks the inversion; _2 is, so _3 moves there and bne _1
    // over bra _2 becomes beq.s _2. In the -i3 row the beq is already written as short, so _1 has
    // to stay in front of its bra instead of moving down to _2.
    kopttest::checkrows({
        {"beq to the next line removed, its labels kept", " tst.l d0 :2\n_7 beq _1\n_1 rts :2\n",
         " tst.l d0 :2\n_7\n_1 rts :2\n"},
        {"bra to the next line removed", " tst.l d0 :2\n bra _1\n_1 rts :2\n", " tst.l d0 :2\n_1 rts :2\n"},
        {"bsr to the next line stays", " bsr _1\n_1 rts :2\n", " bsr _1\n_1 rts :2\n"},
        {"conditional over bra inverted", " bne _1\n bra _2\n_1 moveq #1,d0 :2\n_2 rts :2\n",
         " beq.s _2\n_1 moveq #1,d0 :2\n_2 rts :2\n"},
        {"bhi over bra becomes bls", " cmp.l d1,d0 :2\n bhi _1\n bra far\n_1 rts :2\n",
         " cmp.l d1,d0 :2\n bls far\n_1 rts :2\n"},
        {"labelled bra is not inverted", " bne _1\n_3 bra far\n_1 moveq #1,d0 :2\n",
         " bne.s _1\n_3 bra far\n_1 moveq #1,d0 :2\n"},
        {"threaded bra loses its labels, then is inverted", " bne _1\n_3 bra _2\n_1 moveq #1,d0 :2\n_2 rts :2\n",
         " beq.s _2\n_1 moveq #1,d0 :2\n_3\n_2 rts :2\n"},
        {"dead code after rts, its data kept", " rts :2\n dc.w 0\n dc.l 1\n move.l d0,d1 :2\n_9 nop\n",
         " rts :2\n dc.w 0\n dc.l 1\n_9 nop\n"},
        {"dead code after bra", " bra x\n moveq #0,d0 :2\n bsr y\n_9 nop\n", " bra x\n_9 nop\n"},
        {"threading through a labelled bra",
         " tst.l d0 :2\n beq _3\n moveq #1,d0 :2\n rts :2\n_3 bra _4\n_5 moveq #2,d0 :2\n rts\n"
         "_4 moveq #3,d0 :2\n rts :2\n",
         " tst.l d0 :2\n beq.s _3\n moveq #1,d0 :2\n rts :2\n_5 moveq #2,d0 :2\n rts\n_3\n_4 moveq #3,d0 :2\n"
         " rts :2\n"},
        {"target of a written short branch is not threaded",
         " beq _1\n moveq #1,d0 :2\n_1 bra _2\n_3 moveq #2,d0 :2\n_2 rts :2\n",
         " beq.s _1\n moveq #1,d0 :2\n_1 bra.s _2\n_3 moveq #2,d0 :2\n_2 rts :2\n", {"-i3"}},
        {"bra to a placed label threads its labels there",
         " tst.l d0 :2\n_4 moveq #3,d0 :2\n beq _4\n rts :2\n_6 bra _4\n",
         " tst.l d0 :2\n_6\n_4 moveq #3,d0 :2\n beq.s _4\n rts :2\n"},
    });
}

// Where two paths end in the same lines, the earlier copy is replaced by a branch into the later
// one. In the first row both paths end in addq.l #1,d1 and bra _9, so the first becomes bra.s _$1
// and the second gets the label _$1 on its addq.
TEST(koptrules, tail_merging)
{
    // Lines are compared as text with their notes, so "rts" and "rts :2" differ. In the row with
    // the pop comment only the final rts :2 agrees, and it stays, as a branch in its place would
    // save nothing. New labels count up from _$1. If the input has already used that number the
    // next one is taken; if the input brings its own _$1 after kopt has used the name, the input's
    // label and the bsr to it both become _$2.
    kopttest::checkrows({
        {"two bras to one label",
         " tst.l d0 :2\n beq _5\n moveq #1,d2 :2\n addq.l #1,d1 :2\n bra _9\n_5 moveq #2,d2 :2\n"
         " addq.l #1,d1 :2\n bra _9\n_7 nop :2\n_9 rts :2\n",
         " tst.l d0 :2\n beq.s _5\n moveq #1,d2 :2\n bra.s _$1\n_5 moveq #2,d2 :2\n_$1 addq.l #1,d1 :2\n"
         " bra.s _9\n_7 nop :2\n_9 rts :2\n"},
        {"bra and fall-through into its target",
         " beq _1\n moveq #1,d0 :2\n addq.l #1,d1 :2\n bra _2\n_1 moveq #2,d0 :2\n addq.l #1,d1 :2\n"
         "_2 rts :2\n",
         " beq.s _1\n moveq #1,d0 :2\n bra.s _$1\n_1 moveq #2,d0 :2\n_$1 addq.l #1,d1 :2\n_2 rts :2\n"},
        {"function exits, tail labels numbered from 1",
         "f1 moveq #1,d1 :2\n unlk a5\n rts :2\nf2 moveq #2,d1 :2\n unlk a5\n rts :2\n"
         "g1 moveq #3,d1 :2\n addq.l #4,sp :2\n rts\ng2 moveq #4,d1 :2\n addq.l #4,sp :2\n rts\n",
         "f1 moveq #1,d1 :2\n bra.s _$1\nf2 moveq #2,d1 :2\n_$1 unlk a5\n rts :2\n"
         "g1 moveq #3,d1 :2\n bra.s _$2\ng2 moveq #4,d1 :2\n_$2 addq.l #4,sp :2\n rts\n"},
        {"an existing label on the kept tail is reused",
         "f1 moveq #1,d1 :2\n unlk a5\n rts :2\nf2 moveq #2,d1 :2\n_8 unlk a5\n rts :2\n",
         "f1 moveq #1,d1 :2\n bra.s _8\nf2 moveq #2,d1 :2\n_8 unlk a5\n rts :2\n"},
        {"notes and comments make lines differ",
         "f1 moveq #1,d1 :2\n addq.l #4,sp :2\n rts :2\nf2 moveq #2,d1 :2\n addq.l #4,sp * pop :2\n rts :2\n",
         "f1 moveq #1,d1 :2\n addq.l #4,sp :2\n rts :2\nf2 moveq #2,d1 :2\n addq.l #4,sp * pop :2\n rts :2\n"},
        {"a tail label the input takes later is renamed there",
         "f1 moveq #1,d1 :2\n unlk a5\n rts :2\nf2 moveq #2,d1 :2\n unlk a5\n rts :2\n_$1 moveq #3,d1 :2\n"
         " bsr _$1\n",
         "f1 moveq #1,d1 :2\n bra.s _$1\nf2 moveq #2,d1 :2\n_$1 unlk a5\n rts :2\n_$2 moveq #3,d1 :2\n"
         " bsr.s _$2\n"},
        {"a tail label the input holds is not made again",
         "_$1 nop\nf1 moveq #1,d1 :2\n unlk a5\n rts :2\nf2 moveq #2,d1 :2\n unlk a5\n rts :2\n",
         "_$1 nop\nf1 moveq #1,d1 :2\n bra.s _$2\nf2 moveq #2,d1 :2\n_$2 unlk a5\n rts :2\n"},
        {"different returns are not merged",
         "f1 moveq #1,d1 :2\n unlk a5\n rts :2\nf2 moveq #2,d1 :2\n unlk a5\n rts\n",
         "f1 moveq #1,d1 :2\n unlk a5\n rts :2\nf2 moveq #2,d1 :2\n unlk a5\n rts\n"},
    });
}

// Compiler-shaped code rewritten by kopt must still assemble cleanly.
TEST(koptrules, output_assembles)
{
    // The text gives several rules work at once: bne _4 over bra _2 can be inverted, the second
    // bra _1 cannot be reached, the bra _2 before _2 goes to the next line, and f and g end in the
    // same movem, unlk and rts. The dc.w 0 after the first return is data, so it must survive the
    // removal of dead code.
    const std::string in =
        " psect t,0,0,1,0,0\n"
        " nam t\n"
        "* f(a): loops and branches\n"
        "f: link a5,#0\n"
        " movem.l d4/d5,-(sp)\n"
        " move.l d0,d4 :2\n"
        " moveq #0,d5 :2\n"
        "_1\n"
        " tst.l d4 :2\n"
        " beq _3\n"
        " cmp.l #10,d4 :6\n"
        " bne _4\n"
        " bra _2\n"
        "_4\n"
        " add.l d4,d5 :2\n"
        " subq.l #1,d4 :2\n"
        " bra _1\n"
        " bra _1\n"
        "_3\n"
        " move.l d5,d0 :2\n"
        " bra _2\n"
        "_2\n"
        " movem.l (sp)+,d4/d5\n"
        " unlk a5\n"
        " rts :2\n"
        " dc.w 0\n"
        "g: link a5,#0\n"
        " movem.l d4/d5,-(sp)\n"
        " moveq #1,d0 :2\n"
        " bsr f\n"
        " movem.l (sp)+,d4/d5\n"
        " unlk a5\n"
        " rts :2\n"
        " vsect\n"
        "v1 dc.l 1\n"
        " ends\n"
        " vsect\n"
        "v2 dc.l 2\n"
        " ends\n"
        " ends\n";
    ktest::tempdir d;
    d.write("in.a", in);
    // The program travels through files named in the arguments, so the input text passed to run is
    // empty and the result is read back from out.a.
    auto r = ktest::run("kopt", {"in.a", "out.a"}, "", d.path);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string outtext = d.read("out.a");
    // The rules had work to do: the doubled bra is gone and the two exits
    // share one copy; the data after the return stays.
    EXPECT_NE(outtext.find("\n dc.w 0\ng: link"), std::string::npos) << outtext;
    // One restore of d4/d5 must be found and a second search, starting one character further on,
    // must fail: f and g then share a single exit.
    auto first = outtext.find(" movem.l (sp)+,d4/d5");
    ASSERT_NE(first, std::string::npos) << outtext;
    EXPECT_EQ(outtext.find(" movem.l (sp)+,d4/d5", first + 1), std::string::npos) << outtext;
    EXPECT_EQ(outtext.find(" bra _1\n bra _1"), std::string::npos) << outtext;
    // Both assemblers read the same out.a, so the short branches and tail labels kopt writes must
    // suit each of them. The exit status and the printed error count are checked separately.
    for (const char *as : {"kas020", "kas"}) {
        auto a = ktest::run(as, {"-O=out.r", "out.a"}, "", d.path);
        EXPECT_EQ(a.status, 0) << as << "\n" << a.out << outtext;
        EXPECT_NE(a.out.find("Errors: 00000"), std::string::npos) << as << "\n" << a.out;
        EXPECT_TRUE(d.exists("out.r")) << as;
    }
}

} // namespace
