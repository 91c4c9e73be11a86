// Instruction encodings checked against the GNU m68k assembler: one
// corpus, written for both, assembled by both at test time, and the code
// bytes compared. Where the two differ on purpose the expected bytes
// come from the assembler's own rules, in the table further down.
#include <cstdlib>
#include <fstream>

#include "asmtest.h"

namespace {

// Lowest processor a line needs: 68000, 68010, the 68020 subset of the
// CPU32 cores, the 68020 and 68030, the 68020 alone (callm, rtm), or the
// 68881, the MMU beside a 68020, or the 68030's MMU. In 68881 lines "#F"
// marks a floating immediate (GNU writes "#0r").
enum level { L0, L1, LC, L2, L20, LF, LM, LM3 };

// Rows hold bare instructions; gnuhex and ourhex add the leading blank, the label form and the
// immediate mark that each assembler wants. Hexadecimal numbers are written with 0x, which both
// read.
struct line {
    const char *text; // "!name" is a label in column 1
    level need;
};

// Order matters: a row starting with ! and the branches that name it belong together, and the
// branch distances depend on the rows between them. A new row needs a level that fits accepts for
// some entry of targets, or it is never compared. The same text may stand twice under different
// levels, as pflusha does under LM and LM3, since those targets each take instructions of their
// own level alone.
const line corpus[] = {
    {"move.l d0,d1", L0},
    {"move.w a0,d1", L0},
    {"move.b (a0)+,-(a1)", L0},
    {"move.l 4(a0),8(a1)", L0},
    {"move.w 4(a0,d1.w),d2", L0},
    {"move.l #0x12345678,d0", L0},
    {"move.w #5,(a0)", L0},
    {"move.l 0x1234.w,d0", L0},
    {"move.l 0x12345.l,d0", L0},
    {"move.w sr,d0", L0},
    {"move.w d0,sr", L0},
    {"move.w d0,ccr", L0},
    {"move.l a0,usp", L0},
    {"move.l usp,a1", L0},
    {"movea.l d0,a1", L0},
    {"movea.w (a0),a1", L0},
    {"movem.l d0-d7/a0-a6,-(sp)", L0},
    {"movem.l (sp)+,d0-d7/a0-a6", L0},
    {"movem.w d0/d2,(a0)", L0},
    {"movem.w 4(a0),d0-d3", L0},
    {"movep.w d0,4(a0)", L0},
    {"movep.l 4(a0),d1", L0},
    {"moveq #-1,d7", L0},
    {"moveq #127,d0", L0},
    {"add.b d0,d1", L0},
    {"add.l (a0),d0", L0},
    {"add.w d0,(a0)", L0},
    {"add.l d0,a1", L0},
    {"adda.w d0,a1", L0},
    {"adda.l (a0)+,a2", L0},
    {"sub.w 4(a0),d1", L0},
    {"sub.l d1,-(a0)", L0},
    {"suba.l a0,a1", L0},
    {"cmp.l d0,d1", L0},
    {"cmp.w (a0),d2", L0},
    {"cmpa.l a0,a1", L0},
    {"cmpa.w d0,a1", L0},
    {"and.l d0,d1", L0},
    {"and.w (a0),d0", L0},
    {"and.w d0,(a0)", L0},
    {"or.b d1,(a0)+", L0},
    {"or.l 4(a0),d3", L0},
    {"eor.w d0,d1", L0},
    {"eor.l d2,(a0)", L0},
    {"addi.w #100,d0", L0},
    {"addi.l #0x10000,(a0)", L0},
    {"subi.b #10,d0", L0},
    {"subi.w #1000,4(a0)", L0},
    {"ori.w #0x100,d0", L0},
    {"ori.b #1,ccr", L0},
    {"ori.w #0x700,sr", L0},
    {"andi.b #0xfe,ccr", L0},
    {"andi.w #0xf8ff,sr", L0},
    {"eori.l #1,d0", L0},
    {"eori.b #1,ccr", L0},
    {"cmpi.w #5,d0", L0},
    {"cmpi.l #100000,(a0)", L0},
    {"addq.l #1,d0", L0},
    {"addq.w #8,a0", L0},
    {"subq.b #3,(a0)", L0},
    {"subq.l #1,a7", L0},
    {"addx.w d0,d1", L0},
    {"addx.l -(a0),-(a1)", L0},
    {"subx.b d2,d3", L0},
    {"abcd d0,d1", L0},
    {"abcd -(a0),-(a1)", L0},
    {"sbcd d2,d3", L0},
    {"cmpm.w (a0)+,(a1)+", L0},
    {"cmpm.b (a2)+,(a3)+", L0},
    {"lsl.w #8,d1", L0},
    {"lsl.l #1,d0", L0},
    {"asl.w d1,d2", L0},
    {"asr.l #3,d0", L0},
    {"lsr.b d0,d1", L0},
    {"roxl.w #2,d3", L0},
    {"roxr.l d4,d5", L0},
    {"rol.w #1,d6", L0},
    {"ror.b #7,d7", L0},
    {"asl.w (a0)", L0},
    {"lsr.w 4(a0)", L0},
    {"rol.w (a0)+", L0},
    {"btst #3,d0", L0},
    {"btst d1,(a0)", L0},
    {"bchg #7,(a0)", L0},
    {"bclr d2,d3", L0},
    {"bset #31,d4", L0},
    {"btst #2,4(a0)", L0},
    {"tst.l d0", L0},
    {"tst.b (a0)", L0},
    {"neg.w d0", L0},
    {"negx.l (a0)", L0},
    {"clr.b 4(a0)", L0},
    {"not.l d7", L0},
    {"tas (a0)", L0},
    {"nbcd d0", L0},
    {"pea (a0)", L0},
    {"pea 4(a0)", L0},
    {"jmp (a0)", L0},
    {"jsr 4(a0)", L0},
    {"lea (a0),a1", L0},
    {"lea 4(a0,d0.l),a2", L0},
    {"chk.w d0,d1", L0},
    {"chk.w (a0),d2", L0},
    {"exg d0,d1", L0},
    {"exg a0,a1", L0},
    {"exg a0,d1", L0},
    {"exg d2,a3", L0},
    {"ext.w d0", L0},
    {"ext.l d1", L0},
    {"swap d2", L0},
    {"link a6,#-8", L0},
    {"unlk a6", L0},
    {"nop", L0},
    {"rts", L0},
    {"rte", L0},
    {"rtr", L0},
    {"reset", L0},
    {"illegal", L0},
    {"trapv", L0},
    {"stop #0x2700", L0},
    {"trap #15", L0},
    {"mulu.w d0,d1", L0},
    {"muls.w (a0),d2", L0},
    {"divu.w #10,d3", L0},
    {"divs.w d4,d5", L0},
    {"st d0", L0},
    {"sne (a0)", L0},
    {"sf 4(a0)", L0},
    {"movec d0,vbr", L1},
    {"movec vbr,d1", L1},
    {"movec a0,cacr", L2},
    {"movec usp,a2", L1},
    {"movec sfc,d3", L1},
    {"moves.l d0,(a0)", L1},
    {"moves.w (a1),d1", L1},
    {"moves.b a2,4(a0)", L1},
    {"rtd #8", L1},
    {"move.w ccr,d0", L1},
    {"bfextu (a0){4:d1},d2", L2},
    {"bfextu d0{0:32},d1", L2},
    {"bftst (a0){d0:8}", L2},
    {"bfchg 4(a0){1:2}", L2},
    {"bfclr d3{30:2}", L2},
    {"bfexts (a1){d2:d3},d4", L2},
    {"bfffo d0{2:4},d5", L2},
    {"bfset (a2){0:1}", L2},
    {"bfins d0,(a0){4:8}", L2},
    {"bkpt #3", LC},
    {"callm #5,(a0)", L20},
    {"rtm d3", L20},
    {"rtm a4", L20},
    {"cas.w d0,d1,(a0)", L2},
    {"cas.l d2,d3,4(a1)", L2},
    {"cas.b d4,d5,(a2)+", L2},
    {"cas2.w d0:d1,d2:d3,(a0):(a1)", L2},
    {"cas2.l d4:d5,d6:d7,(d0):(a2)", L2},
    {"cmp2.w (a0),d0", LC},
    {"cmp2.l 4(a0),a1", LC},
    {"chk2.b (a1),d2", LC},
    {"chk2.l (a0),a3", LC},
    {"divul.l d1,d2:d3", LC},
    {"divu.l d1,d2:d3", LC},
    {"divs.l d1,d2:d3", LC},
    {"divsl.l d1,d2:d3", LC},
    {"divu.l (a0),d4", LC},
    {"divs.l #10,d5", LC},
    {"muls.l d1,d2:d3", LC},
    {"mulu.l d1,d4:d5", LC},
    {"pack d0,d1,#5", L2},
    {"pack -(a0),-(a1),#0x100", L2},
    {"unpk d2,d3,#0", L2},
    {"unpk -(a2),-(a3),#1", L2},
    {"extb.l d0", LC},
    {"link.l a6,#-100000", LC},
    {"chk.l d0,d1", L2},
    {"trapeq", LC},
    {"trapne.w #5", LC},
    {"trapcs.l #0x12345", LC},
    {"trapt", LC},
    {"trapf", LC},
    {"move.l (a0,d1.w*4),d0", LC},
    {"move.l 4(a0,d1.l*8),d0", LC},
    {"move.w (4.l,a0,d1.w),d2", L2},
    {"move.l (a0.w),d0", L2},
    {"move.l (d0),d1", L2},
    {"move.l ([a0],4.l),d0", L2},
    {"move.l ([a0,d1.w*2],8.l),d0", L2},
    {"move.l ([a0],d1.l,4.l),d0", L2},
    {"move.l ([8.l,a0],d1.w*4,12.l),d0", L2},
    {"move.l ([8.w,a0]),d0", L2},
    {"tst.l 4(pc)", L2},
    {"fadd.x fp1,fp2", LF},
    {"fadd.d (a0),fp3", LF},
    {"fadd.l d0,fp1", LF},
    {"fadd.w #5,fp1", LF},
    {"fadd.b (a1)+,fp0", LF},
    {"fadd.s 4(a0),fp7", LF},
    {"fsub.x fp0,fp1", LF},
    {"fmul.d -(a0),fp2", LF},
    {"fdiv.p (a0),fp3", LF},
    {"fmod.x fp1,fp2", LF},
    {"frem.x fp1,fp2", LF},
    {"fscale.l d1,fp0", LF},
    {"fsgldiv.x fp1,fp2", LF},
    {"fsglmul.x fp1,fp2", LF},
    {"fcmp.x fp1,fp2", LF},
    {"fcmp.l #1,fp0", LF},
    {"fsqrt.d (a0),fp3", LF},
    {"fabs.x fp1,fp2", LF},
    {"fneg.x fp3,fp4", LF},
    {"fsin.x fp0,fp1", LF},
    {"fcos.s (a0),fp2", LF},
    {"ftan.x fp1,fp1", LF},
    {"fatan.x fp1,fp2", LF},
    {"fasin.x fp1,fp2", LF},
    {"facos.x fp1,fp2", LF},
    {"fsinh.x fp1,fp2", LF},
    {"fcosh.x fp1,fp2", LF},
    {"ftanh.x fp1,fp2", LF},
    {"fatanh.x fp1,fp2", LF},
    {"fetox.x fp1,fp2", LF},
    {"fetoxm1.x fp1,fp2", LF},
    {"ftwotox.x fp1,fp2", LF},
    {"ftentox.x fp1,fp2", LF},
    {"flogn.x fp1,fp2", LF},
    {"flognp1.x fp1,fp2", LF},
    {"flog10.x fp1,fp2", LF},
    {"flog2.x fp1,fp2", LF},
    {"fint.x fp1,fp2", LF},
    {"fintrz.x fp1,fp2", LF},
    {"fgetexp.x fp1,fp2", LF},
    {"fgetman.x fp1,fp2", LF},
    {"ftst.x (a0)", LF},
    {"ftst.l d0", LF},
    {"fsincos.x fp0,fp1:fp2", LF},
    {"fsincos.d (a0),fp3:fp4", LF},
    {"fmove.x fp1,fp2", LF},
    {"fmove.d (a0),fp1", LF},
    {"fmove.l d0,fp1", LF},
    {"fmove.x fp1,(a0)", LF},
    {"fmove.d fp2,-(sp)", LF},
    {"fmove.s fp3,d0", LF},
    {"fmove.l fp0,d1", LF},
    {"fmove.w fp0,(a0)+", LF},
    {"fmove.b fp0,4(a0)", LF},
    {"fmove.l d0,fpcr", LF},
    {"fmove.l (a0),fpsr", LF},
    {"fmove.l a0,fpiar", LF},
    {"fmove.l fpcr,d0", LF},
    {"fmove.l fpsr,(a0)", LF},
    {"fmove.l fpiar,a1", LF},
    {"fmovecr.x #0x10,fp1", LF},
    {"fmovecr.x #0,fp7", LF},
    {"fmovem.x fp0/fp2-fp3,-(sp)", LF},
    {"fmovem.x (sp)+,fp0/fp2-fp3", LF},
    {"fmovem.x fp0-fp7,(a0)", LF},
    {"fmovem.x d0,-(sp)", LF},
    {"fmovem.x (a0)+,d1", LF},
    {"fmovem.l fpcr/fpsr,(a0)", LF},
    {"fmovem.l (a0),fpcr/fpsr/fpiar", LF},
    {"fmovem.l fpcr,d0", LF},
    {"fmovem.l d1,fpcr", LF},
    {"fseq d0", LF},
    {"fsne (a0)", LF},
    {"fsgt 4(a0)", LF},
    {"fsf d1", LF},
    {"fsst d2", LF},
    {"fsngle (a0)+", LF},
    {"ftrapeq", LF},
    {"ftrapne.w #5", LF},
    {"ftrapgt.l #0x12345", LF},
    {"fnop", LF},
    {"fsave (a0)", LF},
    {"fsave -(sp)", LF},
    {"frestore (a0)+", LF},
    {"frestore 4(a0)", LF},
    {"fmove.d #F1.5,fp0", LF},
    {"fmove.s #F1.5,fp0", LF},
    {"fmove.d #F0.1,fp1", LF},
    {"fmove.d #F-2.25e3,fp1", LF},
    {"fmove.s #F3.14159,fp2", LF},
    {"fadd.d #F1e10,fp0", LF},
    {"fmove.d #F123456789.125,fp0", LF},
    {"!ftop", LF},
    {"nop", LF},
    {"fbeq ftop", LF},
    {"fbne.l ftop", LF},
    {"fbgt ffwd", LF},
    {"fdbne d0,ftop", LF},
    {"fdbgt d1,ffwd", LF},
    {"fbun.l ffwd", LF},
    {"nop", LF},
    {"!ffwd", LF},
    {"nop", LF},
    {"pmove tc,(a0)", LM},
    {"pmove (a0),crp", LM},
    {"pmove psr,d0", LM},
    {"pmove (a0),tc", LM},
    {"pmove srp,4(a0)", LM},
    {"pmove d0,psr", LM},
    {"pmove cal,d1", LM},
    {"pmove d2,val", LM},
    {"pmove bac3,(a0)", LM},
    {"pmove (a0),bad1", LM},
    {"pmove pcsr,(a0)", LM},
    {"pflush sfc,#3", LM},
    {"pflush sfc,#3,(a0)", LM},
    {"pflush #5,#15", LM},
    {"pflush d1,#0", LM},
    {"pflusha", LM},
    {"pflushs dfc,#1", LM},
    {"pflushr (a0)", LM},
    {"ploadr #1,(a0)", LM},
    {"ploadw d0,4(a0)", LM},
    {"ptestr #1,(a0),#7,a1", LM},
    {"ptestw sfc,(a1),#3", LM},
    {"pvalid val,(a0)", LM},
    {"pvalid a1,(a2)", LM},
    {"psave (a0)", LM},
    {"prestore (a0)+", LM},
    {"psbs d0", LM},
    {"pscc (a0)", LM},
    {"ptrapbs", LM},
    {"ptrapcc.w #5", LM},
    {"ptrapls.l #0x12345", LM},
    {"!mtop", LM},
    {"nop", LM},
    {"pbbs mtop", LM},
    {"pdbls d0,mtop", LM},
    {"pbws mfwd", LM},
    {"nop", LM},
    {"!mfwd", LM},
    {"nop", LM},
    {"pmove tt0,(a0)", LM3},
    {"pmove (a0),tt1", LM3},
    {"pmove tc,(a0)", LM3},
    {"pmove (a0),srp", LM3},
    {"pmove crp,(a1)", LM3},
    {"pmovefd (a0),tc", LM3},
    {"pmovefd 4(a0),crp", LM3},
    {"pflush sfc,#3", LM3},
    {"pflush dfc,#1,(a0)", LM3},
    {"pflusha", LM3},
    {"ptestr #1,(a0),#7", LM3},
    {"ptestw d0,4(a1),#0", LM3},
    {"ploadw d0,(a0)", LM3},
    {"ploadr sfc,(a1)", LM3},
    // PC-relative forms with local targets; branch lengths from the suffix.
    {"!top", L0},
    {"nop", L0},
    {"bra.s top", L0},
    {"bra.w top", L0},
    {"bsr.w top", L0},
    {"beq.s fwd", L0},
    {"bne.w fwd", L0},
    {"dbra d0,top", L0},
    {"dbne d1,fwd", L0},
    {"lea top(pc),a0", L0},
    {"lea fwd(pc),a1", L0},
    {"move.l top(pc,d0.w),d1", L0},
    {"pea (pc)", L0},
    {"jmp 2(pc)", L0},
    {"move.w top(pc),d0", L0},
    {"bra.l top", LC},
    {"bra.l fwd", LC},
    {"move.l ((top).w,pc,d1.l*2),d0", L2},
    {"nop", L0},
    {"!fwd", L0},
    {"rts", L0},
};

// Bytes that differ from GNU's on purpose (GNU picks other forms or
// sizes); expected values as the rules of the assembler give them.
struct intended {
    // The expected bytes stand in the row itself and are not taken from GNU. why is printed when a
    // row fails and may stay empty.
    const char *text;
    const char *prog;
    const char *hex;
    const char *why;
};

// Several results can be worked out by hand. subi.l #8 becomes subq, whose three-bit count writes
// 8 as 0: 5181. moveq #-200 stores 256 - 200 = 56, hex 38. d5-d2 sets bit 2 alone, mask 0004. For
// -(sp) movem reverses its mask, so d0-d1/a5 is c004 there and 2003 for (sp)+; fmovem likewise
// turns $b0, 10110000, into 00001101, 0d. $3F8 is filled with zeros on the right to 3f800000.
const intended differences[] = {
    {"addi.w #4,d0", "kas020", "5840", "addi/subi with 1..8 become addq/subq"},
    {"subi.l #8,d1", "kas", "5181", "addi/subi with 1..8 become addq/subq"},
    {"add.w #5,d0", "kas020", "d07c0005", "the general form with an immediate source"},
    {"cmp.l #1,d0", "kas", "b0bc00000001", "the general form with an immediate source"},
    {"and.w #3,d1", "kas020", "c27c0003", "the general form with an immediate source"},
    {"move.b #-1,d0", "kas020", "103c00ff", "a byte immediate is a word with a zero high byte"},
    {"moveq #-200,d0", "kas", "7038", "moveq takes -256..255, the low byte stored"},
    {"move.l (4,a6),d0", "kas020", "2036017000000004", "a displacement inside the parentheses is a full long one"},
    {"mulu.l d0,d1", "kas020", "4c001001", "Dl repeated in bits 0-2"},
    {"divul d1,d2", "kas020", "84c1", "divul without a suffix is divu.w"},
    {"lea 8(a0,d1),a0", "kas", "41f01808", "an index without a size is long"},
    {"movep.w (a0),d2", "kas", "05080000", "(An) is movep with a zero displacement"},
    {"move.w (pc),d0", "kas020", "303a0000", "(pc) is d16(pc) with 0"},
    {"move.l ([a0],4),d0", "kas020", "2030015300000004", "the outer displacement is long without .w"},
    {"move.l (a0.l),d0", "kas020", "2010", "(An.l) is (An)"},
    {"move.w 0(a0),d0", "kas", "30280000", "a zero displacement is kept"},
    {"move.w 0x1000,d0", "kas", "303900001000", "absolute addresses are long unless .w is written"},
    {"extb.l d0", "kas020", "49c0", "the processor's opcode"},
    {"bfextu (a0){4:d1},d2", "kas020", "e9d02121", ""},
    {"divul.l d1,d2:d3", "kas020", "4c413002", ""},
    {"divu.l d1,d2:d3", "kas020", "4c413402", ""},
    {"trapne", "kas020", "56fc", ""},
    {"trapne.w #5", "kas020", "56fa0005", ""},
    {"exg a0,d1", "kas", "c388", ""},
    {"movem.l d0-d1/a5,-(sp)", "kas", "48e7c004", ""},
    {"movem.l (sp)+,d0-d1/a5", "kas", "4cdf2003", ""},
    {"movem.l d5-d2,(a0)", "kas", "48d00004", "a range downwards takes only its second register"},
    {"lsl.w #8,d1", "kas", "e149", ""},
    {"pea 5.w", "kas", "48780005", ""},
    {"move.l a0,usp", "kas", "4e60", ""},
    {"rts anything", "kas", "4e75", "no operands: the rest is comment"},
    {"ftst.x fp3", "kas020", "f2000dba", "one operand: the source register is the destination too"},
    {"fneg.x fp2", "kas020", "f200091a", ""},
    {"fmove.d #$3FF0000000000000,fp0", "kas020", "f23c54003ff0000000000000", "hexadecimal images, left-aligned"},
    {"fmove.s #$3F8,fp0", "kas020", "f23c44003f800000", "hexadecimal images, left-aligned"},
    {"fmove.x #$3FFF0000C000000000000000,fp1", "kas020", "f23c48803fff0000c000000000000000", ""},
    {"fnop", "kas020", "f2800000", ""},
    {"fsueq d0", "kas020", "f2400009", ""},
    {"fmovem.x #$b0,-(sp)", "kas020", "f227e00d", "an immediate mask is reversed for -(An)"},
    {"pmove psr,(a0)", "kas020", "f0106200", "psr and mmusr are one register"},
    {"pmove (a0),bad1", "kas020", "f0107004", ""},
};

// Assembles the rows as one source with the GNU tools and returns the bytes of .text as hex. When
// the assembler refuses a row the result is empty and err holds its error text, so a caller has to
// take an empty result as a failure; otherwise err is left as it was. Each call has a temporary
// directory of its own, so repeated calls cannot pick up an old g.o.
std::string gnuhex(const std::vector<std::string> &lines, const std::string &opts, std::string &err)
{
    ktest::tempdir d;
    std::string src;
    for (auto l : lines) {
        // l is a copy, so the table row stays as it is. #F1.5 becomes #0r1.5; only the first mark
        // is replaced, so a row can carry one floating immediate.
        if (std::size_t f = l.find("#F"); f != std::string::npos) l.replace(f, 2, "#0r");
        // append(l, 1) copies from the second character on, so !top becomes top with the colon GNU
        // wants behind a label.
        if (l[0] == '!')
            src.append(l, 1).append(":\n");
        else
            src.append(" ").append(l).append("\n");
    }
    d.write("g.s", src);
    // The rows write registers as d0 and not %d0, which this GNU target accepts only with the
    // option.
    std::vector<std::string> args = {"--register-prefix-optional"};
    // The options are split at blanks: "-m68020 -m68881" becomes two arguments. Two blanks in a
    // row would add an empty one.
    for (std::size_t p = 0; p < opts.size();) {
        std::size_t e = opts.find(' ', p);
        if (e == std::string::npos) e = opts.size();
        args.push_back(opts.substr(p, e - p));
        p = e + 1;
    }
    args.insert(args.end(), {"-o", "g.o", "g.s"});
    auto r = ktest::run("/usr/bin/m68k-linux-gnu-as", args, "", d.path, 20);
    if (r.status != 0) {
        err = r.err;
        return {};
    }
    // objcopy writes the plain section bytes without ELF headers, symbols or relocations, which
    // makes them comparable with the code of an object module.
    ktest::run("/usr/bin/m68k-linux-gnu-objcopy", {"-O", "binary", "-j", ".text", "g.o", "g.bin"}, "", d.path, 20);
    return asmtest::hex(d.read("g.bin"));
}

// The counterpart of gnuhex for prog at CPU level cpu. out receives what the assembler printed,
// whether it succeeded or not, so that a caller can add it to a failure report.
std::string ourhex(const std::vector<std::string> &lines, const std::string &prog, int cpu, std::string &out)
{
    std::string body;
    for (auto l : lines) {
        // Dropping the F turns #F1.5 into #1.5, the form in which this assembler reads a decimal
        // floating immediate.
        if (std::size_t f = l.find("#F"); f != std::string::npos) l.erase(f + 1, 1);
        // The label goes to column 1 without a colon, which would make it global. Other rows need
        // the leading blank, or their first word would be read as a label.
        if (l[0] == '!')
            body.append(l, 1).append("\n");
        else
            body.append(" ").append(l).append("\n");
    }
    auto r = asmtest::assemble(prog, asmtest::psect(body), {"-Q", "-M" + std::to_string(cpu), "-O"});
    out = r.run.out;
    // The text "<status 1>" can never equal a hex string, so a refused row shows up as a
    // difference and is not mistaken for a row without code.
    if (r.run.status != 0) return "<status " + std::to_string(r.run.status) + ">";
    return asmtest::codehex(r);
}

// One comparison run: prog with -M and cpu on one side, GNU with the switches in gnu on the other.
// upto is the level fits measures rows against; LF, LM and LM3 stand for that one level, not for
// all below it.
struct target {
    const char *prog;
    int cpu;
    const char *gnu;
    level upto;
};

// The CPU32 entry runs at -M2 but stops at LC, because a CPU32 lacks part of the 68020 set. The
// 68030 comes twice, with L2 for the integer instructions and with LM3 for its MMU. Rows for the
// 68881 and the 68851 are compared at -M2 alone.
const target targets[] = {
    {"kas020", 0, "-m68000", L0}, {"kas020", 1, "-m68010", L1}, {"kas020", 2, "-m68020", L2},
    {"kas020", 3, "-m68030", L2}, {"kas020", 2, "-mcpu=cpu32", LC}, {"kas", 0, "-m68000", L0},
    {"kas", 1, "-m68010", L1}, {"kas020", 2, "-m68020 -m68881", LF},
    {"kas020", 2, "-m68020 -m68851", LM}, {"kas020", 3, "-m68030", LM3},
};

// Decides whether a corpus row takes part in a run. It leans on the order of the enumerators, L0 <
// L1 < LC < L2 < L20 < LF < LM < LM3, so a new level has to be put in its right place there.
bool fits(level need, const target &t)
{
    // These three levels are exclusive in both directions: such a row needs a target of exactly
    // its level, and such a target takes no other rows. With upto LM3, a row of LF fails at the
    // first turn, one of L0 at the last, and one of LM3 passes all three.
    for (level only : {LF, LM, LM3})
        if ((t.upto == only) != (need == only)) return false;
    // This has to come before the L20 test: the CPU32 target also has cpu 2 and would otherwise be
    // given callm and rtm.
    if (t.upto == LC) return need <= LC;
    // Without this line the comparison below would refuse callm and rtm even for the 68020,
    // because L20 lies above the L2 of that target.
    if (need == L20) return t.cpu == 2;
    return need <= t.upto;
}

// Each target is compared in one go first. Rows are run singly only after a mismatch, to name the
// ones that differ, because each such pair of calls starts up to three programs.
TEST(encoding, corpus_matches_gnu_as)
{
    for (const target &t : targets) {
        std::vector<std::string> lines;
        // Labels stay whatever their level, as they generate no code. One whose branches were
        // filtered out is simply unused, while a branch without its label would name an undefined
        // symbol.
        for (const line &l : corpus)
            if (fits(l.need, t) || l.text[0] == '!') lines.push_back(l.text);
        std::string gerr, out;
        std::string g = gnuhex(lines, t.gnu, gerr);
        // An empty text means that GNU gave no code, for example because it refused a row. ASSERT
        // ends the test here, so the remaining targets are not tried.
        ASSERT_FALSE(g.empty()) << t.gnu << ": " << gerr;
        std::string o = ourhex(lines, t.prog, t.cpu, out);
        if (g == o) continue;
        // Find the lines that differ (the labelled block stays whole).
        bool found = false;
        for (const std::string &l : lines) {
            // A branch row cannot be assembled by itself, its label being in another row. The
            // check goes by the text top or fwd, so a new label name has to contain one of them,
            // as ftop and mfwd do.
            if (l[0] == '!' || l.find("top") != std::string::npos || l.find("fwd") != std::string::npos) continue;
            std::string gl = gnuhex({l}, t.gnu, gerr), ol = ourhex({l}, t.prog, t.cpu, out);
            if (gl != ol) {
                ADD_FAILURE() << t.prog << " -M" << t.cpu << " " << l << ": gnu " << gl << " ours " << ol << "\n" << out;
                found = true;
            }
        }
        // No row tried singly differs, so the difference lies in a row skipped above or in how
        // rows affect each other, for example in a branch distance. Both full texts are printed.
        if (!found) ADD_FAILURE() << t.prog << " -M" << t.cpu << " (branch block): gnu " << g << "\nours " << o;
    }
}

TEST(encoding, intended_differences)
{
    for (const intended &d : differences) {
        std::string out;
        std::string cpu = std::string(d.prog) == "kas" ? "0" : "2";
        // The ourhex call fills out before the message is put together, so the text printed with a
        // failure is that of this row.
        EXPECT_EQ(ourhex({d.text}, d.prog, std::stoi(cpu), out), d.hex) << d.prog << ": " << d.text << " (" << d.why
                                                                         << ")\n" << out;
    }
}

} // namespace

