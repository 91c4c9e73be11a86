// The assembly text writer: line primitives, operands and addressing
// modes, labels, length notes, and the string area kept in a work file.
#include "kcc.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace kcc {

// Called with true once the work file is open under its final name, and with false after it is
// closed but before it is removed.
void strfileopen(bool open);

namespace {

bool tostrfile = false; // writing goes to another stream for a moment

void writeerr()
{
    if (!tostrfile && std::ferror(asmout))
        fatal(33);
}

void out(std::string_view s)
{
    if (s.empty())
        return;
    std::fwrite(s.data(), 1, s.size(), asmout);
    asmchars += uint32_t(s.size());
    lastout = (unsigned char)s.back();
}

std::string fmt(const char *f, long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

bool isfunctype(const symrec *s) { return s && isfunc(s->type); }

// "=" ahead of a C name that spells a register, so the assembler reads
// a symbol.
void putname(const symrec *s)
{
    if ((s->flags & symregname) && !dataaddr)
        putch('=');
    putstr(s->name);
}

// A static or global by its C name or its local label, with its offset;
// an address constant in data stops after the offset.
void putsymopnd(const symrec *s, bool local, int32_t offset, bool paren, const char *tail, unsigned len)
{
    if (paren && !dataaddr)
        putch('(');
    if (local)
        putlabref(s->value);
    else
        putname(s);
    putoffset(offset);
    if (dataaddr)
        return;
    putstr(tail);
    inslen += len;
}

} // namespace

// Makes no error check of its own. The stream's error flag stays set, so a failed write here is
// caught by the next putstr or putnl, or by putstrdata's own test of its stream.
void putch(int c)
{
    std::fputc(c, asmout);
    asmchars++;
    lastout = c;
}

void putstr(std::string_view s)
{
    out(s);
    writeerr();
}

void putmnem(std::string_view s)
{
    putch(' ');
    putstr(s);
}

void putline(std::string_view s)
{
    putmnem(s);
    putnl();
}

// With "add" and 'l' this writes " add.l ", or " adda.l " under asuffix and " addi.l " under
// isuffix. When both are set, asuffix wins.
void putsized(std::string_view name, char c)
{
    putch(' ');
    putstr(name);
    if (asuffix)
        putch('a');
    else if (isuffix)
        putch('i');
    putch('.');
    putch(c);
    putch(' ');
}

void putnl()
{
    putch('\n');
    writeerr();
    lineopen = 0;
}

void putlong(int32_t n) { putstr(std::to_string(n)); }

void puthex(uint32_t n) { putstr(fmt("0x%08lx", long(n))); }

void putregpair(int n) { putstr("d" + std::to_string(n) + "/d" + std::to_string(n + 1)); }

void putoffset(int32_t n)
{
    if (n > 0) {
        putch('+');
        putlong(n);
    } else if (n < 0) {
        putlong(n);
    }
}

void putlabref(int32_t n)
{
    putch('_');
    putlong(n);
    lineopen++;
}

void putlabel(int32_t n)
{
    putlabref(n);
    lastjump = 0;
    flagreg = -1; // paths join at a label: nothing is known of the flags
    putnl();
}

void putglobal(std::string_view name, bool colon)
{
    putstr(name);
    if (colon)
        putch(':');
    putch(' ');
    lineopen++;
}

// The length note is left out when the length is 4: a length of 2 writes " :2" ahead of the line
// end.
void endinst(unsigned len)
{
    if (len != 4) {
        putstr(" :");
        putlong(int32_t(len));
    }
    putnl();
}

// Adds no line end, so the caller has to put it in s or call putnl.
void writeline(std::string_view s) { putstr(s); }

const char *regname(int kind, int reg)
{
    static const char *const dn[] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
    static const char *const an[] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "sp"};
    if (reg == mpc)
        return "pc";
    if (reg >= 0 && reg <= 7) {
        if (kind == ldreg)
            return dn[reg];
        if (kind == lareg)
            return an[reg];
    }
    return "r?";
}

