// The instruction writer: one machine operation with its operands
// becomes one assembly line with its length note.
#include "kcc.h"

#include <cstring>

namespace kcc {

namespace {

// Mode 1 is the register itself. A lareg in another mode addresses memory through the register, so
// the mode test is what keeps memory operands out of the register cases below.
bool isdreg(const exnode *n) { return n && n->op == ldreg && eamode(n) == 1; }
bool isareg(const exnode *n) { return n && n->op == lareg && eamode(n) == 1; }
bool isconst(const exnode *n) { return n && (n->op == tint_ || n->op == lfloat || n->op == tdouble_); }

// What a push or pop moves sp by: the processor keeps sp even, so a byte
// travels in a word.
int32_t stackbytes(int bytes) { return bytes == 1 ? 2 : bytes; }

// stackoff falls as values are pushed and rises as they are popped; stacklow keeps the lowest
// point reached. A push that bypassed this count would shift later sp adjustments, since adjsp
// works from stackoff.
void pushed(int32_t bytes)
{
    stackoff -= bytes;
    if (stackoff < stacklow)
        stacklow = stackoff;
}

// The 32-bit word a constant source prints as.
int32_t constword(const exnode *n)
{
    // An integer or float constant already holds its 32 bits in value. A double gives one half at
    // a time, chosen by the offset that frest switches: 1.0 reads as 0x3ff00000 at offset 0 and as
    // 0 at offset 1. A double without a byte block reads as zero in both halves.
    if (n->op != tdouble_)
        return n->value;
    uint64_t bits = 0;
    if (n->bytes) {
        double d;
        std::memcpy(&d, n->bytes, 8);
        std::memcpy(&bits, &d, 8);
    }
    return int32_t(n->offset == 0 ? uint32_t(bits >> 32) : uint32_t(bits));
}

// A constant printed as the source operand is, without counting it.
void putconst(exnode *src, int32_t v)
{
    // putopnd may add an immediate's extension bytes to inslen. Here the constant sits in the
    // operation word or is counted by the caller, so the length is put back, as is the node's
    // value.
    unsigned len = inslen;
    int32_t saved = src->value;
    if (src->op == tint_)
        src->value = v;
    putopnd(src->op, src, 0);
    src->value = saved;
    inslen = len;
}

void putdst(exnode *dst) { putopnd(dst->op, dst, 0); }

// The byte offset at which a wider source is read into a narrower
// destination (the target is big-endian).
int32_t narrowoff(const exnode *src, const exnode *dst)
{
    // In a data register the low part is already where a byte or word operation reads it; only a
    // source in memory needs the offset.
    if (!dst || isdreg(src))
        return 0;
    typeword s = src->type, d = dst->type;
    bool dchar = d == tchar || d == tuchar, dshort = d == tshort || d == tushort;
    if ((s == tshort || s == tushort) && dchar)
        return 1;
    // The low byte of a big-endian long is its last, at offset 3, and its low word starts at
    // offset 2. Assigning an int in memory to a char therefore reads address + 3.
    if (s == tint || s == tunsigned)
        return dchar ? 3 : dshort ? 2 : 0;
    return 0;
}

// The short forms of a constant source; true when the line is written.
bool constform(int op, exnode *src, exnode *dst)
{
    // Each case either writes the complete line, with its length note and stack count, and returns
    // true, or writes nothing and returns false so that gen1 can go on to the general form.
    int32_t v = constword(src);
    bool dareg = isareg(dst);
    switch (op) {
    case mmove:
    case mmovea:
        // moveq sign-extends eight bits into the whole register in a two-byte instruction. Since
        // gen narrows first, 255 bound for a char register arrives here as -1 and fits.
        if (isdreg(dst) && v >= -128 && v <= 127) {
            putmnem("moveq.l ");
            putconst(src, v);
            putch(',');
            putdst(dst);
            endinst(2);
            return true;
        }
        // clr cannot take an address register, so the register is subtracted from itself. This
        // test must come before the clr form below.
        if (v == 0 && dareg) {
            putmnem(std::string("suba.") + sizech + " ");
            putdst(dst);
            putch(',');
            putdst(dst);
            endinst(2);
            return true;
        }
        if (v == 0 && dst) {
            putmnem(std::string("clr.") + sizech + " ");
            putdst(dst);
            endinst(inslen);
            return true;
        }
        return false;
    case madd:
    case msub: {
        // Only integer constants that quickval accepts take the quick forms, whose operand lies in
        // the operation word.
        if (quickval(v) == 0 || !dst || src->op != tint_)
            return false;
        bool add = op == madd;
        // The quick forms encode positive amounts only, so the sign moves into the mnemonic:
        // adding -3 is written as subq with 3.
        if (v < 0) {
            add = !add;
            v = -v;
            src->value = v;
        }
        putmnem(std::string(add ? "addq." : "subq.") + sizech + " ");
        putconst(src, v);
        putch(',');
        putdst(dst);
        endinst(inslen);
        return true;
    }
    case mpush:
        if (dst)
            return false;
        // A cleared byte still takes two bytes of stack, so the count goes through stackbytes
        // rather than using opbytes directly.
        if (v == 0) {
            putmnem(std::string("clr.") + sizech + " -(sp)");
            endinst(2);
            pushed(stackbytes(opbytes));
            return true;
        }
        // pea always pushes a long: only a long push may take it.
        if (v >= -32768 && v <= 32767 && opbytes == 4) {
            putmnem("pea " + std::to_string(v) + ".w");
            endinst(4);
            pushed(4);
            return true;
        }
        return false;
    case mcmp:
        if (v != 0 || !dst)
            return false;
        // The 68000's tst takes no PC-relative operand, so a comparison of a code label with zero
        // is left to the general form.
        if (!is020 && iscodelab(dst))
            return false;
        if (!dareg) {
            putmnem(std::string("tst.") + sizech + " ");
            putdst(dst);
            endinst(inslen);
            return true;
        } else {
            // An address register has no tst here. Moving it to a data register sets the same
            // flags, and that register can be released at once because only the flags are wanted.
            int r = getreg(0, dst);
            if (r < 0) {
                errnum(3);
                return true;
            }
            putmnem(std::string("move.") + sizech + " ");
            putdst(dst);
            putstr(std::string(",") + regname(ldreg, r));
            endinst(2);
            regfree(r);
            return true;
        }
    default:
        return false;
    }
}

enum genform { fsized, fplain, fbranch, fnone };

// One table row drives the tail of gen1. An fsized mnemonic gets its size letter there; an fplain
// one is written as it stands, with its own trailing space.
struct genrow {
    int op;
    const char *mnem;
    genform form;
    unsigned len;     // the length before the operands' extensions
    int immlen;
    bool noi;         // no 'i' form
    // The single operand is src, and src is then also the register whose cached value is dropped.
    bool oneopnd;
    // Set for btst, which only sets flags and leaves its operand's cached value valid.
    bool noforget;
};

// The operations with the general form; the rest have their own code in gen.
// Shifts take no 'i' form: their count lives in the operation word and
// the processor has no immediate shift mnemonic.
const genrow gentab[] = {
    {mneg, "neg", fsized, 2, 0, false, true, false},
    {mnot, "not", fsized, 2, 0, false, true, false},
    {mdivul, "divul", fsized, 4, 0, true, false, false},
    {mlsr, "lsr", fsized, 2, 1, true, false, false},
    {mdivu, "divu", fsized, 4, 0, true, false, false},
    {madd, "add", fsized, 2, 0, false, false, false},
    {msub, "sub", fsized, 2, 0, false, false, false},
    {mmulu, "mulu", fsized, 4, 0, true, false, false},
    {mdivs, "divs", fsized, 4, 0, true, false, false},
    {mdivsl, "divsl", fsized, 4, 0, true, false, false},
    {masr, "asr", fsized, 2, 1, true, false, false},
    {mlsl, "lsl", fsized, 2, 1, true, false, false},
    {mand, "and", fsized, 2, 0, false, false, false},
    {mor, "or", fsized, 2, 0, false, false, false},
    {meor, "eor", fsized, 2, 0, false, false, false},
    {mbset, "bset", fsized, 2, 2, true, false, false},
    {mswap, "swap ", fplain, 2, 0, false, true, false},
    {mlea, "lea ", fplain, 2, 0, false, false, false},
    {mbtst, "btst", fsized, 2, 2, true, false, true},
    {mbclr, "bclr", fsized, 2, 2, true, false, false},
    {mpea, "pea ", fplain, 2, 0, false, true, false},
    {mbchg, "bchg", fsized, 2, 2, true, false, false},
    {mextbl, "extb.l ", fplain, 2, 0, false, true, false},
    {mextl, "ext.l ", fplain, 2, 0, false, true, false},
    {mmulsw, "muls", fsized, 2, 0, true, false, false},
    {mmuluw, "mulu", fsized, 2, 0, true, false, false},
    {mdivsw, "divs", fsized, 2, 0, true, false, false},
    {mdivuw, "divu", fsized, 2, 0, true, false, false},
    {mdivsrem, "divs", fsized, 2, 0, true, false, false},
    {mdivurem, "divu", fsized, 2, 0, true, false, false},
    {mextw, "ext.w ", fplain, 2, 0, false, true, false},
};

const genrow *findrow(int op)
{
    for (const genrow &r : gentab)
        if (r.op == op)
            return &r;
    return nullptr;
}

// This is a range test on the operation codes, so the word multiplies and divides from mmulsw to
// mdivurem must stay contiguous in their numbering.
bool wordform(int op) { return op >= mmulsw && op <= mdivurem; }

// The 68000 has no 32-bit multiply or divide. No operand is passed or printed here, so they must
// already be in place when gen is called; cached values of d0 and d1 are dropped because the call
// may change them.
void lmathcall(int op)
{
    const char *name = op == mdivul ? "UMod" : op == mdivu ? "UDiv" : op == mmulu ? "UMul"
                     : op == mdivs ? "LDiv" : "LMod";
    putline(std::string("bsr _T$") + name);
    forgetreg(0);
    forgetreg(1);
}

// The source operand; a value pushed earlier is popped by reading it.
void putsrc(exnode *src, int32_t off)
{
    // The node is changed from lpush to lpop so that it records the pop, and stackoff rises by
    // what the push took: two for a byte, four for a long.
    if (src->op == lpush) {
        src->op = lpop;
        stackoff += stackbytes(opbytes);
    }
    putopnd(src->op, src, off);
}

void putcallee(exnode *src)
{
    // The name as a forced symbol when it spells a register, so the
    // assembler never reads the call target as one.
    if (src->sym->flags & symregname)
        putch('=');
    putstr(src->sym->name);
    putoffset(src->offset);
}

void badop(int op, const exnode *src, const exnode *dst)
{
    errnum(40);
    std::printf("op=%d s=%04x d=%04x\n", op, unsigned(src ? src->op : 0) & 0xffff,
                unsigned(dst ? dst->op : 0) & 0xffff);
}

// The mnemonic of a conditional branch; 68881 conditions from 180 up.
void putbcc(int cond)
{
    // The 68881 conditions share condname with the integer ones after a shift of 72, so condition
    // 180 looks up entry 108 behind the fb prefix.
    if (cond >= 180) {
        putmnem("fb");
        putstr(condname(cond - 72));
    } else {
        putmnem("b");
        putstr(condname(cond));
    }
}

int regnumber(const exnode *n) { return n ? (n->eaword & 7) : 0; }

// What the condition codes describe once an instruction is written: only
// a data register written whole by an operation whose flags follow its
// result is remembered; anything else leaves nothing known.
void noteflags(int op, const exnode *src, const exnode *dst, char size)
{
    // Forgetting first means that each early return below leaves nothing known, which is the
    // cautious answer for an operation not listed.
    flagreg = -1;
    const exnode *r = dst;
    bool vclr = true;
    switch (op) {
    case mmove:
    case mmovea:
    case mand:
    case mor:
    case meor:
    case mlsl:
    case mlsr:
    case masr:
        break;
    case madd:
    case msub:
        // Addition and subtraction can set the overflow flag, unlike moves, logic and these
        // shifts, which clear it. 0x7fffffff + 1 leaves N and V both set, so a signed bge would be
        // taken although the result is negative; flagvclr tells the two kinds apart.
        vclr = false;
        break;
    case mcmp:
        // Only a comparison with constant zero describes the destination's own value; with another
        // constant the flags describe a difference.
        if (!src || src->op != tint_ || src->value != 0)
            return;
        break;
    case mneg:
        vclr = false;
        r = src;
        break;
    case mnot:
        r = src;
        break;
    case mextl:
    case mextbl:
    case mswap:
        r = src;
        // These operations set the flags from all 32 bits, whatever size the operand's type
        // suggests.
        size = 'l';
        break;
    case mextw:
        r = src;
        size = 'w';
        break;
    default:
        return;
    }
    // Flags are remembered only for a value in a data register, because that is what flagreg can
    // name. A move without a source says nothing about one.
    if (!isdreg(r) || (op == mmove || op == mmovea ? !src : false))
        return;
    if (src && src->op == lareg && op == mcmp)
        return;
    flagreg = r->eaword & 7;
    flagsize = size;
    flagvclr = vclr;
}

void gen1(int op, exnode *src, exnode *dst, int cond);

} // namespace

void gen(int op, exnode *src, exnode *dst, int cond)
{
    // An immediate is written at the operation's size: a byte or word
    // operation takes the low-order part of a wider constant.
    exnode narrow;
    // Shift counts and bit numbers are not values of the destination's size, and calls and lea
    // take addresses, so those operations keep their constant whole.
    if (src && src->op == tint_ && dst && op != mlsl && op != mlsr && op != masr && op != mbtst &&
        op != mbset && op != mbclr && op != mbchg && op != mcall && op != mlea) {
        sizeletter(dst);
        // The word multiplies and divides read a 16-bit source even when their destination is a
        // long, so the destination's size cannot decide here.
        int bytes = wordform(op) ? 2 : opbytes;
        if (bytes == 1 || bytes == 2) {
            // The change is made in a copy so that the caller's node keeps its full value. With a
            // char destination 300 becomes 44, its low byte.
            narrow = *src;
            narrow.value = bytes == 1 ? int32_t(int8_t(src->value)) : int32_t(int16_t(src->value));
            src = &narrow;
        }
    }
    gen1(op, src, dst, cond);
    noteflags(op, src, dst, sizech);
    // A store through an address register may change any variable in
    // memory: no cached copy of one can be trusted after it.
    exnode *target = dst ? dst : (op == mneg || op == mnot || op == mlsl || op == mlsr || op == masr) ? src : nullptr;
    // Comparisons and bit tests only read through the address register, so cached variables
    // survive them.
    if (target && target->op == lareg && (target->eaword & 0x8000) && op != mcmp && op != mbtst)
        forgetall();
}

namespace {

void gen1(int op, exnode *src, exnode *dst, int cond)
{
    inslen = 2;
    immlen = 0;
    sizeletter(dst ? dst : src);
    // A double is written one long word per instruction, with the caller stepping to the other
    // half. The two movem operations carry the whole pair and need the 8 for their stack count.
    if (opbytes == 8 && op != msave && op != mregmove)
        opbytes = 4;
    // The 'a' form wins over the 'i' form: a constant going to an address register is written as
    // an address operation.
    asuffix = isareg(dst);
    isuffix = !asuffix && isconst(src);
    int forget = regof(dst);

    if (!is020 && (op == mdivul || op == mdivu || op == mmulu || op == mdivs || op == mdivsl)) {
        lmathcall(op);
        return;
    }
    // The word extension must come first, since ext.l starts from the low word that ext.w has just
    // filled.
    if (!is020 && op == mextbl) {
        // The 68000 has no extb.l: a byte is extended in two steps.
        gen1(mextw, src, nullptr, 0);
        gen1(mextl, src, nullptr, 0);
        return;
    }
    // A short form replaces the whole instruction, so the destination's cached value has to be
    // dropped here; a comparison leaves its destination unchanged.
    if (src && (src->op == tint_ || src->op == tdouble_) && constform(op, src, dst)) {
        if (op != mcmp)
            forgetreg(forget);
        return;
    }
    switch (op) {
    case mret:
        epilogue();
        putline("rts :2");
        return;
    case mnop:
        putline("nop :2");
        return;
    case mcall:
        callroom = 4;
        if (src && src->op == tname && src->sym) {
            // A plain bsr is the word-displacement form, 4 bytes: only the
            // -k long form needs a note.
            if (is020 && longpcrel) {
                putmnem("bsr.l ");
                putcallee(src);
                endinst(6);
            } else {
                putmnem("bsr ");
                putcallee(src);
                putnl();
            }
        } else if (src) {
            putmnem("jsr ");
            putopnd(src->op, src, 0);
            endinst(inslen);
        }
        return;
    case mexg:
        putmnem("exg ");
        putopnd(src->op, src, 0);
        putch(',');
        putdst(dst);
        endinst(2);
        // An exchange writes both operands, so neither register may keep its cached value.
        forgetreg(regof(src));
        forgetreg(forget);
        return;
    case mbra:
        putmnem("bra ");
        putlabel(src->value);
        return;
    case mbcc:
        putbcc(cond);
        putch(' ');
        putlabel(src->value);
        return;
    case mdb:
        putmnem("db");
        putstr(condname(cond));
        putch(' ');
        putopnd(src->op, src, 0);
        putch(',');
        putlabel(dst->value);
        // The counter in src is decremented by the instruction itself; dst only carries the label.
        forgetreg(regof(src));
        return;
    case msave:
        putmnem("movem.l ");
        putregpair(regnumber(src));
        putstr(",-(sp)");
        endinst(4);
        // For a register pair opbytes is still 8, so one movem lowers stackoff by both long words.
        pushed(opbytes);
        return;
    case mregmove:
        inslen = 4;
        putmnem("movem.l ");
        // The source decides the direction: a register pair is stored at dst, while anything else
        // is memory or the stack loaded into the pair at dst.
        if (isdreg(src) || (src->op == ldreg)) {
            putregpair(regnumber(src));
            putch(',');
            putdst(dst);
        } else {
            // Reading a pushed double back pops it, so its eight bytes are returned to the count
            // before the operand is printed.
            if (src->op == ldpush)
                stackoff += opbytes;
            putopnd(src->op, src, 0);
            putch(',');
            putregpair(regnumber(dst));
        }
        endinst(inslen);
        // Only the first register of a loaded pair is forgotten here. The floating-point writer
        // calls forgetpair after its movem loads to drop the second.
        forgetreg(forget);
        return;
    // Only a register is added, never the full operand: the frame register a6 for a name, the data
    // register itself, or, for an address operand, the data register numbered in bits 3 to 5 of
    // eaword.
    case maddal: {
        putmnem("adda.l ");
        if (src->op == tname)
            putstr("a6");
        else if (src->op == ldreg)
            putstr(regname(ldreg, regnumber(src)));
        else if (src->op == lareg)
            putstr(regname(ldreg, (src->eaword >> 3) & 7));
        else
            comperr(src, "adda");
        putch(',');
        putstr(regname(lareg, regnumber(dst)));
        endinst(2);
        forgetreg(forget);
        return;
    }
    case mcmp:
    case mmove:
    case mmovea:
    case mpush: {
        bool movem = src && src->op == ldpush;
        if (op == mcmp) {
            // Two memory operands can be compared only by cmpm, which steps both address
            // registers, so both must be in mode 3.
            bool cmpm = src && dst && src->op == lareg && dst->op == lareg && eamode(src) == 3 &&
                        eamode(dst) == 3;
            putsized(cmpm ? "cmpm" : "cmp", sizech);
        } else {
            // move has no separate immediate mnemonic, so the 'i' is suppressed; cmp keeps it.
            isuffix = false;
            if (movem) {
                asuffix = false;
                // movem carries its register mask in an extra word after the operation word.
                inslen += 2;
            }
            putsized(movem ? "movem" : "move", sizech);
        }
        // A move from a wider memory source reads just its low part. A comparison reads at the
        // operand's own address.
        putsrc(src, op == mcmp ? 0 : narrowoff(src, dst));
        if (dst) {
            putch(',');
            if (movem) {
                // putsrc counts pops for lpush only, so the eight bytes of a pushed double are
                // added here.
                stackoff += 8;
                putregpair(regnumber(dst));
            } else {
                putdst(dst);
            }
        } else if (op == mpush) {
            putstr(",-(sp)");
        }
        endinst(inslen);
        if (op == mpush)
            pushed(stackbytes(opbytes));
        if (op != mcmp)
            forgetreg(forget);
        return;
    }
    default:
        break;
    }
    const genrow *row = findrow(op);
    if (!row) {
        // After the error is reported the operands are still printed and the line is ended, but
        // without a length note, since no row gives the length.
        badop(op, src, dst);
        if (src)
            putopnd(src->op, src, 0);
        if (dst) {
            putch(',');
            putdst(dst);
        }
        putnl();
        return;
    }
    // The row's length and immediate setting replace the defaults from the top of gen1, and must
    // be in place before the operands are printed because those add their extensions to inslen.
    inslen = row->len;
    immlen = row->immlen;
    if (row->noi)
        isuffix = false;
    if (wordform(op))
        sizech = 'w'; // a word operation reads a word immediate
    if (row->form == fsized)
        putsized(row->mnem, sizech);
    else
        putmnem(row->mnem);
    if (src) {
        int32_t off = (op == madd || op == msub || op == mand || op == mor) ? narrowoff(src, dst) : 0;
        putsrc(src, off);
    }
    if (dst && !row->oneopnd) {
        putch(',');
        putdst(dst);
    }
    endinst(inslen);
    if (op == mpea)
        pushed(4); // pea always pushes a long
    // With one operand the changed register is in src; otherwise it is the destination found at
    // the start.
    if (!row->noforget)
        forgetreg(row->oneopnd ? regof(src) : forget);
}

} // namespace

namespace {

// The 68000 build reaches a code label beyond 32K through an address
// register loaded PC-relative.
void pcrelload(exnode *lab, int areg)
{
    putmnem("move.l #");
    int16_t off = putcodelab(lab);
    // The 8 is the six bytes of this move plus the operation word of the next instruction, where
    // PC-relative indexing starts. For a label 40000 bytes past the move, with off 0, the register
    // gets 39992. The instruction using (pcr,an) must therefore follow directly.
    putstr("-*+" + std::to_string(off - 8) + "," + regname(lareg, areg));
    endinst(6);
}

int scratcha(exnode *n)
{
    // getreg is asked for an address register but returns its number within that bank. regfree
    // counts address registers from 8, which is why callers release a + 8.
    int r = getreg(8, n);
    if (r < 0) {
        errnum(35);
        return 0;
    }
    return r;
}

// Each pair is searched from both sides, so a condition and its opposite need one row: tle gives
// tgt and tgt gives tle.
const int invcond[][2] = {{teq, tne}, {tle, tgt}, {tlt, tge}, {tule, tugt}, {tult, tuge}};

int invert(int cond)
{
    for (auto &p : invcond) {
        if (p[0] == cond)
            return p[1];
        if (p[1] == cond)
            return p[0];
    }
    return cond;
}

} // namespace

void genlong(int op, exnode *src, exnode *dst, int cond)
{
    // Without long PC-relative addressing this is plain gen. With it, the 68020 uses its own long
    // displacements and the 68000 computes the distance in an address register; operations that
    // need neither fall through to gen.
    if (!longpcrel) {
        gen(op, src, dst, cond);
        return;
    }
    if (is020) {
        switch (op) {
        case mcall:
            callroom = 4;
            gen(op, src, dst, cond);
            return;
        case mlea:
            if (!iscodelab(src))
                break;
            putmnem("lea ((");
            {
                int16_t off = putcodelab(src);
                putstr("+" + std::to_string(off) + ").l,pcr),");
            }
            putdst(dst);
            // Eight bytes: the operation word, a full extension word and a 32-bit displacement.
            endinst(8);
            forgetreg(regof(dst));
            return;
        case mpea:
            if (!iscodelab(src))
                break;
            putmnem("pea ((");
            {
                int16_t off = putcodelab(src);
                putstr("+" + std::to_string(off) + ").l,pcr)");
            }
            endinst(8);
            // This line bypasses gen1, so the long that pea pushes must be counted here.
            pushed(4);
            return;
        case mbra:
            putmnem("bra.l ");
            putlabref(src->value);
            endinst(6);
            lastjump = 0;
            return;
        case mbcc:
            putbcc(cond);
            putstr(".l ");
            putlabref(src->value);
            endinst(6);
            lastjump = 0;
            return;
        default:
            break;
        }
        gen(op, src, dst, cond);
        return;
    }
    switch (op) {
    case mcall:
        if (!iscodelab(src))
            break;
        {
            callroom = 4;
            int a = scratcha(src);
            pcrelload(src, a);
            putline(std::string("jsr (pcr,") + regname(lareg, a) + ")");
            // The register is needed only to form the target address, so it can be freed as soon
            // as the jump is written.
            regfree(a + 8);
        }
        return;
    case mlea:
        if (!iscodelab(src))
            break;
        // The destination register holds the distance first and the finished address afterwards,
        // so no scratch register is needed.
        pcrelload(src, regnumber(dst));
        putmnem(std::string("lea (pcr,") + regname(lareg, regnumber(dst)) + "),");
        putdst(dst);
        putnl();
        forgetreg(regof(dst));
        return;
    case mpea:
        if (!iscodelab(src))
            break;
        {
            int a = scratcha(src);
            pcrelload(src, a);
            putline(std::string("pea (pcr,") + regname(lareg, a) + ")");
            regfree(a + 8);
            pushed(4);
        }
        return;
    case mbra: {
        int a = scratcha(src);
        pcrelload(src, a);
        putline(std::string("jmp (pcr,") + regname(lareg, a) + ")");
        regfree(a + 8);
        return;
    }
    case mbcc: {
        int32_t over = newlabel();
        exnode lab = *src;
        lab.value = over;
        // The 68000 has no long conditional branch, so the opposite condition skips a long jump:
        // beq L becomes bne over, the jump to L, then the label over. The copied node leaves the
        // caller's label intact.
        gen(mbcc, &lab, nullptr, invert(cond));
        genlong(mbra, src, nullptr, 0);
        putlabel(over);
        return;
    }
    default:
        break;
    }
    gen(op, src, dst, cond);
}

void adjsp(int32_t depth)
{
    // A positive difference releases stack and a negative one reserves it. With stackoff at -12
    // and depth 0, d is 12 and lea 12(sp),sp is written; at -8 an addq is enough. stackoff itself
    // is not updated here.
    int32_t d = depth - stackoff;
    if (d == 0)
        return;
    // lea carries a signed 16-bit displacement, so larger distances need a 32-bit immediate.
    if (d < -32768 || d > 32767) {
        putmnem(d > 0 ? "adda.l #" + std::to_string(d) + ",sp" : "suba.l #" + std::to_string(-d) + ",sp");
        endinst(6);
    } else if (d < -8 || d > 8) {
        putline("lea " + std::to_string(d) + "(sp),sp");
    } else {
        putmnem(d > 0 ? "addq.l #" + std::to_string(d) + ",sp" : "subq.l #" + std::to_string(-d) + ",sp");
        endinst(2);
    }
}

void loadparam(int kind, int reg, int32_t offset, int from)
{
    std::string s = kind == lareg ? "movea.l " : "move.l ";
    // A from of 0 or 1 means the parameter arrived in d0 or d1, and offset is then ignored. Other
    // values read the stack, with the frame label added to the offset by the assembler.
    if (from == 0 || from == 1)
        s += "d" + std::to_string(from);
    else
        s += std::to_string(offset) + "+_" + std::to_string(framelab) + "(sp)";
    putline(s + "," + regname(kind, reg));
    // Cached values are indexed with the address registers from 8 on, so loading a2 forgets entry
    // 10.
    forgetreg(reg + (kind == lareg ? 8 : 0));
}

void floadparam(int freg, int32_t offset, int inframe)
{
    inslen = 4;
    putmnem("fmove.d ");
    if (inframe >= 1) {
        putlabref(framelab);
        if (offset) {
            putch('+');
            putlong(offset);
        }
        // A displacement costs one extension word. The frame label always needs it, while a zero
        // offset outside the frame is written as plain (sp) and the instruction stays at four
        // bytes.
        inslen += 2;
    } else if (offset) {
        putlong(offset);
        inslen += 2;
    }
    putstr("(sp),fp" + std::to_string(freg));
    endinst(inslen);
}

} // namespace kcc
