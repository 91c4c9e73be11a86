// The floating-point writer: 68881 lines (-t881), math routine calls and
// the integer moves of float and double values, their length notes
// checked against the bytes the assemblers write, and the fp registers.
#include "asmcheck.h"
#include "runner.h"
#include "units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace kcc;

// Releasing an operand belongs to register allocation; until it is there,
// this stand-in does what the writer relies on: the registers go back.
__attribute__((weak)) void kcc::freeop(exnode *n)
{
    // The definition is weak, so a strong freeop in the linked program replaces it. A null operand
    // is accepted and releases nothing.
    if (!n)
        return;
    if (n->op == lfreg && hasfpregs)
        fregfree(n->eaword & 7);
    // A double in data registers fills the pair that starts at the number in eaword: for d2 both
    // d2 and d3 go back. Without the second regfree, d3 would stay owned by a value that is gone.
    if (n->op == ldreg) {
        regfree(n->eaword & 7);
        if (n->type == tdouble)
            regfree((n->eaword & 7) + 1);
    }
}

namespace {

// Returns the node by value and gives the original back at once, so tables can hold operands that
// fgen may rewrite. The copy is shallow: whatever the node points to is still shared.
exnode named(const char *name, typeword t)
{
    exnode *n = kcctest::var(name, t);
    exnode c = *n;
    freenode(n);
    return c;
}

// The low three bits of eaword are the register and the bits from 8 up the mode, so dreg(2) has
// 0x102. With tdouble the operand also covers register r + 1, so r can be at most 6.
exnode dreg(int r, typeword t = tint)
{
    exnode n{};
    n.op = ldreg;
    n.type = t;
    n.size = sizeoftype(t);
    n.eaword = (1 << 8) | r;
    return n;
}

// Typed double in every case, whatever precision the other operand has; the suffix of an
// instruction such as fadd.s then comes from that other operand.
exnode freg(int r)
{
    exnode n = dreg(r, tdouble);
    n.op = lfreg;
    return n;
}

// An operand through an address register: mode, displacement, index.
exnode areg(int r, int mode, typeword t, int32_t disp = 0, int index = 0, int scale = 0)
{
    exnode n{};
    n.op = lareg;
    n.type = t;
    n.size = sizeoftype(t);
    n.value = disp;
    // scale is a power of two, not a factor: mode 6, scale 2, index 1 and register 0 pack to
    // 0x688, which with displacement 4 is written 4(a0,d1.l*4). Modes 2 to 5 are (An), (An)+,
    // -(An) and d(An).
    n.eaword = (mode << 8) | (scale << 6) | (index << 3) | r;
    return n;
}

// Takes the raw single-precision pattern instead of a number, so the immediate expected in the
// output can be compared digit for digit: 0x3f800000 is 1.0.
exnode floatc(uint32_t bits)
{
    exnode n = kcctest::konst(int32_t(bits));
    n.op = lfloat;
    n.type = tfloat;
    return n;
}

// Double constants keep their bytes in a pool of the test's own, so no
// table row owns memory.
exnode dblc(double v)
{
    // The 64 blocks are handed out in a ring, so the 65th nonzero constant overwrites the first. A
    // test may keep at most 64 of them alive at once.
    static unsigned char pool[64][8];
    static int used = 0;
    exnode n{};
    n.op = tdouble_;
    n.type = tdouble;
    n.size = 8;
    // Zero is represented by a null bytes pointer, and the writer has to print it without reading
    // a block. Other values are stored in the host's byte order.
    if (v != 0.0) {
        n.bytes = pool[used++ % 64];
        std::memcpy(n.bytes, &v, 8);
    }
    return n;
}

// Stands for a value already on top of the stack, read with (sp)+. Whoever uses it must first set
// stackoff to the matching depth, -8 for a double and -4 for an int.
exnode pushed(typeword t)
{
    exnode n{};
    n.op = t == tdouble ? ldpush : lpush;
    n.type = t;
    n.size = sizeoftype(t);
    return n;
}

// The writer and the register code work on globals, so each case starts from here. It also drops
// pointers that an earlier case left in the owner and cache tables, which may refer to operands
// that no longer exist.
void reset(int mode)
{
    mathmode = mode;
    stackoff = stacklow = 0;
    for (auto &o : regowner)
        o = nullptr;
    for (auto &c : regcache)
        c = nullptr;
    for (auto &o : fregowner)
        o = nullptr;
    // Three registers stay locked and all the data registers, numbers 0 to 7, start unlocked.
    // Masks are written whole, so locks taken by a previous case vanish too.
    reglock = uint16_t((1u << 13) | (1u << 14) | (1u << 15));
    freglock = fregused = 0;
    errcount = 0;
}

// Runs f with the assembly output caught; returns what it printed as
// diagnostics, the assembly lines in lines.
template <class F> std::string diagnosed(F f, std::string *lines = nullptr)
{
    // Two captures are nested: diagnostics go to stdout, the assembly to outcap. The inner block
    // ends outcap before the stdout text is fetched, and cap.text() must be read while cap still
    // lives.
    testing::internal::CaptureStdout();
    {
        kcctest::outcap cap;
        f();
        if (lines)
            *lines = cap.text();
    }
    return testing::internal::GetCapturedStdout();
}

// Operands are held by value because fgen rewrites them, turning a pushed operand into ldpush for
// example. The two flags tell run when to pass null instead. Depths grow downward: pushing a
// double goes from 0 to -8.
struct fcase {
    std::string what;
    int op;
    exnode src, dst;
    bool hassrc, hasdst;
    std::string lines;
    int32_t from; // the push depth before
    int32_t to;   // and after
};

// The registers an operand lies in are its own, as they are when the
// code generator hands it over.
void own(exnode *n)
{
    // The owner tables receive pointers into the case itself, so the case must outlive the call
    // that uses them. A double takes two data registers but a single fp register. Address
    // registers and memory operands are not entered.
    if (n->op == ldreg) {
        regowner[n->eaword & 7] = n;
        if (n->type == tdouble)
            regowner[(n->eaword & 7) + 1] = n;
    } else if (n->op == lfreg) {
        fregowner[n->eaword & 7] = n;
    }
}

std::string run(fcase &c)
{
    // Both depths start at the same value, so a row that pops a double begins with its eight bytes
    // already accounted for and ends at 0.
    stackoff = stacklow = c.from;
    if (c.hassrc)
        own(&c.src);
    if (c.hasdst)
        own(&c.dst);
    kcctest::outcap cap;
    // Ownership is recorded before this call, because the writer releases registers through it.
    // The operands may come back changed, so a case is run once and the tables are built anew for
    // another pass.
    fgen(c.op, c.hassrc ? &c.src : nullptr, c.hasdst ? &c.dst : nullptr);
    return cap.text();
}

// 68881 instructions: an fp register on one side at least.
std::vector<fcase> fputable()
{
    kcctest::feed("\n");
    // These are copied into each row that names them, so one row's rewriting doesn't reach
    // another.
    exnode x = named("x", tdouble), f = named("f", tfloat), sh = named("sh", tshort),
           ch = named("ch", tchar), none{};
    // Lengths follow from the operand: an fp instruction is 4 bytes, a displacement or byte
    // immediate adds 2, a double immediate 8, giving 12. 4294967296.0 is 2 to the 32nd, so its
    // exponent field is 1023 + 32 = 0x41f and the pattern 0x41f0000000000000. The 68881 can't
    // exchange a double with data registers directly, so a pair passes over the stack and the
    // depth ends where it began.
    return {
        {"add a double from memory", madd, x, freg(2), true, true, " fadd.d x(a6),fp2 :6\n", 0, 0},
        {"subtract a float", msub, f, freg(0), true, true, " fsub.s f(a6),fp0 :6\n", 0, 0},
        {"two fp registers", 98, freg(1), freg(2), true, true, " fmul.x fp1,fp2\n", 0, 0},
        {"an int in a data register", 99, dreg(1), freg(0), true, true, " fdiv.l d1,fp0\n", 0, 0},
        {"a short", mmove, sh, freg(0), true, true, " fmove.w sh(a6),fp0 :6\n", 0, 0},
        {"a char", mmove, ch, freg(0), true, true, " fmove.b ch(a6),fp0 :6\n", 0, 0},
        {"increment by a byte immediate", tpreinc, kcctest::konst(1), freg(3), true, true, " fadd.b #1,fp3 :6\n", 0, 0},
        {"decrement", tpostdec, kcctest::konst(1), freg(3), true, true, " fsub.b #1,fp3 :6\n", 0, 0},
        {"negate in place", mneg, freg(1), none, true, false, " fneg.x fp1\n", 0, 0},
        {"negate from memory", mneg, x, freg(0), true, true, " fneg.d x(a6),fp0 :6\n", 0, 0},
        {"compare", teq, f, freg(0), true, true, " fcmp.s f(a6),fp0 :6\n", 0, 0},
        {"test", mcmp, freg(2), none, true, false, " ftst.x fp2\n", 0, 0},
        {"single immediate", tlt, floatc(0x4f000000), freg(0), true, true, " fcmp.s #0x4f000000,fp0 :8\n", 0, 0},
        {"double immediate", msub, dblc(4294967296.0), freg(1), true, true,
         " fsub.d #0x41f0000000000000,fp1 :12\n", 0, 0},
        {"double immediate 0.0", mmove, dblc(0.0), freg(0), true, true, " fmove.d #0x00000000,fp0 :12\n", 0, 0},
        {"long immediate", mmove, kcctest::konst(100000), freg(4), true, true, " fmove.l #100000,fp4 :8\n", 0, 0},
        {"push", mpush, freg(2), none, true, false, " fmove.d fp2,-(sp)\n", 0, -8},
        {"a pushed double popped", madd, pushed(tdouble), freg(1), true, true, " fadd.d (sp)+,fp1\n", -8, 0},
        {"a pushed int popped", mmove, pushed(tint), freg(0), true, true, " fmove.l (sp)+,fp0\n", -4, 0},
        {"a double in a register pair goes by the stack", mmove, dreg(0, tdouble), freg(0), true, true,
         " movem.l d0/d1,-(sp)\n fmove.d (sp)+,fp0\n", 0, 0},
        {"store a double", mmove, freg(0), x, true, true, " fmove.d fp0,x(a6) :6\n", 0, 0},
        {"to a float in a data register", mmove, freg(0), dreg(0, tfloat), true, true, " fmove.s fp0,d0\n", 0, 0},
        {"to an int", mmove, freg(3), dreg(2), true, true, " fmove.l fp3,d2\n", 0, 0},
        {"to a double register pair by the stack", mmove, freg(1), dreg(0, tdouble), true, true,
         " fmove.d fp1,-(sp)\n movem.l (sp)+,d0/d1\n", 0, 0},
        {"round toward zero", 174, f, freg(0), true, true, " fintrz.s f(a6),fp0 :6\n", 0, 0},
        {"round in place", 177, freg(1), none, true, false, " fintrz.x fp1\n", 0, 0},
        {"indexed", madd, areg(0, 6, tdouble, 4, 1, 2), freg(0), true, true, " fadd.d 4(a0,d1.l*4),fp0 :6\n", 0, 0},
        {"on the stack", mmove, areg(7, 5, tdouble, 8), freg(2), true, true, " fmove.d 8(sp),fp2 :6\n", 0, 0},
        {"through an address register", mmove, freg(2), areg(1, 2, tfloat), true, true, " fmove.s fp2,(a1)\n", 0, 0},
    };
}

// Moves, pushes and exchanges without an fp register: the same integer
// lines in every math mode.
std::vector<fcase> movetable()
{
    kcctest::feed("\n");
    exnode x = named("x", tdouble), y = named("y", tdouble), f = named("f", tfloat), none{};
    // A double has its high long word at the lower address, so pushes and -(An) handle the low
    // half first and (An)+ the high half first. Overlapping pairs fix the order too: d0/d1 to
    // d1/d2 must move d1 before d0, or the low half would be overwritten; one register down, the
    // order is reversed.
    return {
        {"exchange floats", mexg, dreg(0, tfloat), dreg(1, tfloat), true, true, " exg d0,d1 :2\n", 0, 0},
        {"exchange doubles", mexg, dreg(0, tdouble), dreg(2, tdouble), true, true,
         " exg d0,d2 :2\n exg d1,d3 :2\n", 0, 0},
        {"push a register pair", mpush, dreg(2, tdouble), none, true, false, " movem.l d2/d3,-(sp)\n", 0, -8},
        {"push a double from memory", mpush, x, none, true, false,
         " move.l x+4(a6),-(sp)\n move.l x(a6),-(sp)\n", 0, -8},
        {"push a float", mpush, f, none, true, false, " move.l f(a6),-(sp)\n", 0, -4},
        {"push a double constant", mpush, dblc(1.0), none, true, false,
         " clr.l -(sp) :2\n move.l #0x3ff00000,-(sp) :6\n", 0, -8},
        {"load a pair", mmove, x, dreg(0, tdouble), true, true, " movem.l x(a6),d0/d1 :6\n", 0, 0},
        {"store a pair", mmove, dreg(0, tdouble), x, true, true, " movem.l d0/d1,x(a6) :6\n", 0, 0},
        {"store a pair through (An)+", mmove, dreg(0, tdouble), areg(0, 3, tdouble), true, true,
         " move.l d0,(a0)+ :2\n move.l d1,(a0)+ :2\n", 0, 0},
        {"read a double through (An)+", mmove, areg(0, 3, tdouble), y, true, true,
         " move.l (a0)+,y(a6)\n move.l (a0)+,y+4(a6)\n", 0, 0},
        {"a pair from -(An) by long words", mmove, areg(1, 4, tdouble), dreg(0, tdouble), true, true,
         " move.l -(a1),d1 :2\n move.l -(a1),d0 :2\n", 0, 0},
        {"a pair one register down", mmove, dreg(1, tdouble), dreg(0, tdouble), true, true,
         " move.l d1,d0 :2\n move.l d2,d1 :2\n", 0, 0},
        {"a pair one register up", mmove, dreg(0, tdouble), dreg(1, tdouble), true, true,
         " move.l d1,d2 :2\n move.l d0,d1 :2\n", 0, 0},
        {"store a pair through -(An)", mmove, dreg(2, tdouble), areg(3, 4, tdouble), true, true,
         " movem.l d2/d3,-(a3)\n", 0, 0},
        {"memory to memory", mmove, x, y, true, true, " move.l x+4(a6),y+4(a6) :6\n move.l x(a6),y(a6) :6\n", 0, 0},
        {"a float to memory", mmove, dreg(0, tfloat), f, true, true, " move.l d0,f(a6)\n", 0, 0},
        {"a double constant to a pair", mmove, dblc(1.5), dreg(0, tdouble), true, true,
         " moveq.l #0x00000000,d1 :2\n move.l #0x3ff80000,d0 :6\n", 0, 0},
        {"a pushed double to a pair", mmove, pushed(tdouble), dreg(0, tdouble), true, true,
         " movem.l (sp)+,d0/d1\n", -8, 0},
    };
}

// A zero src makes the test pass a null operand, which selects the F routine just as a type other
// than exact double does.
struct namecase {
    int op;
    typeword src; // 0: no operand
    const char *name;
};

// The routine for each operation, by the type of its first operand.
const namecase nametable[] = {
    {madd, tfloat, "FAdd"}, {madd, tdouble, "DAdd"}, {msub, tfloat, "FSub"}, {msub, tdouble, "DSub"},
    {98, tfloat, "FMul"}, {98, tdouble, "DMul"}, {99, tfloat, "FDiv"}, {99, tdouble, "DDiv"},
    {tpreinc, tfloat, "FInc"}, {tpostinc, tdouble, "DInc"}, {tpredec, tdouble, "DDec"},
    {tpostdec, tfloat, "FDec"}, {mneg, tfloat, "FNeg"}, {mneg, tdouble, "DNeg"},
    {teq, tfloat, "FCmp"}, {tgt, tdouble, "DCmp"}, {mcmp, tdouble, "DCmp"}, {tle, tfloat, "FCmp"},
    {170, tfloat, "FtoD"}, {171, tdouble, "DtoF"}, {172, tint, "LtoF"}, {173, tunsigned, "UtoF"},
    {174, tfloat, "FtoL"}, {175, tfloat, "FtoU"}, {176, tint, "LtoD"}, {177, tdouble, "DtoL"},
    {178, tdouble, "DtoU"}, {179, tunsigned, "UtoD"},
    {madd, 0, "FAdd"}, {99, incref(tdouble), "FDiv"}, // double only when the type is exactly double
};

// Mode 0 writes a tcall with two names, mode 1 a branch to a label. The 68020 build uses the long
// branch, which takes 6 bytes and so carries a note; the plain bsr takes 4 and has none.
std::string callline(int mode, const std::string &name)
{
    if (mode == 0)
        return " tcall T$Math1,T$" + name + "\n";
    return is020 ? " bsr.l _T$" + name + " :6\n" : " bsr _T$" + name + "\n";
}

// Mode 2 writes 68881 instructions, which exist only in the 68020 build, so loops over this list
// never ask the other build for them.
std::vector<int> modes()
{
    if (is020)
        return {0, 1, 2};
    return {0, 1};
}

TEST(FloatWriter, InstructionTable)
{
    if (!is020)
        GTEST_SKIP() << "no 68881 in the 68000 build";
    // Taken by reference because run enters the addresses of the row's own operands in the owner
    // tables and lets fgen change them.
    for (auto &c : fputable()) {
        reset(2);
        EXPECT_EQ(run(c), c.lines) << c.what;
        EXPECT_EQ(stackoff, c.to) << c.what;
        EXPECT_EQ(errcount, 0) << c.what;
    }
}

TEST(FloatWriter, MoveTable)
{
    // movetable is called inside the mode loop, so every mode gets operands that the previous pass
    // has not rewritten.
    for (int mode : modes())
        for (auto &c : movetable()) {
            reset(mode);
            EXPECT_EQ(run(c), c.lines) << c.what << " in mode " << mode;
            EXPECT_EQ(stackoff, c.to) << c.what;
        }
}

TEST(FloatWriter, RoutineCalls)
{
    for (int mode : modes())
        for (const namecase &c : nametable) {
            reset(mode);
            // The operands lie where the routines take them: two floats in d0 and d1, two doubles
            // in d0/d1 and d2/d3. No owner is entered, so fcall finds nothing in d1 to save and
            // the output is the call line alone.
            exnode src = c.src == tdouble ? dreg(0, tdouble) : dreg(0, c.src);
            src.type = c.src;
            exnode other = dreg(c.src == tdouble ? 2 : 1, c.src);
            std::string name = c.name;
            // The name depends on operation and type, not on the mode, so it is checked in mode 2
            // as well, before the loop skips the call.
            EXPECT_EQ(mathname(c.op, c.src ? &src : nullptr), name) << c.op;
            if (mode == 2)
                continue; // the 68881 does these itself
            kcctest::outcap cap;
            fgen(c.op, c.src ? &src : nullptr, &other);
            EXPECT_EQ(cap.text(), callline(mode, name)) << c.op << " in mode " << mode;
        }
    // Moves and exchanges are written inline in every mode, so they must have no routine name.
    EXPECT_EQ(mathname(mmove, nullptr), nullptr);
    EXPECT_EQ(mathname(mexg, nullptr), nullptr);
}

TEST(FloatWriter, CallsForgetD0AndD1)
{
    for (int mode : {0, 1}) {
        reset(mode);
        exnode c0{}, c1{}, c2{};
        // The cached nodes are empty, since just their addresses matter: after the call the first
        // two entries must be null and the third untouched.
        regcache[0] = &c0;
        regcache[1] = &c1;
        regcache[2] = &c2;
        kcctest::outcap cap;
        fcall("DMul");
        EXPECT_EQ(regcache[0], nullptr);
        EXPECT_EQ(regcache[1], nullptr);
        EXPECT_EQ(regcache[2], &c2) << "only the routine's registers change";
        // Clears the cache while c0 to c2 still exist, so no global keeps a pointer to them after
        // this pass.
        reset(mode);
    }
}

// A routine may change d1 even when its operand is in d0 alone: a value
// that lives there (the second argument of h((int)f, b)) is kept on the
// stack across the call.
TEST(FloatWriter, ValueInD1SurvivesACall)
{
    // Each of these routines takes one operand in d0 and returns four bytes there, so d1 belongs
    // to neither and can be restored after the call.
    for (const char *name : {"FtoL", "FtoU", "FNeg", "FInc", "FDec", "LtoF", "UtoF"}) {
        reset(0);
        exnode operand = dreg(0, tfloat), b = dreg(1);
        regowner[0] = &operand;
        regowner[1] = &b;
        kcctest::outcap cap;
        fcall(name);
        EXPECT_EQ(cap.text(), std::string(" move.l d1,-(sp) :2\n tcall T$Math1,T$") + name +
                                  "\n move.l (sp)+,d1 :2\n")
            << name;
        EXPECT_EQ(stackoff, 0);
        // stackoff returns to 0 once d1 is popped, but stacklow keeps the deepest point reached.
        // The frame is sized by that mark, so it must include the four bytes that were there only
        // during the call.
        EXPECT_EQ(stacklow, -4) << "the frame makes room for it";
    }
    // The routines that read d1 or return a double there.
    {
        reset(0);
        // DtoL reads its operand from d0/d1, so the value in d1 is the argument itself and is
        // consumed. Saving it would keep something nobody needs.
        exnode pair = dreg(0, tdouble);
        regowner[0] = regowner[1] = &pair;
        kcctest::outcap cap;
        fcall("DtoL");
        EXPECT_EQ(cap.text(), " tcall T$Math1,T$DtoL\n");
    }
    {
        reset(0);
        // For FAdd d1 holds the second operand, so again nothing is saved, although the two
        // registers have different owners.
        exnode a = dreg(0, tfloat), b = dreg(1, tfloat);
        regowner[0] = &a;
        regowner[1] = &b;
        kcctest::outcap cap;
        fcall("FAdd");
        EXPECT_EQ(cap.text(), " tcall T$Math1,T$FAdd\n");
    }
    {
        reset(0);
        // FtoD returns a double in d0/d1. Popping the old d1 afterwards would destroy half of the
        // result, so an unrelated value there can't be kept this way and fcall reports a compiler
        // error.
        exnode a = dreg(0, tfloat), b = dreg(1);
        regowner[0] = &a;
        regowner[1] = &b;
        std::string out = diagnosed([] { fcall("FtoD"); });
        EXPECT_NE(out.find("compiler error - fcall d1"), std::string::npos) << out;
        EXPECT_EQ(errcount, 1);
    }
    reset(0);
}

// Loading a double pair writes both registers: neither keeps what the
// register cache knew of it.
TEST(FloatWriter, LoadedPairForgetsBothRegisters)
{
    kcctest::feed("\n");
    exnode x = named("x", tdouble);
    for (int mode : modes()) {
        // The pair is loaded in three ways: 0 from memory, 1 from the stack, 2 from an fp
        // register. Each takes another path through the writer, and all must clear both cache
        // entries.
        for (int from : {0, 1, 2}) {
            reset(mode);
            exnode c0{}, c1{}, c2{};
            regcache[0] = &c0;
            regcache[1] = &c1;
            regcache[2] = &c2;
            exnode src = from == 0 ? x : from == 1 ? pushed(tdouble) : freg(3);
            // An fp register as source makes sense only when the 68881 is in use.
            if (from == 2 && mode != 2)
                continue;
            exnode pair = dreg(0, tdouble);
            // A popped operand needs its eight bytes on the stack before fgen reads them.
            stackoff = from == 1 ? -8 : 0;
            kcctest::outcap cap;
            fgen(mmove, &src, &pair);
            EXPECT_EQ(regcache[0], nullptr) << mode << " " << from;
            EXPECT_EQ(regcache[1], nullptr) << mode << " " << from;
            EXPECT_EQ(regcache[2], &c2) << mode << " " << from;
        }
    }
    reset(0);
}

TEST(FloatWriter, PushReleasesTheOperand)
{
    reset(0);
    exnode pair = dreg(2, tdouble);
    // Both halves have the same owner, so the push has to release d2 and d3 alike; a check of d2
    // alone would miss a lost second half.
    regowner[2] = regowner[3] = &pair;
    {
        kcctest::outcap cap;
        fgen(mpush, &pair, nullptr);
    }
    // The node itself now describes the stacked copy, so code that still holds a pointer to the
    // operand finds the value at its new place.
    EXPECT_EQ(pair.op, ldpush);
    EXPECT_EQ(regowner[2], nullptr);
    EXPECT_EQ(regowner[3], nullptr);
    if (is020) {
        reset(2);
        exnode r = freg(5);
        fregowner[5] = &r;
        {
            kcctest::outcap cap;
            fgen(mpush, &r, nullptr);
        }
        EXPECT_EQ(r.op, ldpush);
        EXPECT_EQ(fregowner[5], nullptr);
        EXPECT_EQ(stacklow, -8);
    }
    reset(0);
}

TEST(FloatWriter, ConversionThe68881CannotWrite)
{
    if (!is020)
        GTEST_SKIP();
    // 174 and 177 are left out because the instruction table shows them written as fintrz. The
    // ones here must produce a diagnostic and not a single line of assembly, so that no
    // half-written conversion remains.
    for (int op : {170, 171, 175, 176, 178, 179}) {
        reset(2);
        exnode s = freg(0), d = dreg(0);
        std::string lines;
        std::string out = diagnosed([&] { fgen(op, &s, &d); }, &lines);
        EXPECT_EQ(lines, "") << op;
        EXPECT_NE(out.find("compiler error - fgen conversion"), std::string::npos) << out;
        EXPECT_EQ(errcount, 1);
    }
    reset(0);
}

// Every line the tables write, assembled alone, takes exactly the bytes
// its note says (4 without a note): the optimizer shortens branches by
// these notes.
TEST(FloatWriter, NotesMatchTheAssembler)
{
    // all goes through kas020; plain leaves out what mode 2 produced, because kas has to accept it
    // in the 68000 build.
    std::vector<std::string> all, plain;
    auto add = [](std::vector<std::string> &v, const std::string &text) {
        // Splits at newlines and needs text that ends in one: otherwise find returns npos, e + 1
        // wraps to 0 and the split starts over.
        size_t p = 0;
        while (p < text.size()) {
            size_t e = text.find('\n', p);
            v.push_back(text.substr(p, e - p));
            p = e + 1;
        }
    };
    for (int mode : modes()) {
        std::string text;
        for (auto &c : movetable()) {
            reset(mode);
            text += run(c);
        }
        for (const namecase &c : nametable) {
            if (mode == 2)
                break;
            reset(mode);
            exnode src = dreg(0, c.src);
            kcctest::outcap cap;
            // The destination can be null here because a routine call's line depends only on the
            // operation and the source type.
            fgen(c.op, c.src ? &src : nullptr, nullptr);
            text += cap.text();
        }
        add(all, text);
        if (mode != 2)
            add(plain, text);
    }
    {
        // The tables never produce the save and restore of d1 around a call, so those two lines
        // are added from a case with an occupied d1.
        reset(0);
        exnode a = dreg(0, tfloat), b = dreg(1);
        regowner[0] = &a;
        regowner[1] = &b;
        kcctest::outcap cap;
        fcall("FtoL");
        add(all, cap.text());
        add(plain, cap.text());
    }
    std::vector<std::string> fpu;
    if (is020) {
        for (auto &c : fputable()) {
            reset(2);
            add(fpu, run(c));
        }
        all.insert(all.end(), fpu.begin(), fpu.end());
    }
    reset(0);
    // Guards against tables that yield next to nothing, in which case the loops below would pass
    // without comparing a line.
    ASSERT_GT(all.size(), 60u);
    std::vector<std::string> code;
    std::string why;
    // Asserted, not merely expected, because the loop indexes code by the position in all and
    // needs one entry for each line.
    ASSERT_TRUE(kcctest::asmbytes("kas020", all, "", code, why)) << why;
    for (size_t i = 0; i < all.size(); i++)
        EXPECT_EQ(int(code[i].size()), kcctest::notelen(all[i])) << "kas020: " << all[i];
    if (!is020) {
        ASSERT_TRUE(kcctest::asmbytes("kas", plain, "", code, why)) << why;
        for (size_t i = 0; i < plain.size(); i++)
            EXPECT_EQ(int(code[i].size()), kcctest::notelen(plain[i])) << "kas: " << plain[i];
    }
    // The 68881 lines mean to GNU as what they mean to kas020. A name
    // based on a6 is a 16-bit displacement to kas020 and of unknown width
    // to GNU as, so both read a number there instead.
    if (is020) {
        std::vector<std::string> gnulines;
        // Works on a copy, so the original text in fpu still names the line in a failure message.
        for (std::string l : fpu) {
            for (const char *name : {"x(", "f(", "sh(", "ch("}) {
                size_t at = l.find(name);
                // A name counts only at the start of an operand, after a blank or a comma. Its
                // opening bracket is kept: x(a6) becomes 258(a6).
                if (at != std::string::npos && (at == 0 || l[at - 1] == ' ' || l[at - 1] == ','))
                    l.replace(at, std::strlen(name) - 1, "258");
            }
            gnulines.push_back(l);
        }
        std::string gnu;
        ASSERT_TRUE(kcctest::gnubytes(gnulines, gnu, why)) << why;
        ASSERT_TRUE(kcctest::asmbytes("kas020", gnulines, "", code, why)) << why;
        size_t at = 0;
        for (size_t i = 0; i < fpu.size(); i++) {
            // gnubytes returns the code of all the lines in one string, so each piece is cut off
            // by the length of ours. A line of another length would shift the pieces after it, and
            // the final size check catches bytes left over at the end.
            std::string ours = code[i], theirs = gnu.substr(at, ours.size());
            at += ours.size();
            // ftst has no destination: kas020 repeats the source register
            // in that field, GNU as leaves it 0; the 68881 ignores it.
            if (fpu[i].rfind(" ftst", 0) == 0 && ours.size() >= 4 && theirs.size() >= 4) {
                // The destination register is bits 7 to 9 of the second word: the low two bits of
                // byte 2 and the top bit of byte 3. Only these are cleared, so a wrong source or
                // operation still shows.
                ours[2] = char(ours[2] & ~0x03);
                ours[3] = char(ours[3] & 0x7f);
                theirs[2] = char(theirs[2] & ~0x03);
                theirs[3] = char(theirs[3] & 0x7f);
            }
            EXPECT_EQ(ktest::hexdump(ours), ktest::hexdump(theirs)) << fpu[i];
        }
        EXPECT_EQ(at, gnu.size());
    }
}

// Every operation of the 68881 with every operand form and type it may
// meet, from memory and into memory, keeps its note equal to its bytes.
TEST(FloatWriter, EveryOperandFormKeepsItsNote)
{
    if (!is020)
        GTEST_SKIP();
    kcctest::feed("\n");
    std::vector<exnode> forms;
    for (typeword t : {tchar, tuchar, tshort, tushort, tint, tunsigned, tfloat, tdouble}) {
        forms.push_back(named("g", t));
        forms.push_back(areg(7, 5, t, 12));      // an auto
        forms.push_back(areg(0, 2, t));          // (a0)
        forms.push_back(areg(0, 5, t, -6));      // -6(a0)
        forms.push_back(areg(1, 6, t, 0, 2, 3)); // 0(a1,d2.l*8)
        forms.push_back(areg(2, 3, t));          // (a2)+
        forms.push_back(areg(3, 4, t));          // -(a3)
        // A double in data registers goes over the stack in two lines, which the one-line check
        // further down would refuse.
        if (t != tdouble)
            forms.push_back(dreg(4, t));
    }
    forms.push_back(kcctest::konst(-3));
    forms.push_back(floatc(0x3f800000));
    forms.push_back(dblc(0.5));
    forms.push_back(dblc(0.0));
    std::vector<std::string> lines;
    for (int op : {int(madd), int(msub), 98, 99, int(tgt), int(mmove), 174, int(mneg)})
        for (exnode &f : forms) {
            reset(2);
            // fgen may rewrite the operand, and every form is used again for the next operation
            // and for the stores, so it gets a copy.
            exnode src = f, dst = freg(2);
            kcctest::outcap cap;
            fgen(op, &src, &dst);
            lines.push_back(cap.text());
        }
    for (exnode &f : forms) {
        // A constant can be read but not stored into.
        if (f.op == tint_ || f.op == lfloat || f.op == tdouble_)
            continue;
        reset(2);
        exnode src = freg(1), dst = f;
        kcctest::outcap cap;
        fgen(mmove, &src, &dst);
        lines.push_back(cap.text());
    }
    reset(0);
    for (std::string &l : lines) {
        // One line for each call keeps lines and code in step. A form that wrote two lines, or
        // none, would otherwise be compared with the wrong bytes.
        ASSERT_EQ(std::count(l.begin(), l.end(), '\n'), 1) << l;
        l.pop_back();
    }
    std::vector<std::string> code;
    std::string why;
    ASSERT_TRUE(kcctest::asmbytes("kas020", lines, "", code, why)) << why;
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(int(code[i].size()), kcctest::notelen(lines[i])) << lines[i];
}

// ------------------------------------------------------------ registers

#if KCC_TARGET020

TEST(FloatRegisters, AllocationSkipsLockedAndOwned)
{
    reset(2);
    exnode a{}, b{};
    // Locking marks fp2 as used, and the two allocations take the lowest registers that are
    // neither locked nor owned. That makes 0x07. ffindreg only looks, so its answer 3 adds no bit
    // to the mask.
    EXPECT_EQ(flockreg(2), 2);
    EXPECT_EQ(fgetreg(0, &a), 0);
    EXPECT_EQ(fgetreg(0, &b), 1);
    EXPECT_EQ(ffindreg(0), 3) << "fp2 holds a register variable";
    EXPECT_EQ(fregused, 0x07);
    exnode v = freg(2), t = freg(0);
    EXPECT_TRUE(fisregvar(&v));
    EXPECT_FALSE(fisregvar(&t));
    fregfree(0);
    EXPECT_EQ(ffindreg(0), 0);
    EXPECT_EQ(fregused, 0x07) << "the save mask keeps what was used";
    // Unlocking returns the register to the allocator but leaves it in fregused, since the frame
    // must still restore what the function overwrote.
    funlockreg(2);
    EXPECT_FALSE(fislocked(2));
    EXPECT_EQ(fregused, 0x07);
    // With every register owned, both the search and the allocation answer -1, which a caller has
    // to check before using the number.
    for (int r = 0; r < 8; r++)
        fregowner[r] = &a;
    EXPECT_EQ(ffindreg(0), -1);
    EXPECT_EQ(fgetreg(3, &b), -1);
    reset(2);
}

TEST(FloatRegisters, FreeAndUnlockErrors)
{
    reset(2);
    // Releasing an fp register nobody owns and unlocking one that isn't locked are both errors,
    // and each is counted.
    std::string out = diagnosed([] {
        fregfree(3);
        funlockreg(5);
    });
    size_t free = out.find("****  reg free ****"), unlock = out.find("****  uregfree ****");
    ASSERT_NE(free, std::string::npos) << out;
    ASSERT_NE(unlock, std::string::npos) << out;
    // The register number has to follow its own message, so the positions are compared, not just
    // the presence of the text.
    EXPECT_EQ(out.find("freg=3\n", free), out.find("freg=3\n")) << out;
    EXPECT_GT(out.find("freg=3\n"), free) << out;
    EXPECT_GT(out.find("freg=5\n"), unlock) << out;
    EXPECT_EQ(errcount, 2);
    reset(2);
}

TEST(FloatRegisters, StashTakesAFreeRegister)
{
    reset(2);
    exnode a{};
    fregowner[0] = &a;
    kcctest::outcap cap;
    // fp0 is taken, so the stash picks fp1 and returns a new node for it, 0x101 in eaword, already
    // entered as owner. Since a register was free, no instruction is written.
    exnode *n = fregstash(0);
    EXPECT_EQ(n->op, lfreg);
    EXPECT_EQ(n->type, tdouble);
    EXPECT_EQ(n->size, 8);
    EXPECT_EQ(n->eaword, (1 << 8) | 1);
    EXPECT_EQ(fregowner[1], n);
    EXPECT_EQ(cap.text(), "");
    reset(2);
}

// With every register busy the lowest unlocked occupant goes to the stack
// and its register is reused.
TEST(FloatRegisters, StashSpillsTheLowestOccupant)
{
    // locked is a bit mask of register variables: 0xfc is fp2 to fp7. Register variables are never
    // spilled, so locking fp0 moves the choice on to fp1.
    struct {
        const char *what;
        uint8_t locked;
        int victim;
    } cases[] = {{"all temporaries", 0, 0}, {"fp2-fp7 register variables", 0xfc, 0},
                 {"fp0 a register variable", 0x01, 1}};
    for (auto &c : cases) {
        reset(2);
        freglock = c.locked;
        exnode occ[8];
        for (int r = 0; r < 8; r++) {
            occ[r] = freg(r);
            if (!(c.locked & (1u << r)))
                fregowner[r] = &occ[r];
        }
        if (c.locked == 0xfc)
            fregowner[2] = nullptr; // locked and free: still not for temporaries
        kcctest::outcap cap;
        // The stash is asked for fp2 or higher, where everything is locked, and still gets fp0:
        // the search for an occupant to spill begins at the lowest register, not at the number
        // asked for.
        exnode *n = fregstash(c.locked == 0xfc ? 2 : 0);
        EXPECT_EQ(cap.text(), " fmove.d fp" + std::to_string(c.victim) + ",-(sp)\n") << c.what;
        // The evicted node turns into a stacked operand and the new node owns the register, so the
        // old value can still be found.
        EXPECT_EQ(occ[c.victim].op, ldpush) << c.what;
        EXPECT_EQ(n->eaword & 7, c.victim) << c.what;
        EXPECT_EQ(fregowner[c.victim], n) << c.what;
        EXPECT_EQ(stackoff, -8) << c.what;
    }
    reset(2);
}

TEST(FloatRegisters, StashWithNothingToSpill)
{
    reset(2);
    // All registers are locked and none has an occupant, so there is neither a free register nor
    // one to spill. The stash must report this without writing a push.
    freglock = 0xff;
    std::string lines;
    std::string out = diagnosed([] { fregstash(0); }, &lines);
    EXPECT_EQ(lines, "");
    EXPECT_NE(out.find("compiler error - freg stash"), std::string::npos) << out;
    EXPECT_EQ(errcount, 1);
    reset(2);
}

TEST(FloatRegisters, SpillMovesOrPushes)
{
    reset(2);
    exnode v = freg(0);
    fregowner[0] = &v;
    {
        kcctest::outcap cap;
        // fp2 is free, so the value moves there in extended precision with fmove.x and loses
        // nothing. The same node is updated and the owner entry follows it from fp0 to fp2.
        fspill(&v, 2);
        EXPECT_EQ(cap.text(), " fmove.x fp0,fp2\n");
    }
    EXPECT_EQ(v.eaword, (1 << 8) | 2);
    EXPECT_EQ(fregowner[2], &v);
    EXPECT_EQ(fregowner[0], nullptr);
    EXPECT_EQ(errcount, 0);
    // Nothing free from the lowest register asked for: the stack.
    exnode w = freg(7);
    fregowner[7] = &w;
    // Fills fp3 to fp6, so nothing is free from 3 upward. fp0 and fp1 are free but lie below the
    // number asked for and must not be used.
    for (int r = 3; r < 7; r++)
        fregowner[r] = &w;
    {
        kcctest::outcap cap;
        fspill(&w, 3);
        EXPECT_EQ(cap.text(), " fmove.d fp7,-(sp)\n");
    }
    EXPECT_EQ(w.op, ldpush);
    EXPECT_EQ(fregowner[7], nullptr);
    reset(2);
}

// The frame saves and restores the fp registers used with fmovem.x: the
// mask means the same registers in both directions, and each line is as
// long as its note says.
TEST(FloatRegisters, FrameSavesAndRestores)
{
    reset(2);
    kcctest::feed("fn\n");
    // Reading the token leaves the symbol for fn in toksym, and its class and type are then set by
    // hand because no declaration is parsed.
    gettok();
    symrec *fn = toksym;
    fn->sclass = cglobal;
    fn->type = 0xc5;
    regused = 0;
    regparams = 0;
    nostkcheck = 1;
    // Set after reset, which clears the mask. Bits 2 and 3 are the registers that the prologue
    // must save and the epilogue restore.
    fregused = 0x0c; // fp2 and fp3
    std::string text;
    {
        kcctest::outcap cap;
        prologue(fn, cglobal, 0);
        epilogue();
        // frameequs gives the values of the frame labels; the equ lines collected below let each
        // fmovem line be assembled apart from the function.
        frameequs();
        text = cap.text();
    }
    // reset doesn't touch nostkcheck, so it is put back here for the tests that follow.
    nostkcheck = 0;
    std::vector<std::string> fm;
    std::string equs;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        std::string l = text.substr(p, e - p);
        if (l.find("fmovem") != std::string::npos)
            fm.push_back(l);
        if (l.find(" equ ") != std::string::npos)
            equs += l + "\n";
        p = e + 1;
    }
    ASSERT_EQ(fm.size(), 2u) << text;
    // Two extended values of 12 bytes each lie at the end of the frame, hence -24 from a5.
    EXPECT_EQ(fm[1].substr(0, 17), " fmovem.x -24(a5)") << fm[1];
    std::string why, gnu, ours;
    for (const std::string &l : fm) {
        std::vector<std::string> code; // one run a line: the labels are the run's
        ASSERT_TRUE(kcctest::asmbytes("kas020", {l}, equs, code, why)) << why;
        EXPECT_EQ(int(code[0].size()), kcctest::notelen(l)) << l;
        ours += code[0];
    }
    // For -(sp) the processor reads the register mask in the opposite bit order from the other
    // modes. Written with names, GNU as encodes each direction itself, so equal bytes show that
    // both masks mean fp2 and fp3.
    ASSERT_TRUE(kcctest::gnubytes({" fmovem.x fp2/fp3,-(sp)", " fmovem.x -24(a5),fp2/fp3"}, gnu, why)) << why;
    EXPECT_EQ(ktest::hexdump(ours), ktest::hexdump(gnu));
    reset(0);
}