namespace {

// Branch lengths come from the suffix alone; the assembler only warns
// where a shorter form would reach, and keeps the length of an
// erroneous branch so that later labels stay in place.
TEST(encoding, branch_lengths_and_ranges)
{
    struct row {
        const char *prog;
        const char *body;
        std::string code;
        std::vector<std::string> msgs;
    };
    // The displacement counts from the word behind the opcode. For bra over ten bytes nx is at 4 +
    // 10 = 14, less 2 gives 000c; for bra.l over 100 it is 6 + 100 - 2 = 104, hex 68. bra.s over
    // 200 gives c8, beyond the 127 of a signed byte, yet 60c8 is kept with the error. bra.s to the
    // next instruction would store a zero byte, which on the 68000 family announces a word
    // displacement. Zero runs are counted in hex digits: append(200, '0') stands for 100 bytes.
    const row rows[] = {
        {"kas020", " bra.s nx\nnx nop\n", "60004e71", {"*** error - branch out of range ***"}},
        {"kas020", " bra.w nx\nnx nop\n", "600000024e71", {}},
        {"kas020", " bra nx\n dz.b 10\nnx nop\n", "6000000c" "00000000000000000000" "4e71",
         {"*** warning - destination in short branch range ***"}},
        {"kas020", " bra.l nx\n dz.b 100\nnx nop\n", std::string("60ff00000068").append(200, '0').append("4e71"),
         {"*** warning - destination in word branch range ***"}},
        {"kas020", " bra.s nx\n dz.b 200\nnx nop\n", std::string("60c8").append(400, '0').append("4e71"),
         {"*** error - branch out of range ***"}},
        {"kas020", " dbra d0,*+3\n", "51c80001", {"*** error - branch offset is non-even ***"}},
        {"kas020", " bne.s *+3\n", "6601", {"*** error - branch offset is non-even ***"}},
        {"kas", " bra.l *\n", "", {"*** error - 68020 instruction ***"}},
        {"kas", " bra.x *\n", "", {"*** error - illegal size ***"}},
        {"kas", " dbra.w d0,*\n", "", {"*** error - illegal suffix ***"}},
        {"kas020", " seq.w d0\n", "57c0", {"*** error - illegal size ***"}},
    };
    for (const row &r : rows) {
        // -Q must stay out, as two rows expect warnings. Code and messages come from the same run,
        // which shows whether an erroneous branch kept its length.
        auto res = asmtest::assemble(r.prog, asmtest::psect(r.body), {"-O"});
        EXPECT_EQ(asmtest::codehex(res), r.code) << r.body;
        EXPECT_EQ(asmtest::messages(res.run.out), r.msgs) << r.body;
    }
}

} // namespace

