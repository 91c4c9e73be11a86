// Function calls, the caller's side of the calling convention: the first
// arguments in d0 and d1, the others pushed right to left, the values the
// call would destroy moved out of d0 and d1 first, the pushed arguments
// removed afterwards and the result taken from d0.
#include "kcc.h"

#include <vector>

namespace kcc {

namespace {

// The register words an argument of this type takes.
int words(const exnode *arg) { return regclass(arg->type); }

int argwords(exnode *list, int *table, int &count)
{
    if (!list)
        return 0;
    int before = argwords(list->right, table, count);
    int total = before + words(list->left);
    if (total <= 2 && count == int(list->eaword) && count < 2) {
        table[count] = before;
        count++;
    }
    return total;
}

void pusharg(exnode *a)
{
    if (isfloating(a->type) || isstruct(a->type)) {
        comperr(a, isstruct(a->type) ? "struct" : "float");
        return;
    }
    if (a->op == tint_) {
        exnode c = *a;
        c.type = tint;
        c.size = 4;
        gen(mpush, &c, nullptr);
        return;
    }
    if (a->op == tstring) {
        genlong(mpea, a, nullptr);
        return;
    }
    if (a->op == taddr && a->left->op == tname && !isremname(a->left)) {
        genlong(mpea, a->left, nullptr);
        return;
    }
    tranexp(a);
    unspill(a);
    if (a->op == lareg && !(a->eaword & eamem)) {
        exnode v = *a;
        if (eamode(&v) == 1)
            v.eaword = (v.eaword & ~0xf00) | (2 << 8);
        gen(mpea, &v, nullptr);
    } else {
        if (typesize(a->type) != 4) {
            todreg(a);
            widenreg(a, isunsigned(basetype(a->type)) ? typeword(tunsigned) : typeword(tint));
        }
        exnode v = *a;
        v.type = tint;
        v.size = 4;
        gen(mpush, &v, nullptr);
    }
    freeop(a);
}

} // namespace

int regargs(exnode *list, int *table)
{
    int count = 0;
    argwords(list, table, count);
    return count;
}

void callprep(int need)
{
    if (need > 8)
        need = 8;
    for (int r = 0; r < need; r++) {
        if (islocked(r))
            break;
        if (regowner[r])
            regstash(ldreg, regowner[r], need);
    }
}

void trancall(exnode *n)
{
    // The callee may change d0 and d1 whatever it takes: both are cleared,
    // and no other register is touched, so that a call on one path of a
    // condition leaves the values held outside where the other path has them.
    callprep(2);
    int32_t depth = stackoff;
    int table[2] = {0, 0};
    int count = regargs(n->right, table);
    std::vector<exnode *> regs(2, nullptr);
    for (exnode *l = n->right; l; l = l->right) {
        exnode *a = l->left;
        int pos = int(l->eaword);
        if (pos < count) {
            regs[pos] = a;
            continue;
        }
        pusharg(a);
    }
    // The function: a name is called by name, anything else through an
    // address register, with no data register left in its operand.
    exnode *fn = n->left;
    bool named = fn->op == tname && fn->sym && isfunc(fn->sym->type);
    if (!named) {
        if (fn->op == tderef) {
            tranexp(fn);
        } else {
            toareg(fn);
            fn->eaword = (fn->eaword & ~0xf00) | (2 << 8) | eamem;
        }
        unspill(fn);
        if (fn->op == lareg && eamode(fn) == 6)
            foldindex(fn);
        if (fn->op != lareg && fn->op != tname) {
            comperr(fn, "call");
        }
    }
    for (int pos = count - 1; pos >= 0; pos--) {
        exnode *a = regs[pos];
        if (!a)
            continue;
        if (isfloating(a->type) || isstruct(a->type)) {
            comperr(a, isstruct(a->type) ? "struct" : "float");
            continue;
        }
        tranexp(a);
        loadreg(a, ldreg, false, table[pos]);
        if (typesize(a->type) != 4 && !isplainareg(a)) {
            todreg(a);
            widenreg(a, isunsigned(basetype(a->type)) ? typeword(tunsigned) : typeword(tint));
        }
    }
    for (int pos = count - 1; pos >= 0; pos--)
        if (regs[pos] && (regs[pos]->op == ldreg || regs[pos]->op == lareg || regs[pos]->op == lpush))
            loadreg(regs[pos], ldreg, true, table[pos]);
    for (int pos = 0; pos < count; pos++)
        if (regs[pos] && !(isdata(regs[pos]) && (regs[pos]->eaword & 7) == table[pos]))
            comperr(regs[pos], "call");
    if (spilldepth() < depth)
        comperr(n, "expression too complex");
    genlong(mcall, fn, nullptr);
    forgetall();
    freeop(fn);
    adjsp(depth);
    stackoff = depth;
    for (exnode *a : regs)
        if (a)
            freeop(a);
    if (regowner[0])
        regstash(ldreg, regowner[0], 1);
    exnode *t = dregstash(ldreg, 1, 0, n, n->type);
    exnode res = *t;
    regowner[res.eaword & 7] = &res;
    if ((res.eaword & 7) != 0)
        comperr(n, "call");
    setloc(n, &res);
}

} // namespace kcc
