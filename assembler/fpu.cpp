// The 68881 instructions and floating-point immediates (kas020 only:
// the 68000 build's tables carry none of these rows).
#include <cmath>
#include <cstring>

#include "kas.h"

namespace kas {

namespace {

constexpr u32 IMM = 0x400;
// These opsize values are already the format bits of the command word, in the field 0x1C00: 2048
// is 0x0800 and 5120 is 0x1400. fpformat can therefore return them unchanged.
constexpr int SZX = 2048, SZS = 1024, SZD = 5120, SZP = 3072;

// Set by fpsource when the source is a data or a control register, with its getfpreg code in
// srcreg. fpstart clears both flags, so an encoder must call it before reading operands.
bool srcdata = false, srcctl = false;
int srcreg = 0;

// The floating image of an immediate, target bytes in order.
u8 floatbuf[12];
int floatlen = 0;

// fp0-fp7 give 0-7, fpiar 0x10, fpsr 0x20, fpcr 0x40; -1 for no name.
int getfpreg(const std::string &name)
{
    char c[8];
    std::size_t n = 0;
    while (n < 7 && n < name.size()) {
        char x = name[n];
        c[n++] = (x >= 'A' && x <= 'Z') ? static_cast<char>(x + 32) : x;
    }
    c[n] = 0;
    if (c[0] == 'f' && c[1] == 'p' && c[2] >= '0' && c[2] <= '7' && !identchar(name.c_str()[3])) return c[2] - '0';
    static const struct {
        const char *name;
        int bits;
    } ctl[] = {{"fpiar", 0x10}, {"fpsr", 0x20}, {"fpcr", 0x40}};
    for (auto &r : ctl) {
        std::size_t len = std::strlen(r.name);
        if (std::strncmp(c, r.name, len) == 0 && !identchar(name.c_str()[len])) return r.bits;
    }
    return -1;
}

int fpregtok()
{
    return tokkind == TNAME ? getfpreg(namebuf) : -1;
}

// Integer sizes need translating into command word bits: byte gives 0x1800, word 0x1000, long 0.
// The floating sizes pass through.
u16 fpformat()
{
    switch (opsize) {
    case 0: return 0x1800;
    case 64: return 0x1000;
    case 128: return 0;
    default: return static_cast<u16>(opsize);
    }
}

bool ishex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Reads $ or 0x and up to 24 digits into floatbuf from the left, so $3F8 gives 3F 80 followed by
// zeros. The digits are the raw image, not a number to convert. It fails when there is no prefix,
// no digit or a 25th digit.
bool hexfloat(const char *&p)
{
    if (*p == '$')
        ++p;
    else if (p[0] == '0' && (p[1] | 0x20) == 'x')
        p += 2;
    else
        return false;
    std::memset(floatbuf, 0, sizeof floatbuf);
    int n = 0;
    while (ishex(*p) && n < 24) {
        char c = static_cast<char>(*p | 0x20);
        int d = c <= '9' ? c - '0' : c - 'a' + 10;
        // An even digit fills the high half of its byte and an odd one the low half.
        floatbuf[n / 2] |= static_cast<u8>(n % 2 ? d : d << 4);
        ++n, ++p;
    }
    return n > 0 && !ishex(*p);
}

// Entries 0 to 9 are the units. Entries 10, 11 and 12 are 10^10, 10^20 and 10^30, so a tens digit
// t is found at index 9 + t.
const double powten[13] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e20, 1e30};

// Scales by 10^count (multiply) or 10^-count: the tens through the
// entries 10^10, 10^20, 10^30 (the largest again for more), the rest by
// the units entry.
double pow10scale(double v, int count, bool multiply)
{
    // A count of 57 takes one step of 10^30, leaving 27, then 10^20 from entry 11 and 10^7 from
    // entry 7. The loop leaves at most 39, which keeps the tens index at 12 or below.
    while (count > 39) {
        v = multiply ? v * powten[12] : v / powten[12];
        count -= 30;
    }
    if (count > 9) v = multiply ? v * powten[9 + count / 10] : v / powten[9 + count / 10];
    if (count % 10) v = multiply ? v * powten[count % 10] : v / powten[count % 10];
    return v;
}

// Collects the digits as one integer, counts those behind the point and scales once at the end.
// The result is a double image in the first eight bytes of floatbuf. p is moved along even when
// the text turns out bad, so the caller works on a copy of lineptr.
bool decfloat(const char *&p)
{
    if (*p == '$' || (p[0] == '0' && (p[1] | 0x20) == 'x')) return hexfloat(p);
    bool neg = false;
    if (*p == '-') {
        neg = true;
        ++p;
    }
    u64 mant = 0;
    int frac = 0, digits = 0;
    bool dot = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            mant = mant * 10 + static_cast<u64>(*p - '0');
            if (dot) ++frac;
            ++digits;
        } else if (*p == '.') {
            if (dot) return false;
            dot = true;
        } else {
            break;
        }
    }
    if (!digits) return false;
    int exp = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool eneg = false;
        if (*p == '-' || *p == '+') eneg = *p++ == '-';
        if (!(*p >= '0' && *p <= '9')) return false;
        while (*p >= '0' && *p <= '9') {
            exp = exp * 10 + (*p++ - '0');
            // Stops inside the loop, so a long row of digits cannot overflow exp.
            if (exp > 400) return false;
        }
        if (exp > (eneg ? 307 : 308)) return false;
        if (eneg) exp = -exp;
    }
    // Both 32-bit halves convert to double exactly, so the mantissa is rounded just once, in the
    // addition.
    double v = static_cast<double>(static_cast<u32>(mant >> 32)) * 4294967296.0 + static_cast<double>(static_cast<u32>(mant));
    // For 1.25e-3 the mantissa is 125, frac is 2 and exp is -3, so n is 5 and 125 is divided by
    // 10^5. For 12.5e1 n is 0 and nothing is scaled.
    int n = frac - exp;
    if (n > 0) v = pow10scale(v, n, false);
    if (n < 0) v = pow10scale(v, -n, true);
    // Applied last and to the double, so -0.0 keeps its sign bit.
    if (neg) v = -v;
    u64 bits;
    std::memcpy(&bits, &v, 8);
    std::memset(floatbuf, 0, sizeof floatbuf);
    // Taken out by shifts, high byte first, so the image doesn't depend on the byte order of the
    // host.
    for (int i = 0; i < 8; ++i) floatbuf[i] = static_cast<u8>(bits >> (56 - 8 * i));
    return true;
}