TEST(FloatRegisters, Constants)
{
    exnode *z = fconst(0.0, tdouble);
    EXPECT_EQ(z->op, tdouble_);
    EXPECT_EQ(z->size, 8);
    EXPECT_EQ(z->bytes, nullptr) << "0.0 has no value block";
    // 2147483648.0 is 2 to the 31st: the exponent field is 1023 + 31 = 0x41e, which gives the
    // pattern below.
    exnode *d = fconst(2147483648.0, tdouble);
    ASSERT_NE(d->bytes, nullptr);
    uint64_t bits;
    std::memcpy(&bits, d->bytes, 8);
    EXPECT_EQ(bits, 0x41e0000000000000ull);
    // -0.0 compares equal to 0.0 in C++, so fconst can't rely on that comparison alone when it
    // decides to leave out the value block.
    exnode *n = fconst(-0.0, tdouble);
    EXPECT_NE(n->bytes, nullptr) << "-0.0 is not 0.0 to the processor";
    exnode *f = fconst(4294967296.0, tfloat);
    EXPECT_EQ(f->op, lfloat);
    EXPECT_EQ(f->size, 4);
    // A float keeps its bit pattern in value, not a number: for 2 to the 32nd the exponent is 127
    // + 32 = 159, hence 0x4f800000.
    EXPECT_EQ(uint32_t(f->value), 0x4f800000u);
    EXPECT_EQ(f->type, tfloat);
    // Handed to the writer at once, as the conversions do.
    reset(2);
    exnode r = freg(1);
    kcctest::outcap cap;
    fgen(tlt, fconst(2147483648.0, tfloat), &r);
    fgen(msub, fconst(4294967296.0, tdouble), &r);
    EXPECT_EQ(cap.text(), " fcmp.s #0x4f000000,fp1 :8\n fsub.d #0x41f0000000000000,fp1 :12\n");
    reset(0);
}

#endif

} // namespace