namespace {

TEST(encoding, coprocessor_errors)
{
    struct row {
        const char *prog;
        const char *line;
        std::vector<std::string> msgs;
    };
    // Several limits are tested just beyond their end: ROM offset $40 after 3F, ptestr level 8
    // after the 7 the corpus uses, 1e309 above the largest double, about 1.8e308. fmovem.l from a
    // data register goes with FPCR only and from an address register with FPIAR only. fadd.x
    // fp0,fp1 stands twice: kas020 takes it without a message, kas does not know the mnemonic.
    const row rows[] = {
        {"kas020", " fadd.s fp1,fp2", {"*** error - illegal size ***"}},
        {"kas020", " fmovecr #$40,fp0", {"*** error - ROM offset range is 00-3F ***"}},
        {"kas020", " fsincos.x fp0,fp1", {"*** error - colon expected ***"}},
        {"kas020", " fadd.x fp1,d0", {"*** error - floating register expected ***"}},
        {"kas020", " fmove.s #1.2.3,fp0", {"*** error - syntax error in floating point constant ***"}},
        {"kas020", " fmove.d #1e309,fp0", {"*** error - syntax error in floating point constant ***"}},
        {"kas020", " fmove.x #1.5,fp0", {"*** error - syntax error in floating point constant ***"}},
        {"kas020", " fmovem.l d0,fpsr", {"*** error - only FPCR allowed ***"}},
        {"kas020", " fmovem.l a0,fpcr", {"*** error - only FPIAR allowed ***"}},
        {"kas020", " fmovem.l (a0),d0", {"*** error - floating control reg expected ***"}},
        {"kas020", " ftst.x fp0,fp1", {"*** error - bad operand ***"}},
        {"kas020", " fmove.l fpcr,fp0", {"*** error - illegal addressing mode ***"}},
        {"kas020", " fmovem.w fp0,(a0)", {"*** error - illegal size ***"}},
        {"kas020", " fbeq.b *", {"*** error - illegal size ***"}},
        {"kas020", " fdbne d0,*+3", {"*** error - branch offset is non-even ***"}},
        {"kas020", " fadd.x fp0,fp1", {}},
        {"kas", " fadd.x fp0,fp1", {"*** error - bad mnemonic ***"}},
        {"kas", " fnop", {"*** error - bad mnemonic ***"}},
        {"kas", " move.s d0,d1", {"*** error - illegal size ***"}},
        {"kas020", " pmove (a0),pcsr", {"*** error - illegal register usage ***"}},
        {"kas020", " pmove d0,crp", {"*** error - illegal register usage ***"}},
        {"kas020", " pflush vbr,#3", {"*** error - only SFC or DFC allowed ***"}},
        {"kas020", " pflush a0,#3", {"*** error - illegal addressing mode ***"}},
        {"kas020", " ptestr #1,(a0),#8", {"*** error - value out of range ***"}},
        {"kas020", " pbcs.w *+2", {"*** error - branch out of range ***"}},
        {"kas", " pmove tc,(a0)", {"*** error - bad mnemonic ***"}},
    };
    for (const row &r : rows) {
        auto res = asmtest::assemble(r.prog, asmtest::psect(std::string(r.line) + "\n"));
        EXPECT_EQ(asmtest::messages(res.run.out), r.msgs) << r.prog << r.line;
    }
    // Decimal floating immediates are the IEEE images, high byte first.
    struct img {
        const char *line;
        const char *hex;
    };
    // f23c is the opcode with an immediate source, 5400 and 4400 select double and single into
    // fp0, and the rest is the value. 1.5 as a double has the exponent 3ff and a fraction starting
    // with 8, so 3ff8 and zeros; 0.1 as a single rounds up to 3dcccccd. The last row ends in 7e,
    // one unit above the double nearest to 1e100, which ends in 7d: the repeated products round
    // differently, so a correctly rounding library conversion would not give these bytes.
    const img imgs[] = {
        {" fmove.d #1.5,fp0", "f23c54003ff8000000000000"},
        {" fmove.d #-0.5,fp0", "f23c5400bfe0000000000000"},
        {" fmove.s #0.1,fp0", "f23c44003dcccccd"},
        // Beyond 10^39 the largest entry is used again: host arithmetic of
        // 1.0 * 1e30 * 1e30 * 1e30 * 1e10.
        {" fmove.d #1e100,fp0", "f23c540054b249ad2594c37e"},
    };
    for (const img &i : imgs) {
        auto res = asmtest::assemble("kas020", asmtest::psect(std::string(i.line) + "\n"), {"-O", "-Q"});
        EXPECT_EQ(asmtest::codehex(res), i.hex) << i.line;
    }
}

} // namespace