// A floating immediate at lineptr (after "#"): the image of the size.
bool floatimm()
{
    const char *p = lineptr;
    bool ok;
    bool decimal = false;
    if (opsize == SZX) {
        // Extended constants are accepted in hexadecimal only. hexfloat refuses text without a
        // prefix, which rejects a decimal one.
        ok = hexfloat(p);
    } else {
        decimal = !(*p == '$' || (p[0] == '0' && (p[1] | 0x20) == 'x'));
        ok = decfloat(p);
    }
    if (!ok) return false;
    // The constant was read from the line text and not through tokens, so the pending token is
    // cleared and scanning goes on behind it. lineptr stays put when the constant is bad.
    lineptr = p;
    pushtok = -1;
    nexttok();
    // A hexadecimal single is already its own four-byte image and must not be converted. Decimal
    // 1.0 arrives as 3FF00000 00000000 and leaves as 3F800000.
    if (opsize == SZS && decimal) {
        // the decimal value is a double: rounded to single precision
        u64 bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | floatbuf[i];
        double d;
        std::memcpy(&d, &bits, 8);
        float f = static_cast<float>(d);
        u32 fb;
        std::memcpy(&fb, &f, 4);
        std::memset(floatbuf, 0, sizeof floatbuf);
        for (int i = 0; i < 4; ++i) floatbuf[i] = static_cast<u8>(fb >> (24 - 8 * i));
    }
    floatlen = opsize == SZS ? 4 : opsize == SZD ? 8 : 12;
    return true;
}

