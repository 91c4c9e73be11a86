// Binary operators and compound assignments: the instruction for each
// operator and operand type, the order of the operands, the operands the
// instructions accept, the word and long multiply, divide and remainder
// forms (run-time routines in the 68000 build), shifts, bit sets and the
// signed division by a power of two.
#include "kcc.h"

namespace kcc {

namespace {

bool ismem(const exnode *n) { return n->op == tname || (n->op == lareg && (n->eaword & eamem)); }

bool commutes(int mop)
{
    return mop == madd || mop == mmulu || mop == mand || mop == mor || mop == mmulsw || mop == mmuluw ||
           mop == meor;
}

bool islongmath(int mop) { return mop == mmulu || mop == mdivs || mop == mdivu || mop == mdivsl || mop == mdivul; }
bool isdivide(int mop) { return mop == mdivs || mop == mdivu || mop == mdivsl || mop == mdivul; }
bool iswordform(int mop) { return mop >= mmulsw && mop <= mdivurem; }
bool isshift(int mop) { return mop == mlsl || mop == mlsr || mop == masr; }

exnode regnode(int reg, typeword t)
{
    exnode r{};
    r.op = ldreg;
    r.type = t;
    r.size = typesize(t);
    r.eaword = (1 << 8) | (reg & 7);
    return r;
}

// The operand in a scratch data register of its own, widened to want bytes.
void intoscratch(exnode *x, typeword want)
{
    todreg(x);
    if (typesize(x->type) < typesize(want))
        widenreg(x, want);
}

// The kcc long routines: left value in d0, right value in d1.
void placemath(exnode *dst, exnode *src)
{
    for (int r = 0; r < 2; r++) {
        exnode *o = regowner[r];
        if (o && o != dst && o != src)
            regstash(ldreg, o, 2);
    }
    if (isdata(dst) && isdata(src) && (dst->eaword & 7) == 1 && (src->eaword & 7) == 0) {
        exnode a = regnode(0, tint), b = regnode(1, tint);
        gen(mexg, &a, &b);
        dst->eaword = (dst->eaword & ~7);
        src->eaword = (src->eaword & ~7) | 1;
        regowner[0] = dst;
        regowner[1] = src;
        return;
    }
    loadreg(dst, ldreg, true, 0);
    loadreg(src, ldreg, true, 1);
}

} // namespace

int selectop(int op, typeword lt, typeword rt)
{
    bool lu = isptr(lt) || isunsigned(basetype(lt));
    int rs = typesize(rt);
    switch (op) {
    case tplus: return madd;
    case tminus: return msub;
    case ttimes:
        if (lt == tshort) return mmulsw;
        if (lt == tushort) return mmuluw;
        return mmulu;
    case tdiv:
    case tudiv:
        if (rs == 2) return rt == tushort ? mdivuw : mdivsw;
        return op == tudiv || lt == tunsigned ? mdivu : mdivs;
    case tmod:
    case tumod:
        if (rs == 2) return rt == tushort ? mdivurem : mdivsrem;
        return op == tumod || lt == tunsigned ? mdivul : mdivsl;
    case tshr: return lu ? mlsr : masr;
    case tushr: return mlsr;
    case tshl: return mlsl;
    case tand: return mand;
    case tor: return mor;
    case txor: return meor;
    case tdivpow2: return tdivpow2;
    case tsetbit: return mbset;
    case mbtst: return mbtst;
    default: return 0;
    }
}

// dst (a data register holding the left value in the operation's type)
// becomes dst op src; at is the node whose result type counts.
void arith(int mop, exnode *dst, exnode *src, exnode *at)
{
    unspill(src);
    unspill(dst);
    if (src->op == tstring || src->op == taddr || isaddrcalc(src))
        loadreg(src, ldreg, false, 0);
    int opsize = iswordform(mop) ? 2 : typesize(dst->type);
    if (!is020 && islongmath(mop)) {
        if (isdivide(mop))
            widenreg(dst, tint);
        if (!isdata(src) || isdregvar(src))
            intoscratch(src, isdivide(mop) ? typeword(tint) : src->type);
        else if (isdivide(mop))
            widenreg(src, tint);
        placemath(dst, src);
        gen(mop, src, dst);
        return;
    }
    bool constsrc = src->op == tint_;
    if (isshift(mop)) {
        if (!(constsrc && src->value >= 1 && src->value <= 8) && !isdata(src))
            loadreg(src, ldreg, false, 0);
    } else if (mop == meor) {
        if (!constsrc && !isdata(src))
            loadreg(src, ldreg, false, 0);
    } else if (isplainareg(src) && (mop != madd && mop != msub)) {
        loadreg(src, ldreg, false, 0);
    } else if (isplainareg(src) && opsize == 1) {
        loadreg(src, ldreg, false, 0);
    }
    if (isdivide(mop) || mop == mdivsw || mop == mdivuw || mop == mdivsrem || mop == mdivurem)
        widenreg(dst, tint);
    if ((mop == mmulsw || mop == mmuluw) && typesize(dst->type) < 2)
        widenreg(dst, mop == mmuluw ? typeword(tushort) : typeword(tshort));
    // A source narrower than the operation is widened in a register of its
    // own; memory wider than it is read at its low-order end by the writer.
    if (!constsrc && !isshift(mop)) {
        int ss = typesize(src->type);
        bool narrowok = ss > opsize && ismem(src) && (mop == madd || mop == msub || mop == mand || mop == mor);
        if (ss != opsize && !narrowok && !(isdata(src) && ss > opsize)) {
            typeword want = opsize == 1 ? typeword(tchar) : opsize == 2 ? typeword(tshort) : typeword(tint);
            if (isunsigned(basetype(src->type)))
                want = opsize == 2 ? typeword(tushort) : opsize == 4 ? typeword(tunsigned) : typeword(tuchar);
            intoscratch(src, want);
        }
    }
    if (is020 && (mop == mdivsl || mop == mdivul)) {
        // The remainder lands in a second register: dst becomes it and the
        // quotient's register is given back.
        int q = dst->eaword & 7;
        exnode *t = dregstash(ldreg, 1, 0, at, tint);
        int r = t->eaword & 7;
        regowner[r] = dst;
        exnode pair = regnode(q, tint);
        pair.eaword = (7 << 8) | (r << 3) | q;
        gen(mop, src, &pair);
        forgetreg(r);
        forgetreg(q);
        if (regowner[q] == dst && !islocked(q))
            regowner[q] = nullptr;
        dst->eaword = (1 << 8) | r;
        return;
    }
    gen(mop, src, dst);
    if (mop == mdivsrem || mop == mdivurem)
        gen(mswap, dst, nullptr);
    if (iswordform(mop) && mop != mmulsw && mop != mmuluw) {
        // The other half of the register holds the remainder or the
        // quotient: a 4-byte result must not see it.
        if (typesize(at->type) == 4) {
            exnode w = *dst;
            w.type = tint;
            w.size = 4;
            if (mop == mdivsw || mop == mdivsrem)
                gen(mextl, &w, nullptr);
            else
                gen(mand, lconst(65535), &w);
        }
    }
}

namespace {

void divpow2(exnode *dst, int n, exnode *at)
{
    // Rounds toward zero: a negative dividend gets 2^n - 1 added first.
    if (!flagsfor(dst, tge))
        gen(mcmp, lconst(0), dst);
    int32_t over = newlabel();
    gen(mbcc, labnode(over), nullptr, tge);
    uint32_t add = (n >= 31 ? 0x7fffffffu : (1u << n) - 1);
    exnode c = *lconst(int32_t(add));
    c.type = consttype(int32_t(add), true);
    gen(madd, &c, dst);
    putlabel(over);
    if (n <= 8) {
        gen(masr, lconst(n), dst);
    } else {
        exnode *t = dregstash(ldreg, 1, 0, at, tint);
        exnode cnt = *t;
        gen(mmove, lconst(n), &cnt);
        gen(masr, &cnt, dst);
        regowner[cnt.eaword & 7] = nullptr;
    }
}

} // namespace

void binaryop(exnode *n)
{
    int op = n->op;
    if (op >= teq && op <= tugt) {
        tranlogval(n);
        return;
    }
    exnode *l = n->left, *r = n->right;
    int mop = selectop(op, l->type, r->type);
    if (mop == 0) {
        comperr(n, "binary op");
        exnode *p = n->parent;
        dummyref(n);
        n->parent = p;
        return;
    }
    if (commutes(mop) && (l->regneed < r->regneed || l->op == tint_) && r->op != tint_) {
        std::swap(n->left, n->right);
        std::swap(l, r);
    }
    if (mop == tdivpow2) {
        todreg(l);
        divpow2(l, r->value, n);
        setloc(n, l);
        return;
    }
    if (mop == mbset || mop == mbtst) {
        todreg(l);
        exnode w = *l;
        w.type = tint;
        w.size = 4;
        exnode c = *lconst(r->value & 31);
        gen(mop, &c, &w);
        setloc(n, l);
        return;
    }
    if (r->regneed > l->regneed) {
        tranexp(r);
        todreg(l);
    } else {
        todreg(l);
        tranexp(r);
    }
    arith(mop, l, r, n);
    freeop(r);
    setloc(n, l);
}

void assops(exnode *n)
{
    exnode *l = n->left, *r = n->right;
    int base = n->op == tasdivpow2 ? tdivpow2 : n->op == tassetbit ? tsetbit : n->op - 95;
    typeword ct = l->pendconv ? l->pendconv : l->type;
    if (ct & bitfieldflag)
        ct = basetype(ct);
    int mop = selectop(base, ct, r->type);
    bool used = n->parent != nullptr;
    if (mop == mbset) {
        // A constant bit within the variable: an or with its mask.
        mop = mor;
        r->value = int32_t(1u << (r->value & 31));
    }
    if (mop == 0) {
        comperr(n, "assops");
        exnode *p = n->parent;
        dummyref(n);
        n->parent = p;
        return;
    }
    tranneedier(l, r);
    unspill(r);
    int lsize = typesize(l->type);
    bool simple = mop == madd || mop == msub || mop == mand || mop == mor || mop == meor;
    if (simple && typesize(ct) == lsize && !(used && (isamode(l, 3) || isamode(l, 4))) &&
        !(isplainareg(l) && mop != madd && mop != msub)) {
        if (!(r->op == tint_ || isdata(r)) || (mop == meor && r->op != tint_ && !isdata(r)))
            loadreg(r, ldreg, false, 0);
        if (isdata(r) && typesize(r->type) < lsize) {
            todreg(r);
            widenreg(r, ct);
        }
        if (isplainareg(l) && r->op == tint_ && lsize == 4) {
            exnode c = *r;
            gen(mop, &c, l);
        } else {
            gen(mop, r, l);
        }
        if (isamode(l, 4))
            l->eaword = (l->eaword & ~0xf00) | (2 << 8);
        freeop(r);
        setloc(n, l);
        return;
    }
    // Through a data register: read, operate in the computation type,
    // write back at the target's size.
    bool inplace = isdregvar(l) && !(!is020 && islongmath(mop));
    exnode *dt;
    exnode hold{};
    if (inplace) {
        hold = *l;
        dt = &hold;
    } else {
        exnode rd = *l;
        if (isamode(l, 3))
            rd.eaword = (rd.eaword & ~0xf00) | (2 << 8);
        exnode *t = dregstash(ldreg, 1, 0, n, l->type);
        hold = *t;
        // The register holds the target's value, whose own type decides
        // the widening (the node's may be a wanted conversion of it).
        hold.type = l->type;
        hold.size = typesize(l->type);
        regowner[hold.eaword & 7] = &hold;
        dt = &hold;
        if (isunsigned(basetype(l->type)) && typesize(ct) > lsize && !isshift(mop)) {
            exnode z = hold;
            z.type = tint;
            z.size = 4;
            gen(mmove, lconst(0), &z);
            gen(mmove, &rd, dt);
            dt->type = ct;
            dt->size = typesize(ct);
        } else if (isdata(&rd) || isplainareg(&rd)) {
            exnode s = rd;
            s.type = tint;
            s.size = 4;
            exnode d = hold;
            d.type = tint;
            d.size = 4;
            gen(mmove, &s, &d);
        } else {
            gen(mmove, &rd, dt);
        }
        if (isamode(l, 4))
            l->eaword = (l->eaword & ~0xf00) | (2 << 8);
    }
    if (typesize(ct) > typesize(dt->type))
        widenreg(dt, ct);
    else
        dt->type = ct;
    dt->size = typesize(ct);
    if (mop == tdivpow2)
        divpow2(dt, r->value, n);
    else
        arith(mop, dt, r, n);
    dt->type = l->type;
    dt->size = lsize;
    bool same = isdata(dt) && isdregvar(l) && (dt->eaword & 7) == (l->eaword & 7);
    if (!same)
        gen(mmove, dt, l);
    freeop(r);
    if (same) {
        setloc(n, l);
        return;
    }
    freeop(l);
    int reg = dt->eaword & 7;
    if (regowner[reg] == &hold || regowner[reg] == nullptr || regowner[reg] == &regtemplate)
        regowner[reg] = nullptr;
    exnode *t = &hold;
    if (!islocked(reg))
        regowner[reg] = t;
    setloc(n, t);
}

} // namespace kcc