// Gives 0 to 7 for a data register, 8 to 15 for an address register, and -1 for null or a node
// whose mode, bits 8 to 11 of eaword, is not 1. An lareg node with eaword 0x0103 gives 11.
int regof(const exnode *n)
{
    if (!n || (n->op != ldreg && n->op != lareg) || ((n->eaword >> 8) & 0xf) != 1)
        return -1;
    return (n->eaword & 7) + (n->op == lareg ? 8 : 0);
}

// Besides returning the letter it sets opbytes and sizech. putopnd reads sizech when it counts an
// immediate, so both must concern the same operand. A size of 8 gets the letter 'l' but leaves
// opbytes at 8.
char sizeletter(const exnode *n)
{
    if (!n) {
        opbytes = 4;
        return sizech = 'l';
    }
    int32_t sz = n->size;
    if (isderived(n->type))
        sz = 4; // a pointer; an array or function has no integral size
    if (isarray(n->type) || isfunc(n->type))
        sz = 0;
    opbytes = sz;
    switch (sz) {
    case 1: return sizech = 'b';
    case 2: return sizech = 'w';
    case 4:
    case 8: return sizech = 'l';
    default: return sizech = '?';
    }
}

// A result of 0 means that no quick form fits. Both 9 and 0 give it, so the caller cannot tell
// them apart.
int32_t quickval(int32_t v) { return v >= -8 && v <= 8 ? v : 0; }

const char *condname(int op)
{
    switch (op) {
    case teq: return "eq";
    case tne: return "ne";
    case tle: return "le";
    case tlt: return "lt";
    case tge: return "ge";
    case tgt: return "gt";
    case tule: return "ls";
    case tult: return "lo";
    case tuge: return "hs";
    case tugt: return "hi";
    case mbra: return "ra";
    default:
        errnum(70);
        return "ra";
    }
}

bool iscodelab(const exnode *n)
{
    if (!n)
        return false;
    if (n->op == tstring)
        return true;
    return n->op == tname && n->sym && isfunc(n->sym->type);
}

// The offset of a name is returned, not written, and is cut to 16 bits; using it is up to the
// caller. A string that still holds its bytes is spilled first, because that is what gives it the
// label written here.
int16_t putcodelab(exnode *n)
{
    if (n->op == tname && n->sym) {
        putstr(n->sym->name);
        return int16_t(n->offset);
    }
    if (n->op == tstring) {
        if (n->bytes)
            spillstr(n);
        putlabref(n->offset);
        return 0;
    }
    putlabref(n->value);
    return 0;
}

// Modes 5 and 6 each add 2 to inslen for the extension word with the displacement; the others add
// nothing. Mode 5 with a0 and disp 4 writes "4(a0)".
void putea(int mode, int kind, int reg, int32_t disp, int indexreg, int scale)
{
    const char *r = regname(kind, reg);
    switch (mode) {
    case 1: putstr(r); break;
    case 2: putstr(std::string("(") + r + ")"); break;
    case 3: putstr(std::string("(") + r + ")+"); break;
    case 4: putstr(std::string("-(") + r + ")"); break;
    case 5:
        putlong(disp);
        putstr(std::string("(") + r + ")");
        inslen += 2;
        break;
    case 6: {
        static const int scales[] = {1, 2, 4, 8};
        putlong(disp);
        putstr(std::string("(") + r + "," + regname(ldreg, indexreg) + ".l");
        // scale is an exponent, so 2 writes "*4".
        if (hasscale && scale != 0)
            putstr("*" + std::to_string(scales[scale & 3]));
        putch(')');
        inslen += 2;
        break;
    }
    case 7:
        putstr(std::string(regname(ldreg, indexreg)) + ":" + r);
        break;
    default:
        break;
    }
}