// The low three bits of eamode are the register number, so they are masked off before the class is
// compared.
bool isdn() { return (eamode & ~7u) == 0x08; }
bool isan() { return (eamode & ~7u) == 0x10; }

// The source operand of the general operations and fmove.
int fpsource(u32 mask, bool general)
{
    if (!getsize(SZX, true)) return 0;
    u16 fmt = fpformat();
    cmd = static_cast<u16>((cmd & ~0x1C00u) | fmt);
    // The operation word and the command word fill bytes 0 to 3, so extension words and immediates
    // start at 4.
    codelen = 4;
    int r = fpregtok();
    if (r >= 0) {
        srcreg = r;
        if (r >= 0x10) {
            srcctl = true;
            // A control register's code goes where the format was: fpcr is 0x40, shifted to 4,
            // giving 0x1000 in the command word.
            cmd = static_cast<u16>((cmd & ~0x1C00u) | (r >> 4) << 10);
            if (opsize != 128) return errline("illegal size");
        } else {
            srcdata = true;
            cmd = static_cast<u16>((cmd & ~0x1C00u) | r << 10);
            if (general && opsize != SZX) return errline("illegal size");
        }
        nexttok();
        return 1;
    }
    if (tokkind == '#' && (opsize == SZS || opsize == SZX || opsize == SZD)) {
        if (!floatimm()) return errline("syntax error in floating point constant");
        // 0x4000 says that the source comes from the effective address, and 0x3c in the operation
        // word selects immediate data.
        cmd |= 0x4000;
        opword |= 0x3c;
        std::memcpy(codebuf + codelen, floatbuf, static_cast<std::size_t>(floatlen));
        codelen += floatlen;
        return 1;
    }
    if (!getea(mask)) return errline("illegal addressing mode");
    cmd |= 0x4000;
    // A data register holds 32 bits, so it can carry long, single, word or byte, but not the
    // longer formats.
    if (isdn() && opsize != 128 && opsize != SZS && opsize != 64 && opsize != 0)
        return errline("illegal addressing mode");
    srcreg = static_cast<int>(eamode & 7);
    return setea();
}

// Needs a comma and then one of fp0-fp7, whose number goes into bits 7-9 of cmd: fp3 adds 0x180.
int fpdest()
{
    if (tokkind != ',') return errline("comma expected");
    nexttok();
    int r = fpregtok();
    if (r < 0 || r >= 0x10) return errline("floating register expected");
    cmd |= static_cast<u16>(r << 7);
    nexttok();
    return 1;
}

// The table's value in opword is the start of the command word, so it moves to cmd and opword gets
// the coprocessor base. An encoder that needs the table value itself has to save it before this
// call.
void fpstart()
{
    cmd = opword;
    opword = 0xF200;
    srcdata = srcctl = false;
    floatlen = 0;
}

// A list of fp0-fp7: register n is mask bit 7-n.
int fpreglist(u16 &mask)
{
    for (;;) {
        int r = fpregtok();
        if (r < 0) return mask ? 1 : errline("illegal addressing mode");
        if (r >= 0x10) return errline("illegal register usage");
        nexttok();
        if (tokkind == '-') {
            nexttok();
            int r2 = fpregtok();
            if (r2 < 0 || r2 >= 0x10) return errline("bad operand");
            for (int i = r; i <= r2; ++i) mask |= static_cast<u16>(0x80 >> i);
            nexttok();
        } else {
            mask |= static_cast<u16>(0x80 >> r);
        }
        if (tokkind != '/') return 1;
        nexttok();
    }
}

// A list of control registers: their select bits.
int fpctllist(u16 &sel)
{
    sel = 0;
    for (;;) {
        int r = fpregtok();
        if (r < 0x10) return sel != 0;
        sel |= static_cast<u16>(r >> 4);
        nexttok();
        if (tokkind != '/') return 1;
        nexttok();
    }
}

