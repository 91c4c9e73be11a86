// Sections of the psect and the end of the compilation.
#include "kcc.h"

#include <cstring>

namespace kcc {

// Two data objects of different classes in a row get an " ends" and a
// new " vsect" between them; the optimizer merges them later.
void setsect(int cls)
{
    // Class 0 never stops here: it asks for the open section to be closed, and writes nothing if
    // none is open.
    if (cls != 0 && (cls & 0xff) == cursect)
        return;
    if (cursect != 0)
        putline("ends");
    // For -1 this comes on top of the "ends" that closes an open vsect, and ends the psect itself.
    if (cls == -1)
        putline("ends");
    else if (cls == cremstatic || cls == cremglobal)
        putline("vsect remote");
    else if (cls != 0)
        putline("vsect");
    cursect = cls & 0xff;
}

void finish()
{
    // The open data section is closed before the strings go out, and the psect only after the
    // strings and the debug records.
    setsect(0);
    dumpstrings();
    if (debugopt)
        dbgendfile();
    setsect(-1);
    if (errcount)
        putline("fail source errors");
}

} // namespace kcc

namespace kcc {

namespace {

int bitcount(unsigned v)
{
    int n = 0;
    // Each turn clears the lowest set bit, so the loop runs once per set bit: 0x0c, 0x08, 0 counts
    // 2.
    for (; v; v &= v - 1)
        n++;
    return n;
}

bool hasptr(typeword t)
{
    // The low six bits hold the base type and each pair above them one derivation, so an array of
    // pointers is found too.
    for (t >>= 6; t; t >>= 2)
        if ((t & 3) == dptr)
            return true;
    return false;
}

// The save mask of the exit: d0, and d1 when it carries a parameter or
// half of a double result, are never restored.
unsigned savemask()
{
    unsigned m = regused & ~1u;
    if (regparams == 2)
        m &= ~2u;
    return m;
}

// The prologue is written before the body shows which registers it uses, so it names the masks by
// label and frameequs gives the values afterwards. A fpmasklab of 0 means that no floating
// registers are saved.
int32_t fpmasklab = 0;
int32_t regmasklab = 0;
int32_t stacklab = 0;

void equ(int32_t lab, uint32_t v)
{
    putlabref(lab);
    putstr(" equ ");
    puthex(v);
    endinst(0);
}

} // namespace

void putalign(typeword t, const symrec *tag)
{
    if ((isarray(t) || isstruct(t)) && evenalign(t, tag))
        putline("align");
}

void genstorage(symrec *s, int32_t size, bool local)
{
    setsect(s->sclass);
    putalign(s->type, s->tag);
    switch (s->sclass) {
    case cglobal:
    case cremglobal:
        putglobal(s->name, true);
        break;
    case cstatic:
    case cremstatic:
        if (local)
            putlabref(s->value);
        else
            putglobal(s->name, false);
        break;
    default:
        break;
    }
    typeword b = basetype(s->type);
    char letter = 'b';
    int32_t count = size;
    // The count is in units of the letter: six bytes of short give ds.w 3, and char *p[3] gives
    // ds.l 3 because hasptr looks past its char base.
    if (b == tint || b == tunsigned || b == tenum || b == tfloat || b == tdouble || hasptr(s->type)) {
        letter = 'l';
        count = size / 4;
    } else if (b == tshort || b == tushort) {
        letter = 'w';
        count = size / 2;
    }
    putmnem(std::string("ds.") + letter + " " + std::to_string(count));
    putnl();
}

void profname(const char *name, int32_t lab)
{
    putstrdata(lab, reinterpret_cast<const unsigned char *>(name), std::strlen(name), asmout);
}

void prologue(symrec *fn, int written, int32_t)
{
    putmnem("ttl " + std::string(fn->name).substr(0, 8));
    putnl();
    fpmasklab = has881 && mathmode == 2 ? newlabel() : 0;
    regmasklab = newlabel();
    if (debugopt)
        dbgfunc(fn, written, regmasklab, fpmasklab);
    putglobal(fn->name, written != cstatic && written != cremstatic);
    putline("link a5,#0");
    if (fpmasklab)
        putline("fmovem.x #_" + std::to_string(fpmasklab) + ",-(sp)");
    // savemask leaves out the parameter registers, so they are or-ed in here: !1 saves d0 as well,
    // !3 both d0 and d1.
    std::string save = "movem.l #_" + std::to_string(regmasklab);
    if (regparams == 1)
        save += "!1";
    else if (regparams == 2)
        save += "!3";
    putline(save + ",-(sp)");
    framelab = newlabel();
}

void stkcheck()
{
    stacklab = newlabel();
    putline("move.l #_" + std::to_string(stacklab) + ",d0 :6");
    // The check's own call must not change callroom, which frameequs subtracts when it works out
    // the value of stacklab.
    int32_t saved = callroom;
    exnode *n = newnode(tname, nullptr, nullptr, 0, tokline, tokpos);
    n->sym = stkchecksym;
    n->type = stkchecksym->type;
    genlong(mcall, n, nullptr);
    freenode(n);
    callroom = saved;
}

void epilogue()
{
    int32_t n = 0;
    if (has881 && mathmode == 2 && fregused) {
        // n is the distance below a5, so sp may stand anywhere. Two floating and three other
        // registers are read from -24(a5) and -36(a5). Saved parameters need no count here: movem
        // stores d0 and d1 lowest, below the registers restored.
        n = 12 * bitcount(fregused);
        // The displacement makes it 6 bytes; the note says so for the
        // optimizer's branch lengths.
        putmnem("fmovem.x -" + std::to_string(n) + "(a5),#_" + std::to_string(fpmasklab));
        endinst(6);
    }
    unsigned m = savemask();
    if (m) {
        n += 4 * bitcount(m);
        putline("movem.l -" + std::to_string(n) + "(a5),#_" + std::to_string(regmasklab));
    }
    putline("unlk a5");
}

void frameequs()
{
    if (!nostkcheck)
        equ(stacklab, uint32_t(stacklow - callroom - 64));
    unsigned m = savemask();
    equ(regmasklab, m);
    // With d2, d3 and a2 used and one register parameter, the mask is 0x40c and size is 4 * (3 +
    // 1) = 16. The 8 added for framelab covers the old a5 and the return address, giving 24.
    int32_t size = 4 * (bitcount(m) + regparams);
    if (has881 && mathmode == 2) {
        unsigned rev = 0;
        // The floating mask runs the other way round, register i at bit 7 - i: fp2 and fp3, 0x0c
        // in fregused, become 0x30.
        for (int i = 0; i < 8; i++)
            if (fregused & (1u << i))
                rev |= 0x80u >> i;
        equ(fpmasklab, rev);
        size += 12 * bitcount(fregused);
    }
    equ(framelab, uint32_t(size + 8));
}

} // namespace kcc