namespace {

// The 68000 build reads only the 68000 operand forms: after "(" only a
// register, after the base only ")" or an index; anything else is an
// expression or an error.
TEST(encoding, operand_subset_of_the_68000_build)
{
    struct row {
        const char *line;
        const char *code;
        std::vector<std::string> msgs;
    };
    // An index word such as 1000 or 0804 holds the register in its top four bits, 0800 for a long
    // index and the displacement in the low byte. Refused forms leave no code. In (4,a0) the 4 is
    // read as an expression in parentheses, so the comma stands where the closing one is due.
    const row rows[] = {
        {" move.l (a0,d1.w),d0", "20301000", {}},
        {" move.l 4(pc,d0.l),d1", "223b0804", {}},
        {" lea (pc),a0", "41fa0000", {}},
        {" move.l (4,a0),d0", "", {"*** error - parenthesis needed ***"}},
        {" move.l (d0),d1", "", {"*** error - illegal addressing mode ***"}},
        {" move.l (a0.w),d0", "", {"*** error - illegal addressing mode ***"}},
        {" move.l 4(d0),d1", "", {"*** error - illegal addressing mode ***"}},
        {" move.l ([a0]),d0", "", {"*** error - bad operand ***"}},
        {" fmove.s d0,fp0", "", {"*** error - bad mnemonic ***"}},
    };
    for (const row &r : rows) {
        auto res = asmtest::assemble("kas", asmtest::psect(std::string(r.line) + "\n"), {"-O", "-Q"});
        EXPECT_EQ(asmtest::codehex(res), r.code) << r.line;
        EXPECT_EQ(asmtest::messages(res.run.out), r.msgs) << r.line;
    }
}

} // namespace