// The register side of fmovem.x: # mask, Dn (dynamic) or an fp list.
int fpmovelist(u16 &mask, bool &dynamic)
{
    dynamic = false;
    if (tokkind == '#') {
        nexttok();
        if (!evalexpr()) return 0;
        absexpr();
        if (exprval < -256 || exprval > 255) return errline("value out of range");
        // A negative mask is taken as its byte, so -1 becomes FF.
        mask = static_cast<u16>(exprval & 0xff);
        return 1;
    }
    u32 r;
    if (tokkind == TNAME && fpregtok() < 0 && parsereg(r, namebuf.c_str())) {
        if ((r & ~7u) != 0x08) return errline("illegal addressing mode");
        // The mask is read from the data register when the program runs, so only the register is
        // encoded: d3 gives 0x0830.
        mask = static_cast<u16>(0x0800 | (r & 7) << 4);
        dynamic = true;
        nexttok();
        return 1;
    }
    mask = 0;
    return fpreglist(mask);
}

u16 reverse8(u16 m)
{
    u16 r = 0;
    for (int i = 0; i < 8; ++i)
        if (m & (1u << i)) r |= static_cast<u16>(1u << (7 - i));
    return r;
}

// Handles both directions of fmovem.x. Which side comes first decides the direction, and the mask
// is put into cmd just before the address is encoded.
int fmovembody()
{
    u16 mask = 0;
    bool dynamic = false;
    u32 r;
    bool regsfirst = tokkind == '#' || fpregtok() >= 0 ||
                     (tokkind == TNAME && parsereg(r, namebuf.c_str()) && (r & ~7u) == 0x08);
    if (regsfirst) {
        if (!fpmovelist(mask, dynamic)) return errline("illegal addressing mode");
        cmd |= 0xE000;
        if (tokkind != ',') return errline("comma expected");
        nexttok();
        if (!getea(0x0ba0)) return errline("illegal addressing mode");
        if (eamode & 0x80) {
            // Predecrement numbers the mask bits the other way round, so 0xE1 becomes 0x87. A
            // dynamic mask is left alone, because these bits name a data register and its contents
            // aren't known here.
            if (!dynamic) mask = reverse8(mask);
        } else {
            cmd |= 0x1000;
        }
    } else {
        if (!getea(0x1b60)) return errline("illegal addressing mode");
        eastate mem;
        // Reading the list can evaluate an expression and replace the address state, so the memory
        // operand is set aside until the list is done.
        saveea(mem);
        if (tokkind != ',') return errline("comma expected");
        nexttok();
        if (!fpmovelist(mask, dynamic)) return errline("illegal addressing mode");
        restoreea(mem);
        cmd |= 0x1000;
    }
    if (!opend()) return errline("illegal expression terminator");
    cmd |= static_cast<u16>(0xC000 | mask);
    return setea();
}

int fmovectl()
{
    u16 sel;
    if (fpregtok() >= 0x10) {
        // The result can be ignored, since the token just tested is a control register and sel
        // cannot come out as zero.
        fpctllist(sel);
        if (tokkind != ',') return errline("comma expected");
        nexttok();
        if (!getea(0x0bf8)) return 0;
        cmd = static_cast<u16>(0xA000 | sel << 10);
        return setea();
    }
    if (!getea(0x1ff8)) return 0;
    // The register class is noted while eamode still describes the memory side, for the two checks
    // after the list has been read.
    bool dn = isdn(), an = isan();
    savedexpr mem;
    saveexpr(mem);
    u32 mode = eamode;
    if (tokkind != ',') return errline("comma expected");
    nexttok();
    if (!fpctllist(sel)) return errline("floating control reg expected");
    eamode = mode;
    restoreexpr(mem);
    cmd = static_cast<u16>(0x8000 | sel << 10);
    // A data register goes with fpcr, fpsr or fpiar in the hardware's list only one at a time.
    if (dn && sel != 4) errline("only FPCR allowed");
    if (an && sel != 1) errline("only FPIAR allowed");
    return setea();
}

