// Bit-field members: reads, assignments, compound assignments and
// increments, with the 68020 bit-field instructions or, under -b and
// always on the 68000, by shifts and masks of the storage unit loaded
// into a data register; the field and sign masks that conditions test
// with, and the width a shifted read ends in.
//
// A value that is used after a write is always read back from the field,
// so that it is the stored value, cut to the field's width and extended
// by its sign: the register that was written holds the uncut value.
#include "kcc.h"

#include <cstdio>
#include <string>

namespace kcc {

namespace {

struct field {
    typeword b; // the field's base type
    int o;      // offset from the unit's top bit
    int w;      // width
    typeword u; // the unit's type
    int U;      // the unit's width
    int S;      // the field's lowest bit
};

field fieldof(typeword t)
{
    field f;
    f.b = t & 0x1f;
    f.o = int((t >> 6) & 31);
    f.w = int((t >> 11) & 31) + 1;
    f.u = (t >> 17) & 31;
    f.U = 8 * typesize(f.u);
    if (f.U == 0) {
        f.u = tint;
        f.U = 32;
    }
    f.S = f.U - f.o - f.w;
    return f;
}

uint32_t valmask(const field &f) { return f.w >= 32 ? 0xffffffffu : (1u << f.w) - 1; }

// The distance of the field from bit 31 once the unit sits in the low end
// of a data register.
int regoffset(const field &f) { return f.o + (f.U == 8 ? 24 : f.U == 16 ? 16 : 0); }


void settype(exnode *r, typeword t)
{
    r->type = t;
    r->size = typesize(t);
}

// A fresh heap node holding a new data register of type t.
exnode *newdreg(typeword t)
{
    exnode *t0 = dregstash(ldreg, 1, 0, nullptr, t);
    exnode *r = newnode(ldreg, nullptr, nullptr, 0, t0->line, t0->col);
    exnode keep = *t0;
    r->eaword = keep.eaword;
    settype(r, t);
    regowner[r->eaword & 7] = r;
    return r;
}

void dropreg(exnode *r)
{
    if (!r)
        return;
    freeop(r);
    freenode(r);
}

// The unit operand as the instruction sees it: at the unit's own size.
exnode unitof(exnode *F)
{
    exnode u = *F->left;
    field f = fieldof(F->type);
    u.type = f.u;
    u.size = typesize(f.u);
    return u;
}

// The registers a location names now belong to it (after it was copied).
void reown(exnode *x)
{
    exnode tmp = *x;
    setloc(x, &tmp);
}

exnode placeholder{};

// Translates x as a value whose result is wanted.
void tranused(exnode *x)
{
    exnode *p = x->parent;
    placeholder = exnode{};
    placeholder.op = tint_;
    x->parent = &placeholder;
    tranexp(x);
    x->parent = p;
}

void unittran(exnode *F)
{
    if (F->op != tconv || !F->left) {
        comperr(F, "tranbit");
        return;
    }
    exnode *u = F->left;
    if (!(u->type & bitfieldflag) && typesize(u->type))
        u->size = typesize(u->type);
    exnode *p = u->parent;
    u->parent = F;
    tranexp(u);
    u->parent = p;
    unspill(u);
    if (u->op == lareg && eamode(u) != 1 && !(u->eaword & eamem))
        comperr(u, "tranbit");
}

#if KCC_TARGET020
void bitref(exnode *F);
void genbf(int op, exnode *src, exnode *dst);
#endif

} // namespace

uint32_t bitmask(typeword t)
{
    field f = fieldof(t);
    return valmask(f) << f.S;
}

uint32_t bitsign(typeword t)
{
    field f = fieldof(t);
    return 1u << (f.S + f.w - 1);
}

typeword bitunit(typeword t)
{
    field f = fieldof(t);
    int o = regoffset(f);
    bool uns = isunsigned(f.b);
    if (uns) {
        int s = o + f.w;
        if (f.w <= 16 && s > 8 && s < 22)
            o = 16 - f.w;
        else if (s % 16 == 14 || s % 16 == 15)
            o += 16 - s % 16;
        if (o + f.w == 16 || o + f.w == 32)
            return f.b;
    }
    int h = o < 9 ? 0 : o <= 20 ? (f.w <= 16 ? 16 : 0) : (f.w <= 8 ? 24 : 16);
    if (h + f.w <= 16)
        h = 16;
    typeword r = h == 0 ? tint : h == 16 ? tshort : tchar;
    return uns ? r + 1 : r;
}

namespace {

void shiftby(bool arith, exnode *r, int n)
{
    int op = n < 0 ? mlsl : arith ? masr : mlsr;
    int k = n < 0 ? -n : n;
    while (k > 0) {
        int step = k > 8 ? 8 : k;
        gen(op, lconst(step), r);
        k -= step;
    }
}

exnode *bitcopyreg(exnode *x, typeword t)
{
    exnode *r = newdreg(t);
    exnode src = *x;
    if (isdata(x)) {
        src.type = tint;
        src.size = 4;
        settype(r, tint);
    }
    gen(mmove, &src, r);
    settype(r, t);
    return r;
}

// The field's value by shifts and masks, in a register of its read width.
exnode *bitextsh(exnode *F)
{
    unittran(F);
    field f = fieldof(F->type);
    exnode unit = unitof(F);
    exnode *r = bitcopyreg(&unit, f.u);
    int o = regoffset(f);
    bool uns = isunsigned(f.b);
    if (uns) {
        int s = o + f.w;
        // Shifted as a long: a word unit's field must not leave the word.
        int shift = 0;
        if (f.w <= 16 && s > 8 && s < 22) {
            shift = 16 - s;
            o = 16 - f.w;
        } else if (s % 16 == 14 || s % 16 == 15) {
            shift = 16 - s % 16;
            o += shift;
        }
        if (shift) {
            typeword keep = r->type;
            settype(r, shift < 0 || f.U == 32 ? tint : keep);
            shiftby(false, r, shift);
            settype(r, keep);
        }
        if (o + f.w == 16)
            gen(mswap, r, nullptr);
        if (o + f.w == 16 || o + f.w == 32) {
            settype(r, f.b);
            gen(mand, lconst(int32_t(valmask(f))), r);
            return r;
        }
    }
    int h = o < 9 ? 0 : o <= 20 ? (f.w <= 16 ? 16 : 0) : (f.w <= 8 ? 24 : 16);
    shiftby(false, r, h - o);
    if (h + f.w <= 16) {
        gen(mswap, r, nullptr);
        h = 16;
    }
    settype(r, h == 0 ? tint : h == 16 ? tshort : tchar);
    shiftby(!uns, r, 32 - h - f.w);
    settype(r, f.b);
    return r;
}

// Stores v into the field by clearing it and or-ing the value in; v's
// registers are released.
void bitinsmask(exnode *v, exnode *F)
{
    field f = fieldof(F->type);
    exnode unit = unitof(F);
    unspill(v);
    if (v->op == tint_ && f.w == 1) {
        gen((v->value & 1) ? mbset : mbclr, lconst(7 - f.o), &unit);
        return;
    }
    uint32_t clear = ~(valmask(f) << f.S);
    int32_t c = f.U == 8 ? int32_t(int8_t(clear)) : f.U == 16 ? int32_t(int16_t(clear)) : int32_t(clear);
    gen(mand, lconst(c), &unit);
    exnode *a = newnode(ldreg, nullptr, nullptr, 0, v->line, v->col);
    setloc(a, v);
    a->cse = nullptr;
    settype(a, f.b);
    coerce(a, f.u, nullptr);
    exnode *leaf = a;
    while (leaf->left)
        leaf = leaf->left;
    if (leaf != a)
        reown(leaf);
    exnode *k = newnode(tint_, nullptr, nullptr, int32_t(valmask(f)), v->line, v->col);
    settype(k, f.u);
    exnode *n = newnode(tand, a, k, 0, v->line, v->col);
    settype(n, f.u);
    int flag = 0;
    n = fold(n, &flag);
    exnode *s = newnode(tint_, nullptr, nullptr, f.S, v->line, v->col);
    settype(s, tint);
    exnode *x = newnode(tshl, n, s, 0, v->line, v->col);
    settype(x, f.u);
    flag = 0;
    x = fold(x, &flag);
    if (!(x->op == tint_ && x->value == 0)) {
        labeltree(x);
        tranused(x);
        unspill(x);
        gen(mor, x, &unit);
    }
    freeop(x);
    freetree(x);
}

// Whichever read and write are in force.
exnode *(*extract)(exnode *) = bitextsh;
void (*insert)(exnode *, exnode *) = bitinsmask;

#if KCC_TARGET020

exnode *bitextbf(exnode *F)
{
    unittran(F);
    exnode *d = newdreg(tint);
    genbf(mmove, F, d);
    return d;
}

void bitinsbf(exnode *v, exnode *F)
{
    field f = fieldof(F->type);
    unspill(v);
    if (v->op == tint_ && f.w == 1) {
        exnode unit = unitof(F);
        gen((v->value & 1) ? mbset : mbclr, lconst(7 - f.o), &unit);
        return;
    }
    if (!(v->op == tint_ && v->value == 0) && !isdata(v))
        loadreg(v, ldreg, false, 0);
    genbf(mmove, v, F);
    freeop(v);
}

void bitref(exnode *F)
{
    if (!F || F->op != tconv || !F->left) {
        std::printf("bitref: bad arg %d\n", F ? int(F->op) : 0);
        return;
    }
    exnode unit = unitof(F);
    putopnd(unit.op, &unit, 0);
    field f = fieldof(F->type);
    putstr("{" + std::to_string(f.o) + ":" + std::to_string(f.w) + "}");
}

void genbf(int op, exnode *src, exnode *dst)
{
    inslen = 4;
    immlen = 0;
    asuffix = isuffix = false;
    if (op == mbftst) {
        putmnem("bftst ");
        bitref(src);
    } else if (op == mmove && dst && dst->op == ldreg && src && src->op == tconv) {
        putmnem(isunsigned(src->type & 0x1f) ? "bfextu " : "bfexts ");
        bitref(src);
        putch(',');
        putopnd(ldreg, dst, 0);
        forgetreg(regof(dst));
    } else if (op == mmove && src && src->op == ldreg && dst) {
        putmnem("bfins ");
        putopnd(ldreg, src, 0);
        putch(',');
        bitref(dst);
    } else if (op == mmove && src && src->op == tint_ && src->value == 0 && dst) {
        putmnem("bfclr ");
        bitref(dst);
    } else {
        errnum(40);
        std::printf("op=%d s=%04x d=%04x\n", op, unsigned(src ? src->op : 0) & 0xffff,
                    unsigned(dst ? dst->op : 0) & 0xffff);
        return;
    }
    endinst(inslen);
    flagreg = -1;
}

#endif

bool used(const exnode *n) { return n->parent != nullptr || n->condflag; }

// The node takes the field's value, read again after a write.
void rereadinto(exnode *n, exnode *F)
{
    exnode *t = extract(F);
    freeop(F);
    setloc(n, t);
    n->left = F;
    if (n->type & bitfieldflag) {
        n->type = t->type;
        n->size = t->size;
    }
    freenode(t);
}

} // namespace

bool bittest(exnode *n)
{
#if KCC_TARGET020
    if (!cpu020 || !n || n->op != tconv || !(n->type & bitfieldflag))
        return false;
    unittran(n);
    genbf(mbftst, n, nullptr);
    freeop(n);
    return true;
#else
    (void)n;
    return false;
#endif
}

void tranbit(exnode *n)
{
#if KCC_TARGET020
    if (cpu020) {
        extract = bitextbf;
        insert = bitinsbf;
    } else {
        extract = bitextsh;
        insert = bitinsmask;
    }
#endif
    exnode *L = n->left;
    switch (n->op) {
    case mbfread: {
        exnode *t = extract(L);
        freeop(L);
        setloc(n, t);
        freenode(t);
        return;
    }
    case tconv:
        unittran(n);
        return;
    case tpreinc:
    case tpredec:
    case tpostinc:
    case tpostdec: {
        bool add = n->op == tpreinc || n->op == tpostinc;
        bool post = n->op == tpostinc || n->op == tpostdec;
        bool want = used(n);
        exnode *t = extract(L);
        exnode *old = nullptr;
        if (want && post)
            old = bitcopyreg(t, t->type);
        gen(add ? madd : msub, lconst(1), t);
        insert(t, L);
        dropreg(t);
        if (!want) {
            freeop(L);
            setloc(n, lconst(0));
            return;
        }
        if (old) {
            freeop(L);
            setloc(n, old);
            freenode(old);
            return;
        }
        rereadinto(n, L);
        return;
    }
    case tassign: {
        exnode *R = n->right;
        if (R->regneed >= L->regneed) {
            tranused(R);
            unittran(L);
        } else {
            unittran(L);
            tranused(R);
        }
        insert(R, L);
        freeop(R);
        if (!used(n)) {
            freeop(L);
            setloc(n, lconst(0));
            return;
        }
        rereadinto(n, L);
        return;
    }
    case tasplus: case tasminus: case tastimes: case tasdiv: case tasmod: case tasshr:
    case tasshl: case tasand: case tasor: case tasxor: case tasdivpow2: case tassetbit: {
        bool want = used(n);
        // The field is read first; its unit stays addressable while the
        // operation translates the right operand.
        exnode *t = extract(L);
        exnode *x = newnode(ldreg, nullptr, nullptr, 0, n->line, n->col);
        setloc(x, t);
        x->type = t->type;
        x->size = t->size;
        freenode(t);
        if (L->pendconv) {
            coerce(x, L->pendconv, nullptr);
            exnode *leaf = x;
            while (leaf->left)
                leaf = leaf->left;
            if (leaf != x)
                reown(leaf);
            labeltree(x);
        }
        n->op = int16_t(n->op == tasdivpow2 ? tdivpow2 : n->op == tassetbit ? tsetbit : n->op - 95);
        n->left = x;
        x->parent = n;
        tranused(n);
        unspill(n);
        // The operation's operands are spent; n holds the result.
        freetree(n->left);
        freetree(n->right);
        n->left = nullptr;
        n->right = nullptr;
        exnode *v = newnode(ldreg, nullptr, nullptr, 0, n->line, n->col);
        setloc(v, n);
        v->type = n->type;
        v->size = n->size;
        insert(v, L);
        dropreg(v);
        n->left = L;
        if (!want) {
            freeop(L);
            setloc(n, lconst(0));
            return;
        }
        rereadinto(n, L);
        return;
    }
    default:
        comperr(n, "tranbit");
        return;
    }
}

} // namespace kcc