namespace {

// Small absolute fields may name an equate defined further down: the
// first pass does not know it yet and must count the same length.
TEST(encoding, forward_equates_in_small_fields)
{
    struct row {
        const char *line;
        const char *hex; // code after the leading nop; "" when refused
        const char *msg;
    };
    // With n equal to 4 the value can be found in each field: 4e40 + 4, 4848 + 4, 3080 with the
    // mask 4 in bits 5 to 7, 3034 with the function code as $10 + 4, and 9214 with the level 4 in
    // bits 10 to 12 as well. In n+lab-lab the two addresses cancel, so the sum is a plain number
    // again; lab alone is an address that is settled by linking, and it is refused.
    const row rows[] = {
        {" trap #n", "4e44", nullptr},
        {" bkpt #n", "484c", nullptr},
        {" pflush sfc,#n", "f0003080", nullptr},
        {" pflush #n,#1", "f0003034", nullptr},
        {" ptestr #n,(a0),#n", "f0109214", nullptr},
        {" trap #n+lab-lab", "4e44", nullptr},
        {" trap #lab", "", "*** error - illegal external reference ***"},
        {" pflush sfc,#lab", "", "*** error - illegal external reference ***"},
    };
    for (const row &w : rows) {
        // The equ is appended behind the text that psect returns, so the first pass reaches it
        // after the instruction. lab gives the refused rows a relocatable name.
        auto r = asmtest::assemble("kas020", asmtest::psect(std::string("lab nop\n") + w.line + "\n") + "n equ 4\n",
                                   {"-O", "-Q"});
        std::vector<std::string> want;
        if (w.msg) want.push_back(w.msg);
        EXPECT_EQ(asmtest::messages(r.run.out), want) << w.line;
        EXPECT_EQ(r.run.status, w.msg ? 1 : 0) << w.line;
        // The 4e71 of lab nop is in each result, so a refused row, whose hex is empty, still shows
        // that nothing followed it.
        EXPECT_EQ(asmtest::codehex(r), std::string("4e71") + w.hex) << w.line;
    }
    // A value out of range is known only in the second pass, which then
    // counts a different length: both are reported.
    auto big = asmtest::assemble("kas020", asmtest::psect(" trap #n*4\n") + "n equ 4\n", {"-O", "-Q"});
    // 4 * 4 is 16, one above the largest trap number, 15. The range error belongs to the line
    // itself and comes first; the object module counts both.
    EXPECT_EQ(asmtest::messages(big.run.out),
              (std::vector<std::string>{"*** error - value out of range ***", "*** error - phasing error ***"}));
    ASSERT_EQ(big.obj.size(), 1u);
    EXPECT_EQ(big.obj[0].asmerrs, 2);
}

} // namespace