// The displacement field of width bytes at fieldoff, measured from
// its own position.
int fbranch(int width, int fieldoff)
{
    if (!getea(0x0800)) return 0;
    codelen = fieldoff + width;
    if (pass == 0) {
        // the displacement is made in the second pass only
        linepure = false;
        dropterms();
        return 1;
    }
    // Asks foldterms for a distance from the field. With the branch at 0x100, a field at 2 and a
    // target at 0x120, the displacement is 0x1E. emitfield clears the mark again.
    linerefs |= 0x80;
    fieldres f = emitfield(width, fieldoff, fieldoff);
    i32 d = f.value;
    // A value that still has references isn't final, so its size can't be judged here.
    if (!f.symbolic) {
        if (width == 2 && (d < -32768 || d > 32767))
            errline("branch out of range");
        else if (width == 4 && d >= -32767 && d <= 32766)
            warnline("destination in word branch range");
    }
    if (d & 1) errline("branch offset is non-even");
    storebe(fieldoff, static_cast<u32>(d), width);
    return 1;
}


} // namespace

int opfmon()
{
    fpstart();
    // Has to follow fpstart, which moves the table's value from opword to cmd.
    bool ftst = cmd == 0x3A;
    if (!fpsource(0x1fe8, true)) return 0;
    if (tokkind == ',') {
        if (ftst) return errline("bad operand");
        if (!fpdest()) return 0;
    } else {
        // With a single fp register it is source and destination at once: fp3 fills bits 10-12 and
        // bits 7-9, which adds 0xD80.
        cmd |= static_cast<u16>((srcdata ? srcreg : (opword & 7)) << 7);
    }
    putcmd();
    return 1;
}

int opfdy()
{
    fpstart();
    if (!fpsource(0x1fe8, true) || !fpdest()) return 0;
    putcmd();
    return 1;
}

int opfsincos()
{
    fpstart();
    if (!fpsource(0x1fe8, true)) return 0;
    if (tokkind != ',') return errline("comma expected");
    nexttok();
    int c = fpregtok();
    if (c < 0 || c >= 0x10) return errline("floating register expected");
    nexttok();
    if (tokkind != ':') return errline("colon expected");
    nexttok();
    int s = fpregtok();
    if (s < 0 || s >= 0x10) return errline("floating register expected");
    nexttok();
    // The first register of the pair goes into bits 0-2 and the second into bits 7-9, so fp1:fp2
    // adds 0x101.
    cmd |= static_cast<u16>(c | s << 7);
    putcmd();
    return 1;
}

// A nonzero table value selects the constant ROM form, which takes an offset and an fp register.
// Otherwise the source is read first, and the kinds of both operands then decide which command
// word is built.
int opfmove()
{
    bool cr = opword != 0;
    fpstart();
    if (cr) {
        if (!getsize(SZX, true)) return 0;
        if (opsize != SZX) return errline("illegal size");
        if (tokkind != '#') return errline("illegal addressing mode");
        nexttok();
        if (!evalexpr()) return errline("constant definition");
        absexpr();
        if (exprval < 0 || exprval > 0x3F) return errline("ROM offset range is 00-3F");
        cmd = static_cast<u16>(0x5C00 + exprval);
        codelen = 4;
        if (!fpdest()) return 0;
        putcmd();
        return 1;
    }
    if (!fpsource(0x1ff8, false)) return 0;
    // For a register source eamode says nothing about this operand, so both register flags are
    // excluded before it is asked.
    bool srcan = !srcdata && !srcctl && isan();
    if (tokkind != ',') return errline("comma expected");
    nexttok();
    int d = fpregtok();
    if (d >= 0) {
        nexttok();
        if (srcctl) return errline("illegal addressing mode");
        if (d >= 0x10) {
            if (srcdata) return errline("illegal addressing mode");
            if (opsize != 128) return errline("illegal size");
            if (srcan && d != 0x10) return errline("illegal addressing mode");
            // Built anew, since a move to a control register has no format field: fpsr has code
            // 0x20 and gives 0x8800.
            cmd = static_cast<u16>(0x8000 | (d >> 4) << 10);
        } else {
            if (srcan) return errline("illegal addressing mode");
            cmd |= static_cast<u16>(d << 7);
        }
        putcmd();
        return 1;
    }
    if (srcdata) {
        if (!getea(0x0bf8)) return 0;
        if (isan()) return errline("illegal addressing mode");
        if (isdn() && opsize != 128 && opsize != SZS && opsize != 64 && opsize != 0)
            return errline("illegal addressing mode");
        // fpsource put the register into bits 10-12, where the outgoing move needs the format. The
        // word is therefore rebuilt with the register in bits 7-9.
        cmd = static_cast<u16>(0x6000 | fpformat() | srcreg << 7);
        if (!setea()) return 0;
        putcmd();
        return 1;
    }
    if (srcctl) {
        if (!getea(0x0bf8)) return 0;
        // Only fpiar holds an address, so the other control registers can't go to an address
        // register.
        if (isan() && srcreg != 0x10) return errline("illegal addressing mode");
        cmd = static_cast<u16>(0xA000 | (srcreg >> 4) << 10);
        if (!setea()) return 0;
        putcmd();
        return 1;
    }
    return errline("illegal addressing mode");
}