void putopnd(int kind, exnode *n, int32_t off)
{
    switch (kind) {
    case lstack: {
        int32_t depth = stackoff + 8;
        if (depth)
            putlong(depth);
        putch('-');
        putlabref(framelab);
        putstr("(a5)");
        inslen += 2;
        return;
    }
    case tname: {
        symrec *s = n->sym;
        if (!s) {
            putlong(n->offset);
            inslen += 4;
            return;
        }
        bool fn = isfunctype(s);
        switch (s->sclass) {
        case cglobal:
        case cextern:
        case cstatic:
            // Without haslongbase a function is written "name(pc)" and counted as 2 bytes. With it
            // the form is "(name,pc)" and 6 bytes, while data keeps "name(a6)" and 2.
            if (fn && !haslongbase)
                putsymopnd(s, s->sclass == cstatic, n->offset + off, false, "(pc)", 2);
            else
                putsymopnd(s, s->sclass == cstatic, n->offset + off, fn, fn ? ",pc)" : "(a6)", fn ? 6 : 2);
            return;
        case cauto:
        case cregparam: {
            // Taking stackoff away keeps the operand on its slot when sp has moved. A value of 12,
            // an offset of 4 and a stackoff of -8 give "24(sp)"; a level 1 auto adds the frame
            // label, as in "24+_5(sp)".
            int32_t v = s->value + n->offset - stackoff + off;
            bool written = false;
            if (v != 0) {
                putlong(v);
                written = true;
            }
            if (s->sclass == cauto && s->level == 1) {
                if (written)
                    putch('+');
                putlabref(framelab);
                written = true;
            }
            putstr("(sp)");
            if (written)
                inslen += 2;
            return;
        }
        case cremext:
        case cremglobal:
        case cremstatic:
            if (haslongbase) {
                putsymopnd(s, s->sclass == cremstatic, n->offset + off, true, fn ? ",pc)" : ",a6)", 6);
            } else if (fn) {
                putsymopnd(s, s->sclass == cremstatic, n->offset + off, false, "(pc)", 2);
            } else {
                // Without haslongbase, remote data is written as its address, "#name", which takes
                // 4 bytes. An address constant in data must not carry the '#'.
                if (!dataaddr)
                    putch('#');
                putsymopnd(s, s->sclass == cremstatic, n->offset + off, false, "", 4);
            }
            return;
        default:
            errnum(26);
            std::printf("sc=%d\n", int(s->sclass));
            return;
        }
    }
    // The immediates break out of the switch to reach the length count at the end; the other kinds
    // add their own length and return.
    case tint_:
        putch('#');
        putlong(n->value);
        break;
    case lfloat:
    case tdouble_: {
        uint32_t w = uint32_t(n->value);
        if (kind == tdouble_) {
            uint64_t bits = 0;
            if (n->bytes) {
                double d;
                std::memcpy(&d, n->bytes, 8);
                std::memcpy(&bits, &d, 8);
            }
            // An offset of 0 picks the high half and another offset the low half: 1.0 gives
            // 0x3ff00000 and then 0x00000000.
            w = n->offset == 0 ? uint32_t(bits >> 32) : uint32_t(bits);
        }
        putch('#');
        puthex(w);
        break;
    }
    case tstring:
        if (n->bytes)
            spillstr(n);
        putlabref(n->offset);
        putstr("(pc)");
        inslen += 2;
        return;
    case lpush:
        putstr("(sp)");
        return;
    case lpop:
    case ldpush:
        putstr("(sp)+");
        return;
    case lfreg:
        putstr("fp" + std::to_string(n->eaword & 7));
        return;
    case ldreg:
    case lareg: {
        int mode = (n->eaword >> 8) & 0xf;
        int32_t disp = n->value + off;
        // The displacement decides between the two modes: mode 2 with 4 becomes "4(a0)", and mode
        // 5 with 0 becomes "(a0)", which saves the extension word.
        if (mode == 2 || mode == 5)
            mode = disp ? 5 : 2;
        putea(mode, kind, n->eaword & 7, disp, (n->eaword >> 3) & 7, (n->eaword >> 6) & 3);
        return;
    }
    default:
        errnum(27);
        std::printf("arg=%d eptr=%04x off=%ld\n", kind,
                    unsigned(reinterpret_cast<uintptr_t>(n) & 0xffff), long(off));
        return;
    }
    // An immediate counts by how the instruction holds it.
    if (immlen == 0)
        inslen += sizech == 'l' ? 4 : 2;
    else if (immlen == 2)
        inslen += 2;
}

// ---------------------------------------------------- the string area

