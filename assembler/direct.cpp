// Directives: data and symbols, sections, conditionals, include files
// and listing control.
#include <cstdlib>
#include <cstring>

#include "kas.h"

namespace kas {

namespace {

constexpr int maxline = 256;   // bytes one line may put out
constexpr int maxuse = 12;     // include levels above the source file
constexpr std::size_t maxtitle = 119;

int sizebytes(int size) { return size == 0 ? 1 : size == 64 ? 2 : 4; }

bool lineend() { return tokkind == TEOL || tokkind == TBLANK || tokkind == '\n'; }

// Appends the value of the last expression as an item of a constant line.
int dcitem(int width)
{
    // Checked before the item is stored, so an item that would cross the limit is refused whole.
    if (codelen + width > maxline) return errline("constant overflow");
    return width == 1 ? emitb() : width == 2 ? emitw() : emitl();
}

// Strings and expressions separated by commas, into the line's bytes.
int dcbody(int width)
{
    for (;;) {
        if (tokkind == '"') {
            // The string is read from the raw line, not through nexttok, so blanks and commas in
            // it are data. A backslash makes the next character literal, which is how a quote gets
            // in.
            const char *p = lineptr;
            for (;;) {
                if (*p == 0) {
                    lineptr = p;
                    return errline("constant definition");
                }
                if (*p == '"') break;
                if (*p == '\\' && p[1]) ++p;
                if (codelen >= maxline) return errline("constant overflow");
                codebuf[codelen++] = static_cast<u8>(*p++);
            }
            lineptr = p + 1;
            // Zeros fill the string up to a whole item, so what follows stays aligned: "abc" takes
            // 4 bytes at width 2 or 4, but 3 at width 1.
            while (codelen % width) {
                if (codelen >= maxline) return errline("constant overflow");
                codebuf[codelen++] = 0;
            }
            nexttok();
        } else {
            if (!evalexpr()) return 0;
            if (!dcitem(width)) return 0;
        }
        if (tokkind != ',') break;
        nexttok();
    }
    if (!lineend()) return errline("bad operand");
    return 1;
}

int dodc()
{
    if (!getsize(64, false)) return 0;
    // The counter is made even before listaddr is read, so that the listing shows where the bytes
    // really start.
    if (opsize != 0) evenloc(locidx);
    listaddr = ctr[locidx];
    return dcbody(sizebytes(opsize));
}

// Failure comes back through ok, since the returned number alone could not show it. Zero and
// negative counts are refused, so callers go on with at least 1.
i32 countoperand(bool &ok)
{
    i32 n = absoperand();
    ok = !experr;
    if (ok && n <= 0) {
        errline("illegal size");
        ok = false;
    }
    return n;
}

int dodz()
{
    if (!getsize(64, false)) return 0;
    bool ok;
    i32 n = countoperand(ok);
    if (!ok) return 0;
    // The product is formed in 64 bits because a large count times 4 would not fit in 32, and the
    // range check would then see a wrapped value.
    u64 total = static_cast<u64>(n) * static_cast<u64>(sizebytes(opsize));
    // No area of a loadable module comes near this.
    if (total > 0x1000000) return errline("value out of range");
    static const u8 zeros[256] = {};
    // The zeros go straight to putcode and not through codebuf, so the one-line limit does not
    // apply. A total of 600 goes out as 256, 256 and 88.
    for (u64 left = total; left > 0;) {
        int piece = left > 256 ? 256 : static_cast<int>(left);
        putcode(zeros, piece);
        left -= static_cast<u64>(piece);
    }
    nolistbytes = true;
    return 1;
}

// Reserves space by moving a counter without putting out bytes. The label is held in a local while
// the operand is read, because cursym is shared, and is then given the start address and a storage
// kind in place of what deflabel set.
int dodsdata()
{
    if (!getsize(64, false)) return 0;
    int c = sec == SRVSECT ? CRST : sec == SVSECT ? CSTA : -1;
    if (c >= 0 && opsize != 0) evenloc(c);
    u32 start = c >= 0 ? ctr[c] : 0;
    symnode *label = haslabel ? cursym : nullptr;
    bool ok;
    i32 n = countoperand(ok);
    if (!ok) return 0;
    if (label) {
        cursym = label;
        u16 kind = sec == SRVSECT ? KRME : KMEM;
        if (!(label->flags & FMULTI)) {
            label->type = static_cast<u16>((label->type & ~7u) | kind);
            // The value still holds the first pass's address here, so a difference means that the
            // two passes disagree on the layout.
            if (pass == 1 && label->value != static_cast<i32>(start)) errline("phasing error");
            label->value = static_cast<i32>(start);
        }
    }
    if (c >= 0) {
        u64 len = static_cast<u64>(n) * static_cast<u64>(sizebytes(opsize));
        ctr[c] = static_cast<u32>(ctr[c] + len);
    }
    haveaddr = true;
    listaddr = start;
    return 1;
}

int dovsect()
{
    bool remote = tokkind == TNAME && namebuf.compare(0, 6, "remote") == 0;
    if (tokkind == TNAME) nexttok();
    setsec(remote ? SRVSECT : SVSECT);
    return 1;
}

int totop()
{
    setsec(STOP);
    return 1;
}

int doalign()
{
    evenloc(locidx);
    if (sec == SVSECT) evenloc(CSTA);
    if (sec == SRVSECT) evenloc(CRST);
    return 1;
}

int dosyscall()
{
    storebe(0, 0x4E40, 2);
    // Set before the operand is read, so that emitw puts its word after the trap instruction.
    codelen = 2;
    if (!evalexpr()) return 0;
    return emitw();
}

int dotcall()
{
    if (!evalexpr()) return 0;
    bool reloc = terms.size() > termbase;
    // A value with terms left over is not final yet, so the range is checked just for plain
    // numbers. The number goes into the low bits of the trap: 3 gives 0x4E43.
    if (!reloc && (exprval < 0 || exprval > 15)) return errline("value out of range");
    fieldres f = emitfield(1, 1, 1);
    storebe(0, 0x4E40 | (static_cast<u32>(f.value) & 0xff), 2);
    codelen = 2;
    if (needcomma() <= 0) return 0;
    if (!evalexpr()) return 0;
    return emitw();
}

// Indexed by the mnemonic's opcode, so the order is fixed by the mnemonic table. assemble also
// relies on it: opcodes 1 to 3 with a byte suffix may start at an odd address.
int (*const datafuncs[])() = {dovsect, dodc, dodsdata, dodz, dosyscall, totop, doalign, dotcall};

bool namset = false, ttlset = false;
int usedepth = 0;

} // namespace

// Keeps sec and locidx in step; an index of -1 means that the section has no counter, and assemble
// tests for that before using ctr.
void setsec(secstate s)
{
    sec = s;
    switch (s) {
    case STOP: locidx = -1; break;
    case SPSECT: locidx = CCOD; break;
    case SVSECT: locidx = CDAT; break;
    case SRVSECT: locidx = CRDA; break;
    case STOPVSECT: locidx = -1; break;
    }
}

int dodata()
{
    codelen = 0;
    // With opinbuf on, assemble would store opword over the first two data bytes.
    opinbuf = false;
    return datafuncs[curent->opcode]();
}

int dodebug()
{
    if (!getsize(64, false)) return 0;
    // An odd debug counter gets one zero byte first. putcode works on the current section, so
    // locidx and linekind point at the debug area for the call and are then restored.
    if (opsize != 0 && (ctr[CDBG] & 1)) {
        int saved = locidx;
        u16 kind = linekind;
        locidx = CDBG;
        linekind = static_cast<u16>(linekind | 6);
        u8 zero = 0;
        putcode(&zero, 1);
        locidx = saved;
        linekind = kind;
    }
    fieldctr = CDBG;
    linerefs = 0x220;
    codelen = 0;
    opinbuf = false;
    if (!dcbody(sizebytes(opsize))) return 0;
    debugline = true;
    haveaddr = false;
    return 1;
}

int docom()
{
    if (!haslabel) return errline("label missing");
    symnode *label = cursym;
    if (!getsize(0, false)) return 0;
    bool ok;
    i32 n = countoperand(ok);
    if (!ok) return 0;
    cursym = label;
    settype(static_cast<u16>(KCOMMON | (sec == SRVSECT ? KRME : KMEM)));
    i32 v = static_cast<i32>(static_cast<u32>(n) * static_cast<u32>(sizebytes(opsize)));
    // The value of a common symbol is its size in bytes, not an address: a count of 10 with 4-byte
    // items gives 40.
    if (!(label->flags & FMULTI)) label->value = v;
    haveaddr = true;
    listaddr = static_cast<u32>(v);
    return 1;
}

int doends()
{
    setsec(SPSECT);
    return 1;
}

int dopsect()
{
    // asmpass clears psectcount, so the limit holds for each pass. A second psect still selects
    // SPSECT, which lets the lines after it be assembled.
    if (++psectcount > 1) {
        setsec(SPSECT);
        return errline("one psect per source file");
    }
    setsec(SPSECT);
    psecthdr();
    for (u32 &c : ctr) c = 0;
    return 1;
}

int dotopvsect()
{
    setsec(STOPVSECT);
    return 1;
}

int doend() { return 1; }

int doif()
{
    int code = curent->opcode;
    // Raised before anything can fail, so the line that closes this conditional still finds it
    // open after a bad operand.
    ++ifdepth;
    bool truth = true;
    if (code <= 5) {
        condexpr = true;
        int ok = evalexpr();
        condexpr = false;
        if (!ok) return 0;
        absexpr();
        i32 v = exprval;
        haveaddr = true;
        listaddr = static_cast<u32>(v);
        static bool (*const condfuncs[])(i32) = {
            [](i32 x) { return x == 0; }, [](i32 x) { return x != 0; }, [](i32 x) { return x < 0; },
            [](i32 x) { return x <= 0; }, [](i32 x) { return x >= 0; }, [](i32 x) { return x > 0; },
        };
        truth = condfuncs[code](v);
    } else if (code == 6) {
        warnline("ifp1 has no effect anymore");
    } else {
        if (tokkind != TNAME) return errline("bad operand");
        symnode *s = findsym(std::string_view(namebuf));
        // In the second pass FDEF may be left from the first, so FPASS2 is tested instead;
        // otherwise a symbol defined further down would change which branch is taken.
        bool def = s && (pass == 0 ? (s->flags & FDEF) != 0 : (s->flags & FPASS2) != 0);
        nexttok();
        truth = code == 7 ? def : !def;
    }
    // From here assemble counts nested conditionals in skipdepth itself and calls neither doif nor
    // doelse until it is back at 0.
    if (!truth) skipdepth = 1;
    return 1;
}

int doelse()
{
    if (ifdepth <= 0) return errline("conditional nesting error");
    // Reached when the lines above were being assembled, so opcode 1 starts skipping the other
    // branch and leaves ifdepth alone; opcode 0 closes the conditional.
    if (curent->opcode == 1)
        skipdepth = 1;
    else
        --ifdepth;
    return 1;
}

int douse()
{
    const char *p = opndstart ? opndstart : "";
    std::string name;
    char close = 0;
    std::string dir;
    // A quoted name is looked up in the directory of the first source file, one in angle brackets
    // under CDEF or its default, and a bare name is used as written.
    if (*p == '"') {
        close = '"';
        dir = srcdir + "/";
        ++p;
    } else if (*p == '<') {
        close = '>';
        const char *cdef = std::getenv("CDEF");
        dir = std::string(cdef ? cdef : "/dd/defs") + "/";
        ++p;
    }
    while (*p && *p != ' ' && *p != '\t' && *p != close) name += *p++;
    if (*p == close && close) ++p;
    lineptr = p;
    tokkind = TEOL;
    if (usedepth >= maxuse) return errline("use files nested too deeply");
    // Listed now because pushuse sets srclineno back to 0 for the new file.
    listline();
    std::string path = dir + name;
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (!f) {
        hosterr = errno;
        std::printf("\"%s\" - ", path.c_str());
        fatal("can't open file");
    }
    pushuse(f);
    ++usedepth;
    return 1;
}

void popped() { --usedepth; }

void resettitles()
{
    namtext.clear();
    ttltext.clear();
    namset = ttlset = false;
    usedepth = 0;
}

int dotitle()
{
    std::string text = opndstart ? opndstart : "";
    if (text.size() > maxtitle) text.resize(maxtitle);
    bool nam = curent->opcode == 0;
    bool &seen = nam ? namset : ttlset;
    // The first pass keeps the first text it meets, so the second pass can head its first page
    // with it; in the second pass each new text replaces the last.
    if (pass == 0 && seen) return skiprest();
    seen = true;
    (nam ? namtext : ttltext) = text;
    return skiprest();
}

int dopage()
{
    newpage();
    liston = false;
    return skiprest();
}

int dospc()
{
    if (tokkind != TNUM) return errline("constant definition");
    i32 n = tokval;
    nexttok();
    // A page of blank lines is the most a count can mean.
    if (n > lpp) n = lpp;
    for (i32 i = 0; i < n; ++i) listeol();
    liston = false;
    return 1;
}

int dofail()
{
    std::string text = opndstart ? opndstart : "";
    skiprest();
    errline(text.c_str());
    return 0;
}

int doequ()
{
    if (!haslabel) return errline("label missing");
    symnode *label = cursym;
    u16 kind = static_cast<u16>(curent->opcode);
    settype(kind);
    // The opcode doubles as the symbol's type, and a KSET symbol may not be global.
    if (kind == KSET && (label->flags & FGLOBAL)) return errline("illegal global symbol");
    if (!evalexpr()) return 0;
    cursym = label;
    setvalue(exprval);
    haveaddr = true;
    listaddr = static_cast<u32>(exprval);
    return 1;
}

int dodo()
{
    if (!getsize(64, false)) return 0;
    symnode *label = haslabel ? cursym : nullptr;
    bool ok;
    i32 n = countoperand(ok);
    if (!ok) return 0;
    i32 len = static_cast<i32>(static_cast<u32>(n) * static_cast<u32>(sizebytes(opsize)));
    bool lo = curent->opcode == 1;
    if (opsize != 0 && (orgctr & 1)) orgctr += lo ? -1 : 1;
    // Counting down gives negative offsets: from orgctr 0, a 4-byte item gets -4 and a 2-byte item
    // after it -6, while orgctr itself grows to 6.
    i32 v = lo ? -(orgctr + len) : orgctr;
    if (label) {
        cursym = label;
        settype(KEQU);
        dropterms();
        setvalue(v);
    }
    haveaddr = true;
    listaddr = static_cast<u32>(v);
    orgctr += len;
    return 1;
}

int doorg()
{
    i32 v = absoperand();
    // After a bad operand the old orgctr stays in force and is what the listing shows.
    if (!experr) orgctr = v;
    haveaddr = true;
    listaddr = static_cast<u32>(orgctr);
    return 1;
}


} // namespace kas
