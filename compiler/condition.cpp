// Conditions as branches: logical and, or and not, comma and the
// conditional operator walked structurally, comparisons as cmp or tst
// with their branch condition, and the test of a plain value, written
// only where the last instruction's condition codes do not already
// describe it.
#include "kcc.h"

namespace kcc {

namespace {

// The one node that labnode hands out for every label operand; it belongs to no tree.
exnode labtemplate{};

// Letter for the operand size of n's type, in the form flagsize is compared with. Derived types
// count as 4 bytes, and any size other than 1 or 2 gives 'l'.
char sizefor(const exnode *n)
{
    int s = isderived(n->type) ? 4 : typesize(n->type);
    return s == 1 ? 'b' : s == 2 ? 'w' : 'l';
}

// cond is either mbra, an unconditional jump, or a condition code passed on to mbcc.
void branch(int cond, int32_t lab)
{
    regionbranch();
    if (cond == mbra)
        genlong(mbra, labnode(lab), nullptr);
    else
        genlong(mbcc, labnode(lab), nullptr, cond);
}

// A node translated for its effects only.
void effects(exnode *x)
{
    // A null parent tells that nobody uses the value; trantest does the reverse and makes the node
    // its own parent.
    x->parent = nullptr;
    tranexp(x);
}

bool isconst0(const exnode *n) { return n->op == tint_ && n->value == 0; }

} // namespace

// The result points at shared storage that the next call overwrites, so use it at once, never keep
// two, and never free it.
exnode *labnode(int32_t lab)
{
    labtemplate = exnode{};
    labtemplate.op = tint_;
    labtemplate.type = tint;
    labtemplate.size = 4;
    labtemplate.value = lab;
    return &labtemplate;
}

// The condition that holds exactly when op does not, for branching on the false outcome: a < b
// fails when a >= b.
int negcond(int op)
{
    switch (op) {
    case teq: return tne;
    case tne: return teq;
    case tle: return tgt;
    case tgt: return tle;
    case tlt: return tge;
    case tge: return tlt;
    case tule: return tugt;
    case tugt: return tule;
    case tult: return tuge;
    case tuge: return tult;
    default: return op;
    }
}

// The condition for exchanged operands, not the opposite one: 3 < x becomes x > 3. Equality is
// symmetric and falls to the default.
int revcond(int op)
{
    switch (op) {
    case tle: return tge;
    case tge: return tle;
    case tlt: return tgt;
    case tgt: return tlt;
    case tule: return tuge;
    case tuge: return tule;
    case tult: return tugt;
    case tugt: return tult;
    default: return op;
    }
}

// Operators after which the condition codes are not taken to describe the result, so trantest
// compares with zero explicitly. A value already in a register is among them, since no instruction
// has just produced it.
bool noflags(int op)
{
    switch (op) {
    case tname: case tpostinc: case tpostdec: case taddr: case tderef: case tumod: case tmod:
    case tsetbit: case tconv: case tquest: case tcall: case 154: case 155: case 156: case 174:
    case 175: case 177: case 178: case tassetbit: case ldreg: case lareg:
        return true;
    default:
        return false;
    }
}

// The condition codes describe n's value, as a branch on cond reads them:
// only the last instruction's, on n's own register at n's own size; an
// order against zero also needs V clear.
bool flagsfor(const exnode *n, int cond)
{
    // The size must match too: 0x100 is zero as a byte but not as a long.
    if (!isdata(n) || flagreg != (n->eaword & 7) || flagsize != sizefor(n))
        return false;
    // Signed branches read N against V, so N alone gives the sign only while V is clear; equality
    // reads just Z.
    return cond == teq || cond == tne || flagvclr;
}

// Leaves Z telling whether n is zero. The caller must branch on teq or tne straight afterwards,
// before anything else changes the codes.
void trantest(exnode *n)
{
    if (n->op == tconv && (n->type & bitfieldflag) && bittest(n))
        return;
    // Read before tranexp, which can turn n into a register node; ldreg is itself in the noflags
    // list, so a later reading would force a needless compare.
    bool test = noflags(n->op);
    exnode *parent = n->parent;
    n->parent = n; // the value is wanted: it is tested
    tranexp(n);
    n->parent = parent;
    unspill(n);
    if (isaddrcalc(n) || n->op == tstring || n->op == taddr)
        loadreg(n, lareg, false, 0);
    if (n->op == tint_) {
        // Known at compile time: the branch below reads a flag we set.
        exnode *t = dregstash(ldreg, 1, 0, n, tint);
        // A copy of the register operand is enough, because only the flags of this move matter and
        // the register is given up right after it.
        exnode d = *t;
        gen(mmove, lconst(n->value ? 1 : 0), &d);
        regowner[d.eaword & 7] = nullptr;
        return;
    }
    // The flags of the last instruction count only when it wrote this
    // very value: a name, a call or a stepped operand sets none of its own.
    if (test || !flagsfor(n, teq))
        gen(mcmp, lconst(0), n);
    freeop(n);
}

// Compares the operands of n and branches once. With sense 1 it jumps to f when the relation fails
// and falls through when it holds; with sense 0 it jumps to t when it holds.
void tranrel(int op, exnode *n, int32_t t, int32_t f, int sense)
{
    exnode *l = n->left, *r = n->right;
    if (isfloating(l->type) || isfloating(r->type)) {
        // The operand that needs fewer registers on the right.
        if (l->regneed < r->regneed) {
            std::swap(n->left, n->right);
            std::swap(l, r);
            op = revcond(op);
        }
        // trandrel returns the condition to branch on, which need not be the one passed in.
        int cond = trandrel(sense ? negcond(op) : op, r, l);
        branch(cond, sense ? f : t);
        return;
    }
    auto isregop = [](const exnode *x) { return x->op == ldreg || (x->op == lareg && eamode(x) == 1); };
    // cmp wants its constant as the source and normally a register as the destination, so
    // constants move right and registers left. Each exchange must mirror op as well.
    bool swap = l->op == tint_ || (isregop(r) && r->op != tint_) || (l->regneed > r->regneed && r->op != tint_);
    if (swap && r->op != tint_) {
        std::swap(n->left, n->right);
        std::swap(l, r);
        op = revcond(op);
    }
    // Unsigned against zero: <= is ==, > is !=, < never, >= always.
    if (isconst0(r) && op >= tule && op <= tugt) {
        if (op == tule)
            op = teq;
        else if (op == tugt)
            op = tne;
        else {
            warnat(n, 25);
            // The outcome is fixed but the operand may still have side effects. A jump follows
            // only if the outcome is not the fall-through one: u < 0 jumps to f under sense 1 and
            // writes nothing under sense 0.
            effects(l);
            bool truth = op == tuge;
            if (sense == 0 && truth)
                branch(mbra, t);
            else if (sense == 1 && !truth)
                branch(mbra, f);
            return;
        }
    }
    // From here on sense is folded into target and cond, so a later exchange of operands changes
    // cond alone.
    int32_t target = sense ? f : t;
    int cond = sense ? negcond(op) : op;
    tranneedier(l, r);
    unspill(r);
    unspill(l);
    if (isaddrcalc(r) || r->op == tstring || r->op == taddr)
        loadreg(r, lareg, false, 0);
    if (isaddrcalc(l) || l->op == tstring || l->op == taddr)
        loadreg(l, lareg, false, 0);
    // Translation may have left only the right operand in a register. It becomes the destination,
    // and cond is mirrored, not negated, since the target stays the same.
    if (r->op != tint_ && (isdata(r) || isplainareg(r)) && !(isdata(l) || isplainareg(l))) {
        std::swap(l, r);
        cond = revcond(cond);
    }
    // Two postincrement operands in memory can be compared directly; other pairs without a
    // register or a constant need a load first.
    bool cmpm = isamode(l, 3) && isamode(r, 3) && (l->eaword & eamem) && (r->eaword & eamem);
    if (!(r->op == tint_ || isdata(l) || isplainareg(l) || cmpm))
        loadreg(l, ldreg, false, 0);
    // Reached with a constant on the left when both sides are constants; an immediate cannot be
    // the destination.
    if (l->op == tint_)
        loadreg(l, ldreg, false, 0);
    // A byte compare never takes an address register.
    if (isplainareg(r) && typesize(l->type) == 1)
        loadreg(r, ldreg, false, 0);
    if (isplainareg(l) && typesize(r->type) < 2 && r->op != tint_)
        loadreg(l, ldreg, false, 0);
    // Comparing with zero is skipped when the last instruction already set the codes for l, judged
    // with the final cond.
    if (!(isconst0(r) && flagsfor(l, cond)))
        gen(mcmp, r, l);
    freeop(r);
    freeop(l);
    branch(cond, target);
}

// Branches on the truth of n, rewriting its tree along the way. With sense 1 the true outcome
// falls through, so the caller places t next; with sense 0 the false outcome falls through, so f
// comes next.
void trancond(exnode *n, int32_t t, int32_t f, int sense)
{
    for (;;) {
        n->condflag = 1;
        if (isstruct(n->type)) {
            errorat(n, 82);
            return;
        }
        if (n->type == tvoid) {
            errorat(n, 9);
            return;
        }
        if (n->op != tcomma)
            break;
        exnode *l = n->left;
        effects(l);
        freetree(l);
        // Both links are cut before n takes over the right operand, so the freed left side is not
        // reached again. The loop then repeats the type checks on the new n, which also unwinds a,
        // b, c.
        n->left = nullptr;
        if (debugopt)
            dbgline(uint16_t(n->line), n->col);
        exnode *r = n->right;
        n->right = nullptr;
        replacenode(n, r);
    }
    switch (n->op) {
    case tandand: {
        int32_t c = newlabel();
        // A true left side falls into c; a false one goes straight to f and skips the right side.
        trancond(n->left, c, f, 1);
        putlabel(c);
        if (debugopt)
            dbgline(uint16_t(n->line), n->col);
        trancond(n->right, t, f, sense);
        forgetall(); // the right side ran on one path only
        return;
    }
    case toror: {
        int32_t c = newlabel();
        // Here the false outcome falls into c, while a true left side jumps to t.
        trancond(n->left, t, c, 0);
        forgetall();
        putlabel(c);
        if (debugopt)
            dbgline(uint16_t(n->line), n->col);
        trancond(n->right, t, f, sense);
        forgetall();
        return;
    }
    case tnot:
        // No code for the negation itself: exchanging the labels and flipping sense keeps the same
        // fall-through place.
        trancond(n->left, f, t, !sense);
        return;
    case tint_:
        // A constant needs a jump only when its outcome is not the fall-through: 0 under sense 0
        // writes nothing.
        if (n->value != 0 && sense == 0)
            branch(mbra, t);
        else if (n->value == 0 && sense == 1)
            branch(mbra, f);
        return;
    case tdouble_:
        if (dblconst(n) != 0 && sense == 0)
            branch(mbra, t);
        else if (dblconst(n) == 0 && sense == 1)
            branch(mbra, f);
        return;
    case tstring:
    case taddr:
        // Never null: always the true label.
        branch(mbra, t);
        gen(mnop, nullptr, nullptr);
        return;
    case teq:
    case tne:
        if (n->left->op == tint_ && n->right->op != tint_)
            std::swap(n->left, n->right);
        // x != 0 is the truth of x and x == 0 its negation, so (a < b) == 0 branches on a >= b
        // without ever making a 0 or 1.
        if (isconst0(n->right) && !isfloating(n->left->type)) {
            if (n->op == teq)
                trancond(n->left, f, t, !sense);
            else
                trancond(n->left, t, f, sense);
            return;
        }
        tranrel(n->op, n, t, f, sense);
        return;
    case tlt: case tge: {
        // A signed field against 0: the test of its top bit in the unit.
        exnode *l = n->left;
        if (n->right->op == tint_ && n->right->value == 0 && l->op == mbfread && l->left &&
            l->left->op == tconv && !isunsigned(l->left->type & 0x1f)) {
            exnode *fld = l->left;
            exnode *unit = fld->left;
            unit->size = typesize(unit->type);
            // Detached first, or freeing the left operand would take the unit with it.
            fld->left = nullptr;
            uint32_t m = bitsign(fld->type);
            bool lt = n->op == tlt;
            freetree(n->left);
            freetree(n->right);
            // n is reused as unit & mask and sent round again; a mask of one bit ends in the btst
            // case below.
            n->op = tand;
            n->left = unit;
            n->right = newnode(tint_, nullptr, nullptr, int32_t(m), n->line, n->col);
            n->right->type = unit->type;
            n->right->size = typesize(unit->type);
            n->right->parent = n;
            unit->parent = n;
            n->type = unit->type;
            n->size = typesize(unit->type);
            n->regneed = unit->regneed;
            // Below zero means the sign bit is set; at or above zero is the negation, done as for
            // tnot.
            if (lt)
                trancond(n, t, f, sense);
            else
                trancond(n, f, t, !sense);
            return;
        }
        tranrel(n->op, n, t, f, sense);
        return;
    }
    case tle: case tgt: case tule: case tult: case tuge: case tugt:
        tranrel(n->op, n, t, f, sense);
        return;
    case tconv:
        if ((n->type & bitfieldflag) && !(is020 && cpu020)) {
            // A field's truth is its bits within the unit.
            exnode *unit = n->left;
            unit->size = typesize(unit->type);
            uint32_t m = bitmask(n->type);
            // A three-bit field starting at bit 4 becomes unit & 0x70, with no shifting or sign
            // extension. A one-bit field reaches the btst case.
            n->op = tand;
            n->right = newnode(tint_, nullptr, nullptr, int32_t(m), n->line, n->col);
            n->right->type = unit->type;
            n->right->size = typesize(unit->type);
            n->right->parent = n;
            n->type = unit->type;
            n->size = typesize(unit->type);
            trancond(n, t, f, sense);
            return;
        }
        break;
    case tquest: {
        int32_t x = newlabel(), y = newlabel();
        exnode *arms = n->right;
        trancond(n->left, y, x, 1);
        putlabel(y);
        if (debugopt)
            dbgline(uint16_t(n->line), n->col);
        trancond(arms->left, t, f, sense);
        // The first arm fell through with the outcome sense names, and the second arm's code comes
        // next, so that outcome needs its own jump.
        branch(mbra, sense ? t : f);
        // x is reached from the condition, not from the first arm, so register contents known
        // there do not hold.
        forgetall();
        putlabel(x);
        if (debugopt)
            dbgline(uint16_t(arms->line), arms->col);
        trancond(arms->right, t, f, sense);
        forgetall();
        return;
    }
    case tand:
        if (n->right->op == tint_ && pow2log(n->right->value) >= 0 && !isfloating(n->type)) {
            // A single bit: btst, whose Z flag is the bit's complement.
            exnode *l = n->left;
            int bit = pow2log(n->right->value);
            exnode *parent = l->parent;
            l->parent = l;
            tranexp(l);
            l->parent = parent;
            unspill(l);
            exnode b = *l;
            if (isdata(l) || isplainareg(l) || (isamode(l, 3) || isamode(l, 4))) {
                // A stepping operand must be read at its full size, since a byte access would move
                // the address by the wrong amount. In a data register btst can number all 32 bits,
                // so bit stays as it is.
                if (!isdata(l))
                    loadreg(l, ldreg, false, 0);
                b = *l;
                b.type = tint;
                b.size = 4;
            } else {
                int sz = typesize(l->type);
                // Memory is big-endian, so the low bits sit in the last byte: bit 10 of a long
                // gives k = 4 - 1 - 1 = 2 and then bit 2 of that byte.
                int k = sz - bit / 8 - 1;
                if (l->op == tname)
                    b.offset += k;
                else
                    b.value += k;
                // Plain register indirect has no room for a displacement, so a nonzero one needs
                // mode 5.
                if (b.op == lareg && eamode(&b) == 2 && b.value)
                    b.eaword = (b.eaword & ~0xf00) | (5 << 8);
                b.type = tchar;
                b.size = 1;
                bit %= 8;
            }
            gen(mbtst, lconst(bit), &b);
            freeop(l);
            // Z set means the bit is clear, so teq is the false outcome and tne the true one.
            branch(sense ? teq : tne, sense ? f : t);
            return;
        }
        break;
    default:
        break;
    }
    if (isfloating(n->type)) {
        // Against 0.0 of its own type.
        exnode *zero = newnode(n->type == tdouble ? tdouble_ : lfloat, nullptr, nullptr, 0, n->line, n->col);
        zero->type = n->type;
        zero->size = typesize(n->type);
        zero->bytes = nullptr;
        // The zero node is needed only while trandrel writes the comparison; the branch uses the
        // condition it returns.
        int cond = trandrel(sense ? teq : tne, zero, n);
        freenode(zero);
        branch(cond, sense ? f : t);
        return;
    }
    // Everything left is computed as a value, and the branch reads the Z flag that trantest
    // leaves.
    trantest(n);
    branch(sense ? teq : tne, sense ? f : t);
}

} // namespace kcc