// The size picks the register set: extended moves fp0-fp7, long moves the control registers.
int opfmovem()
{
    fpstart();
    cmd = 0;
    if (!getsize(SZX, true)) return 0;
    codelen = 4;
    int r;
    if (opsize == SZX)
        r = fmovembody();
    else if (opsize == 128)
        r = fmovectl();
    else
        return errline("illegal size");
    if (!r) return 0;
    putcmd();
    return 1;
}

// len is the length of the whole instruction, 4 or 6 bytes. The long form sets 0x40 in the
// operation word and has a four-byte displacement.
int opfbcc()
{
    u16 pred = opword;
    fpstart();
    int c = suffixletter();
    int len = 4;
    if (c == 'l')
        len = 6;
    else if (c != 0 && c != 'w')
        return errline("illegal size");
    opword = static_cast<u16>(0xF280 + (pred & 0x3f) + (len == 6 ? 0x40 : 0));
    if (pred & 0x8000) {
        // fnop: a zero displacement, no operand
        codelen = 4;
        storebe(2, 0, 2);
        return skiprest();
    }
    return fbranch(len == 6 ? 4 : 2, 2);
}

int opfdbcc()
{
    u16 pred = opword;
    fpstart();
    int c = suffixletter();
    if (c != 0 && c != 'w') return errline("illegal size");
    if (!getea(0x08)) return 0;
    opword = static_cast<u16>(0xF248 + (eamode & 7));
    cmd = pred;
    putcmd();
    if (tokkind != ',') return errline("comma expected");
    nexttok();
    // The condition takes the word at offset 2, so the displacement lies at 4 and is measured from
    // there.
    return fbranch(2, 4);
}

int opfscc()
{
    u16 pred = opword;
    fpstart();
    int c = suffixletter();
    if (c != 0 && c != 'b') return errline("illegal size");
    opword = 0xF240;
    cmd = pred;
    codelen = 4;
    // The result is a single byte, so the address is encoded for byte size whether or not .b was
    // written.
    opsize = 0;
    if (!getea(0x0be8) || !setea()) return 0;
    putcmd();
    return 1;
}

int opftrapcc()
{
    u16 pred = opword;
    fpstart();
    return cptrapcc(pred, 0xF278);
}

int opfsave()
{
    bool save = opword == 1;
    int c = suffixletter();
    if (c != 0 && c != 'b' && c != 'w' && c != 'l') return errline("illegal size");
    opword = save ? 0xF300 : 0xF340;
    // The save form allows predecrement but not postincrement, and the restore form the reverse,
    // as a stack needs. There is no command word here, so fpstart isn't called.
    if (!getea(save ? 0x0ba0 : 0x1b60)) return 0;
    return setea();
}

} // namespace kas