// The work file is created exclusively under a name of our own making,
// in the input file's folder, retrying when the name is taken.
void openstrfile()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string prefix = strpath.substr(0, strpath.rfind("ctmp.")) + "ctmp.";
    std::mt19937_64 gen(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        std::random_device{}());
    for (int tries = 0; tries < 1000; tries++) {
        std::string name = prefix;
        for (int i = 0; i < 8; i++)
            name += digits[gen() % 36];
        errno = 0;
        FILE *f = std::fopen(name.c_str(), "w+x");
        if (f) {
            // dumpstrings removes the file by strpath, so the name that worked has to be kept
            // there.
            strpath = name;
            strfile = f;
            strfileopen(true);
            return;
        }
        if (errno != EEXIST)
            break;
    }
    fatal(11);
}

// A null stream means the work file, which is created on first use, and a label of 0 is left out.
// Printable runs go in quotes and other bytes in hex: label 12 with the bytes of "Hi" and a
// newline gives _12 dc.b "Hi",$a.
void putstrdata(int32_t label, const unsigned char *bytes, size_t count, FILE *stream)
{
    if (!stream) {
        if (!strfile) {
            openstrfile();
            // The second word holds the distance from its own end to strendlab, hence the -2 for
            // the word itself. The label is set by dumpstrings after the last string.
            if (debugopt) {
                strendlab = newlabel();
                std::fprintf(strfile, " dc.w 0x4afb\n dc.w _%ld-*-2\n", long(strendlab));
            }
        }
        stream = strfile;
    }
    FILE *saved = asmout;
    int savedlast = lastout;
    bool other = stream != saved;
    // The put functions write to asmout, so it is switched for the length of this call. tostrfile
    // holds back their error check meanwhile, so that a failure on the work file is reported below
    // with its own number.
    asmout = stream;
    tostrfile = other;
    if (label) {
        putch('_');
        putlong(label);
    }
    int counter = 0;
    bool open = false;
    for (size_t i = 0; i < count; i++) {
        unsigned char b = bytes[i];
        if (counter == 0)
            putstr(" dc.b ");
        // A quote or backslash inside the quotes could end or alter the string, so both go out in
        // hex.
        if (b >= 0x20 && b <= 0x7e && b != '"' && b != '\\') {
            if (!open) {
                counter++;
                if (counter > 1) {
                    putch(',');
                    counter++;
                }
                putch('"');
                open = true;
            }
            putch(b);
        } else {
            if (open) {
                putch('"');
                counter++;
                open = false;
            }
            if (counter != 0)
                putch(',');
            putstr(fmt("$%lx", long(b)));
            counter += 3;
        }
        if (i + 1 < count) {
            counter++;
            // counter roughly follows the width of the line. Past 63 an open quote is closed, and
            // the reset to 0 makes the next byte start a new dc.b.
            if (counter > 63) {
                if (open) {
                    putch('"');
                    open = false;
                }
                putch('\n');
                counter = 0;
            }
        } else {
            if (open)
                putch('"');
            putch('\n');
        }
    }
    bool bad = std::ferror(stream) != 0;
    asmout = saved;
    tostrfile = false;
    if (other)
        lastout = savedlast;
    if (bad)
        fatal(stream == strfile ? 11 : 33);
}

// Before the call n->offset is the length of the string, afterwards its label. The cleared
// n->bytes marks the change, so callers test it to avoid spilling twice. The length must be used
// before the label replaces it.
void spillstr(exnode *n)
{
    int32_t lab = newlabel();
    putstrdata(lab, n->bytes, size_t(n->offset), nullptr);
    xfree(n->bytes);
    n->bytes = nullptr;
    n->offset = lab;
}

void dumpstrings()
{
    if (!strfile)
        return;
    // The file was being written until now; C requires a flush or a reposition before the same
    // stream is read.
    std::fflush(strfile);
    std::rewind(strfile);
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, strfile)) > 0)
        putstr(std::string_view(buf, got));
    if (std::ferror(strfile))
        fatal(29);
    std::fclose(strfile);
    strfile = nullptr;
    strfileopen(false);
    std::remove(strpath.c_str());
    if (debugopt)
        putlabel(strendlab);
}

} // namespace kcc