namespace {

// Field specifications of the bit-field instructions, the short pflush
// form and the packed size, which takes no immediate.
TEST(encoding, field_specifications_and_short_forms)
{
    struct row {
        const char *line;
        const char *hex; // code; "" when refused
        std::vector<std::string> msgs;
    };
    const std::string trunc = "*** warning - offset truncated to 5 bits ***";
    // The field word holds the offset in bits 6 to 10 and the width in bits 0 to 4. {31:31} gives
    // 31 * 64 + 31, hex 7df. {33:1} keeps 33 - 32 = 1 as its offset, so 0041; width 32 is stored
    // as 0, so {1:32} gives 0040, with the same warning. In the pflush row without an address the
    // word comment is not taken as an operand: the result is the short form 3001, while the mask 3
    // with (a0) gives 3860.
    const row rows[] = {
        {" bftst d0,{1:2}", "", {"*** error - expecting { ***"}},
        {" bftst d0{1:2", "", {"*** error - expecting } ***"}},
        {" bftst d0{33:1}", "e8c00041", {trunc}},
        {" bftst d0{1:32}", "e8c00040", {trunc}},
        {" bftst d0{31:31}", "e8c007df", {}},
        {" pflush dfc,#0 comment", "f0003001", {}},
        {" pflush sfc,#3,(a0)", "f0103860", {}},
    };
    for (const row &w : rows) {
        auto r = asmtest::assemble("kas020", asmtest::psect(std::string(w.line) + "\n"), {"-O"});
        EXPECT_EQ(asmtest::messages(r.run.out), w.msgs) << w.line;
        EXPECT_EQ(asmtest::codehex(r), w.hex) << w.line;
    }
    auto p = asmtest::assemble("kas020", asmtest::psect(" fmove.p #1,fp0\n"), {"-O", "-Q"});
    auto m = asmtest::messages(p.run.out);
    // Only the first message is pinned, so others may follow it; the ASSERT keeps m[0] from being
    // read when there is none.
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0], "*** error - illegal addressing mode ***");
    EXPECT_EQ(asmtest::codehex(p), "");
}

} // namespace
