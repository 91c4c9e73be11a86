// Effective addresses: the memory a pointer points to, a pointer plus or
// minus an integer as a displacement or an index of an address register,
// the address of an object or a string, and in the 68000 build the
// remote variables reached through a6.
#include "kcc.h"

namespace kcc {

namespace {

constexpr typeword addrtype = 0x41; // a plain address: pointer to char

bool fits16(int32_t v) { return v >= -32768 && v <= 32767; }
// The indexed mode's 8-bit field; the second word of a double lies 4 on.
bool fitsindex(int32_t v) { return v >= -128 && v <= 123; }

int areg(const exnode *n) { return (n->eaword & 7) + 8; }

// A new scratch address register that receives p by the move or lea given.
// The old location is released first, so that its own register can take
// the new value (movea.l (a0),a0).
void intoareg(exnode *n, int op, int start)
{
    freeop(n);
    exnode *t = dregstash(lareg, 1, start, nullptr, addrtype);
    exnode dst = *t;
    regowner[(t->eaword & 7) + 8] = &dst;
    if (op == mlea)
        genlong(mlea, n, &dst);
    else
        gen(mmovea, n, &dst);
    setloc(n, &dst);
    n->eaword &= ~eamem;
}

// The node's value is held at an address that a base register can carry:
// a plain address register or an address computed in one.
void tobase(exnode *n)
{
    unspill(n);
    if (n->op == tname || n->op == ldreg || n->op == tint_) {
        intoareg(n, mmovea, 0);
        return;
    }
    if (n->op != lareg) {
        comperr(n, "addr xlate");
        return;
    }
    int mode = eamode(n);
    if (mode == 1 || ((mode == 2 || mode == 5 || mode == 6) && !(n->eaword & eamem)))
        return;
    intoareg(n, (n->eaword & eamem) ? mmovea : mlea, 0);
}

void setindex(exnode *n, int dreg, int scale)
{
    n->eaword = (n->eaword & 0xf007) | (6 << 8) | ((dreg & 7) << 3) | ((scale & 3) << 6);
    if (!islocked(dreg))
        regowner[dreg] = n;
}

// The whole operand as an address, for a lea.
exnode addrview(const exnode *n)
{
    exnode v = *n;
    v.eaword &= ~eamem;
    v.type = addrtype;
    v.size = 4;
    return v;
}

} // namespace

bool isremname(const exnode *n)
{
    return !is020 && n && n->op == tname && n->sym && isremote(n->sym) && !isfunc(n->sym->type);
}

void mkindir(exnode *n) { n->eaword = (n->eaword & 0xf007) | (2 << 8); }

void foldindex(exnode *n)
{
    if (!isamode(n, 6))
        return;
    int idx = (n->eaword >> 3) & 7;
    int scale = hasscale ? (n->eaword >> 6) & 3 : 0;
    bool mem = n->eaword & eamem;
    if (regowner[idx] == n)
        regowner[idx] = nullptr;
    exnode ix{};
    ix.op = ldreg;
    ix.type = tint;
    ix.size = 4;
    ix.eaword = (1 << 8) | idx;
    exnode base{};
    base.op = lareg;
    base.type = addrtype;
    base.size = 4;
    base.eaword = (1 << 8) | (n->eaword & 7);
    if (isaregvar(n) || (scale && islocked(idx))) {
        // The variable's register must keep its value: the sum goes to a
        // register of its own, displacement included, which then counts
        // no more in the operand.
        exnode v = addrview(n);
        int into = isaregvar(n) ? -1 : (n->eaword & 7);
        if (into < 0) {
            exnode *t = dregstash(lareg, 1, 0, nullptr, addrtype);
            into = t->eaword & 7;
            regowner[into + 8] = n;
        }
        base.eaword = (1 << 8) | into;
        gen(mlea, &v, &base);
        n->eaword = (n->eaword & ~0xfff) | (2 << 8) | into;
        n->value = 0;
        if (mem)
            n->eaword |= eamem;
        return;
    }
    if (scale) {
        exnode c = *lconst(scale);
        gen(mlsl, &c, &ix);
    }
    gen(maddal, &ix, &base);
    mkindir(n);
}

void indirect(exnode *n)
{
    exnode *p = n->left;
    addrxlate(p);
    unspill(p);
    switch (p->op) {
    case tname:
    case ldreg:
        intoareg(p, mmovea, 0);
        break;
    case tint_:
        n->op = tname;
        n->sym = nullptr;
        n->offset = p->value;
        return;
    case lareg:
        if (!(p->eaword & eamem))
            break;
        intoareg(p, mmovea, isaregvar(p) ? 0 : (p->eaword & 7));
        break;
    default:
        comperr(n, "indirection");
        n->op = tname;
        n->sym = nullptr;
        n->offset = 0;
        return;
    }
    setloc(n, p);
    if (eamode(n) == 1)
        n->eaword = (n->eaword & ~0xf00) | (2 << 8);
    n->eaword |= eamem;
}

// The address of an object (a name, or memory through a register) in a
// new address register.
static void addrof(exnode *n, exnode *obj)
{
    if (obj->op != tname && obj->op != tstring)
        tranexp(obj);
    if (isremname(obj)) {
        exnode *t = dregstash(lareg, 1, 0, nullptr, addrtype);
        exnode dst = *t;
        regowner[areg(t)] = &dst;
        dataaddr = false;
        gen(mmovea, obj, &dst); // the remote name is written as its address constant
        gen(maddal, obj, &dst);
        setloc(n, &dst);
        return;
    }
    if (obj->op == tname || obj->op == tstring) {
        exnode *t = dregstash(lareg, 1, 0, nullptr, addrtype);
        exnode dst = *t;
        regowner[areg(t)] = &dst;
        genlong(mlea, obj, &dst);
        setloc(n, &dst);
        return;
    }
    if (obj->op == lareg && (obj->eaword & eamem)) {
        exnode v = addrview(obj);
        if (eamode(obj) == 2 && obj->value == 0 && !isaregvar(obj)) {
            setloc(n, obj);
            n->eaword = (n->eaword & ~0xf00 & ~eamem) | (1 << 8);
            return;
        }
        freeop(obj);
        exnode *t = dregstash(lareg, 1, 0, nullptr, addrtype);
        exnode dst = *t;
        regowner[areg(t)] = &dst;
        gen(mlea, &v, &dst);
        setloc(n, &dst);
        return;
    }
    comperr(n, "address");
    dummyref(n);
}

void remoteaddr(exnode *n)
{
    int d = findreg(2);
    if (d >= 0) {
        exnode *t = dregstash(ldreg, 1, 2, nullptr, tint);
        exnode dst = *t;
        dataaddr = false;
        gen(mmove, n, &dst); // "#name": the variable's address constant
        int r = t->eaword & 7;
        n->op = lareg;
        n->eaword = (6 << 8) | (r << 3) | 6 | eamem;
        n->value = 0;
        n->sym = nullptr;
        n->offset = 0;
        regowner[r] = n;
        return;
    }
    if (findreg(8) >= 0) {
        exnode *t = dregstash(lareg, 1, 0, nullptr, addrtype);
        exnode dst = *t;
        gen(mmovea, n, &dst);
        gen(maddal, n, &dst);
        int r = t->eaword & 7;
        n->op = lareg;
        n->eaword = (2 << 8) | r | eamem;
        n->value = 0;
        n->sym = nullptr;
        n->offset = 0;
        regowner[r + 8] = n;
        return;
    }
    comperr(n, "remote addr");
}

void addrxlate(exnode *n)
{
    if ((n->op == tname || n->op == tint_) && fromcache(n))
        return;
    switch (n->op) {
    case taddr:
        addrof(n, n->left);
        return;
    case tstring:
        addrof(n, n);
        return;
    case tname:
        if (isremname(n))
            remoteaddr(n);
        return;
    case tint_:
    case ldreg:
    case lareg:
        return;
    case tpreinc:
    case tpredec:
    case tpostinc:
    case tpostdec:
        tranincdec(n);
        return;
    case tderef:
        indirect(n);
        return;
    case tplus:
    case tminus:
        break;
    default:
        tranexp(n);
        return;
    }
    bool minus = n->op == tminus;
    exnode *l = n->left, *r = n->right;
    int scale = 0;
    if (hasscale && !minus && r->op == tshl && r->right->op == tint_ && r->right->value >= 1 &&
        r->right->value <= 3) {
        scale = r->right->value;
        exnode *inner = r->left;
        freenode(r->right);
        r->right = nullptr;
        inner->parent = n;
        r->left = nullptr;
        freenode(r);
        n->right = r = inner;
    }
    if (r->op == tint_) {
        int32_t c = int32_t(uint32_t(r->value) << scale);
        if (minus)
            c = int32_t(0u - uint32_t(c));
        addrxlate(l);
        tobase(l);
        int mode = eamode(l);
        if (mode == 1) {
            if (fits16(c)) {
                l->eaword = (l->eaword & ~0xf00) | (5 << 8);
                l->value = c;
            } else {
                exnode *t = dregstash(ldreg, 1, 0, nullptr, tint);
                exnode ix = *t;
                gen(mmove, lconst(c), &ix);
                l->eaword = (l->eaword & ~0xf00) | (2 << 8);
                l->value = 0;
                setindex(l, ix.eaword & 7, 0);
            }
        } else {
            l->value = int32_t(uint32_t(l->value) + uint32_t(c));
        }
    } else {
        // The index in a scratch data register (a register variable serves
        // as it is under "+"), the base in an address register.
        bool idxfirst = r->regneed > 0 && r->regneed >= l->regneed;
        auto index = [&]() {
            tranexp(r);
            if (!(r->op == ldreg && eamode(r) == 1 && !minus && r->size == 4))
                todreg(r);
        };
        if (idxfirst)
            index();
        addrxlate(l);
        tobase(l);
        if (!idxfirst)
            index();
        unspill(r);
        if (typesize(r->type) < 4)
            widenreg(r, tint);
        if (minus)
            gen(mneg, r, nullptr);
        if (eamode(l) == 6)
            foldindex(l);
        if (eamode(l) == 1) {
            l->eaword = (l->eaword & ~0xf00) | (2 << 8);
            l->value = 0;
        }
        if (!hasscale && scale) {
            exnode c = *lconst(scale);
            gen(mlsl, &c, r);
            scale = 0;
        }
        setindex(l, r->eaword & 7, scale);
    }
    // Keep the displacement within its extension word.
    if (eamode(l) == 6 && !fitsindex(l->value)) {
        int32_t d = l->value;
        l->value = 0;
        if (fits16(d)) {
            foldindex(l);
            l->value += d;
            if (eamode(l) == 2 && l->value)
                l->eaword = (l->eaword & ~0xf00) | (5 << 8);
        } else {
            int idx = (l->eaword >> 3) & 7;
            exnode ix{};
            ix.op = ldreg;
            ix.type = tint;
            ix.size = 4;
            ix.eaword = (1 << 8) | idx;
            if (!islocked(idx) && ((l->eaword >> 6) & 3) == 0) {
                gen(madd, lconst(d), &ix);
            } else {
                foldindex(l);
                exnode b{};
                b.op = lareg;
                b.type = addrtype;
                b.size = 4;
                b.eaword = (1 << 8) | (l->eaword & 7);
                l->value = 0;
                gen(madd, lconst(d), &b);
            }
        }
    } else if ((eamode(l) == 2 || eamode(l) == 5) && !fits16(l->value)) {
        int32_t d = l->value;
        l->value = 0;
        mkindir(l);
        exnode *t = dregstash(ldreg, 1, 0, nullptr, tint);
        exnode ix = *t;
        gen(mmove, lconst(d), &ix);
        if (isaregvar(l)) {
            setindex(l, ix.eaword & 7, 0);
        } else {
            exnode b{};
            b.op = lareg;
            b.type = addrtype;
            b.size = 4;
            b.eaword = (1 << 8) | (l->eaword & 7);
            gen(maddal, &ix, &b);
            regowner[ix.eaword & 7] = nullptr;
        }
    }
    if (eamode(l) == 2 && l->value)
        l->eaword = (l->eaword & ~0xf00) | (5 << 8);
    setloc(n, l);
}

void toareg(exnode *n)
{
    addrxlate(n);
    unspill(n);
    if (n->op == lareg && eamode(n) == 1 && !isaregvar(n))
        return;
    bool lea = n->op == lareg && !(n->eaword & eamem) && eamode(n) != 1;
    intoareg(n, lea ? mlea : mmovea, 0);
}

} // namespace kcc
