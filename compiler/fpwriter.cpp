// The floating-point instruction writer and the 68881 registers: one
// floating operation becomes a 68881 instruction (-t881), a call of a math
// routine, or integer moves of the value's long words. The fp register
// tables, their allocation, locks and spills live here too.
#include "kcc.h"

#include <cmath>
#include <cstring>
#include <string>

namespace kcc {

namespace {

bool isdbl(const exnode *n) { return n && n->type == tdouble; }
bool isdpair(const exnode *n) { return n && n->op == ldreg && n->type == tdouble; }
bool inmode(const exnode *n, int mode) { return n && n->op == lareg && eamode(n) == mode; }

struct mathrow {
    int op;
    const char *fname, *dname;
};

const mathrow mathtab[] = {
    {tplus, "FAdd", "DAdd"}, {tminus, "FSub", "DSub"}, {ttimes, "FMul", "DMul"}, {tdiv, "FDiv", "DDiv"},
    {tpreinc, "FInc", "DInc"}, {tpostinc, "FInc", "DInc"},
    {tpredec, "FDec", "DDec"}, {tpostdec, "FDec", "DDec"},
    {mneg, "FNeg", "DNeg"},
    {teq, "FCmp", "DCmp"}, {tne, "FCmp", "DCmp"}, {tle, "FCmp", "DCmp"}, {tlt, "FCmp", "DCmp"},
    {tge, "FCmp", "DCmp"}, {tgt, "FCmp", "DCmp"}, {mcmp, "FCmp", "DCmp"},
    {cftod, "FtoD", "FtoD"}, {cdtof, "DtoF", "DtoF"}, {cltof, "LtoF", "LtoF"}, {cutof, "UtoF", "UtoF"},
    {cftol, "FtoL", "FtoL"}, {cftou, "FtoU", "FtoU"}, {cltod, "LtoD", "LtoD"}, {cdtol, "DtoL", "DtoL"},
    {cdtou, "DtoU", "DtoU"}, {cutod, "UtoD", "UtoD"},
};

// The routines whose operands leave d1 out: a value there belongs to
// someone else, though the routine may change it. Those from "FtoD" on
// return a double and so need d1 for the result.
const char *const nod1[] = {"FNeg", "FInc", "FDec", "FtoL", "FtoU", "LtoF", "UtoF",
                            "FtoD", "LtoD", "UtoD"};

int nod1kind(const char *name)
{
    for (int i = 0; i < int(sizeof nod1 / sizeof *nod1); i++)
        if (std::strcmp(nod1[i], name) == 0)
            return i < 7 ? 1 : 2;
    return 0;
}

exnode scratchdreg(int reg, typeword t)
{
    exnode n{};
    n.op = ldreg;
    n.type = t;
    n.size = sizeoftype(t);
    n.eaword = (1 << 8) | reg;
    n.line = tokline;
    n.col = tokpos;
    return n;
}

// A movem that loads a pair writes both registers; neither keeps a cached
// value.
void forgetpair(const exnode *dst)
{
    if (isdpair(dst))
        forgetreg((dst->eaword & 7) + 1);
}

// The first long words of a double, then the second ones.
void highfirst(int op, exnode *src, exnode *dst)
{
    gen(op, src, dst);
    frest(src, 0);
    frest(dst, 0);
    gen(op, src, dst);
    frest(src, 1);
    frest(dst, 1);
}

// A double moved as two long words, or a value of one long word.
void moveparts(int op, exnode *src, exnode *dst)
{
    if (!isdbl(src)) {
        gen(op, src, dst);
        return;
    }
    if (dst && ((isdpair(src) && fismem(dst) && !inmode(dst, 3)) ||
                (fismem(src) && !inmode(src, 4) && isdpair(dst)))) {
        gen(op == mpush ? msave : mregmove, src, dst);
        forgetpair(dst);
        return;
    }
    if (src->op == ldpush) {
        gen(op, src, dst);
        forgetpair(dst);
        return;
    }
    // A stepping address register reads or writes the high word first,
    // and so does a pair moved one register down, whose low register
    // would otherwise be overwritten before it is read; everything else
    // moves the low word first, which also stacks a push in memory order.
    bool down = isdpair(src) && isdpair(dst) && (dst->eaword & 7) + 1 == (src->eaword & 7);
    if (inmode(dst, 3) || inmode(src, 3) || down) {
        highfirst(op, src, dst);
        return;
    }
    frest(src, 0);
    frest(dst, 0);
    gen(op, src, dst);
    frest(src, 1);
    frest(dst, 1);
    gen(op, src, dst);
}

void fgenint(int op, exnode *src, exnode *dst)
{
    if (const char *name = mathname(op, src)) {
        fcall(name);
        return;
    }
    switch (op) {
    case mexg:
        if (isdbl(src))
            highfirst(mexg, src, dst);
        else
            gen(mexg, src, dst);
        return;
    case mpush:
        if (isdpair(src)) {
            gen(msave, src, nullptr);
            freeop(src);
            src->op = ldpush;
            return;
        }
        moveparts(op, src, dst);
        return;
    case mmove:
        moveparts(op, src, dst);
        return;
    default:
        gen(op, src, dst);
        return;
    }
}

#if KCC_TARGET020

bool isfreg(const exnode *n) { return n && n->op == lfreg; }

void stackdown(int32_t n)
{
    stackoff -= n;
    if (stackoff < stacklow)
        stacklow = stackoff;
}

// The 68881 size suffix of an operand by its base type.
char fsuffix(const exnode *n)
{
    switch (n->type & 0x3f) {
    case tchar: case tuchar: return 'b';
    case tshort: case tushort: return 'w';
    case tint: case tunsigned: return 'l';
    case tfloat: return 's';
    case tdouble: return 'd';
    default: return 'x';
    }
}

// The bytes an operand of a suffix takes as an immediate: the 68881 reads
// a byte or a word from one extension word, a single or a long from two,
// a double from four. Counting by the suffix, not by the last integer
// instruction's size, keeps the length note equal to what is assembled.
unsigned immbytes(char sfx)
{
    switch (sfx) {
    case 'b': case 'w': return 2;
    case 'l': case 's': return 4;
    case 'd': return 8;
    default: return 12;
    }
}

// What popping an operand of a suffix moves sp by (sp stays even).
int32_t popbytes(char sfx)
{
    switch (sfx) {
    case 'b': case 'w': return 2;
    case 'd': return 8;
    case 'x': return 12;
    default: return 4;
    }
}

// A double held in fp register fr taken to a data register pair through
// the stack: the 68881 moves a double to memory only.
void fregtopair(exnode *fr, exnode *pair)
{
    putmnem("fmove.d ");
    putopnd(lfreg, fr, 0);
    putstr(",-(sp)");
    endinst(4);
    stackdown(8);
    exnode pushed = *pair;
    pushed.op = ldpush;
    gen(mregmove, &pushed, pair);
    forgetpair(pair);
}

void fgen881(int op, exnode *src, exnode *dst)
{
    const char *mn;
    bool bytestep = false;
    switch (op) {
    case tpreinc: case tpostinc: mn = "fadd"; bytestep = true; break;
    case tpredec: case tpostdec: mn = "fsub"; bytestep = true; break;
    case mneg: mn = "fneg"; break;
    case madd: mn = "fadd"; break;
    case msub: mn = "fsub"; break;
    case ttimes: mn = "fmul"; break;
    case tdiv: mn = "fdiv"; break;
    case teq: case tne: case tle: case tlt: case tge: case tgt: case mcmp:
        mn = dst ? "fcmp" : "ftst";
        break;
    case mpush: mn = "fmove"; break;
    case mmove: mn = "fmove"; break;
    case cftol: case cdtol: mn = "fintrz"; break;
    case cftod: case cdtof: case cftou: case cltod: case cdtou: case cutod:
        comperr(src, "fgen conversion");
        return;
    default:
        gen(op, src, dst);
        return;
    }
    asuffix = isuffix = false;
    exnode *so = src && !isfreg(src) ? src : dst && !isfreg(dst) ? dst : nullptr;
    if (so && so == dst && isdpair(dst) && op == mmove) {
        fregtopair(src, dst);
        return;
    }
    if (so && so == src && isdpair(src))
        fgen(mpush, src, nullptr); // read back from the stack below
    char sfx = so ? fsuffix(so) : 'x';
    if (bytestep)
        sfx = 'b';
    else if (op == mpush)
        sfx = 'd';
    inslen = 4;
    putmnem(std::string(mn) + "." + sfx + " ");
    if (src) {
        switch (src->op) {
        case ldpush:
            stackoff += 8;
            putopnd(ldpush, src, 0);
            break;
        case lpush:
            src->op = lpop;
            stackoff += popbytes(sfx);
            putopnd(lpop, src, 0);
            break;
        case tdouble_:
            if (src->bytes) {
                double d;
                uint64_t bits;
                std::memcpy(&d, src->bytes, 8);
                std::memcpy(&bits, &d, 8);
                char buf[40];
                std::snprintf(buf, sizeof buf, "#0x%08lx%08lx", long(uint32_t(bits >> 32)),
                              long(uint32_t(bits)));
                putstr(buf);
                inslen += 8;
                break;
            }
            [[fallthrough]];
        case tint_:
        case lfloat:
            immlen = 1; // counted here by the suffix
            putopnd(src->op, src, 0);
            inslen += immbytes(sfx);
            break;
        default:
            putopnd(src->op, src, 0);
            break;
        }
    }
    if (dst) {
        putch(',');
        putopnd(dst->op, dst, 0);
    } else if (op == mpush) {
        putstr(",-(sp)");
    }
    endinst(inslen);
    if (dst)
        forgetreg(regof(dst));
    if (op == mpush && !dst) {
        stackdown(8);
        freeop(src);
        src->op = ldpush;
    }
}

exnode fregnode{};
exnode constnode{};

#endif

} // namespace

const char *mathname(int op, const exnode *src)
{
    for (const mathrow &r : mathtab)
        if (r.op == op)
            return isdbl(src) ? r.dname : r.fname;
    return nullptr;
}

void fgen(int op, exnode *src, exnode *dst)
{
#if KCC_TARGET020
    if (mathmode == 2 && (isfreg(src) || isfreg(dst))) {
        fgen881(op, src, dst);
        return;
    }
#endif
    fgenint(op, src, dst);
}

void fcall(const char *name)
{
    // A live value in d1 that the routine does not read would be lost:
    // it is kept on the stack across the call. A routine that returns a
    // double in d0:d1 leaves no room for it.
    exnode *keep = regowner[1];
    exnode d1 = scratchdreg(1, tint);
    int kind = keep && keep != regowner[0] ? nod1kind(name) : 0;
    if (kind == 2)
        comperr(keep, "fcall d1");
    if (kind == 1)
        gen(mpush, &d1, nullptr);
    std::string n = name;
    if (mathmode == 1) {
        if (is020) {
            putmnem("bsr.l _T$" + n);
            endinst(6);
        } else {
            putmnem("bsr _T$" + n);
            putnl();
        }
    } else {
        putmnem("tcall T$Math1,T$" + n);
        putnl();
    }
    forgetreg(0);
    forgetreg(1);
    if (kind == 1) {
        exnode popped = d1;
        popped.op = lpush;
        gen(mmove, &popped, &d1);
    }
}

bool fismem(const exnode *n)
{
    return n && n->op != ldreg && n->op != lfloat && n->op != tdouble_;
}

void frest(exnode *n, int back)
{
    if (!n)
        return;
    int step = back ? -4 : 4;
    switch (n->op) {
    case tname:
        n->offset += step;
        return;
    case tdouble_:
        n->offset = back ? 0 : 1;
        return;
    case ldreg:
        n->eaword = (n->eaword & ~7) | ((n->eaword + (back ? -1 : 1)) & 7);
        return;
    case lareg:
        n->value += step;
        return;
    default:
        comperr(n, "frest");
        return;
    }
}

#if KCC_TARGET020

int ffindreg(int start)
{
    for (int r = start < 0 ? 0 : start; r < 8; r++)
        if (!(freglock & (1u << r)) && !fregowner[r])
            return r;
    return -1;
}

int fgetreg(int start, exnode *node)
{
    int r = ffindreg(start);
    if (r < 0)
        return -1;
    fregowner[r] = node;
    fregused = uint8_t(fregused | (1u << r));
    return r;
}

void fregfree(int n)
{
    if (n < 0 || n > 7)
        return;
    if (!fislocked(n) && !fregowner[n]) {
        errnum(69);
        std::printf("freg=%d\n", n);
    }
    fregowner[n] = nullptr;
}

bool fislocked(int n) { return n >= 0 && n < 8 && (freglock & (1u << n)); }

bool fisregvar(const exnode *n) { return isfreg(n) && fislocked(n->eaword & 7); }

exnode *fregstash(int start)
{
    fregnode = exnode{};
    fregnode.op = lfreg;
    fregnode.type = tdouble;
    fregnode.size = 8;
    fregnode.line = tokline;
    fregnode.col = tokpos;
    int n = fgetreg(start, &fregnode);
    if (n < 0) {
        int victim = -1;
        for (int r = 0; r < 8 && victim < 0; r++)
            if (fregowner[r] && !fislocked(r))
                victim = r;
        if (victim >= 0) {
            fgen(mpush, fregowner[victim], nullptr);
            n = fgetreg(0, &fregnode);
        }
        if (n < 0) {
            comperr(&fregnode, "freg stash");
            n = 0;
        }
    }
    fregnode.eaword = (1 << 8) | n;
    return &fregnode;
}

void fspill(exnode *node, int start)
{
    if (ffindreg(start) < 0) {
        fgen(mpush, node, nullptr);
        return;
    }
    int old = node->eaword & 7;
    exnode *fresh = fregstash(start);
    fgen(mmove, node, fresh);
    fregfree(old);
    node->eaword = fresh->eaword;
    fregowner[fresh->eaword & 7] = node;
}

exnode *fconst(double v, typeword t)
{
    if (constnode.op == tdouble_ && constnode.bytes)
        xfree(constnode.bytes); // a constant never taken over by a node
    constnode = exnode{};
    constnode.type = t;
    constnode.line = tokline;
    constnode.col = tokpos;
    if (t == tdouble) {
        constnode.op = tdouble_;
        constnode.size = 8;
        // -0.0 keeps its block: only +0.0 reads as the missing value.
        if (v != 0.0 || std::signbit(v)) {
            constnode.bytes = static_cast<unsigned char *>(xalloc(8));
            std::memcpy(constnode.bytes, &v, 8);
        }
    } else {
        float f = float(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        constnode.op = lfloat;
        constnode.size = 4;
        constnode.value = int32_t(bits);
    }
    return &constnode;
}

#endif

} // namespace kcc
