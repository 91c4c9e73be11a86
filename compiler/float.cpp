// Float and double expressions: arithmetic, assignments, conversions,
// increments, compound assignments, the conditional operator and
// compares, as calls of the math trap handler or library routines with
// their operands in d0, d1 and d2:d3, or as 68881 code under -t881; and
// the rules by which floating values come into data registers.
//
// A double in data registers takes a pair dN:dN+1, high long word in dN;
// both registers name the node as their owner.
#include "kcc.h"

#include <cstring>
#include <utility>

namespace kcc {

namespace {

bool isdbl(const exnode *n) { return n && n->type == tdouble; }
bool indreg(const exnode *n) { return n && n->op == ldreg && eamode(n) == 1; }
int regno(const exnode *n) { return n->eaword & 7; }

// Register r is free for n: unlocked and either unowned or n's own.
bool freefor(int r, const exnode *n)
{
    // The check on the owner lets a value be moved within registers it already holds, without
    // being taken for its own obstacle.
    return r >= 0 && r < 8 && !islocked(r) && (!regowner[r] || regowner[r] == n);
}

// A double held in a pair: both registers name it.
void ownpair(exnode *n)
{
    // Does nothing for a value outside the data registers. Locked registers keep their owner; the
    // second half is also added to regused, as it is written along with the first.
    if (!indreg(n))
        return;
    int r = regno(n);
    if (!islocked(r))
        regowner[r] = n;
    if (isdbl(n) && r < 7 && !islocked(r + 1)) {
        regowner[r + 1] = n;
        regused = uint16_t(regused | (1u << (r + 1)));
    }
}

// A double constant that takes a register gives up its bytes.
void dropbytes(exnode *n, const exnode *src)
{
    // The bytes are kept when the source is itself a double constant, since the node then still
    // stands for a constant.
    if (n->op == tdouble_ && n->bytes && src->op != tdouble_) {
        xfree(n->bytes);
        n->bytes = nullptr;
    }
}

// Moves src's location to n and makes n the registers' owner. Without the new owner the register
// would still name a node whose value has been used up.
void take(exnode *n, exnode *src)
{
    dropbytes(n, src);
    setloc(n, src);
    if (isdbl(n))
        ownpair(n);
    if (n->op == lfreg && !(freglock & (1u << regno(n))))
        fregowner[regno(n)] = n;
}

exnode regnode(int r, typeword t)
{
    // The address word has mode 1 above bit 8 and the register in the low bits, the form indreg
    // and regno take apart: d3 gives 0x103.
    exnode n{};
    n.op = ldreg;
    n.type = t;
    n.size = typesize(t);
    n.eaword = (1 << 8) | r;
    n.line = tokline;
    n.col = tokpos;
    return n;
}

// The occupant of register r moves out of the way, to lowest or above.
void stashocc(int r, int lowest)
{
    exnode *occ = regowner[r];
    // Locked registers and the shared template are not values that can be moved, so they stay put.
    if (!occ || islocked(r) || occ == &regtemplate)
        return;
    regstash(ldreg, occ, lowest);
}

void unspillf(exnode *n)
{
    // Only a single long on the stack is fetched back here. A pushed double stays as ldpush until
    // fload or a move reads it.
    if (n->op == lpush)
        unspill(n);
}

void tranf(exnode *x)
{
    tranexp(x);
    unspillf(x);
}

// The second long word of a value's location, for a test of both.
exnode lowword(const exnode *n)
{
    exnode lo = *n;
    frest(&lo, 0);
    lo.type = tint;
    lo.size = 4;
    return lo;
}

// Z set when the value is +0.0 or -0.0: its bits but the sign are all
// clear. A test of the first long word alone would take -0.0 for a
// negative non-zero and a tiny double for zero.
void testzero(exnode *v)
{
    // Reading a pushed double pops it, and both halves are needed below, so it goes into registers
    // first.
    if (v->op == ldpush)
        fload(v, 0, 0);
    exnode d = *dregstash(ldreg, 1, 0, nullptr, tint);
    int r = regno(&d);
    regowner[r] = &d;
    exnode hi = *v;
    hi.type = tint;
    hi.size = 4;
    gen(mmove, &hi, &d);
    // Adding the word to itself shifts the sign out: 0x80000000 doubled is 0 in 32 bits, so -0.0
    // leaves nothing. The low word of a double is then or-ed in.
    gen(madd, &d, &d);
    if (isdbl(v)) {
        exnode lo = lowword(v);
        gen(mor, &lo, &d);
    }
    // The owner was a node on this function's stack and must not stay on record after the return.
    // flagreg is reset because the flags no longer describe a known register.
    regowner[r] = nullptr;
    flagreg = -1;
}

bool iszeroconst(const exnode *n)
{
    // A double constant without bytes stands for zero.
    return (n->op == tdouble_ && !n->bytes) || (n->op == lfloat && n->value == 0);
}

bool isfconst(const exnode *n) { return n->op == tdouble_ || n->op == lfloat; }

int mathop(int op) { return op == tneg ? int(mneg) : op; }

void fassign(exnode *n)
{
    exnode *l = n->left, *r = n->right;
    // A node without a parent is a statement of its own, so its value isn't wanted and the cheaper
    // paths apply.
    bool used = n->parent != nullptr;
    tranf(r);
    tranf(l);
    // Evaluating the left side may have pushed the right value, so it is fetched again.
    unspillf(r);
    if (!used && r->op != ldpush && r->type == l->type) {
        fgen(mmove, r, l);
        freeop(r);
        take(n, l);
        return;
    }
    // The value goes through a math register, and n then takes that register and not the memory
    // operand, so an enclosing expression finds it loaded.
    if (l->op != lfreg)
        fload(r, 0, 0);
    fgen(mmove, r, l);
    freeop(l);
    take(n, r);
}

void fbinary(exnode *n)
{
    int op = n->op;
    bool comm = op == tplus || op == ttimes;
    // Swapping the operands of + and * puts the costlier one on the right, which is then evaluated
    // first while more registers are free.
    if (comm && n->left->regneed > n->right->regneed)
        std::swap(n->left, n->right);
    exnode *l = n->left, *r = n->right;
    // Register number of the second operand: the left value belongs in d0 (d0:d1 for a double),
    // the right one in d1 or d2:d3.
    int words = isdbl(l) ? 2 : 1;
    if (isdbl(l)) {
        stashocc(2, 4);
        stashocc(3, 4);
    }
    stashocc(0, 4);
    stashocc(1, 4);
    if (l->regneed > r->regneed) {
        tranf(l);
        tranf(r);
    } else {
        tranf(r);
        // The right value sits in d0, where the left one is needed. It moves to its own place now,
        // before the left side is evaluated.
        if (!comm && fmathreg(r) == 0 && l->regneed < 3)
            fload(r, 1, words);
        tranf(l);
    }
    unspillf(l);
    unspillf(r);
    fload(r, 0, words);
    fload(l, 0, 0);
    if (fmathreg(l) != 0 || fmathreg(r) != words) {
        // Each operand is in the other's place. For + and * it is enough to swap the roles; - and
        // / need a real exchange, after which the address words and the owners follow the values.
        if (fmathreg(r) == 0 && fmathreg(l) == words) {
            if (comm) {
                std::swap(l, r);
            } else {
                // Both in the math registers the wrong way round.
                fgen(mexg, l, r);
                std::swap(l->eaword, r->eaword);
                ownpair(l);
                ownpair(r);
                if (!isdbl(l)) {
                    regowner[regno(l)] = l;
                    regowner[regno(r)] = r;
                }
            }
        } else {
            // The right operand goes first so that it has left d0 before the left one is forced
            // in.
            fload(r, 1, words);
            fload(l, 1, 0);
        }
    }
    fgen(op, l, nullptr);
    freeop(r);
    // The result fills d0:d1, so d1 is claimed again after the right operand's registers are
    // released.
    if (isdbl(l))
        regowner[1] = l;
    take(n, l);
}

// Negation and the conversions to a narrower or an integer type.
void fnarrow(exnode *n)
{
    exnode *x = n->left;
    tranf(x);
    fload(x, 1, 0);
    fgen(mathop(n->op), x, nullptr);
    bool xd = isdbl(x);
    setloc(n, x);
    // When a double turns into a float or an integer, only d0 still holds a value and d1 is given
    // up.
    if (isdbl(n))
        ownpair(n);
    else if (xd && regowner[1] == x)
        regowner[1] = nullptr;
}

// The conversions to a floating type.
void fwiden(exnode *n)
{
    exnode *x = n->left;
    tranf(x);
    if (n->op == cftod)
        fload(x, 1, 0);
    else
        loadreg(x, ldreg, true, 0);
    // The result will spill over into d1, so another value there has to move before the conversion
    // is called.
    if (isdbl(n) && regowner[1] && regowner[1] != x)
        stashocc(1, 2);
    fgen(n->op, x, nullptr);
    setloc(n, x);
    if (isdbl(n))
        ownpair(n);
}

// An operand reached through an index in d0 or d1 would lose its index
// to the value loaded there.
void foldmath(exnode *x, bool always)
{
    if (x->op != lareg || eamode(x) != 6)
        return;
    int idx = (x->eaword >> 3) & 7;
    if (always ? !islocked(idx) : (idx == 0 || idx == 1))
        foldindex(x);
}

void fincdec(exnode *n)
{
    exnode *x = n->left;
    bool post = n->op == tpostinc || n->op == tpostdec;
    bool used = n->parent != nullptr;
    tranf(x);
    foldmath(x, false);
    // The location is copied first, since fload makes x name the register and the address to store
    // to would be lost.
    exnode target = *x;
    fload(x, 1, 0);
    // A postfix result is the old value: it is pushed, the stepped value is stored, and the old
    // one is popped back into the same register. If the value isn't used, the prefix path does the
    // same store without the stack.
    if (post && used) {
        exnode old = *x;
        fgen(mpush, &old, nullptr);
        fgen(n->op, x, nullptr);
        fgen(mmove, x, &target);
        if (isdbl(x)) {
            exnode popped = *x;
            popped.op = ldpush;
            fgen(mmove, &popped, x);
        } else {
            exnode popped = regnode(regno(x), tint);
            popped.op = lpush;
            exnode d = regnode(regno(x), tint);
            gen(mmove, &popped, &d);
        }
    } else {
        fgen(n->op, x, nullptr);
        fgen(mmove, x, &target);
    }
    take(n, x);
}

void fcompound(exnode *n)
{
    exnode *x = n->left, *r = n->right;
    // The compound operators lie 95 above their plain ones, so this yields tplus, tminus and so
    // on.
    int op = n->op - 95;
    // A double right operand made float by the type rules is taken whole:
    // the operation is computed in double and only its result narrowed.
    if (r->op == cdtof && r->left && x->type == tfloat) {
        replacenode(r, r->left);
        r = n->right;
    }
    bool widen = widens(r->type, x->type);
    int words = widen || isdbl(x) ? 2 : 1;
    tranf(r);
    fload(r, 1, words);
    tranf(x);
    // Here the index is folded whichever register it is in, because the loads may also claim d2:d3
    // for the right operand.
    foldmath(x, true);
    exnode target = *x;
    fload(x, 1, 0);
    // Loading x can push the right operand out of its place, so it is put back; when it is still
    // there this costs nothing.
    fload(r, 1, words);
    // The float on the left is widened in place, computed with as a double and narrowed again
    // before the store. wide names the same register as x, only typed double, and d1 is x's for as
    // long as the value is that wide.
    if (widen) {
        stashocc(1, 4);
        fgen(cftod, x, nullptr);
        exnode wide = *x;
        wide.type = tdouble;
        wide.size = 8;
        regowner[1] = x;
        fgen(op, &wide, nullptr);
        fgen(cdtof, &wide, nullptr);
        regowner[1] = nullptr;
    } else {
        fgen(op, x, nullptr);
    }
    freeop(r);
    fgen(mmove, x, &target);
    take(n, x);
}

// Registers are emptied before the condition is compiled. Left to the arms, a value moved aside in
// one arm would be missing on the path through the other.
void fquest(exnode *n)
{
    exnode *cond = n->left, *arms = n->right;
    exnode *a1 = arms->left, *a2 = arms->right;
    int need = n->regneed < 2 ? 2 : n->regneed;
    if (need > 8)
        need = 8;
#if KCC_TARGET020
    if (mathmode == 2) {
        for (int i = 0; i < need; i++) {
            if (!fregowner[i])
                continue;
            if (fislocked(i))
                break;
            fspill(fregowner[i], need);
        }
        need = 2;
    }
#endif
    for (int i = 0; i < need; i++) {
        if (islocked(i))
            break;
        if (regowner[i])
            stashocc(i, need);
    }
    int32_t la = newlabel(), lb = newlabel();
    regionbegin();
    trancond(cond, lb, la, 1);
    putlabel(lb);
    if (debugopt)
        dbgline(uint16_t(n->line), n->col);
    // Both arms are forced into register 0, so the code after the join finds the value there
    // whichever way it came. The first arm's register is released so that the second can use it.
    tranf(a1);
    fload(a1, 1, 0);
    freeop(a1);
    int32_t lc = newlabel();
    gen(mbra, labnode(lc), nullptr);
    // What was remembered about register contents holds only on the path just compiled, so it is
    // dropped at the start of the second arm and again at the join.
    forgetall();
    putlabel(la);
    if (debugopt)
        dbgline(uint16_t(arms->line), arms->col);
    tranf(a2);
    fload(a2, 1, 0);
    forgetall();
    putlabel(lc);
    regionend(n);
    take(n, a2);
}


#if KCC_TARGET020

bool m2() { return mathmode == 2; }
bool isfr(const exnode *n) { return n && n->op == lfreg; }
// A temporary may be overwritten as the target of an operation; a register variable may not, as
// its value is needed later.
bool istempfr(const exnode *n) { return isfr(n) && !fisregvar(n); }

// n takes the fp register node fr (a copy of the shared one).
void ftakereg(exnode *n, exnode *fr)
{
    // fr may be a node that setloc changes or n itself, hence the copy. Type and size are put back
    // because n takes over the register, not the type of the value's source.
    exnode keep = *fr;
    typeword t = n->type;
    int32_t sz = n->size;
    dropbytes(n, &keep);
    setloc(n, &keep);
    n->type = t;
    n->size = sz;
    fregowner[regno(n)] = n;
}

// A fresh fp register, from start up, holding src.
void freshinto(exnode *src, int start, exnode &out)
{
    // The register's owner is the caller's local node for now. It must be passed on with ftakereg,
    // or cleared, before that node goes out of scope.
    out = *fregstash(start);
    fregowner[regno(&out)] = &out;
    fgen(mmove, src, &out);
}

void fload881(exnode *n, int force, int reg)
{
    unspillf(n);
    // Without force, whichever temporary register already holds the value will do. A register
    // variable gets copied, so later operations can't change the variable.
    if (istempfr(n) && (!force || regno(n) == reg))
        return;
    if (force && fregowner[reg] && fregowner[reg] != n && !fislocked(reg))
        fspill(fregowner[reg], reg + 1);
    exnode fr;
    freshinto(n, reg, fr);
    freeop(n);
    ftakereg(n, &fr);
}

void m2assign(exnode *n)
{
    exnode *l = n->left, *r = n->right;
    bool used = n->parent != nullptr;
    tranf(r);
    tranf(l);
    unspillf(r);
    // With the result unused, a value of the same type is moved straight to its target, unless it
    // is a double on the stack or in data registers. n then gets a dummy constant as its location.
    if (!used && r->op != ldpush && r->type == l->type && !(r->op == ldreg && isdbl(r))) {
        fgen(mmove, r, l);
        freeop(r);
        freeop(l);
        setloc(n, lconst(0));
        return;
    }
    if (!isfr(l))
        fload881(r, 0, 0);
    fgen(mmove, r, l);
    freeop(l);
    if (isfr(r))
        ftakereg(n, r);
    else
        take(n, r);
}

void m2binary(exnode *n)
{
    int op = n->op;
    bool comm = op == tplus || op == ttimes;
    exnode *l = n->left, *r = n->right;
    if (l->regneed >= r->regneed) {
        tranf(l);
        tranf(r);
    } else {
        tranf(r);
        tranf(l);
    }
    unspillf(l);
    unspillf(r);
    // The operation writes its result over the left operand, so that must be a temporary. For +
    // and * a temporary on the right serves as well and saves a load.
    if (!istempfr(l)) {
        if (comm && istempfr(r))
            std::swap(l, r);
        else
            fload881(l, 0, 0);
    }
    fgen(op, r, l);
    freeop(r);
    ftakereg(n, l);
}

void m2narrow(exnode *n)
{
    exnode *x = n->left;
    tranf(x);
    unspillf(x);
    if (n->op == tneg) {
        fload881(x, 0, 0);
        fgen(mneg, x, nullptr);
        ftakereg(n, x);
        return;
    }
    if (n->op == cdtof) {
        fload881(x, 0, 0);
        exnode d = *dregstash(ldreg, 1, 0, n, tfloat);
        d.type = tfloat;
        d.size = 4;
        regowner[regno(&d)] = &d;
        fgen(mmove, x, &d);
        freeop(x);
        setloc(n, &d);
        return;
    }
    // The value is first rounded in an fp register, in place for a temporary and otherwise into a
    // fresh one, so that a register variable keeps its fraction.
    typeword xt = x->type;
    int round = xt == tfloat ? cftol : cdtol;
    exnode fr;
    if (istempfr(x)) {
        fr = *x;
        fgen(round, x, x);
    } else {
        fr = *fregstash(0);
        fregowner[regno(&fr)] = &fr;
        fgen(round, x, &fr);
        freeop(x);
    }
    // The move to a long is signed, so values from 2^31 up are lowered by 2^32 first. 3000000000
    // becomes -1294967296, which has the same 32 bits.
    if (n->op == cftou || n->op == cdtou) {
        fgen(mcmp, fconst(2147483648.0, xt == tdouble ? typeword(tdouble) : typeword(tfloat)), &fr);
        int32_t over = newlabel();
        gen(mbcc, labnode(over), nullptr, tlt + 72);
        fgen(msub, fconst(4294967296.0, xt == tdouble ? typeword(tdouble) : typeword(tfloat)), &fr);
        putlabel(over);
    }
    exnode d = *dregstash(ldreg, 1, 0, n, tint);
    d.type = tint;
    d.size = 4;
    regowner[regno(&d)] = &d;
    fgen(mmove, &fr, &d);
    if (fregowner[regno(&fr)] == x || fregowner[regno(&fr)] == &fr)
        fregowner[regno(&fr)] = nullptr;
    setloc(n, &d);
}

void m2widen(exnode *n)
{
    exnode *x = n->left;
    tranf(x);
    unspillf(x);
    if (n->op == cltof || n->op == cltod || n->op == cutof || n->op == cutod) {
        // A value in an fp register or a constant can be used as it is; an integer shorter than a
        // long is extended in a data register first.
        if (istempfr(x) || x->op == tdouble_ || x->op == lfloat)
            ;
        else if (typesize(x->type) != 4)
            loadreg(x, ldreg, false, 0);
    }
    fload881(x, 0, 0);
    // The branch tests the condition left by the load just above. 3000000000 arrives as
    // -1294967296, and adding 4294967296 restores it.
    if (n->op == cutof || n->op == cutod) {
        // fmove.l took the value as signed: 2^32 back for the top half.
        int32_t over = newlabel();
        gen(mbcc, labnode(over), nullptr, tge + 72);
        fgen(madd, fconst(4294967296.0, n->type == tdouble ? typeword(tdouble) : typeword(tfloat)), x);
        putlabel(over);
    }
    ftakereg(n, x);
}

void m2incdec(exnode *n)
{
    exnode *x = n->left;
    bool post = n->op == tpostinc || n->op == tpostdec;
    bool used = n->parent != nullptr;
    // The postfix forms use the same step as the prefix ones; which value becomes the result is
    // settled by the code below.
    int step = n->op == tpreinc || n->op == tpostinc ? tpreinc : tpredec;
    tranf(x);
    unspillf(x);
    exnode c = *lconst(1);
    if (!post || !used) {
        if (isfr(x)) {
            fgen(step, &c, x);
            if (isfr(x) && !fisregvar(x))
                ftakereg(n, x);
            else
                setloc(n, x);
            return;
        }
        exnode fr;
        freshinto(x, 0, fr);
        fgen(step, &c, &fr);
        fgen(mmove, &fr, x);
        freeop(x);
        ftakereg(n, &fr);
        return;
    }
    // s keeps the old value as the result. A variable in a register is stepped where it is; one in
    // memory needs a second temporary, released once it is stored.
    exnode s;
    freshinto(x, 0, s);
    if (isfr(x)) {
        fgen(step, &c, x);
    } else {
        exnode t;
        freshinto(&s, 0, t);
        fgen(step, &c, &t);
        fgen(mmove, &t, x);
        fregowner[regno(&t)] = nullptr;
    }
    freeop(x);
    ftakereg(n, &s);
}

void m2compound(exnode *n)
{
    exnode *x = n->left, *r = n->right;
    int op = n->op - 95;
    if (r->op == cdtof && r->left && x->type == tfloat) {
        replacenode(r, r->left);
        r = n->right;
    }
    tranf(r);
    tranf(x);
    unspillf(r);
    unspillf(x);
    if (isfr(x)) {
        fgen(op, r, x);
        freeop(r);
        setloc(n, x);
        if (!fisregvar(x))
            fregowner[regno(n)] = n;
        return;
    }
    // For + and * a temporary right operand can collect the result itself, which saves a register.
    if ((op == tplus || op == ttimes) && istempfr(r)) {
        fgen(op, x, r);
        fgen(mmove, r, x);
        freeop(x);
        ftakereg(n, r);
        return;
    }
    exnode fr;
    freshinto(x, 0, fr);
    fgen(op, r, &fr);
    fgen(mmove, &fr, x);
    freeop(r);
    freeop(x);
    ftakereg(n, &fr);
}

int m2rel(int cond, exnode *first, exnode *second)
{
    if (iszeroconst(first)) {
        // Widening a float can't turn a non-zero value into zero or the reverse, so the conversion
        // is dropped before the test.
        if (second->op == cftod && second->left)
            replacenode(second, second->left);
        tranf(second);
        fload881(second, 0, 0);
        fgen(mcmp, second, nullptr);
        freeop(second);
        return cond + 72;
    }
    if (first->regneed > second->regneed) {
        tranf(first);
        tranf(second);
    } else {
        tranf(second);
        tranf(first);
    }
    unspillf(first);
    unspillf(second);
    // One operand has to be in a temporary register. If only the first is, the two trade places
    // and the condition is turned round, as a < b is b > a.
    if (!istempfr(second)) {
        if (istempfr(first)) {
            std::swap(first, second);
            cond = revcond(cond);
        } else {
            fload881(second, 0, 0);
        }
    }
    fgen(mcmp, first, second);
    freeop(first);
    freeop(second);
    return cond + 72;
}

#endif

} // namespace

// Tells whether a value already sits where the math routines expect it: 0 or 2 for a double pair,
// 0 or 1 for a float, and -1 elsewhere. A register variable counts as -1, since the routines would
// overwrite it.
int fmathreg(const exnode *n)
{
    if (!indreg(n) || isdregvar(n))
        return -1;
    int r = regno(n);
    if (isdbl(n))
        return r == 0 ? 0 : r == 2 ? 2 : -1;
    return r == 0 || r == 1 ? r : -1;
}

// Moves a double out of its pair into the first free pair from start up, a negative start meaning
// d0. The loop ends at d6, as a pair needs the register above it too.
void fpairstash(exnode *occ, int start)
{
    int old = regno(occ);
    int k = -1;
    for (int r = start < 0 ? 0 : start; r < 7 && k < 0; r++)
        if (!islocked(r) && !islocked(r + 1) && !regowner[r] && !regowner[r + 1])
            k = r;
    if (k < 0) {
        // No pair is free: the double waits on the stack.
        exnode v = *occ;
        fgen(mpush, &v, nullptr);
        regowner[old] = nullptr;
        if (old < 7 && regowner[old + 1] == occ)
            regowner[old + 1] = nullptr;
        occ->op = ldpush;
        occ->eaword = 0;
        return;
    }
    exnode dst = regnode(k, tdouble);
    exnode src = *occ;
    fgen(mmove, &src, &dst);
    regowner[old] = nullptr;
    if (old < 7 && regowner[old + 1] == occ)
        regowner[old + 1] = nullptr;
    occ->eaword = (occ->eaword & ~7) | k;
    // Both registers of the pair are marked used: for k = 4 the mask is 3 << 4 = 0x30.
    regused = uint16_t(regused | (3u << k));
    ownpair(occ);
}

// Loads n into exactly this register, or the pair from it, and moves other occupants away first.
// If n is there already, only the ownership is refreshed.
void floaddreg(exnode *n, int reg)
{
    unspillf(n);
    bool dbl = isdbl(n);
    if (indreg(n) && regno(n) == reg) {
        ownpair(n);
        return;
    }
    int lowest = n->regneed > 2 ? 4 : 2;
    exnode *occ = regowner[reg];
    if (occ && occ != n)
        stashocc(reg, lowest);
    else if (occ == n && !indreg(n))
        regowner[reg] = nullptr; // only its index: the move reads it first
    if (dbl) {
        exnode *o2 = regowner[reg + 1];
        if (o2 && o2 != n)
            stashocc(reg + 1, reg + 2);
        else if (o2 == n && !indreg(n))
            regowner[reg + 1] = nullptr;
    }
    if (regowner[reg] && regowner[reg] != n)
        comperr(n, "dreg stash");
    exnode dst = regnode(reg, n->type);
    dst.size = dbl ? 8 : 4;
    // dst holds the registers during the move and take passes them to n. The owner must not remain
    // dst, which ends with this function.
    regowner[reg] = &dst;
    regused = uint16_t(regused | (1u << reg));
    if (dbl) {
        regowner[reg + 1] = &dst;
        regused = uint16_t(regused | (1u << (reg + 1)));
    }
    // What was known about the old contents is dropped, since the move below overwrites them.
    forgetreg(reg);
    if (dbl)
        forgetreg(reg + 1);
    fgen(mmove, n, &dst);
    freeop(n);
    take(n, &dst);
    if (!dbl && n->size != 4)
        n->size = 4;
}

void fload(exnode *n, int force, int reg)
{
#if KCC_TARGET020
    if (m2()) {
        fload881(n, force, reg);
        return;
    }
#endif
    unspillf(n);
    if (!force && fmathreg(n) != -1)
        return;
    bool dbl = isdbl(n);
    auto room = [&](int r) { return freefor(r, n) && (!dbl || freefor(r + 1, n)); };
    // Without force the other math register is used when the wanted one is taken. A double meant
    // for d0:d1 goes to d2:d3 if d1 is busy; with force it stays at d0:d1 and floaddreg clears the
    // way.
    int alt = reg != 0 ? 0 : dbl ? 2 : 1;
    int r = room(reg) ? reg : (!force && room(alt)) ? alt : reg;
    floaddreg(n, r);
}

int trandrel(int cond, exnode *first, exnode *second)
{
    // A constant is brought to the front so that the zero tests look at one side only; the
    // condition is reversed to match.
    if (isfconst(second) && !isfconst(first)) {
        std::swap(first, second);
        cond = revcond(cond);
    }
#if KCC_TARGET020
    if (m2())
        return m2rel(cond, first, second);
#endif
    // Equality with zero is decided from the bits, without a call. Ordered compares with zero go
    // the general way.
    if (iszeroconst(first) && (cond == teq || cond == tne)) {
        if (second->op == cftod && second->left)
            replacenode(second, second->left);
        tranf(second);
        testzero(second);
        freeop(second);
        return cond;
    }
    int words = isdbl(first) ? 2 : 1;
    if (second->regneed > first->regneed) {
        tranf(second);
        tranf(first);
    } else {
        tranf(first);
        tranf(second);
    }
    unspillf(first);
    unspillf(second);
    fload(first, 1, words);
    fload(second, 1, 0);
    // Loading the second operand may have moved the first, so its place is checked again.
    fload(first, 1, words);
    if (fmathreg(second) != 0)
        comperr(second, "trandrel #2\n");
    fgen(mcmp, first, nullptr);
    freeop(first);
    freeop(second);
    return cond;
}

void floats(exnode *n)
{
#if KCC_TARGET020
    if (m2()) {
        // Operators without a case here, such as names, calls and the conditional, fall through to
        // the common switch, whose helpers check the mode themselves where it matters.
        switch (n->op) {
        case tassign: m2assign(n); return;
        case tplus: case tminus: case ttimes: case tdiv: m2binary(n); return;
        case tneg: case cdtof: case cftol: case cftou: case cdtol: case cdtou: m2narrow(n); return;
        case cftod: case cltof: case cutof: case cltod: case cutod: m2widen(n); return;
        case tpreinc: case tpredec: case tpostinc: case tpostdec: m2incdec(n); return;
        case tasplus: case tasminus: case tastimes: case tasdiv: m2compound(n); return;
        default: break;
        }
    }
#endif
    switch (n->op) {
    case tname:
        if (isremname(n))
            remoteaddr(n);
        return;
    // These are already locations or constants that an operator can use directly, so no code is
    // needed.
    case lfloat:
    case tdouble_:
    case lfreg:
    case ldreg:
    case lareg:
    case ldpush:
    case lpush:
        return;
    case tderef:
        indirect(n);
        return;
    case tassign:
        fassign(n);
        return;
    case tplus:
    case tminus:
    case ttimes:
    case tdiv:
        fbinary(n);
        return;
    case tneg:
    case cdtof:
    case cftol:
    case cftou:
    case cdtol:
    case cdtou:
        fnarrow(n);
        return;
    case cftod:
    case cltof:
    case cutof:
    case cltod:
    case cutod:
        fwiden(n);
        return;
    case tpreinc:
    case tpredec:
    case tpostinc:
    case tpostdec:
        fincdec(n);
        return;
    case tasplus:
    case tasminus:
    case tastimes:
    case tasdiv:
        fcompound(n);
        return;
    case tquest:
        fquest(n);
        return;
    case tcall:
        trancall(n);
        // A double comes back in two registers, and the second must be claimed too, or it would be
        // handed out as free.
        if (isdbl(n))
            ownpair(n);
        return;
    default:
        comperr(n, "floats");
        return;
    }
}

} // namespace kcc
