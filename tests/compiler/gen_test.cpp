// The instruction writer: machine operations with their operand kinds,
// the short forms, the push depth, the -k long forms and the stack
// adjustments, for the build this test is linked with.
#include "asmcheck.h"
#include "units.h"

#include <gtest/gtest.h>

using namespace kcc;

namespace {

using kcctest::konst;

// Makes a data register leaf. The high byte of eaword holds the addressing mode, here 1 for the
// register itself, and the low byte the register number, so dreg(3) gives 0x103. Type and size are
// separate arguments, so a char register needs both, as in dreg(2, tchar, 1).
exnode dreg(int r, typeword t = tint, int32_t size = 4)
{
    exnode n{};
    n.op = ldreg;
    n.type = t;
    n.size = size;
    n.eaword = (1 << 8) | r;
    return n;
}

// Same eaword layout as dreg(), with the mode left open: mode 1 is written as a0, mode 2 as (a0)
// and mode 3 as (a0)+. The type is pointer to int and the size 4 whatever the mode, which is why
// the cmpm case compares longs.
exnode areg(int r, int mode = 1)
{
    exnode n{};
    n.op = lareg;
    n.type = incref(tint);
    n.size = 4;
    n.eaword = (mode << 8) | r;
    return n;
}

// A branch target travels as an integer constant whose value is the label number, so label(5) is
// written as _5. Type and size stay zero.
exnode label(int32_t lab)
{
    exnode n{};
    n.op = tint_;
    n.value = lab;
    return n;
}

// Enters the name by scanning it, so the record is the one the symbol table holds and toksym is
// valid only after gettok(). The size is set to 4 whatever the type; a narrower operand must have
// its size lowered in the node built from it.
symrec *sym(const char *name, int16_t cls, typeword t)
{
    kcctest::feed(std::string(name) + "\n");
    gettok();
    toksym->sclass = cls;
    toksym->type = t;
    toksym->size = 4;
    return toksym;
}

// Type and size are copied from the symbol when the node is made, so a later change to the record
// does not reach the node.
exnode named(symrec *s)
{
    exnode n{};
    n.op = tname;
    n.sym = s;
    n.type = s->type;
    n.size = s->size;
    return n;
}

// The operands are held by value because genlong() may rewrite them, as it turns lpush into lpop;
// each run therefore works on this case's own copies. When hasdst is false, the writer gets a null
// destination and dst is ignored.
struct gencase {
    std::string what;
    int op;
    exnode src;
    exnode dst;
    bool hasdst;
    int cond;
    std::string line;
    int32_t depth; // the push depth change
};

// The writer keeps its state in globals, so this has to run before each case: a push left over
// from one case would shift the depth expected of the next.
void reset()
{
    stackoff = stacklow = 0;
    longpcrel = 0;
    for (auto &o : regowner)
        o = nullptr;
    reglock = uint16_t((1u << 13) | (1u << 14) | (1u << 15));
    // Parameter loads from the stack add this label to their offset, so it shows up as _9 in the
    // expected lines, and the assembled text must define it.
    framelab = 9;
}

// Does not call reset(), so that a test can first set a depth or occupy a register. The operands
// are passed by address, and changes the writer makes to them are visible to the caller
// afterwards.
std::string run(int op, exnode *src, exnode *dst, int cond = 0)
{
    kcctest::outcap cap;
    genlong(op, src, dst, cond);
    return cap.text();
}

// The table of operations, with their operands made fresh for each call.
std::vector<gencase> optable()
{
    reset();
    symrec *x = sym("x", cglobal, tint);
    // 0xc5 is int, 5, with the function derivation 3 in bits 6 and 7: 5 + (3 << 6).
    symrec *f = sym("fname", cglobal, 0xc5);
    // A function whose name is also a register name. The call must be written with a leading =, as
    // in =d0, or the assembler would read the register.
    symrec *d0f = sym("d0", cglobal, 0xc5);
    // Fills the unused operand slots of the table; it is never passed as a destination, because
    // those rows have hasdst false.
    exnode none{};
    exnode bytev = dreg(2, tchar, 1);
    exnode shortmem = named(sym("sh", cglobal, tshort));
    // sym() gave the record size 4, so the node is cut to 2 here. Moving this short into a char
    // then reads sh+1, the low byte in big-endian order, just as an int is read at x+3.
    shortmem.size = 2;
    exnode charreg = dreg(3, tchar, 1);
    exnode intmem = named(x);
    exnode cx = named(sym("cc8", cextern, tchar));
    cx.size = 1;
    std::string bsr = " bsr fname\n";
    std::string bsrd0 = " bsr =d0\n";
    // Several rows sit on the edge of an instruction's range. moveq takes -128 to 127, so 128
    // needs move.l. The quick forms take 1 to 8, so 8 is subq and 9 is addi, and adding -3 turns
    // into subq #3. A pushed constant goes through pea with a .w address while it fits 16 signed
    // bits: 1000 does, 40000 does not. Pushing a byte still moves sp by 2, because the processor
    // keeps the stack pointer even.
    std::vector<gencase> cases = {
        {"moveq", mmove, konst(127), dreg(0), true, 0, " moveq.l #127,d0 :2\n", 0},
        {"moveq low", mmove, konst(-128), dreg(5), true, 0, " moveq.l #-128,d5 :2\n", 0},
        {"move long constant", mmove, konst(128), dreg(0), true, 0, " move.l #128,d0 :6\n", 0},
        {"zero to an address register", mmove, konst(0), areg(0), true, 0, " suba.l a0,a0 :2\n", 0},
        {"zero to memory", mmove, konst(0), intmem, true, 0, " clr.l x(a6)\n", 0},
        {"movea", mmove, dreg(1), areg(3), true, 0, " movea.l d1,a3 :2\n", 0},
        {"move to memory", mmove, dreg(1), intmem, true, 0, " move.l d1,x(a6)\n", 0},
        {"add negative quick", madd, konst(-3), dreg(1), true, 0, " subq.l #3,d1 :2\n", 0},
        {"add immediate", madd, konst(9), dreg(1), true, 0, " addi.l #9,d1 :6\n", 0},
        {"add quick to address register", madd, konst(4), areg(0), true, 0, " addq.l #4,a0 :2\n", 0},
        {"sub quick", msub, konst(8), intmem, true, 0, " subq.l #8,x(a6)\n", 0},
        {"adda", madd, dreg(2), areg(1), true, 0, " adda.l d2,a1 :2\n", 0},
        {"narrowed source", madd, intmem, charreg, true, 0, " add.b x+3(a6),d3\n", 0},
        {"short into char", mmove, shortmem, charreg, true, 0, " move.b sh+1(a6),d3\n", 0},
        {"push zero", mpush, konst(0), none, false, 0, " clr.l -(sp) :2\n", -4},
        {"push word constant", mpush, konst(1000), none, false, 0, " pea 1000.w\n", -4},
        {"push long constant", mpush, konst(40000), none, false, 0, " move.l #40000,-(sp) :6\n", -4},
        {"push register", mpush, dreg(3), none, false, 0, " move.l d3,-(sp) :2\n", -4},
        {"push a byte moves sp by 2", mpush, bytev, none, false, 0, " move.b d2,-(sp) :2\n", -2},
        {"pea", mpea, intmem, none, false, 0, " pea x(a6)\n", -4},
        {"test", mcmp, konst(0), dreg(4), true, 0, " tst.l d4 :2\n", 0},
        {"compare", mcmp, konst(5), dreg(4), true, 0, " cmpi.l #5,d4 :6\n", 0},
        {"cmpm", mcmp, areg(0, 3), areg(1, 3), true, 0, " cmpm.l (a0)+,(a1)+ :2\n", 0},
        {"shift count", mlsl, konst(2), dreg(0), true, 0, " lsl.l #2,d0 :2\n", 0},
        {"bit number", mbtst, konst(3), intmem, true, 0, " btst.l #3,x(a6) :6\n", 0},
        {"bit number in a byte", mbtst, konst(3), cx, true, 0, " btst.b #3,cc8(a6) :6\n", 0},
        {"bit number in a register", mbset, konst(30), dreg(4), true, 0, " bset.l #30,d4\n", 0},
        {"neg", mneg, dreg(6), none, false, 0, " neg.l d6 :2\n", 0},
        {"ext.l", mextl, dreg(2), none, false, 0, " ext.l d2 :2\n", 0},
        {"ext.w", mextw, dreg(2), none, false, 0, " ext.w d2 :2\n", 0},
        {"swap", mswap, dreg(1), none, false, 0, " swap d1 :2\n", 0},
        {"exg", mexg, dreg(1), areg(2), true, 0, " exg d1,a2 :2\n", 0},
        {"lea", mlea, intmem, areg(0), true, 0, " lea x(a6),a0\n", 0},
        {"muls.w", mmulsw, dreg(1), dreg(0), true, 0, " muls.w d1,d0 :2\n", 0},
        {"divu.w", mdivuw, konst(10), dreg(0), true, 0, " divu.w #10,d0\n", 0},
        {"call", mcall, named(f), none, false, 0, bsr, 0},
        {"call of a register-named function", mcall, named(d0f), none, false, 0, bsrd0, 0},
        {"call through a register", mcall, areg(0, 2), none, false, 0, " jsr (a0) :2\n", 0},
        {"branch", mbra, label(5), none, false, 0, " bra _5\n", 0},
        {"conditional branch", mbcc, label(6), none, false, tult, " blo _6\n", 0},
        {"db", mdb, dreg(7), label(8), true, tne, " dbne d7,_8\n", 0},
        {"nop", mnop, none, none, false, 0, " nop :2\n", 0},
        {"save pair", msave, dreg(2, tdouble, 8), none, false, 0, " movem.l d2/d3,-(sp)\n", -8},
        {"adda.l of a6", maddal, intmem, areg(4), true, 0, " adda.l a6,a4 :2\n", 0},
        {"clear a byte", mmove, konst(0), cx, true, 0, " clr.b cc8(a6)\n", 0},
    };
    // The 68020 has extb.l and 32-bit multiply and divide instructions, so this build writes them
    // directly.
    if (is020) {
        cases.push_back({"extb.l", mextbl, dreg(2), none, false, 0, " extb.l d2 :2\n", 0});
        cases.push_back({"divs.l", mdivs, dreg(1), dreg(0), true, 0, " divs.l d1,d0\n", 0});
        cases.push_back({"mulu.l", mmulu, konst(3), dreg(0), true, 0, " mulu.l #3,d0 :8\n", 0});
    } else {
        // The 68000 multiplies and divides only with 16-bit operands, so the long operations
        // become calls of support routines. The line names no operand, and quotient and remainder
        // are told apart only by the routine: mdivs calls _T$LDiv and mdivsl calls _T$LMod.
        cases.push_back({"long divide", mdivs, dreg(1), dreg(0), true, 0, " bsr _T$LDiv\n", 0});
        cases.push_back({"long modulo", mdivsl, dreg(1), dreg(0), true, 0, " bsr _T$LMod\n", 0});
        cases.push_back({"unsigned multiply", mmulu, dreg(1), dreg(0), true, 0, " bsr _T$UMul\n", 0});
        cases.push_back({"unsigned modulo", mdivul, dreg(1), dreg(0), true, 0, " bsr _T$UMod\n", 0});
    }
    return cases;
}

TEST(Gen, OperationTable)
{
    std::vector<gencase> cases = optable();
    // The loop variable is a plain reference because genlong() takes its operands by non-const
    // pointer.
    for (auto &c : cases) {
        reset();
        EXPECT_EQ(run(c.op, &c.src, c.hasdst ? &c.dst : nullptr, c.cond), c.line) << c.what;
        EXPECT_EQ(stackoff, c.depth) << c.what;
        // stacklow is the lowest depth reached. Starting from 0, a single push of 4 leaves both it
        // and stackoff at -4, while an operation that pushes nothing must leave it at 0.
        EXPECT_EQ(stacklow, c.depth < 0 ? c.depth : 0) << c.what;
    }
}

// The 68000 has no tst on an address register, so the value is copied to a free data register, and
// that move sets the condition codes instead.
TEST(Gen, CompareAddressRegisterWithZero)
{
    reset();
    exnode owner{};
    regowner[0] = &owner; // d0 is busy: d1 is the first free data register
    exnode z = konst(0);
    exnode a = areg(0);
    EXPECT_EQ(run(mcmp, &z, &a), " move.l a0,d1 :2\n");
    EXPECT_EQ(regowner[1], nullptr) << "the register is given back";
    // regowner[0] still points at the local owner; clearing it here keeps the global from
    // outliving the object it points to.
    reset();
}

TEST(Gen, PoppedSourceRaisesDepth)
{
    reset();
    // Two longs count as pushed already, so taking one back leads from -8 to -4.
    stackoff = -8;
    exnode s = dreg(0);
    // Turns the register node into a value that was saved on the stack. The writer must read it
    // with (sp)+ and mark it lpop, so that the node no longer counts as lying on the stack.
    s.op = lpush;
    exnode d = dreg(1);
    EXPECT_EQ(run(mmove, &s, &d), " move.l (sp)+,d1 :2\n");
    EXPECT_EQ(stackoff, -4);
    EXPECT_EQ(s.op, lpop);
}

TEST(Gen, UnknownOperation)
{
    reset();
    exnode s = dreg(0);
    // The complaint goes to standard output while instruction text goes to the outcap inside
    // run(), so two separate captures are needed. The operand is still written, without a
    // mnemonic, and the missing destination shows as d=0000.
    testing::internal::CaptureStdout();
    std::string line = run(250, &s, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line, "d0\n");
    EXPECT_NE(out.find("****  gen: unk opr: ****"), std::string::npos) << out;
    EXPECT_NE(out.find("op=250 s=00cc d=0000\n"), std::string::npos) << out;
}

TEST(Gen, StackAdjustments)
{
    // The depth picks the form: up to 8 either way uses addq or subq, a larger value that fits a
    // signed 16-bit displacement uses lea, and one beyond that, such as 40000, uses adda or suba.
    // Zero writes nothing at all.
    struct { int32_t depth; std::string line; } cases[] = {
        {8, " addq.l #8,sp :2\n"}, {12, " lea 12(sp),sp\n"}, {-4, " subq.l #4,sp :2\n"},
        {40000, " adda.l #40000,sp :6\n"}, {-40000, " suba.l #40000,sp :6\n"}, {0, ""},
        {-9, " lea -9(sp),sp\n"},
    };
    for (auto &c : cases) {
        reset();
        kcctest::outcap cap;
        adjsp(c.depth);
        EXPECT_EQ(cap.text(), c.line) << c.depth;
    }
}

TEST(Gen, ParameterLoads)
{
    reset();
    kcctest::outcap cap;
    // The last argument picks the source: 0 is d0, 1 is d1, and 2 is the stack, where the offset
    // 12 is added to the frame label. In the first two calls the offset does not appear in the
    // output.
    loadparam(ldreg, 4, 0, 0);
    loadparam(lareg, 2, 0, 1);
    loadparam(ldreg, 5, 12, 2);
    EXPECT_EQ(cap.text(), " move.l d0,d4\n movea.l d1,a2\n move.l 12+_9(sp),d5\n");
    if (is020) {
        // Here a last argument of 1 adds the frame label to the offset and 0 leaves it out. An
        // offset of 0 is dropped from the text, which gives _9(sp) and (sp).
        kcctest::outcap cap2;
        floadparam(2, 0, 1);
        floadparam(3, 8, 1);
        floadparam(4, 4, 0);
        floadparam(5, 0, 0);
        EXPECT_EQ(cap2.text(), " fmove.d _9(sp),fp2 :6\n fmove.d _9+8(sp),fp3 :6\n"
                               " fmove.d 4(sp),fp4 :6\n fmove.d (sp),fp5\n");
    }
}

// The -k forms of a call, a branch, lea and pea of a string literal and
// a conditional branch.
std::string longforms()
{
    reset();
    symrec *f = sym("fname", cglobal, 0xc5);
    exnode call = named(f);
    exnode str{};
    str.op = tstring;
    str.offset = 7; // spilled already under _7
    exnode a0 = areg(0);
    exnode lab5 = label(5);
    // Must follow reset(), which clears it. It stays set on return, so callers reset before they
    // go on.
    longpcrel = 1;
    std::string out;
    {
        // The inner block ends the capture before the function returns, so whatever the caller
        // writes next does not land in it.
        kcctest::outcap cap;
        genlong(mcall, &call, nullptr);
        genlong(mbra, &lab5, nullptr);
        genlong(mlea, &str, &a0);
        genlong(mpea, &str, nullptr);
        genlong(mbcc, &lab5, nullptr, teq);
        out = cap.text();
    }
    return out;
}

TEST(Gen, LongForms)
{
    std::string out = longforms();
    if (is020) {
        EXPECT_EQ(out, " bsr.l fname :6\n bra.l _5 :6\n lea ((_7+0).l,pcr),a0 :8\n pea ((_7+0).l,pcr) :8\n"
                       " beq.l _5 :6\n");
    } else {
        // Has to be read after longforms(), since the label is taken from the counter while the
        // conditional branch is being written.
        int32_t over = labelno; // the label the inverted branch skips to
        // The distance is loaded into a0 and used as an index on the program counter. The 8 is the
        // 6 bytes of the move.l plus the 2 of the next opcode word, because the processor counts
        // from the extension word after it. A conditional branch is inverted, beq to bne, to skip
        // over the long jump.
        EXPECT_EQ(out, " move.l #fname-*+-8,a0 :6\n jsr (pcr,a0)\n"
                       " move.l #_5-*+-8,a0 :6\n jmp (pcr,a0)\n"
                       " move.l #_7-*+-8,a0 :6\n lea (pcr,a0),a0\n"
                       " move.l #_7-*+-8,a0 :6\n pea (pcr,a0)\n"
                       " bne _" + std::to_string(over) + "\n move.l #_5-*+-8,a0 :6\n jmp (pcr,a0)\n_" +
                       std::to_string(over) + "\n");
    }
    EXPECT_EQ(stackoff, -4) << "pea pushes a long";
    EXPECT_EQ(callroom, 4);
    reset();
}

// Every line of the tables above, in a psect with the labels they name,
// is read by the assembler of the build (and 68000 code by kas020 too).
TEST(Gen, LinesAssemble)
{
    std::string text = " psect m,0,0,1,0,0\n";
    // A fresh table is needed because an earlier run may have changed its nodes.
    for (auto &c : optable()) {
        // btst.l on memory does not exist on the processor: bit operations
        // reach memory only through a byte operand, so the long form on
        // an int variable is a writer case alone.
        if (c.what == "bit number")
            continue;
        reset();
        text += run(c.op, &c.src, c.hasdst ? &c.dst : nullptr, c.cond);
    }
    {
        reset();
        kcctest::outcap cap;
        // The same depths as in StackAdjustments except 0, which writes no line to assemble.
        for (int32_t depth : {8, 12, -4, 40000, -40000, -9})
            adjsp(depth);
        loadparam(ldreg, 4, 0, 0);
        loadparam(lareg, 2, 0, 1);
        loadparam(ldreg, 5, 12, 2);
        if (is020) {
            floadparam(2, 0, 1);
            floadparam(3, 8, 1);
            floadparam(4, 4, 0);
        }
        text += cap.text();
    }
    labelno = 100; // the label the 68000 long branch skips to is none of the table's
    text += longforms();
    // _5 to _8 are places in the code, while _9 is used as a displacement from sp and so must be a
    // plain number, hence the equ.
    text += "_5\n_6\n_7\n_8\n_9 equ 12\n ends\n";
    EXPECT_EQ(kcctest::asmfail("kas020", text), "");
    if (!is020) {
        EXPECT_EQ(kcctest::asmfail("kas", text), "");
    }
    // The check itself sees a line the processor lacks.
    EXPECT_NE(kcctest::asmfail("kas020", " psect m,0,0,1,0,0\n btst.l #3,x(a6) :6\n ends\n"), "");
}

} // namespace
