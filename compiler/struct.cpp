// Struct and union values, always handled through their address: named
// objects, dereferences, assignment by block copy (a counted loop or
// unrolled moves), ?: with struct arms, arguments copied onto the stack,
// the copy into a function's static return area and calls that return
// the address of such a copy.
#include "kcc.h"

namespace kcc {

namespace {

constexpr typeword addrtype = 0x41; // a plain address: pointer to char

int32_t tagsize(const exnode *n) { return n->tag ? n->tag->size : n->size; }
// Long moves only where the tag promises an even address.
bool aligned(const exnode *n) { return n->tag && (n->tag->flags & symeven); }

void strunit(exnode *n, int unit)
{
    n->size = unit;
    n->type = unit == 1 ? typeword(tchar) : unit == 2 ? typeword(tshort) : typeword(tint);
}

void strstep(exnode *n, int32_t k)
{
    if (n->op == tname)
        n->offset += k;
    else
        n->value += k;
}

void setmode(exnode *n, int mode) { n->eaword = (n->eaword & ~0xf00) | (mode << 8); }

exnode *intconst(int32_t v, const exnode *at)
{
    exnode *c = newnode(tint_, nullptr, nullptr, v, at->line, at->col);
    c->type = tint;
    c->size = 4;
    return c;
}

exnode plainareg(int reg)
{
    exnode r{};
    r.op = lareg;
    r.type = addrtype;
    r.size = 4;
    r.eaword = (1 << 8) | (reg & 7);
    return r;
}

// The node's address (by lea) or value (by move) into a new scratch
// address register, which the node then is.
void intonew(exnode *n, int op)
{
    exnode v = *n;
    if (op == mlea) {
        v.eaword &= ~eamem;
    } else {
        v.type = tint;
        v.size = 4;
    }
    freeop(n);
    exnode *t = dregstash(lareg, 1, 0, nullptr, addrtype);
    exnode dst = *t;
    regowner[(dst.eaword & 7) + 8] = &dst;
    genlong(op, &v, &dst);
    setloc(n, &dst);
}

// The struct's address into a scratch address register (mode 1, or the
// register's own (An) when it already holds the address).
void strbase(exnode *n)
{
    if (n->op != lareg || isaregvar(n)) {
        intonew(n, mlea);
        return;
    }
    int mode = eamode(n);
    if ((mode == 2 && n->value == 0) || mode == 1) {
        n->eaword &= ~eamem;
        return;
    }
    exnode v = *n;
    v.eaword &= ~eamem;
    v.type = addrtype;
    int reg = n->eaword & 7;
    if (mode == 6) {
        int idx = (n->eaword >> 3) & 7;
        if (regowner[idx] == n)
            regowner[idx] = nullptr;
    }
    exnode base = plainareg(reg);
    gen(mlea, &v, &base);
    n->eaword = (n->eaword & 0x7000) | (1 << 8) | reg;
    n->value = 0;
}

// A displacement that the unrolled moves would carry past 16 bits is
// taken into the register first.
void keepnear(exnode *n, int32_t size)
{
    if (n->op != lareg || !(eamode(n) == 2 || eamode(n) == 5))
        return;
    if (n->value >= -32768 && n->value <= 32767 - size)
        return;
    strbase(n);
    setmode(n, 2);
    n->eaword |= eamem;
}

void strarm(exnode *n)
{
    tranexp(n);
    strbase(n);
    // The arm's value is the address itself, so that ?: can move it into
    // the other arm's register; the caller takes it as memory again.
    setmode(n, 1);
    n->eaword &= ~eamem;
}

void moveunit(exnode *src, exnode *dst, int unit)
{
    strunit(src, unit);
    strunit(dst, unit);
    gen(mmove, src, dst);
}

} // namespace

void strcopy(exnode *dst, exnode *src, bool used)
{
    int32_t size = tagsize(dst);
    int unit = aligned(dst) ? 4 : 1;
    int32_t count = size / unit, rest = size % unit;
    typeword stype = src->type;
    int32_t ssize = src->size;
    if (count > 5) {
        exnode *ctr = intconst(count - 1, dst);
        strbase(src);
        strbase(dst);
        setmode(src, 3);
        setmode(dst, 3);
        src->eaword |= eamem;
        dst->eaword |= eamem;
        todreg(ctr);
        int32_t lab = newlabel();
        putlabref(lab);
        lastjump = 0;
        flagreg = -1;
        moveunit(src, dst, unit);
        gen(mdb, ctr, labnode(lab), 143);
        if (count > 32767) {
            // dbra counts 16 bits: the upper half runs the outer loop.
            exnode w = *ctr;
            w.type = tshort;
            w.size = 2;
            gen(madd, lconst(1), &w);
            exnode l = *ctr;
            l.type = tint;
            l.size = 4;
            gen(msub, lconst(1), &l);
            genlong(mbcc, labnode(lab), nullptr, tuge);
        }
        if (rest >= 2)
            moveunit(src, dst, 2);
        if (rest & 1)
            moveunit(src, dst, 1);
        freeop(ctr);
        freenode(ctr);
        int sreg = src->eaword & 7, dreg = dst->eaword & 7;
        if (used) {
            exnode as = plainareg(sreg);
            if (size <= 32767) {
                exnode back = as;
                back.eaword = (5 << 8) | sreg;
                back.value = -size;
                gen(mlea, &back, &as);
            } else {
                gen(madd, lconst(-size), &as);
            }
            setmode(src, 2);
        }
        forgetreg(sreg + 8);
        forgetreg(dreg + 8);
    } else {
        if (count > 1 || rest == 3) {
            foldindex(src);
            foldindex(dst);
        }
        keepnear(src, size);
        keepnear(dst, size);
        for (int32_t i = 0; i < count; i++) {
            moveunit(src, dst, unit);
            strstep(src, unit);
            strstep(dst, unit);
        }
        if (rest >= 2) {
            moveunit(src, dst, 2);
            strstep(src, 2);
            strstep(dst, 2);
        }
        if (rest & 1) {
            moveunit(src, dst, 1);
            strstep(src, 1);
            strstep(dst, 1);
        }
        if (used)
            strstep(src, -size);
    }
    src->type = stype;
    src->size = ssize;
    freeop(dst);
}

void strpush(exnode *n)
{
    int32_t room = (tagsize(n) + 3) / 4 * 4;
    exnode sp = plainareg(7);
    exnode below = sp;
    below.eaword = (5 << 8) | 7;
    below.value = -room;
    gen(mlea, &below, &sp);
    stackoff -= room;
    if (stackoff < stacklow)
        stacklow = stackoff;
    exnode dst = sp;
    dst.eaword = (2 << 8) | 7 | eamem;
    dst.type = n->type;
    dst.tag = n->tag;
    dst.size = n->size;
    strcopy(&dst, n, false);
}

void transtrun(exnode *n)
{
    switch (n->op) {
    case tname:
        if (isremname(n))
            remoteaddr(n);
        return;
    case tderef:
        indirect(n);
        return;
    case tassign: {
        exnode *l = n->left, *r = n->right;
        tranneedier(l, r);
        strcopy(l, r, n->parent != nullptr);
        setloc(n, r);
        return;
    }
    case tquest:
        tranquest(n, strarm);
        if (n->parent) {
            setmode(n, 2);
            n->eaword |= eamem;
        }
        return;
    case tcall: {
        trancall(n);
        intonew(n, mmovea);
        setmode(n, 2);
        n->eaword |= eamem;
        return;
    }
    default: {
        comperr(n, "transtrun");
        exnode *p = n->parent;
        dummyref(n);
        n->parent = p;
        return;
    }
    }
}

void retstruct(exnode *e)
{
    e->parent = e; // the value is wanted
    tranexp(e);
    exnode area{};
    area.op = tname;
    area.sym = retarea;
    area.type = rettype;
    area.tag = rettag;
    area.size = retarea ? retarea->size : 0;
    strcopy(&area, e, false);
    freeop(e);
    e->parent = nullptr;
    // The area's address is the function's value.
    exnode *name = newnode(tname, nullptr, nullptr, 0, e->line, e->col);
    name->sym = retarea;
    name->type = rettype;
    name->tag = rettag;
    exnode *addr = newnode(taddr, name, nullptr, 0, e->line, e->col);
    addr->type = incref(rettype);
    addr->size = 4;
    name->parent = addr;
    addr->parent = addr;
    tranexp(addr);
    loadreg(addr, ldreg, true, 0);
    freeop(addr);
    addr->parent = nullptr;
    freetree(addr);
}

} // namespace kcc
