// The paged memory management instructions of the external unit beside
// a 68020 and of the 68030 (kas020 only). The MMU is coprocessor 0.
#include <cstring>

#include "kas.h"

namespace kas {

namespace {

// Bits in the masks given to getea. For DN and AN the low three bits of eamode hold the register
// number, so 0x0B is D3.
constexpr u32 DN = 0x08, AN = 0x10, IMM = 0x400;
// The bit positions matter: oppmove encodes lowbit() % 8 as the register number, so TC gives 0,
// CRP 3 and TT1 (bit 11) 3. Moving a bit changes the instruction produced.
constexpr u32 TC = 0x001, DRP = 0x002, SRP = 0x004, CRP = 0x008, VAL = 0x020, PCSR = 0x100, PSR = 0x200,
              TT0 = 0x400, TT1 = 0x800;

bool isdn() { return (eamode & ~7u) == DN; }
bool isan() { return (eamode & ~7u) == AN; }

// The MMU register named by the current token: its bit, or 0.
u32 getmmureg()
{
    // The token is not consumed. The caller calls nexttok after a match, or parses the same token
    // as an ordinary operand after 0.
    if (tokkind != TNAME) return 0;
    char c[8];
    std::size_t n = 0;
    while (n < 7 && n < namebuf.size()) {
        char x = namebuf[n];
        c[n++] = (x >= 'A' && x <= 'Z') ? static_cast<char>(x + 32) : x;
    }
    c[n] = 0;
    const char *text = namebuf.c_str();
    static const struct {
        const char *name;
        u32 bit;
    } mmuregtab[] = {
        {"tc", TC}, {"drp", DRP}, {"srp", SRP}, {"crp", CRP}, {"cal", 0x010}, {"val", VAL}, {"scc", 0x040},
        {"ac", 0x080}, {"pcsr", PCSR}, {"psr", PSR}, {"tt0", TT0}, {"tt1", TT1}, {"mmusr", PSR},
        {"bac", 1u << 16}, {"bad", 1u << 24},
    };
    for (auto &r : mmuregtab) {
        std::size_t len = std::strlen(r.name);
        if (std::strncmp(c, r.name, len) != 0) continue;
        if (r.bit >= (1u << 16)) {
            // bac3 returns 1 << 16 << 3. The character after the digit is tested in the full name,
            // because c holds only the first seven characters.
            if (c[len] >= '0' && c[len] <= '7' && !identchar(text[len + 1])) return r.bit << (c[len] - '0');
            continue;
        }
        // strncmp compared only a prefix, so this rejects a longer name such as "tcx".
        if (!identchar(text[len])) return r.bit;
    }
    return 0;
}

// Returns 0 for an argument of 0 too, which oppmove relies on when it calls this before testing r.
int lowbit(u32 bit)
{
    int n = 0;
    while (bit && !(bit & 1)) {
        bit >>= 1;
        ++n;
    }
    return n;
}

// The bac registers take bits 16 to 23 and the bad registers bits 24 to 31, so plain comparisons
// tell them apart.
bool isbac(u32 r) { return r >= (1u << 16) && r < (1u << 24); }
bool isbreak(u32 r) { return r >= (1u << 16); }

// Without a suffix an immediate takes the width of its register: the
// processor fetches exactly that many bytes, so a wider image would run
// on as instructions. cal, val and scc are bytes, carried in a word.
int mmuregsize(u32 r)
{
    // The results are opsize codes, the same ones oppmove sets for a suffix: 0 for b, 64 for w,
    // 128 for l.
    if (r == 0x010 || r == VAL || r == 0x040) return 0;
    if (r == 0x080 || r == PSR || r == PCSR || isbreak(r)) return 64;
    return 128;
}

// Registers the other processor lacks.
void mmucpu(u32 r)
{
    if (cpulevel == 2 && (r == TT0 || r == TT1)) cpucheck(0x10);
    if (cpulevel == 3 && !(r == TC || r == SRP || r == CRP || r == PSR || r == TT0 || r == TT1)) cpucheck(0x08);
}

// Function code: #n, Dn, sfc or dfc, into bits 0-4 of the command.
int getfc()
{
    // The field is ORed into cmd, so the caller must set the base command first. #5 gives 0x15, D2
    // gives 0x0A, sfc 0 and dfc 1.
    if (!getea(DN | IMM | 0x2000000 | 0x4000000 | 0x8000 | 0xf8000000)) return 0;
    if (eamode == IMM) {
        if (!absfield(0, 15)) return 0;
        cmd |= static_cast<u16>(0x10 + exprval);
    } else if (isdn()) {
        cmd |= static_cast<u16>(8 + (eamode & 7));
    } else if (eamode == 0x2000000) {
        cmd |= 0;
    } else if (eamode == 0x4000000) {
        cmd |= 1;
    } else {
        return errline("only SFC or DFC allowed");
    }
    return 1;
}


int branchfield(int width, int fieldoff)
{
    if (!getea(0x0800)) return 0;
    // Set before the pass test, since pass 0 needs the length even though it makes no
    // displacement.
    codelen = fieldoff + width;
    if (pass == 0) {
        // the displacement is made in the second pass only
        linepure = false;
        dropterms();
        return 1;
    }
    linerefs |= 0x80;
    fieldres f = emitfield(width, fieldoff, fieldoff);
    i32 d = f.value;
    // Range checks need a known value. A zero word displacement is refused only at offset 2, not
    // for the counting branch, whose displacement sits at offset 4.
    if (!f.symbolic) {
        if (width == 2 && (d == 0 || d < -32768 || d > 32767) && fieldoff == 2)
            errline("branch out of range");
        else if (width == 2 && fieldoff == 4 && (d < -32768 || d > 32767))
            errline("branch out of range");
        else if (width == 4 && d == 0)
            errline("branch out of range");
        else if (width == 4 && d >= -32767 && d <= 32766)
            warnline("destination in word branch range");
    }
    if (d & 1) errline("branch offset is non-even");
    storebe(fieldoff, static_cast<u32>(d), width);
    return 1;
}

} // namespace

int oppbcc()
{
    int c = suffixletter();
    int width = 2;
    if (c == 'l') {
        width = 4;
        // 0x40 selects the form with a 32-bit displacement.
        opword |= 0x40;
    } else if (c != 0 && c != 'w') {
        return errline("illegal size");
    }
    return branchfield(width, 2);
}

int oppdbcc()
{
    int c = suffixletter();
    if (c != 0 && c != 'w') return errline("illegal size");
    // The condition moves from the opcode to the command word, and must be taken out before opword
    // is rebuilt below. The command word fills bytes 2 and 3, so the displacement starts at 4.
    cmd = opword & 0xf;
    if (!getea(DN)) return 0;
    opword = static_cast<u16>(0xF048 + (eamode & 7));
    putcmd();
    if (!comma()) return 0;
    return branchfield(2, 4);
}

int oppscc()
{
    int c = suffixletter();
    if (c != 0 && c != 'b') return errline("illegal size");
    cmd = opword & 0xf;
    opword = 0xF040;
    codelen = 4;
    putcmd();
    opsize = 0;
    if (!getea(0x0be8)) return 0;
    return setea();
}

int opptrapcc() { return cptrapcc(opword & 0xf, 0xF078); }

int oppflush()
{
    // The seventh letter of the mnemonic tells the s form, which sets 0x0400.
    cmd = static_cast<u16>(0x3000 | (curent->name[6] == 's' ? 0x0400 : 0));
    opword = 0xF000;
    codelen = 4;
    if (!getfc() || !comma()) return 0;
    if (tokkind != '#') return errline("illegal addressing mode");
    if (!getea(IMM)) return 0;
    if (!absfield(0, 15)) return 0;
    // The mask goes to bits 5-8, so #4 adds 0x80.
    cmd |= static_cast<u16>(exprval << 5);
    // The address is optional. Only when one follows is 0x0800 set, which turns 0x3000 into
    // 0x3800.
    if (!opend()) {
        if (!comma() || !getea(0x0b20) || !setea()) return 0;
        cmd |= 0x0800;
    }
    putcmd();
    return 1;
}

int oppflusha()
{
    opword = 0xF000;
    cmd = 0x2400;
    codelen = 4;
    putcmd();
    return 1;
}

int oppflushr()
{
    opword = 0xF000;
    cmd = 0xA000;
    codelen = 4;
    putcmd();
    if (!getsize(128, false)) return 0;
    if (!getea(0x1fe0)) return 0;
    return setea();
}

int oppload()
{
    cmd = static_cast<u16>(0x2000 | (curent->name[5] == 'r' ? 0x0200 : 0));
    opword = 0xF000;
    codelen = 4;
    // putcmd has to wait until getfc has added its bits to cmd.
    if (!getfc() || !comma() || !getea(0x0b20) || !setea()) return 0;
    putcmd();
    return 1;
}

int oppvalid()
{
    int c = suffixletter();
    if (c != 0 && c != 'l') return errline("illegal size");
    opword = 0xF000;
    codelen = 4;
    u32 r = getmmureg();
    if (r) {
        if (r != VAL) return errline("illegal register usage");
        cmd = 0x2800;
        nexttok();
    } else {
        if (!getea(AN)) return 0;
        cmd = static_cast<u16>(0x2C00 + (eamode & 7));
    }
    // Both source forms load VAL, so the processor check applies to the address register form too.
    mmucpu(VAL);
    if (!comma() || !getea(0x0b20) || !setea()) return 0;
    putcmd();
    return 1;
}

int opptest()
{
    cmd = static_cast<u16>(0x8000 | (curent->name[5] == 'r' ? 0x0200 : 0));
    opword = 0xF000;
    codelen = 4;
    if (!getfc() || !comma() || !getea(0x0b20)) return 0;
    eastate addr;
    // The level and the optional address register are read through getea as well and would
    // overwrite this operand, so it is put back just before setea.
    saveea(addr);
    if (!comma()) return 0;
    if (tokkind != '#') return errline("illegal addressing mode");
    if (!getea(IMM)) return 0;
    if (!absfield(0, 7)) return 0;
    // The level goes to bits 10-12: #7 adds 0x1C00. An optional A2 adds 0x0100 | 2 << 5 = 0x0140.
    cmd |= static_cast<u16>(exprval << 10);
    dropterms();
    if (tokkind == ',') {
        nexttok();
        if (!getea(AN)) return 0;
        cmd |= static_cast<u16>(0x0100 | (eamode & 7) << 5);
    }
    restoreea(addr);
    if (!setea()) return 0;
    putcmd();
    return 1;
}

int oppsave()
{
    // One handler serves both directions; the opcode picks the set of addressing modes allowed.
    bool save = opword == 0xF100;
    if (!getea(save ? 0x0ba0 : 0x1b60)) return 0;
    return setea();
}

int oppmove()
{
    // The low bit is a flag, not part of the opcode. It is read before opword is overwritten and
    // ends up as 0x0100 in cmd.
    bool fd = opword & 1;
    opword = 0xF000;
    int c = suffixletter();
    switch (c) {
    case 0: opsize = -1; break;
    case 'w': opsize = 64; break;
    case 'l': opsize = 128; break;
    case 'b': case 'd': opsize = 0; break;
    default: return errline("illegal size");
    }
    cmd = 0x4000;
    codelen = 4;
    u32 r = getmmureg();
    int sel = lowbit(r) % 8;
    // An MMU register as first operand means a store from it; anything else is a source to load
    // from.
    if (r) {
        nexttok();
        if (!comma()) return 0;
        u32 mask = cpulevel == 3 ? 0x0b20 : 0x0bf8;
        // These registers cannot be moved to a single data or address register; the load branch
        // refuses the same combination.
        if (r == DRP || r == SRP || r == CRP) mask &= ~(DN | AN);
        if (!getea(mask)) return 0;
        // sel supplies the register field: CRP gives 0x4200 | 3 << 10 = 0x4E00, and bad3 gives
        // 0x7200 | 3 << 2 = 0x720C.
        if (r == PSR)
            cmd = 0x6200;
        else if (r == PCSR)
            cmd = 0x6600;
        else if (r == TT0 || r == TT1)
            cmd = static_cast<u16>(0x0200 | sel << 10);
        else if (isbreak(r))
            cmd = static_cast<u16>(0x7200 | (isbac(r) ? 0x0400 : 0) | sel << 2);
        else
            cmd = static_cast<u16>(0x4200 | sel << 10);
    } else {
        if (!getea(cpulevel == 3 ? 0x0b20 : 0x1ff8)) return 0;
        savedexpr src;
        // The source's value, terms and mode are set aside while the destination is read, then
        // restored for setea.
        saveexpr(src);
        u32 mode = eamode;
        bool reg = isdn() || isan();
        if (!comma()) return 0;
        r = getmmureg();
        if (!r) return errline("illegal addressing mode");
        sel = lowbit(r) % 8;
        nexttok();
        if (r == PSR)
            cmd = 0x6000;
        else if (r == PCSR)
            return errline("illegal register usage");
        else if ((r == DRP || r == SRP || r == CRP) && reg)
            return errline("illegal register usage");
        else if (r == TT0 || r == TT1)
            cmd = static_cast<u16>(sel << 10);
        else if (isbreak(r))
            cmd = static_cast<u16>(0x7000 | (isbac(r) ? 0x0400 : 0) | sel << 2);
        else
            cmd = static_cast<u16>(0x4000 | sel << 10);
        eamode = mode;
        restoreexpr(src);
    }
    if (fd) cmd |= 0x0100;
    // Without a suffix the size depends on the register, known only now. It must be set before
    // setea encodes the operand.
    if (opsize < 0) opsize = mmuregsize(r);
    if (!setea()) return 0;
    mmucpu(r);
    putcmd();
    return 1;
}

} // namespace kas
