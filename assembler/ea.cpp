// Operands: register names, the addressing modes of the family with
// their extension words, register lists and size suffixes.
#include <cstring>

#include "kas.h"

namespace kas {

namespace {

// The length is worked out from the name by the default initializer, so a table row gives just the
// name and its bits, and the two cannot disagree.
struct regent {
    const char *name;
    u32 bits;
    std::size_t len = std::char_traits<char>::length(name);
};

// Searched in this order; the first name that matches wins.
const regent regtab[] = {
    {"sp", 0x17}, {"pcr", 0x1000}, {"pc", 0x1000}, {"ccr", 0x2000}, {"cc", 0x2000},
    {"sr", 0x4000}, {"usp", 0x8000}, {"sfc", 0x2000000}, {"dfc", 0x4000000},
    {"cacr", 0x8000000}, {"usp", 0x8000}, {"vbr", 0x10000000}, {"caar", 0x20000000},
    {"msp", 0x40000000}, {"isp", 0x80000000},
};

// The low five bits of an operand word hold a register: MDN or MAN plus a number from 0 to 7, so
// d3 is 0x0b and a2 is 0x12. The table's sp, 0x17, is therefore the same as a7. Since MDN is set
// for d0 too, a stored Dn or An is never zero, and zero can stand for no register.
constexpr u32 MDN = 0x08, MAN = 0x10, MIND = 0x20, MPOST = 0x40, MPRE = 0x80, MDISP = 0x100,
              MIDX = 0x200, MIMM = 0x400, MABS = 0x800, MPC = 0x1000;
// Bits 16 to 23 of eamode are laid out as the low byte of the 68020 full extension word. fullext
// shifts them down by 16 and uses them as they are, so BDWORD becomes 0x20, IS 0x40 and BS 0x80.
// None of these constants can be moved on its own.
constexpr u32 BDNULL = 0x100000, BDWORD = 0x200000, BDLONG = 0x300000, BDMASK = 0x300000;
constexpr u32 IS = 0x400000, BS = 0x800000, IISMASK = 0x70000;

// Both bank bits are compared, so special registers such as sr, which have neither, count as
// neither data nor address register.
bool isdata(u32 r) { return (r & 0x18) == MDN; }
bool isaddr(u32 r) { return (r & 0x18) == MAN; }
bool ispc(u32 r) { return r & MPC; }

// Register bits of the operand's base (Dn, An or the program counter).
u32 basebits() { return eamode & (0x1f | MPC); }

// A name token that spells a register; on success the lexer stands
// after the name (a ".w"/".l" after Dn/An is left to be read again).
bool namereg(u32 &bits)
{
    // When the token is not a name, bits is left unset; a name that is no register sets it to
    // zero. For "d0.w" as one token, parsereg uses two of the four characters and lineptr goes
    // back by two, so the next nexttok starts at the dot. The register remains the current token,
    // and the caller steps past it.
    if (tokkind != TNAME) return false;
    const char *end = parsereg(bits, namebuf.c_str());
    if (!end) return false;
    std::size_t used = static_cast<std::size_t>(end - namebuf.c_str());
    if (used < namebuf.size()) lineptr -= namebuf.size() - used;
    return true;
}

// ".w" or ".l" after a register or displacement: 64, 128, or -1 on error.
int readsize()
{
    // Entered with the dot as current token and left on the token after the size. A failure has
    // already been reported here, so callers just return 0.
    nexttok();
    if (tokkind != TNAME) {
        errline("illegal size");
        return -1;
    }
    int c = namebuf[0] | 0x20;
    nexttok();
    if (c == 'w') return 64;
    if (c == 'l') return 128;
    errline("illegal size");
    return -1;
}

// The scale after "*": 1, 2, 4, 8 give 0..3.
bool idxscale()
{
    // Entered on the "*" and left on the token after the number. indexscale holds the power of
    // two, which goes unchanged into the two scale bits of either extension word.
    nexttok();
    if (tokkind != TNUM) return errline("bad operand"), false;
    switch (tokval) {
    case 1: indexscale = 0; break;
    case 2: indexscale = 1; break;
    case 4: indexscale = 2; break;
    case 8: indexscale = 3; break;
    default: return errline("bad operand"), false;
    }
    nexttok();
    return true;
}

// Handles what follows the first register within parentheses or brackets. The caller must already
// have put that register into eamode, since the base is read back from there, and must stand on
// the token after it. On success the closing token has been consumed.
int idxtail(int close)
{
    u32 base = basebits();
    switch (tokkind) {
    default:
        if (tokkind != close) return errline("illegal addressing mode");
        // A lone data register cannot be a base, so (d0) becomes an index with the base
        // suppressed. A lone An or program counter is the base, and the index is suppressed
        // instead.
        if (isdata(base)) {
            idxreg = base;
            eamode |= BS | MIDX;
        } else {
            eamode |= IS;
        }
        nexttok();
        return 1;
    case '*':
        // A scale makes the register an index, which the program counter cannot be.
        if (ispc(base)) return errline("illegal suffix");
        idxreg = base;
        eamode |= BS | MIDX;
        if (!idxscale()) return 0;
        break;
    case '.': {
        if (ispc(base)) return errline("illegal suffix");
        int sz = readsize();
        if (sz < 0) return 0;
        // A word size makes even an address register an index, and loneidx records this so that
        // encodeea does not choose a short form. With ".l" the size stays at the 128 set by getea,
        // and an address register is taken as the base.
        if (sz == 64) {
            idxreg = base;
            indexsize = 64;
            eamode |= BS | MIDX;
            loneidx = true;
        } else if (isdata(base)) {
            idxreg = base;
            eamode |= BS | MIDX;
        } else {
            eamode |= IS;
        }
        if (tokkind == '*' && !idxscale()) return 0;
        break;
    }
    case ',': {
        // With a second register the first must be a base, which rules out Dn.
        if (isdata(base)) return errline("illegal register usage");
        nexttok();
        u32 r;
        if (!namereg(r)) return errline("illegal addressing mode");
        // An index must be Dn or An: one of the bank bits set and nothing above the register
        // field, which shuts out pc and the control registers.
        if (!(r & 0x18) || (r & ~0x1fu)) return errline("illegal register usage");
        idxreg = r;
        eamode |= MIDX;
        nexttok();
        if (tokkind == '.') {
            int sz = readsize();
            if (sz < 0) return 0;
            indexsize = sz;
        }
        if (tokkind == '*' && !idxscale()) return 0;
        break;
    }
    }
    if (tokkind != close) return errline("illegal addressing mode");
    nexttok();
    return 1;
}

// Takes up after the "]" of a memory indirect operand: an optional index, then an optional outer
// displacement, then the ")", which is consumed.
int memouter()
{
    if (tokkind == ',') {
        nexttok();
        u32 r;
        if (namereg(r)) {
            // An index may follow the brackets only if none was given inside, which is what a set
            // IS means at this point.
            if (ispc(r) || !(eamode & IS)) return errline("illegal register usage");
            if (!(r & 0x18) || (r & ~0x1fu)) return errline("illegal register usage");
            eamode &= ~IS;
            // Turns the indirection field from 1, set by memind, into 5: the index is now applied
            // after the memory fetch. The two low bits still stand for a null outer displacement.
            eamode += 0x40000;
            idxreg = r;
            // With the base suppressed, fullext takes the index from the low five bits of eamode,
            // so the register has to be put there as well. ([4],d1) is such a case.
            if (eamode & BS) eamode = (eamode & ~0x1fu) | r;
            nexttok();
            if (tokkind == '.') {
                int sz = readsize();
                if (sz < 0) return 0;
                indexsize = sz;
            }
            if (tokkind == '*' && !idxscale()) return 0;
            if (tokkind == ',') nexttok();
            else goto close;
        }
        if (!evalexpr()) return 0;
        {
            // The outer displacement is long unless ".w" is given. Just the two low bits of the
            // field are replaced, so the bit for an index after the brackets survives: 5 becomes 6
            // for a word and 7 for a long.
            u32 od = 3;
            if (tokkind == '.') {
                int sz = readsize();
                if (sz < 0) return 0;
                if (sz == 64) od = 2;
            }
            eamode = (eamode & ~(0x3u << 16)) | (od << 16);
        }
    }
close:
    if (tokkind != ')') return errline("illegal addressing mode");
    nexttok();
    return 1;
}

// Entered on the "[". The brackets may hold a register, nothing, or a displacement with an
// optional register after it.
int memind()
{
    eamode |= MIDX;
    memindir = true;
    eamode |= 0x10000; // outer displacement null until one is written
    nexttok();
    u32 r;
    if (namereg(r)) {
        eamode |= r | BDNULL;
        nexttok();
        if (!idxtail(']')) return 0;
        if (idxreg == 0 && !(eamode & IS)) eamode |= IS;
    } else if (tokkind == ']') {
        // Empty brackets: base, index and base displacement are all absent, leaving the outer part
        // to supply the address.
        eamode |= BS | IS | BDNULL;
        nexttok();
    } else {
        if (!evalexpr()) return 0;
        u32 bd = BDLONG;
        if (tokkind == '.') {
            int sz = readsize();
            if (sz < 0) return 0;
            if (sz == 64) bd = BDWORD;
        }
        eamode |= bd;
        hasbd = true;
        // The outer displacement is evaluated later into the same expression state, so the inner
        // one is set aside here. fullext brings it back, because it has to be emitted first.
        saveexpr(dispsave);
        if (tokkind == ']') {
            eamode |= BS | IS;
            nexttok();
        } else if (tokkind == ',') {
            nexttok();
            if (!namereg(r)) return errline("illegal addressing mode");
            // The register must be in eamode before idxtail runs, which looks for the base there.
            eamode |= r;
            nexttok();
            if (!idxtail(']')) return 0;
        } else {
            return errline("illegal addressing mode");
        }
    }
    return memouter();
}

// The current token is "("; returns -1 when the parentheses hold only
// an expression, 2 for an absolute short (expr.w), 0 on error, 1 else.
int parenea()
{
    // Checked before parsing: a mask that allows none of these memory modes cannot accept a
    // register in parentheses.
    if (!(modemask & (MIND | MPOST | MPRE | MDISP | MIDX))) return errline("illegal addressing mode");
    eamode |= MIND;
    nexttok();
    u32 r;
    if (namereg(r)) {
        eamode |= r;
        if (!dispbefore) eamode |= BDNULL;
        else eamode |= BDWORD;
        nexttok();
        if (!is020) {
            // Below the 68020 the forms are (An), (pc) and either one with an index, which may
            // have a size but no scale.
            if (!(isaddr(r) || ispc(r))) return errline("illegal addressing mode");
            if (tokkind == ')') {
                eamode |= IS;
                nexttok();
                return 1;
            }
            if (tokkind != ',') return errline("illegal addressing mode");
            nexttok();
            u32 x;
            if (!namereg(x) || !(x & 0x18) || (x & ~0x1fu)) return errline("illegal addressing mode");
            idxreg = x;
            eamode |= MIDX;
            nexttok();
            if (tokkind == '.') {
                int sz = readsize();
                if (sz < 0) return 0;
                indexsize = sz;
            }
            if (tokkind != ')') return errline("illegal addressing mode");
            nexttok();
            return 1;
        }
        return idxtail(')');
    }
    // Without a register this can only be a parenthesized expression. The -1 sends getea back to
    // the "(" to read it as one; dispea treats it as an error.
    if (!is020) return -1;
    if (tokkind == ')') {
        if (dispbefore) return errline("illegal addressing mode");
        eamode |= BS | IS | BDNULL;
        nexttok();
        return 1;
    }
    if (tokkind == '[') {
        if (dispbefore) return errline("illegal addressing mode");
        return memind();
    }
    if (dispbefore) return errline("illegal addressing mode");
    if (!evalexpr()) return 0;
    eamode |= MDISP | BDLONG;
    dispin = true;
    // Nothing but an expression was inside. The parenthesis may be the start of a longer one, as
    // in (4+2)*8, so getea clears the bits set here and evaluates again from the "(".
    if (tokkind == ')') return -1;
    if (tokkind == '.') {
        int sz = readsize();
        if (sz < 0) return 0;
        if (sz == 64) eamode = (eamode & ~BDMASK) | BDWORD;
        if (tokkind == ')') {
            nexttok();
            // (expr.w) or (expr.l) is an absolute address, so the indirect and displacement bits
            // are discarded. The result 2 keeps getea from testing for a "+" after it.
            eamode = MABS;
            abssize = sz;
            dispin = false;
            return 2;
        }
    }
    if (tokkind != ',') return errline("illegal addressing mode");
    nexttok();
    if (!namereg(r)) return errline("illegal addressing mode");
    eamode |= r;
    nexttok();
    return idxtail(')');
}

// After an expression: absolute address or displacement before "(".
int dispea()
{
    if (tokkind == '.') {
        // abssize is -1 from getea while no size has been written, which is how the default of 128
        // is applied below.
        abssize = readsize();
        if (abssize < 0) return 0;
    }
    if (tokkind != '(') {
        eamode = MABS;
        if (abssize < 0) abssize = 128;
        return 1;
    }
    if (abssize == 128) return errline("illegal addressing mode");
    eamode |= MDISP;
    dispbefore = true;
    int r = parenea();
    if (r <= 0) return r < 0 ? errline("illegal addressing mode") : 0;
    // parenea has set MIND. With a displacement in front the operand belongs to the displacement
    // class, and the mask check in getea must not ask for plain indirect as well.
    eamode &= ~MIND;
    eamode |= MDISP;
    return 1;
}

bool briefok()
{
    // d(An,Xn) and (An,Xn) with no other 68020 part fit the brief word.
    if (eamode & (BS | 0x70000u)) return false;
    // A displacement written inside the parentheses takes the full form even when its value would
    // fit a byte. The scale is not tested, since the brief word has room for it.
    if (memindir || dispin || loneidx) return false;
    return (eamode & MIDX) && idxreg;
}

int briefext()
{
    if (indexsize != 64 && indexsize != 128) return errline("illegal addressing mode");
    // High byte of the brief word: address register flag, register number, long flag and scale.
    // d1.l*4 gives 0x10 | 8 | 4 = 0x1c, and a2.w gives 0x80 | 0x20 = 0xa0.
    int hi = (isaddr(idxreg) ? 0x80 : 0) | ((idxreg & 7) << 4) | (indexsize == 128 ? 8 : 0) | (indexscale << 1);
    codebuf[codelen] = static_cast<u8>(hi);
    if (eamode & MDISP) {
        fieldres f = emitfield(1, codelen + 1, codelen);
        i32 v = f.value;
        if (f.symbolic && (linerefs & 0x80)) v -= 1;
        else if (v < -128 || v > 127) pass2error("value out of range");
        codebuf[codelen + 1] = static_cast<u8>(v);
    } else {
        codebuf[codelen + 1] = 0;
    }
    codelen += 2;
    return 1;
}

int fullext()
{
    cpucheck(0x04);
    // For ([4,a0],d1.w*2,8.w) the byte from eamode is 0x36: long base displacement, index after
    // the fetch, word outer displacement. The index adds 0x1000 and its scale 0x200, and the 0x100
    // below marks the full format, giving 0x1336.
    fullword = static_cast<u16>((eamode >> 16) & 0xff);
    if (ispc(eamode)) {
        eafield = 0x3b;
        // The processor counts from the address of the extension word, while the base displacement
        // lies two bytes further on.
        pcadjust = 2;
    } else {
        eafield = static_cast<u16>(0x30 | (eamode & 7));
    }
    if (!(eamode & IS)) {
        if (eamode & BS) idxreg = eamode & 0x1f;
        fullword |= static_cast<u16>(((idxreg & 7) << 12) | (isaddr(idxreg) ? 0x8000 : 0) |
                                     (indexsize == 128 ? 0x0800 : 0) | (indexscale << 9));
    }
    fullword |= 0x100;
    storebe(codelen, fullword, 2);
    codelen += 2;
    u32 bd = eamode & BDMASK;
    // The current expression is the outer displacement, but the base displacement comes first in
    // the code. The two are swapped for the time it takes to emit it.
    if (memindir && hasbd) {
        savedexpr od;
        saveexpr(od);
        restoreexpr(dispsave);
        if (bd == BDWORD) emitdisp();
        else if (bd == BDLONG) emitl();
        restoreexpr(od);
    } else if (bd == BDWORD) {
        emitdisp();
    } else if (bd == BDLONG) {
        emitl();
    } else if (!memindir) {
        dropterms();
    }
    // Just the base displacement is relative to the program counter. Both marks are cleared before
    // the outer displacement is emitted, so that it is treated as an ordinary value.
    linerefs &= static_cast<u16>(~0x80);
    pcadjust = 0;
    if (memindir) {
        // 0 and 1 mean there is no outer displacement, and nothing is emitted.
        u32 odsz = (eamode >> 16) & 3;
        if (odsz == 2) emitdisp();
        else if (odsz == 3) emitl();
        linerefs &= static_cast<u16>(~0x80);
    }
    return 1;
}

} // namespace

// Returns the position after the name, or null with bits zero. Upper and lower case are equal.
const char *parsereg(u32 &bits, const char *text)
{
    bits = 0;
    char c0 = text[0];
    if (c0 >= 'A' && c0 <= 'Z') c0 = static_cast<char>(c0 + 32);
    if ((c0 == 'd' || c0 == 'a') && text[1] >= '0' && text[1] <= '7') {
        // A further identifier character makes this an ordinary symbol, such as d0x. A dot and
        // exactly one more character is still accepted as a size suffix: d0.w is a register,
        // d0.foo is not.
        bool ok = !identchar(text[2]);
        if (!ok && text[2] == '.' && identchar(text[3]) && !identchar(text[4])) ok = true;
        if (ok) {
            bits = (c0 == 'd' ? MDN : MAN) + static_cast<u32>(text[1] - '0');
            return text + 2;
        }
    }
    // A quick way out for names that cannot be in regtab. A register added there needs its first
    // letter here too, or it is never found.
    switch (c0) {
    case 's': case 'p': case 'c': case 'u': case 'd': case 'v': case 'm': case 'i': break;
    default: return nullptr;
    }
    for (const regent &r : regtab) {
        if (r.name[0] != c0) continue;
        // the text in any case against the lower-case name; its end (a
        // NUL) differs from every letter of a name
        std::size_t i = 1;
        for (; i < r.len; ++i) {
            char c = text[i];
            if (((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c) != r.name[i]) break;
        }
        // The name must end here as well, so "pc" does not match the start of "pcr", nor "sp" the
        // start of a longer symbol.
        if (i == r.len && !identchar(text[r.len])) {
            bits = r.bits;
            return text + r.len;
        }
    }
    return nullptr;
}

// Parses one operand and checks it against the classes in mask. The result stays in shared
// variables, to be encoded by encodeea or put aside by saveea before the next operand is parsed.
// Returns 1 with the terminator still as current token, or 0 after an error.
int getea(u32 mask)
{
    modemask = mask;
    eamode = 0;
    abssize = -1;
    indexsize = 128;
    indexscale = 0;
    idxreg = 0;
    dispbefore = dispin = loneidx = memindir = hasbd = false;
    u32 r;
    if (namereg(r)) {
        if (r == MPC) return errline("illegal register usage");
        eamode = r;
        nexttok();
    } else if (tokkind == '#') {
        nexttok();
        if (!evalexpr()) return 0;
        eamode = MIMM;
    } else if (tokkind == '-') {
        // A minus may begin -(An) or a negative expression such as -(4+2). Predecrement is tried
        // first, and if the pattern does not fit, the lexer returns to the minus.
        const char *minus = tokstart;
        nexttok();
        bool done = false;
        if (tokkind == '(') {
            nexttok();
            if (namereg(r)) {
                nexttok();
                if (tokkind == ')') {
                    if (!isaddr(r) || !(mask & MPRE)) return errline("illegal addressing mode");
                    // 0x90 is MPRE with MAN, so -(a3) becomes 0x93.
                    eamode = 0x90 + (r & 7);
                    nexttok();
                    done = true;
                }
            }
        }
        if (!done) {
            rewind(minus);
            if (!evalexpr()) return 0;
            if (!dispea()) return 0;
        }
    } else if (tokkind == '(') {
        const char *open = tokstart;
        int p = parenea();
        if (p == 0) return 0;
        if (p < 0) {
            eamode = 0;
            dispin = false;
            rewind(open);
            if (!evalexpr()) return 0;
            if (!dispea()) return 0;
        } else if (p == 1 && tokkind == '+') {
            // Only a bare (An) can take the "+"; an index, a displacement, the program counter or
            // memory indirection excludes it. MIND is then replaced by MPOST so that the mask is
            // tested for postincrement alone.
            bool plain = isaddr(eamode & 0x1f) && !(eamode & (MIDX | MPC | MDISP | BS)) && !memindir;
            if (!plain) return errline("illegal addressing mode");
            eamode = (eamode & ~MIND) | MPOST;
            nexttok();
        }
    } else {
        if (!evalexpr()) return 0;
        if (!dispea()) return 0;
    }
    // Class check.
    u32 cls = eamode & ~0x00ff0007u & ~0xfe000000u;
    // In a memory mode the bank bits merely describe the base and are no class of their own. 4(a0)
    // is thus checked as MDISP, while 4(a0,d1) needs both MDISP and MIDX in the mask.
    if (cls & (MIND | MPOST | MPRE | MDISP | MIDX)) cls &= ~(MDN | MAN);
    u32 ctl = eamode & 0xfe000000u;
    if ((cls & ~mask) || (ctl && !(mask & ctl))) return errline("illegal addressing mode");
    if (eamode & MPC) linerefs |= 0x80;
    switch (tokkind) {
    case ',': case TEOL: case TBLANK: case '\n': case '.': case ':': case ']': case '{': case '}':
        return 1;
    default:
        return errline("illegal expression terminator");
    }
}

// Turns the operand left by getea or restoreea into the six-bit field eafield and appends its
// extension words at codelen. Postincrement and predecrement are tested before the plain registers
// because they carry the MAN bit too.
int encodeea()
{
    u32 m = eamode;
    if (m & MIMM) {
        eafield = 0x3c;
        if (opsize == 0) {
            // A byte immediate is the low byte of a word.
            fieldres f = emitfield(1, codelen + 1, codelen + 1);
            if (f.value < -256 || f.value > 255) pass2error("value out of range");
            // The value is cut to eight bits and stored as a word, so -1 becomes 0x00ff.
            storebe(codelen, static_cast<u32>(f.value) & 0xff, 2);
            codelen += 2;
            return 1;
        }
        if (opsize == 64) return emitw();
        if (opsize == 128) return emitl();
        return errline("illegal addressing mode");
    }
    if (m & MABS) {
        warnline("absolute addressing");
        if (abssize == 64) {
            eafield = 0x38;
            return emitdisp();
        }
        eafield = 0x39;
        return emitl();
    }
    if (m & MPOST) {
        eafield = static_cast<u16>(0x18 | (m & 7));
        return 1;
    }
    if (m & MPRE) {
        eafield = static_cast<u16>(0x20 | (m & 7));
        return 1;
    }
    if (!(m & (MIND | MDISP | MIDX))) {
        if (m & MDN) { eafield = static_cast<u16>(m & 7); return 1; }
        if (m & MAN) { eafield = static_cast<u16>(0x08 | (m & 7)); return 1; }
        // A control register has no effective address encoding; setea reports the error.
        return 0;
    }
    bool pc = m & MPC;
    // (d16,An), (d16,pc), (An), or pc with a zero displacement.
    auto noindex = [m, pc]() {
        if (m & MDISP) {
            eafield = static_cast<u16>(pc ? 0x3a : (0x28 | (m & 7)));
            return emitdisp();
        }
        // The program counter has no plain indirect mode, so (pc) is encoded as a displacement of
        // zero.
        if (pc) {
            eafield = 0x3a;
            storebe(codelen, 0, 2);
            codelen += 2;
            return 1;
        }
        eafield = static_cast<u16>(0x10 | (m & 7));
        return 1;
    };
    // Below the 68020 the brief word is the one indexed form there is; on the 68020 briefok
    // decides between it and the full form.
    if (is020 ? briefok() : (m & MIDX) != 0) {
        eafield = static_cast<u16>(pc ? 0x3b : (0x30 | (m & 7)));
        return briefext();
    }
    if (!is020)
        return noindex();
    // (An) and 4(An) keep their short encodings on the 68020. Whatever fits neither these nor the
    // brief word goes to fullext.
    bool simple = !(m & (BS | MIDX)) && !memindir && !dispin && !loneidx;
    if (simple && (isaddr(m & 0x1f) || pc))
        return noindex();
    return fullext();
}

void saveea(eastate &s)
{
    // Lets a second operand be parsed before the first is encoded. A variable that getea sets for
    // encodeea must be copied both here and in restoreea, or the second operand's value ends up in
    // the first.
    s.mode = eamode, s.idx = idxreg;
    s.abs = abssize, s.isize = indexsize, s.iscale = indexscale;
    s.before = dispbefore, s.in = dispin, s.lone = loneidx, s.mind = memindir, s.bd = hasbd;
    s.disp = dispsave;
    saveexpr(s.expr);
}

void restoreea(const eastate &s)
{
    eamode = s.mode, idxreg = s.idx;
    abssize = s.abs, indexsize = s.isize, indexscale = s.iscale;
    dispbefore = s.before, dispin = s.in, loneidx = s.lone, memindir = s.mind, hasbd = s.bd;
    dispsave = s.disp;
    restoreexpr(s.expr);
}

int setea()
{
    if (!encodeea()) return errline("illegal addressing mode");
    // The field is merged by OR, so the low six bits of opword have to be clear beforehand.
    opword |= eafield;
    return 1;
}

u32 reglist()
{
    // Bits 0 to 7 stand for d0 to d7 and bits 8 to 15 for a0 to a7: d0-d2/a6 gives 0x0007 | 0x4000
    // = 0x4007. If no register stands at the start, the result is 0 without a message.
    u32 mask = 0;
    for (;;) {
        u32 r;
        if (!namereg(r)) return mask;
        if (!(r & 0x18) || (r & ~0x1fu)) {
            errline("illegal register usage");
            return mask;
        }
        int first = static_cast<int>(r & 7) + (isaddr(r) ? 8 : 0);
        nexttok();
        if (tokkind == '-') {
            nexttok();
            u32 r2;
            // Both ends of a range must be in the same bank, so d0-a3 is refused.
            if (!namereg(r2) || (r2 & 0x18) != (r & 0x18) || (r2 & ~0x1fu)) {
                errline("bad operand");
                return mask;
            }
            int second = static_cast<int>(r2 & 7) + (isaddr(r2) ? 8 : 0);
            if (second < first)
                mask |= 1u << second;
            else
                for (int i = first; i <= second; ++i) mask |= 1u << i;
            nexttok();
        } else {
            mask |= 1u << first;
        }
        if (tokkind != '/') return mask;
        nexttok();
    }
}

int sizecode(const char *text)
{
    // Bytes have code 0, so callers must test for a negative result, not for zero.
    switch (text[0] | 0x20) {
    case 'b': return 0;
    case 'w': return 64;
    case 'l': return 128;
    default: return -1;
    }
}

int getsize(int def, bool floating)
{
    if (!suffixptr || *suffixptr != '.') {
        opsize = def;
        return 1;
    }
    int s = sizecode(suffixptr + 1);
    // The extra letters are tried only after b, w and l have failed, and need both a floating
    // instruction and is020. On an error opsize and suffixptr are left as they were.
    if (s < 0 && floating && is020) {
        switch (suffixptr[1] | 0x20) {
        case 's': s = 1024; break;
        case 'x': s = 2048; break;
        case 'p': s = 3072; break;
        case 'd': s = 5120; break;
        default: break;
        }
    }
    if (s < 0) return errline("illegal size");
    opsize = s;
    suffixptr += 2;
    return 1;
}

} // namespace kas
