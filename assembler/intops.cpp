// The integer instruction encoders. Each reads its size and operands,
// builds the operation word and its extension words, and returns 1, or
// 0 after an error (the line then puts out nothing).
#include "kas.h"

namespace kas {

namespace {

// Operand class sets.
constexpr u32 ALL = 0x1ff8, NOAN = 0x1fe8, ALTER = 0x0bf8, DALT = 0x0be8, MALT = 0x0be0, DIMALT = 0x0fe8,
              CTRL = 0x1b20, CTRLPOST = 0x1b60, MOVEMTO = 0x0ba0, DN = 0x0008, AN = 0x0010, DNAN = 0x0018,
              IMM = 0x0400, POST = 0x0040, PRE = 0x0080, ABS = 0x0800, CCR = 0x2000, SR = 0x4000, USP = 0x8000,
              CTLREGS = 0xfe000000;

// eamode holds an operand class with the register number in its low three bits. A later getea
// replaces it, so encoders take what they need of one operand before they read the next.
bool isdn() { return (eamode & ~7u) == 0x08; }
bool isan() { return (eamode & ~7u) == 0x10; }
u16 regno() { return static_cast<u16>(eamode & 7); }
bool ispcrel() { return eamode & 0x1000; }

bool hadsuffix() { return suffixptr && *suffixptr == '.'; }

// def applies when the line has no suffix, and any size other than only is an error. With equal
// arguments the suffix may be left out but not changed.
int sizeonly(int def, int only)
{
    if (!getsize(def, false)) return 0;
    if (opsize != only) return errline("illegal size");
    return 1;
}

int nobyte(int def)
{
    if (!getsize(def, false)) return 0;
    if (opsize == 0) return errline("illegal size");
    return 1;
}

// The move size field of bits 12-13.
void movesize()
{
    opword |= opsize == 0 ? 0x1000 : opsize == 64 ? 0x3000 : 0x2000;
}

void putext(int off, u32 v) { storebe(off, v, 2); }

// An absolute value of the last expression, checked for a range in
// both passes.
bool inrange(i32 lo, i32 hi)
{
    // A value with terms left has no final number yet, so it passes here and the field emitter
    // checks it.
    if (terms.size() > termbase) return true;
    if (exprval < lo || exprval > hi) return errline("value out of range"), false;
    return true;
}

// The immediate of the immediate group and of static bit numbers comes
// before the destination's extension words.
void emitimm(const savedexpr &imm, int size)
{
    savedexpr dst;
    saveexpr(dst);
    u16 pc = linerefs & 0x80;
    // The position-relative mark belongs to the destination. Left set, the immediate's field would
    // use it up and be folded as a distance.
    linerefs &= static_cast<u16>(~0x80);
    restoreexpr(imm);
    int saved = opsize;
    opsize = size;
    u32 mode = eamode;
    eamode = IMM;
    encodeea();
    eamode = mode;
    opsize = saved;
    linerefs |= pc;
    restoreexpr(dst);
}

// Gives the mask in the order bit 0 for d0 up to bit 15 for a7, whether it comes from a number or
// from register names. The caller reverses it where predecrement needs that.
int movemlist(u16 &mask)
{
    if (tokkind == '#') {
        nexttok();
        if (!evalexpr()) return 0;
        absexpr();
        if (exprval < -65536 || exprval > 65536) pass2error("value out of range");
        mask = static_cast<u16>(exprval);
        return 1;
    }
    u32 r;
    // Accepts names whose class is a data or address register and nothing beyond the low five
    // bits, which keeps control registers out of the list.
    if (tokkind == TNAME && parsereg(r, namebuf.c_str()) && (r & 0x18) && !(r & ~0x1fu)) {
        mask = static_cast<u16>(reglist());
        return 1;
    }
    return errline("illegal addressing mode");
}

// Bit i moves to bit 15 - i, so 0x0001 becomes 0x8000.
u16 reverse16(u16 m)
{
    u16 r = 0;
    for (int i = 0; i < 16; ++i)
        if (m & (1u << i)) r |= static_cast<u16>(1u << (15 - i));
    return r;
}

// Maps the operand class to the register number movec encodes. Anything but exactly one known
// control register gives -1.
int ctlcode()
{
    switch (eamode & (USP | CTLREGS)) {
    case 0x2000000: return 0x000;
    case 0x4000000: return 0x001;
    case 0x8000000: return 0x002;
    case USP: return 0x800;
    case 0x10000000: return 0x801;
    case 0x20000000: return 0x802;
    case 0x40000000: return 0x803;
    case 0x80000000: return 0x804;
    default: return -1;
    }
}

// Dn or An in the register field of a second extension-style word.
u16 xreg() { return static_cast<u16>((isan() ? 0x8000 : 0) | (regno() << 12)); }

// Reads one half of a bit field, the offset at shift 6 or the width at shift 0. A data register
// sets the extra bit 0x20, so d2 as offset gives 0x22 << 6, which is 0x880. A number must be
// absolute, because no reference can be hung on five bits.
int bfspec(u16 &ext, int shift)
{
    if (tokkind != TNUM && tokkind != TNAME && tokkind != '(') return errline("illegal addressing mode");
    u32 r;
    if (tokkind == TNAME && parsereg(r, namebuf.c_str())) {
        if ((r & ~7u) != 0x08) return errline("illegal addressing mode");
        ext |= static_cast<u16>((0x20 | (r & 7)) << shift);
        nexttok();
        return 1;
    }
    if (!evalexpr()) return 0;
    if (terms.size() > termbase) {
        dropterms();
        return errline("illegal external reference");
    }
    if (exprval < 0 || exprval > 31) warnline("offset truncated to 5 bits");
    // The number is kept modulo 32, so a width of 32 goes in as 0.
    ext |= static_cast<u16>((exprval & 31) << shift);
    return 1;
}

// Reads {offset:width} and adds both to ext, so {4:8} gives 0x100 and 0x008. ext may already hold
// a register from the caller.
int bfexpect(u16 &ext)
{
    if (tokkind != '{') return errline("expecting {");
    nexttok();
    if (!bfspec(ext, 6)) return errline("constant definition");
    if (tokkind != ':') return errline("expecting :");
    nexttok();
    if (!bfspec(ext, 0)) return errline("constant definition");
    if (tokkind != '}') return errline("expecting }");
    nexttok();
    return 1;
}

// Returns the length of the whole instruction: 2 for a displacement inside the operation word, 4
// for a word and 6 for a long one. No suffix means 4, and 0 reports an error.
int branchsize()
{
    if (!hadsuffix()) return 4;
    int c = suffixptr[1] | 0x20;
    suffixptr += 2;
    if (c == 's' || c == 'b') return 2;
    if (c == 'w') return 4;
    if (c == 'l') {
        cpucheck(0x04);
        return 6;
    }
    errline("illegal size");
    return 0;
}

} // namespace

// ---- no operands and the simple forms ------------------------------------

int opnone()
{
    skiprest();
    return 1;
}

int oprtm()
{
    if (!getea(DNAN)) return 0;
    // An address register adds 8 to the register number, so a2 gives 10.
    opword |= static_cast<u16>(regno() + (isan() ? 8 : 0));
    return 1;
}

int opstop()
{
    if (!getea(IMM)) return 0;
    // Set by hand, since no size is read here and the immediate must take one word.
    opsize = 64;
    return encodeea();
}

int optas()
{
    if (!sizeonly(0, 0) || !getea(DALT)) return 0;
    return setea();
}

int oppea()
{
    if (!sizeonly(128, 128) || !getea(CTRL)) return 0;
    return setea();
}

int opjmp()
{
    if (!getea(CTRL)) return 0;
    return setea();
}

int optst()
{
    // The test has to come before the size is added to opword. The tst row also takes operands
    // that can't be written to, while the other rows need an alterable one.
    bool tst = opword == 0x4A00;
    if (!getsize(64, false)) return 0;
    opword |= static_cast<u16>(opsize);
    if (!getea(tst ? NOAN : DALT)) return 0;
    if (tst && ispcrel()) cpucheck(0x04);
    return setea();
}

int opcmpm()
{
    if (!getsize(64, false)) return 0;
    opword |= static_cast<u16>(opsize);
    if (!getea(POST)) return 0;
    opword |= regno();
    if (!comma() || !getea(POST)) return 0;
    // The first operand stays in bits 0-2 and the second goes to bits 9-11.
    opword |= static_cast<u16>(regno() << 9);
    return 1;
}

int opexg()
{
    if (!sizeonly(128, 128) || !getea(DNAN)) return 0;
    // Class and number are kept in locals, as the second getea overwrites them.
    bool d1 = isdn();
    u16 r1 = regno();
    if (!comma() || !getea(DNAN)) return 0;
    bool d2 = isdn();
    u16 r2 = regno();
    if (d1 && d2)
        opword |= static_cast<u16>(0x40 | r1 << 9 | r2);
    else if (!d1 && !d2)
        opword |= static_cast<u16>(0x48 | r1 << 9 | r2);
    else
        opword |= static_cast<u16>(0x88 | (d1 ? r1 : r2) << 9 | (d1 ? r2 : r1));
    return 1;
}

int opext()
{
    // Three rows share this encoder and are told apart by their operation word. Two have a fixed
    // size, and the remaining one takes word or long, where long adds 0x40.
    if (opword == 0x49C0) {
        // extb exists only as a long operation
        if (!sizeonly(128, 128)) return 0;
    } else if (opword == 0x4840) {
        if (!sizeonly(64, 64)) return 0;
    } else {
        if (!nobyte(64)) return 0;
        if (opsize == 128) opword |= 0x40;
    }
    if (!getea(DN)) return 0;
    opword |= regno();
    return 1;
}

int oplink()
{
    if (!nobyte(64)) return 0;
    if (opsize == 128) cpucheck(0x04);
    if (!getea(AN)) return 0;
    opword |= regno();
    // Words from 0x4E58 up name no displacement, so they are complete with the register.
    if (opword >= 0x4E58) return 1;
    if (!comma() || !getea(IMM)) return 0;
    if (opsize == 128) {
        // The long form has an operation word of its own, so just the register number is carried
        // over from the table's one.
        opword = static_cast<u16>(0x4808 | (opword & 7));
        return emitl();
    }
    return emitdisp();
}

int opaddx()
{
    // Bit 0x1000 is clear in the rows for decimal digits, which work on bytes only. The other rows
    // take the usual three sizes.
    bool bcd = !(opword & 0x1000);
    if (bcd) {
        if (!sizeonly(0, 0)) return 0;
    } else {
        if (!getsize(64, false)) return 0;
        opword |= static_cast<u16>(opsize);
    }
    if (!getea(DN | PRE)) return 0;
    bool pre = !isdn();
    if (pre) opword |= 8;
    opword |= regno();
    // Both operands must be of the same kind, two data registers or two predecrement operands, as
    // a single bit tells the forms apart.
    if (!comma() || !getea(pre ? PRE : DN)) return 0;
    opword |= static_cast<u16>(regno() << 9);
    return 1;
}

int oplea()
{
    // setea has to finish the source before getea reads the register, because both use eamode.
    if (!sizeonly(128, 128) || !getea(CTRL) || !setea()) return 0;
    if (!comma() || !getea(AN)) return 0;
    opword |= static_cast<u16>(regno() << 9);
    return 1;
}

int opchk()
{
    if (!nobyte(64)) return 0;
    if (opsize == 128)
        cpucheck(0x04);
    else
        opword = 0x4180;
    if (!getea(NOAN) || !setea()) return 0;
    if (!comma() || !getea(DN)) return 0;
    opword |= static_cast<u16>(regno() << 9);
    return 1;
}

// ---- moves -------------------------------------------------------------------

int group1a()
{
    bool sfx = hadsuffix();
    if (!getsize(64, false)) return 0;
    if (!getea(ALL | CCR | SR | USP)) return 0;
    if (eamode == CCR || eamode == SR) {
        if (eamode == CCR) {
            opword = 0x42C0;
            cpucheck(0x02);
        } else {
            opword = 0x40C0;
            if (!(psectattr & 0x2000)) warnline("super-state only on 68010/68020");
        }
        if (opsize != 64) return errline("illegal size");
        if (!comma() || !getea(ALTER)) return 0;
        return setea();
    }
    if (eamode == USP) {
        opword = 0x4E68;
        // getsize was given word as its default, but USP moves are long, so a missing suffix is
        // turned into long. A written suffix must be .l.
        if (!sfx) opsize = 128;
        if (opsize != 128) return errline("illegal size");
        if (!comma() || !getea(AN)) return 0;
        opword |= regno();
        return 1;
    }
    // Kept because the destination's getea overwrites eamode. The class decides which special
    // destinations are allowed, and the number is needed for the move to USP.
    bool srcan = isan();
    u16 srcreg = regno();
    if (opsize == 0 && srcan) errline("illegal size");
    if (!setea()) return 0;
    // A position-relative source must not make the destination's address position-relative as
    // well.
    linerefs = static_cast<u16>(linerefs & ~0x80);
    // USP can be loaded from an address register only, while CCR and SR can't be, so the allowed
    // set depends on the source.
    if (!comma() || !getea(ALTER | (srcan ? USP : CCR | SR))) return 0;
    if (eamode == CCR || eamode == SR) {
        if (opsize != 64) return errline("illegal size");
        // The low six bits are the source address that setea put in. The rest of the word is
        // replaced.
        opword = static_cast<u16>((opword & 0x3f) | (eamode == CCR ? 0x44C0 : 0x46C0));
        return 1;
    }
    if (eamode == USP) {
        if (!sfx) opsize = 128;
        if (opsize != 128) return errline("illegal size");
        opword = static_cast<u16>(0x4E60 | srcreg);
        return 1;
    }
    if (isan() && opsize == 0) return errline("illegal size");
    u32 mode = eamode;
    // encodeea is used in place of setea because the destination's address doesn't belong in the
    // low six bits, where the source already is.
    if (!encodeea()) {
        interr("group1a", mode);
        return 0;
    }
    // The destination has mode and register swapped compared with the source: an eafield of 0x11,
    // mode 2 and register 1, becomes 0x080 and 0x200.
    opword |= static_cast<u16>(((eafield >> 3) & 7) << 6 | (eafield & 7) << 9);
    movesize();
    return 1;
}

int opmovea()
{
    if (!nobyte(128) || !getea(ALL) || !setea()) return 0;
    if (!comma() || !getea(AN)) return 0;
    opword |= static_cast<u16>(regno() << 9);
    movesize();
    return 1;
}

// The kind of the first operand gives the direction. The register mask takes the word at offset 2,
// ahead of the address extension words, so the address is encoded last in both directions.
int opmovem()
{
    if (!nobyte(64)) return 0;
    if (opsize == 128) opword |= 0x40;
    u32 r;
    u16 mask = 0;
    bool listfirst = tokkind == '#' || (tokkind == TNAME && parsereg(r, namebuf.c_str()));
    if (listfirst) {
        if (!movemlist(mask)) return 0;
        if (!comma() || !getea(MOVEMTO)) return 0;
        // Predecrement stores from a7 down, and the processor expects the mask mirrored for it.
        if (eamode & PRE) mask = reverse16(mask);
    } else {
        if (!getea(CTRLPOST)) return 0;
        savedexpr mem;
        // Reading the register list can replace the expression and eamode, so the memory operand
        // is saved and brought back before setea.
        saveexpr(mem);
        u32 mode = eamode;
        if (!comma() || !movemlist(mask)) return 0;
        eamode = mode;
        restoreexpr(mem);
        // Marks the direction from memory to registers.
        opword |= 0x0400;
    }
    putext(2, mask);
    codelen = 4;
    return setea();
}

int opmovep()
{
    if (!nobyte(64)) return 0;
    if (opsize == 128) opword |= 0x40;
    // The instruction has a displacement word in every case, so plain (An) is written as a
    // displacement of zero.
    auto disp = [] {
        if (eamode & 0x100) return emitdisp();
        putext(codelen, 0);
        codelen += 2;
        return 1;
    };
    if (!getea(0x0128)) return 0;
    if (isdn()) {
        // The register of the data side goes to bits 9-11, and 0x80 marks the direction from
        // register to memory.
        opword |= static_cast<u16>(regno() << 9 | 0x80);
        if (!comma() || !getea(0x0120)) return 0;
        opword |= regno();
        return disp();
    }
    opword |= regno();
    if (!disp()) return 0;
    if (!comma() || !getea(DN)) return 0;
    opword |= static_cast<u16>(regno() << 9);
    return 1;
}

int opmoveq()
{
    if (!sizeonly(128, 128) || !getea(IMM)) return 0;
    // The data is the low byte of the operation word, so a reference must hang on byte 1. The
    // value itself is ORed into opword and codelen doesn't move.
    fieldres f = emitfield(1, 1, 1);
    if (f.value < -256 || f.value > 255) pass2error("value out of range");
    opword |= static_cast<u16>(f.value & 0xff);
    if (!comma() || !getea(DN)) return 0;
    opword |= static_cast<u16>(regno() << 9);
    return 1;
}

// ORs the number into the word at offset 2, so a register placed there earlier stays.
int ctlreg()
{
    int c = ctlcode();
    if (c < 0) return errline("illegal addressing mode");
    codebuf[2] |= static_cast<u8>(c >> 8);
    codebuf[3] |= static_cast<u8>(c);
    return 1;
}

// Takes the operands in either order. Both share the word at offset 2, and in the second order
// both are ORed in, so these two bytes must be zero when the line starts.
int opmovec()
{
    codelen = 4;
    if (!getea(DNAN | USP | CTLREGS)) return 0;
    if (isdn() || isan()) {
        opword |= 1;
        putext(2, xreg());
        if (!comma() || !getea(USP | CTLREGS)) return 0;
        ctlreg();
        return 1;
    }
    ctlreg();
    if (!comma() || !getea(DNAN)) return 0;
    u16 x = xreg();
    codebuf[2] |= static_cast<u8>(x >> 8);
    codebuf[3] |= static_cast<u8>(x);
    return 1;
}

int opmoves()
{
    if (!getsize(64, false)) return 0;
    opword |= static_cast<u16>(opsize);
    codelen = 4;
    if (!getea(ALTER)) return 0;
    if (isdn() || isan()) {
        // 0x0800 marks the direction from register to memory. The other direction writes the word
        // without it.
        putext(2, 0x0800u | xreg());
        if (!comma() || !getea(MALT)) return 0;
        return setea();
    }
    if (!setea()) return 0;
    if (!comma() || !getea(DNAN)) return 0;
    // The word at offset 2 can be filled last, as codelen started at 4 and setea wrote behind it.
    putext(2, xreg());
    return 1;
}

// ---- shifts, arithmetic, immediates, bits ------------------------------------

int opshift()
{
    u16 kind = opword & 3;
    opword &= static_cast<u16>(~3u);
    if (!getea(DIMALT)) return 0;
    if (isdn() || eamode == IMM) {
        opword |= static_cast<u16>(kind << 3);
        if (isdn()) {
            opword |= static_cast<u16>(regno() << 9 | 0x20);
        } else {
            if (terms.size() > termbase) {
                dropterms();
                return errline("illegal external reference");
            }
            if (exprval < 1 || exprval > 8) return errline("value out of range");
            // The count has three bits and 8 is stored as 0, so the range check has to come before
            // the mask.
            opword |= static_cast<u16>((exprval & 7) << 9);
        }
        if (!comma() || !getea(DN)) return 0;
        opword |= regno();
        // The size is read after the operands because its rules depend on the form: register
        // shifts take the three sizes, memory shifts work on words only.
        if (!getsize(64, false)) return 0;
        opword |= static_cast<u16>(opsize);
        return 1;
    }
    if (!sizeonly(64, 64)) return 0;
    opword |= static_cast<u16>(kind << 9 | 0xC0);
    return setea();
}

// The two-operand arithmetic and logic group. A data register as source may use the form that
// writes to memory. The other cases go from an address to a register, where an address register as
// destination changes the size field.
int oparith()
{
    u16 op = opword;
    bool addrform = (op & 0xC0) == 0xC0;
    bool cmp = op == 0xB000, eor = op == 0xB100, logic = op == 0xC000 || op == 0x8000;
    if (!getsize(64, false)) return 0;
    // Exclusive or takes its source from a data register only, and the logic rows refuse address
    // registers. The rest take the full set.
    u32 srcmask = eor ? DN : logic ? NOAN : ALL;
    if (!getea(srcmask)) return 0;
    if (isdn() && !cmp && !addrform) {
        u16 src = regno();
        u32 dmask = (logic || eor) ? DALT : ALTER;
        if (!comma() || !getea(dmask)) return 0;
        if ((isdn() || isan()) && !eor) {
            // With a register as destination the source becomes the address part of the word, and
            // the code below adds size and destination: d1,d2 in word size adds 0x001, 0x040 and
            // 0x400. Exclusive or has no such form, so it goes the other way even between data
            // registers.
            opword |= src;
        } else {
            if (!setea()) return 0;
            // 0x100 reverses the direction: the data register in bits 9-11 is the source and the
            // address is the destination.
            opword |= static_cast<u16>(0x100 | src << 9 | opsize);
            return 1;
        }
    } else {
        if (opsize == 0 && isan()) errline("illegal size");
        if (!setea()) return 0;
        u32 dmask = addrform ? AN : logic ? DN : DNAN;
        if (!comma() || !getea(dmask)) return 0;
    }
    if (isan()) {
        if (opsize == 0) return errline("illegal size");
        // For an address register bits 6-8 are replaced as a whole: 0xC0 for word and 0x1C0 for
        // long. Byte size doesn't exist there.
        opword = static_cast<u16>((opword & ~0x1C0u) | (opsize == 64 ? 0xC0 : 0x1C0));
    } else {
        opword |= static_cast<u16>(opsize);
    }
    opword |= static_cast<u16>(regno() << 9);
    return 1;
}

int opimm()
{
    if (!getsize(64, false)) return 0;
    if (tokkind != '#') return errline("illegal addressing mode");
    if (!getea(IMM)) return 0;
    bool absolute = terms.size() == termbase;
    bool quick = opword == 0x5000 || opword == 0x5100;
    // An absolute value of 1 to 8 turns the add and subtract rows into their quick forms, which
    // carry the value in the operation word and save the immediate words.
    if ((opword == 0x0600 || opword == 0x0400) && absolute && exprval >= 1 && exprval <= 8) {
        opword = opword == 0x0600 ? 0x5000 : 0x5100;
        quick = true;
    }
    if (quick) {
        if (!absolute) {
            dropterms();
            return errline("illegal external reference");
        }
        if (exprval < 1 || exprval > 8) return errline("value out of range");
        // 8 is stored as 0 in the three-bit field.
        opword |= static_cast<u16>((exprval & 7) << 9);
        if (!comma() || !getea(DALT | AN)) return 0;
        if (isan() && opsize == 0) return errline("illegal addressing mode");
        opword |= static_cast<u16>(opsize);
        return setea();
    }
    // Checked while exprval still belongs to the immediate, since the destination's getea comes
    // next. Long values need no check.
    if (opsize == 0 && !inrange(-256, 255)) return 0;
    if (opsize == 64 && !inrange(-65536, 65535)) return 0;
    savedexpr imm;
    saveexpr(imm);
    bool ccrsr = opword == 0x0000 || opword == 0x0200 || opword == 0x0A00;
    bool cmpi = opword == 0x0C00;
    // The status registers are allowed for three of the rows, and the compare row also takes
    // position-relative operands, as it writes nothing.
    if (!comma() || !getea(DALT | (ccrsr ? CCR | SR : 0) | (cmpi ? 0x1000 | 0x100 | 0x200 | 0x20 : 0))) return 0;
    if (cmpi && ispcrel()) cpucheck(0x04);
    if (eamode == CCR || eamode == SR) {
        opword |= eamode == CCR ? 0x3C : 0x7C;
        emitimm(imm, opsize);
        return 1;
    }
    opword |= static_cast<u16>(opsize);
    // The immediate comes before the destination's extension words in the instruction, although
    // the destination has already been parsed. emitimm makes that order possible.
    emitimm(imm, opsize);
    return setea();
}

// A bit number is static, from an immediate, or dynamic, from a data register. The static one is
// saved until the destination is known, because its range and the operation size depend on it.
int opbit()
{
    if (!getea(DN | IMM)) return 0;
    bool stat = eamode == IMM;
    savedexpr num;
    if (stat) {
        opword |= 0x0800;
        saveexpr(num);
    } else {
        opword |= static_cast<u16>(regno() << 9 | 0x100);
    }
    // Bits 6-7 name the operation and zero only tests the bit, so this one may read operands that
    // can't be written to.
    bool btst = (opword & 0xC0) == 0;
    if (!comma() || !getea(btst ? NOAN : DALT)) return 0;
    bool dn = isdn();
    // A data register is worked on as a long with bits 0 to 31, memory as a byte with bits 0 to 7.
    // A suffix has to agree with that.
    if (!sizeonly(dn ? 128 : 0, dn ? 128 : 0)) return 0;
    if (stat) {
        if (num.terms.empty() && (num.val < 0 || num.val > (dn ? 31 : 7))) return errline("value out of range");
        // The bit number takes a full word whatever the operation size.
        emitimm(num, 64);
    }
    return setea();
}

// ---- branches and the conditional families ------------------------------------

int opbcc()
{
    int len = branchsize();
    if (!len) return 0;
    if (!getea(ABS)) return 0;
    codelen = len;
    if (pass == 0) {
        // the displacement is made in the second pass only
        linepure = false;
        dropterms();
        return 1;
    }
    linerefs |= 0x80;
    if (len == 2) {
        // The field is byte 1 of the operation word, but the processor counts from the byte after
        // that word. A branch at 0x100 to 0x110 has the displacement 0x0E.
        fieldres f = emitfield(1, 1, 2);
        i32 d = f.value;
        if (f.symbolic) {
            // The reference hangs on byte 1 while the displacement counts from byte 2, so one is
            // taken off to make up for it.
            opword |= static_cast<u16>((d - 1) & 0xff);
        } else {
            // A zero byte in the operation word announces a word displacement, so a short branch
            // to the next instruction can't be encoded.
            if (d == 0 || d < -128 || d > 127) errline("branch out of range");
            opword |= static_cast<u16>(d & 0xff);
        }
        if (d & 1) errline("branch offset is non-even");
        return 1;
    }
    if (len == 4) {
        fieldres f = emitfield(2, 2, 2);
        i32 d = f.value;
        if (!f.symbolic) {
            if (d == 0 || d < -32768 || d > 32767)
                errline("branch out of range");
            else if (d >= -128 && d <= 127 && d != 2)
                warnline("destination in short branch range");
        }
        if (d & 1) errline("branch offset is non-even");
        putext(2, static_cast<u32>(d));
        return 1;
    }
    // FF in the low byte announces the long displacement.
    opword |= 0xFF;
    fieldres f = emitfield(4, 2, 2);
    i32 d = f.value;
    if (!f.symbolic) {
        if (d == 0)
            errline("branch out of range");
        else if (d >= -32767 && d <= 32766)
            warnline("destination in word branch range");
    }
    if (d & 1) errline("branch offset is non-even");
    storebe(2, static_cast<u32>(d), 4);
    return 1;
}

// The counter register goes into the operation word and the displacement is always a word. Unlike
// opbcc, a displacement of zero is accepted.
int opdbcc()
{
    if (!getea(DN)) return 0;
    opword |= regno();
    if (!comma() || !getea(ABS)) return 0;
    codelen = 4;
    if (pass == 0) {
        // the displacement is made in the second pass only
        linepure = false;
        dropterms();
        return 1;
    }
    linerefs |= 0x80;
    fieldres f = emitfield(2, 2, 2);
    i32 d = f.value;
    if (!f.symbolic && (d < -32768 || d > 32767)) errline("branch out of range");
    if (d & 1) errline("branch offset is non-even");
    putext(2, static_cast<u32>(d));
    return 1;
}

int opscc()
{
    if (hadsuffix()) {
        int c = suffixptr[1] | 0x20;
        suffixptr += 2;
        if (c != 'b') errline("illegal size");
    }
    // The result is one byte, so a missing suffix means the same as .b.
    opsize = 0;
    if (!getea(DALT)) return 0;
    return setea();
}

int optrapcc()
{
    if (!hadsuffix()) {
        // The low three bits tell the forms apart: 4 without an operand, 2 with a word and 3 with
        // a long behind the instruction.
        opword |= 4;
        return 1;
    }
    int c = suffixptr[1] | 0x20;
    suffixptr += 2;
    if (c != 'w' && c != 'l') return errline("illegal size");
    if (!getea(IMM)) return 0;
    opword |= c == 'w' ? 2 : 3;
    return c == 'w' ? emitw() : emitl();
}

// A small number that must be absolute. A name still undefined in the
// first pass may be an equate further down, so only the second pass
// refuses a relocatable value; the range is checked once it is known.
int absfield(i32 lo, i32 hi)
{
    if (terms.size() > termbase) {
        // A defined symbol that no opposite term cancels is relocatable
        // for good; only undefined names can still turn out absolute.
        bool defined = false;
        // Marks terms already paired off, so each one cancels at most one other. For a - a the
        // second term is marked and defined stays false. For a + a no opposite is found and the
        // value is refused even in the first pass.
        std::vector<bool> gone(terms.size());
        for (std::size_t i = termbase; i < terms.size(); ++i) {
            if (gone[i] || !(terms[i].sym->flags & FDEF)) continue;
            std::size_t j = i + 1;
            while (j < terms.size() &&
                   (gone[j] || terms[j].sym != terms[i].sym || !((terms[j].flags ^ terms[i].flags) & 0x40)))
                ++j;
            if (j < terms.size()) gone[j] = true;
            else defined = true;
        }
        terms.resize(termbase);
        if (pass != 0 || defined) return errline("illegal external reference");
        // Stands in for the unknown value in the first pass and is sure to lie in the range.
        exprval = lo;
        return 1;
    }
    if (exprval < lo || exprval > hi) return errline("value out of range");
    return 1;
}

static int trapnum(i32 hi)
{
    if (!getea(IMM) || !absfield(0, hi)) return 0;
    opword |= static_cast<u16>(exprval);
    return 1;
}

int optrap() { return trapnum(15); }
int opbkpt() { return trapnum(7); }

int opcallm()
{
    if (!getea(IMM)) return errline("illegal addressing mode");
    if (!inrange(0, 255)) return 0;
    // The argument count is limited to 0 to 255 but fills a whole word, which must stand before
    // the address extension words.
    opsize = 64;
    codelen = 2;
    if (!emitw()) return 0;
    if (!comma() || !getea(CTRL)) return 0;
    return setea();
}

// ---- the 68020 additions ------------------------------------------------------

int opbf()
{
    // Rows that only read the field, those with 0x100 and the one at 0xE8C0, may also use
    // position-relative addresses.
    bool alter = !(opword & 0x100) && opword != 0xE8C0;
    // The word at offset 2 is left free and filled last, because the field and the register follow
    // the address in the source line.
    codelen = 4;
    if (!getea(alter ? 0x0b28 : 0x1b28) || !setea()) return 0;
    u16 ext = 0;
    if (!bfexpect(ext)) return 0;
    if (opword & 0x100) {
        if (!comma() || !getea(DN)) return 0;
        ext |= static_cast<u16>(regno() << 12);
    }
    putext(2, ext);
    return 1;
}

// Here the data register comes first in the line, so ext starts with it and bfexpect adds the
// field.
int opbfins()
{
    codelen = 4;
    if (!getea(DN)) return 0;
    u16 ext = static_cast<u16>(regno() << 12);
    if (!comma() || !getea(0x0b28) || !setea()) return 0;
    if (!bfexpect(ext)) return 0;
    putext(2, ext);
    return 1;
}

// The size field is bits 9-10 and counts from 1: byte 0x200, word 0x400, long 0x600.
static u16 cassize() { return opsize == 0 ? 0x200 : opsize == 64 ? 0x400 : 0x600; }

int opcas()
{
    if (!getsize(64, false)) return 0;
    opword |= cassize();
    codelen = 4;
    if (!getea(DN)) return errline("illegal addressing mode");
    u16 ext = regno();
    if (!comma() || !getea(DN)) return 0;
    // The register compared with stays in bits 0-2 and the one that supplies the new value goes to
    // bits 6-8.
    ext |= static_cast<u16>(regno() << 6);
    if (!comma() || !getea(MALT)) return 0;
    putext(2, ext);
    return setea();
}

// Fills two extension words side by side, the left member of a pair in e1 and the right one in e2.
// For d0:d1,d2:d3,(a0):(a1) they come out as 0x8080 and 0x90C1.
int opcas2()
{
    if (!getsize(64, false)) return 0;
    opword |= cassize();
    u16 e1 = 0, e2 = 0;
    auto pair = [&](int shift) {
        if (!getea(DN)) return 0;
        e1 |= static_cast<u16>(regno() << shift);
        if (tokkind != ':') return errline("illegal addressing mode");
        nexttok();
        if (!getea(DN)) return 0;
        e2 |= static_cast<u16>(regno() << shift);
        return 1;
    };
    // Reads the parentheses and the register by hand, since a data register is allowed here too.
    // Bit 15 marks an address register.
    auto indreg = [](u16 &e) {
        if (tokkind != '(') return errline("illegal addressing mode");
        nexttok();
        u32 r;
        if (tokkind != TNAME || !parsereg(r, namebuf.c_str()) || !(r & 0x18) || (r & ~0x1fu))
            return errline("illegal addressing mode");
        nexttok();
        if (tokkind != ')') return errline("illegal addressing mode");
        nexttok();
        e |= static_cast<u16>(((r & 0x10) ? 0x8000 : 0) | (r & 7) << 12);
        return 1;
    };
    if (!pair(0) || !comma() || !pair(6) || !comma()) return 0;
    if (!indreg(e1)) return 0;
    if (tokkind != ':') return errline("illegal addressing mode");
    nexttok();
    if (!indreg(e2)) return 0;
    putext(2, e1);
    putext(4, e2);
    codelen = 6;
    return 1;
}

int opcmp2()
{
    u16 ext = (opword & 1) ? 0x0800 : 0;
    // Bit 0 of the table's word just selects between the two instructions of this encoder. It
    // becomes 0x0800 in the extension word and must be gone before the address is added.
    opword &= static_cast<u16>(~1u);
    if (!getsize(64, false)) return 0;
    opword |= static_cast<u16>(opsize == 0 ? 0 : opsize == 64 ? 0x200 : 0x400);
    codelen = 4;
    if (!getea(CTRL) || !setea()) return 0;
    if (!comma() || !getea(DNAN)) return 0;
    putext(2, ext | xreg());
    return 1;
}

// The table's value is no operation word but three flags: 1 for signed, 2 for divide, 4 for the
// long form. The real word is built from them once the size is known.
int opmuldiv()
{
    int code = opword;
    bool sign = code & 1, divide = code & 2, lform = code & 4;
    opword = 0;
    if (!nobyte(64)) return 0;
    if (opsize == 64) {
        // The word forms have one operation word per combination, so a signed divide gives 0x81C0.
        opword = static_cast<u16>((divide ? 0x8000 : 0xC000) | (sign ? 0x1C0 : 0x0C0));
        if (!getea(NOAN) || !setea()) return 0;
        if (!comma() || !getea(DN)) return 0;
        opword |= static_cast<u16>(regno() << 9);
        return 1;
    }
    cpucheck(0x04);
    codelen = 4;
    opword = divide ? 0x4C40 : 0x4C00;
    if (!getea(NOAN) || !setea()) return 0;
    if (!comma() || !getea(DN)) return 0;
    u16 first = regno(), dl = first;
    bool pair = false;
    if (tokkind == ':') {
        nexttok();
        if (!getea(DN)) return 0;
        dl = regno();
        pair = true;
    }
    // With one register both fields name it. For a signed d1:d2 the second register gives 0x2000,
    // the sign 0x0800 and the first register 0x0001.
    u16 ext = static_cast<u16>(dl << 12 | (sign ? 0x0800 : 0) | (pair ? first : dl));
    // Marks a 64-bit operand spread over the pair. The long form uses two registers without it.
    if (pair && !lform) ext |= 0x0400;
    putext(2, ext);
    return 1;
}

int oppack()
{
    if (!getea(DN | PRE)) return 0;
    bool pre = !isdn();
    opword |= static_cast<u16>(regno() | (pre ? 8 : 0));
    // As in opaddx, the second operand must be of the same kind as the first. The adjustment word
    // then follows the operation word.
    if (!comma() || !getea(pre ? PRE : DN)) return 0;
    opword |= static_cast<u16>(regno() << 9);
    if (!comma() || !getea(IMM)) return 0;
    opsize = 64;
    return emitw();
}

} // namespace kas
