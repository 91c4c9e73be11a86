// Constant folding: operators over constants, algebraic identities,
// strength reduction by powers of two, merged constant chains and commas
// lifted out of binary operators.
#include "kcc.h"

#include <cmath>
#include <cstring>

namespace kcc {

namespace {

// A null node gives false here and in isdblc, so fold can test operands that may be missing.
bool isintc(const exnode *n) { return n && n->op == tint_; }
bool isdblc(const exnode *n) { return n && n->op == tdouble_; }

void settype(exnode *n, typeword t)
{
    n->type = t;
    n->size = sizeoftype(t);
}

// An integer constant carries the smallest signed type that holds its value: 100 becomes tchar,
// 200 becomes tshort, 40000 becomes tint.
void retype(exnode *c) { settype(c, consttype(c->value, true)); }
// An unsigned result has to stay tunsigned however small it is, because fold picks unsigned
// division, remainder and right shift from the operand types.
void keepsign(exnode *c, bool uns)
{
    if (uns)
        settype(c, tunsigned);
    else
        retype(c);
}

// The node becomes a floating constant of its own type.
void setfloat(exnode *n, double v)
{
    // Only the node's own bytes are released here. The operands are merely unlinked below, so a
    // caller must free them first.
    if (n->bytes && (n->op == tdouble_ || n->op == tstring))
        xfree(n->bytes);
    n->bytes = nullptr;
    n->left = n->right = nullptr;
    // A tfloat constant keeps its bit pattern in value and becomes lfloat, which isdblc does not
    // match. A double keeps its eight bytes in a separate block.
    if (n->type == tfloat) {
        float f = float(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        n->op = lfloat;
        n->value = int32_t(bits);
        n->size = 4;
    } else {
        n->op = tdouble_;
        n->value = 0;
        n->size = 8;
        // Zero is stored as a null bytes pointer, which dblconst reads back as 0.0. Negative zero
        // compares equal to 0.0 and so ends up as plain zero too.
        if (v != 0.0) {
            n->bytes = static_cast<unsigned char *>(xalloc(8));
            std::memcpy(n->bytes, &v, 8);
        }
    }
}

void setdbl(exnode *c, double v)
{
    // The type is set first because setfloat chooses between the float and double forms by it.
    c->type = tdouble;
    setfloat(c, v);
}

// The identity rewrite: the node takes the contents of its left operand.
void tocopy(exnode *n, int *flag)
{
    exnode *l = n->left, *r = n->right;
    exnode *parent = n->parent;
    *n = *l;
    // The copy brought in the left operand's parent, but the node has not moved in the tree, so
    // its own parent is put back.
    n->parent = parent;
    // The operand's bytes and children now belong to n. They are cleared in the emptied node so
    // that freeing it cannot release them.
    l->bytes = nullptr;
    l->left = l->right = nullptr;
    freenode(l);
    freetree(r);
    *flag = 1;
}

// The rewrite whose result is 0; the operands are dropped unevaluated.
// Whether evaluating the tree changes anything: an operand with such an
// effect is kept even where its value does not matter.
bool haseffect(const exnode *n)
{
    if (!n)
        return false;
    int op = n->op;
    if (op == tassign || op == tcall || (op >= tpreinc && op <= tpostdec) || (op >= 191 && op <= 202))
        return true;
    // These leaves have no operands to search and change nothing. Other operators have an effect
    // only if one of their operands does.
    if (op == tname || op == tint_ || op == tstring)
        return false;
    return haseffect(n->left) || haseffect(n->right);
}

void tozero(exnode *n, bool compound, int *flag, bool floating)
{
    *flag = 1;
    // A compound assignment still has to store, so x *= 0 becomes x = 0: the target stays on the
    // left and only the right operand is replaced.
    if (compound) {
        freetree(n->right);
        n->op = tassign;
        n->right = newnode(tint_, nullptr, nullptr, 0, n->line, n->col);
        settype(n->right, tchar);
        return;
    }
    // Both operands go without a check for effects. Callers test haseffect first, except for &&
    // and ||, where the right side would not have been evaluated anyway.
    freetree(n->left);
    freetree(n->right);
    n->left = n->right = nullptr;
    if (floating) {
        setfloat(n, 0.0);
        return;
    }
    // The 0 of an unsigned operation keeps it unsigned for the compare
    // above it.
    typeword t = n->type == tunsigned ? typeword(tunsigned) : typeword(tchar);
    n->op = tint_;
    n->value = 0;
    n->sym = nullptr;
    settype(n, t);
}

// The node takes the contents of its left operand, whose right constant
// has just absorbed the node's own constant.
void takeleft(exnode *n, int *flag)
{
    // For (x + 3) + 4 the caller has already written 7 into the inner constant. Copying the inner
    // node over this one gives x + 7, and the outer 4 is freed with r.
    exnode *l = n->left, *r = n->right;
    exnode *parent = n->parent;
    *n = *l;
    n->parent = parent;
    l->left = l->right = nullptr;
    l->bytes = nullptr;
    freenode(l);
    freetree(r);
    *flag = 2;
}

void tounary(exnode *n, int op, exnode *opnd, exnode *drop, int *flag)
{
    // The operand that is kept must not lie inside the tree being dropped, since it is linked in
    // after the free. The node keeps its type.
    freetree(drop);
    n->op = int16_t(op);
    n->left = opnd;
    n->right = nullptr;
    *flag = 2;
}

bool issignedint(typeword t) { return t == tchar || t == tshort || t == tint; }

} // namespace

double dblconst(const exnode *n)
{
    double d = 0.0;
    if (n->bytes)
        std::memcpy(&d, n->bytes, 8);
    return d;
}

// Values beyond 64 bits give 0 rather than a conversion the host leaves
// undefined; the others keep their low 32 bits.
int32_t dtoi(double d)
{
    // Truncation goes toward zero, so -3.7 gives -3. 4294967295.0 fits in 64 bits and its low half
    // gives -1. A NaN fails the range test and gives 0.
    d = std::trunc(d);
    int64_t w = std::fabs(d) < 9.2e18 ? int64_t(d) : 0;
    return int32_t(uint32_t(uint64_t(w)));
}

// The same bits get different types by sign: 200 is tshort when signed and tuchar when unsigned,
// and -1 is tchar or tunsigned.
typeword consttype(int32_t v, bool sign)
{
    if (sign)
        return v >= -128 && v <= 127 ? tchar : v >= -32768 && v <= 32767 ? tshort : tint;
    uint32_t u = uint32_t(v);
    return u <= 255 ? tuchar : u <= 65535 ? tushort : tunsigned;
}

// Only reports the error. The folding code then carries on with a result of 0.
void divzero() { errnum(28); }

// Gives the exponent of a power of two, or -1 for other values including 0: 8 gives 3 and 1 gives
// 0. The test is unsigned, so INT32_MIN counts as a power and gives 31.
int pow2log(int32_t v)
{
    uint32_t u = uint32_t(v);
    if (u == 0 || (u & (u - 1)))
        return -1;
    int n = 0;
    while (!(u & 1)) {
        u >>= 1;
        n++;
    }
    return n;
}

int32_t foldint(int op, int32_t a, int32_t b)
{
    // Sums, differences and products are computed unsigned so that overflow wraps; the signed
    // forms would be undefined on the host.
    uint32_t ua = uint32_t(a), ub = uint32_t(b);
    // Only the low eight bits of a shift count matter, so 257 shifts by 1. Counts from 32 to 255
    // are answered separately below, because the host leaves such shifts undefined.
    unsigned count = ub & 0xff;
    switch (op) {
    case tplus: return int32_t(ua + ub);
    case tminus: return int32_t(ua - ub);
    case ttimes: return int32_t(ua * ub);
    case tdiv:
        if (b == 0) {
            divzero();
            return 0;
        }
        if (a == INT32_MIN && b == -1)
            return INT32_MIN; // the quotient wraps as the processor's does
        return a / b;
    case tudiv:
        if (b == 0) {
            divzero();
            return 0;
        }
        return int32_t(ua / ub);
    case tmod:
        if (b == 0) {
            divzero();
            return 0;
        }
        // The remainder over -1 is 0 for every value, and answering early avoids INT32_MIN % -1,
        // which is undefined on the host.
        if (b == -1)
            return 0;
        return a % b;
    case tumod:
        if (b == 0) {
            divzero();
            return 0;
        }
        return int32_t(ua % ub);
    case tand: return a & b;
    case tor: return a | b;
    case txor: return a ^ b;
    case tshl: return count >= 32 ? 0 : int32_t(ua << count);
    case tshr: return count >= 32 ? (a < 0 ? -1 : 0) : a >> count;
    case tushr: return count >= 32 ? 0 : int32_t(ua >> count);
    case teq: return a == b;
    case tne: return a != b;
    case tle: return a <= b;
    case tlt: return a < b;
    case tge: return a >= b;
    case tgt: return a > b;
    case tule: return ua <= ub;
    case tult: return ua < ub;
    case tuge: return ua >= ub;
    case tugt: return ua > ub;
    // The unary operators use only a; fold passes 0 for b.
    case tnot: return a == 0;
    case tandand: return a != 0 && b != 0;
    case toror: return a != 0 || b != 0;
    case tneg: return int32_t(0u - ua);
    case tcompl: return ~a;
    default:
        errnum(20);
        return 0;
    }
}

// Rewrites a node of floating type in place and always returns that same node. Operands are not
// folded here, only inspected.
exnode *foldfloat(exnode *n, int *flag)
{
    exnode *l = n->left, *r = n->right;
    int op = n->op;
    if (op == tneg && l && isdblc(l)) {
        double v = -dblconst(l);
        freetree(l);
        // Negating 0.0 gives negative zero, which is turned back into plain 0.0, also for a tfloat
        // result whose bits would show the sign.
        setfloat(n, v == 0.0 ? 0.0 : v);
        *flag = 1;
        return n;
    }
    if (!(op >= 92 && op <= 117) || !l || !r)
        return n;
    // Integer constant operands take the operation's floating type.
    for (exnode *c : {l, r})
        if (isintc(c))
            setdbl(c, c->type == tunsigned ? double(uint32_t(c->value)) : double(c->value));
    if (isdblc(l) && isdblc(r)) {
        double a = dblconst(l), b = dblconst(r), v;
        switch (op) {
        case tplus: v = a + b; break;
        case tminus: v = a - b; break;
        case ttimes: v = a * b; break;
        case tdiv:
            // A zero divisor is reported and the quotient becomes 0.0, so the node is still
            // replaced by a constant.
            if (b == 0.0) {
                divzero();
                v = 0.0;
            } else {
                v = a / b;
            }
            break;
        default:
            return n;
        }
        freetree(l);
        freetree(r);
        setfloat(n, v);
        *flag = 1;
        return n;
    }
    // Moving the constant to the right lets the code below test one side only, and lets chains
    // find the inner constant at l->right. The locals are swapped to match.
    if ((op == tplus || op == ttimes) && isdblc(l)) {
        n->left = r;
        n->right = l;
        std::swap(l, r);
    }
    if (!isdblc(r)) {
        if (op == tdiv && isdblc(l) && dblconst(l) == 0.0 && !haseffect(r))
            tozero(n, false, flag, true);
        return n;
    }
    double c = dblconst(r);
    switch (op) {
    case tplus:
        if (c == 0.0) {
            tocopy(n, flag);
        } else if (l->op == tplus && isdblc(l->right)) {
            // (x + 1.5) + 2.5 becomes x + 4.0: the sum goes into the inner constant before
            // takeleft removes the outer node.
            setdbl(l->right, dblconst(l->right) + c);
            takeleft(n, flag);
        }
        break;
    case tminus:
        if (c == 0.0)
            tocopy(n, flag);
        break;
    case ttimes:
        // The product is replaced by 0.0 only if dropping the other operand loses no effect; with
        // a call in it the multiplication stays.
        if (c == 0.0) {
            if (!haseffect(l))
                tozero(n, false, flag, true);
        } else if (c == 1.0)
            tocopy(n, flag);
        else if (l->op == ttimes && isdblc(l->right)) {
            setdbl(l->right, dblconst(l->right) * c);
            takeleft(n, flag);
        }
        break;
    case tdiv:
        if (c == 1.0)
            tocopy(n, flag);
        break;
    default:
        break;
    }
    return n;
}

// Works on one node and does not descend, so nested constants combine only if the operands were
// folded before. The caller must store the returned node, since lifting a comma puts a different
// node on top.
exnode *fold(exnode *n, int *flag)
{
    if (!n)
        return nullptr;
    if (isfloating(n->type))
        return foldfloat(n, flag);
    exnode *l = n->left, *r = n->right;
    // Compound assignment codes lie 95 above their plain operators, so both share the switch
    // below. The compound flag then selects the assignment form and blocks rewrites that would
    // lose the store.
    bool compound = n->op >= 191 && n->op <= 202;
    int op = compound ? n->op - 95 : n->op;
    bool binary = op == tandand || op == toror || (op >= 92 && op <= 117);

    if (!binary) {
        if ((op == tneg || op == tcompl || op == tnot) && isintc(l) && !compound) {
            // Negation and complement of an unsigned constant stay unsigned, while the 0 or 1 of a
            // logical not is an ordinary signed constant.
            bool uns = op != tnot && l->type == tunsigned;
            n->value = foldint(op, l->value, 0);
            freetree(l);
            n->left = nullptr;
            n->op = tint_;
            keepsign(n, uns);
            *flag = 1;
        } else if ((n->op == 177 || n->op == 178) && isdblc(l)) {
            // Operator 177 types the converted value as signed and 178 as unsigned, so 200.9
            // becomes 200 as tshort or as tuchar.
            n->value = dtoi(dblconst(l));
            freetree(l);
            n->left = nullptr;
            settype(n, consttype(n->value, n->op == 177));
            n->op = tint_;
            *flag = 1;
        }
        return n;
    }
    if (isintc(l) && isintc(r) && !compound) {
        int eop = op;
        // A right shift follows its left operand alone, whereas an unsigned right operand also
        // makes a division or remainder unsigned. Thus 0x80000000 as unsigned shifted right by 31
        // gives 1, not -1.
        if (isunsigned(l->type) || (op != tshr && r->type == tunsigned)) {
            if (op == tdiv)
                eop = tudiv;
            else if (op == tmod)
                eop = tumod;
            else if (op == tshr)
                eop = tushr;
        }
        // C's type of the result: unsigned when an unsigned operand makes
        // it so (for a shift the left one), so that the operations above
        // it stay unsigned too.
        bool shift = op == tshl || op == tshr;
        bool uns = !(op >= teq && op <= tugt) &&
                   (l->type == tunsigned || (!shift && r->type == tunsigned));
        n->value = foldint(eop, l->value, r->value);
        freetree(l);
        freetree(r);
        n->left = n->right = nullptr;
        n->op = tint_;
        keepsign(n, uns);
        *flag = 1;
        return n;
    }
    // (a, b) + c becomes a, (b + c), which exposes b to folding. && and || are left out because a
    // comma on their right must run only if the left side calls for it.
    if (op != tandand && op != toror && ((r && r->op == tcomma) || (l && l->op == tcomma))) {
        exnode *top = nullptr, *rc = nullptr;
        if (r && r->op == tcomma) {
            rc = r;
            n->right = r->right;
            r->right = nullptr;
            top = rc;
        }
        // With commas on both sides the left one goes on top and the right one hangs below it: (a,
        // b) + (c, d) becomes a, (c, (b + d)), so a is still evaluated before c.
        if (l && l->op == tcomma) {
            n->left = l->right;
            l->right = rc;
            top = l;
        }
        exnode *inner = fold(n, flag);
        exnode *last = top;
        // The detached commas form a chain through their right links. The folded operation goes at
        // its free end, where it supplies the value of the whole expression.
        while (last->right)
            last = last->right;
        last->right = inner;
        return top;
    }
    // A compound assignment is excluded because its left operand is the target and cannot change
    // sides.
    if (isintc(l) && (op == tplus || op == ttimes || op == tand || op == tor || op == txor) && !compound) {
        n->left = r;
        n->right = l;
        std::swap(l, r);
    }
    if (!isintc(r)) {
        // 0 - x becomes -x. An unsigned 0 with an x that is not tunsigned stays a subtraction, as
        // the negation would lose the unsigned type.
        if (op == tminus && isintc(l) && l->value == 0 && !compound && (l->type != tunsigned || r->type == tunsigned)) {
            freenode(l);
            tounary(n, tneg, r, nullptr, flag);
        } else if (op == tandand && ((isintc(l) && l->value == 0) || (isdblc(l) && dblconst(l) == 0.0))) {
            tozero(n, false, flag, false);
        } else if (op == toror && ((isintc(l) && l->value != 0) || (isdblc(l) && dblconst(l) != 0.0))) {
            tozero(n, false, flag, false);
            // tozero has just built a constant 0, so the value must be set after the call.
            n->value = 1;
        } else if (op == tdiv && isintc(l) && l->value == 0 && !haseffect(r)) {
            tozero(n, compound, flag, false);
        } else if ((op == tshr || op == tshl) && isintc(l) && l->value == 0 && !haseffect(r)) {
            tozero(n, false, flag, false);
        }
        return n;
    }
    int32_t c = r->value;
    // Chains of the same operator collect their constants.
    if (!compound && l && l->op == op && isintc(l->right) &&
        (op == ttimes || op == tand || op == tor || op == txor)) {
        // (x & 12) & 3 first becomes x & 0. The node is then folded again because the merged
        // constant may allow a further rewrite, here to 0 if x has no effect.
        exnode *c1 = l->right;
        c1->value = op == ttimes ? int32_t(uint32_t(c1->value) * uint32_t(c))
                  : op == tand ? c1->value & c : op == tor ? c1->value | c : c1->value ^ c;
        retype(c1);
        takeleft(n, flag);
        return fold(n, flag);
    }
    int n2 = pow2log(c);
    typeword xt = l ? valtype(l) : 0;
    bool xuns = isunsigned(basetype(xt)) && xt < 0x40;
    // x op an unsigned identity is still unsigned: it is not x itself when
    // x is signed or narrower.
    bool keepop = !compound && r->type == tunsigned && l && valtype(l) != tunsigned && !isderived(l->type);
    switch (op) {
    // A constant on the right decides nothing here: the left side must still be evaluated, and the
    // result has to be 0 or 1 rather than x.
    case tandand:
    case toror:
        break;
    case tplus:
    case tminus:
        if (c == 0 && !keepop) {
            tocopy(n, flag);
        } else if (!compound && !keepop && (l->op == tplus || l->op == tminus) && isintc(l->right)) {
            exnode *c1 = l->right;
            // The inner operator survives, so the outer constant is added if the signs agree and
            // subtracted if not: (x - 3) - 5 becomes x - 8, and (x - 3) + 5 becomes x - (-2).
            bool same = (l->op == tplus) == (op == tplus);
            c1->value = same ? int32_t(uint32_t(c1->value) + uint32_t(c)) : int32_t(uint32_t(c1->value) - uint32_t(c));
            retype(c1);
            takeleft(n, flag);
            return fold(n, flag);
        }
        break;
    case ttimes:
        if (c == 0 && !(haseffect(l) && !compound))
            tozero(n, compound, flag, false);
        else if (c == 1 && !keepop)
            tocopy(n, flag);
        else if (c == -1 && !compound && r->type != tunsigned)
            tounary(n, tneg, l, r, flag); // (a negation would lose an unsigned all-ones' type)
        else if (n2 > 0 && !keepop) {
            // x * 8 becomes x << 3, the constant being replaced by its exponent.
            n->op = int16_t(compound ? tasshl : tshl);
            r->value = n2;
            retype(r);
            *flag = 2;
        }
        break;
    // A signed x gets its own divide operator because a shift rounds down: -7 / 4 is -1, but -7 >>
    // 2 is -2. The limit of 31 keeps out INT32_MIN, a negative divisor that pow2log accepts.
    case tdiv:
        if (c == 1 && !keepop)
            tocopy(n, flag);
        else if (c == -1 && !compound && !xuns && r->type != tunsigned)
            tounary(n, tneg, l, r, flag); // an unsigned division by all ones is no negation
        else if (n2 > 0 && (xuns || (n2 < 31 && r->type != tunsigned))) {
            // (a signed x over an unsigned divisor is an unsigned division,
            // which stays one)
            n->op = int16_t(xuns ? (compound ? tasshr : tshr) : (compound ? tasdivpow2 : tdivpow2));
            r->value = n2;
            retype(r);
            *flag = 2;
        }
        break;
    case tmod:
        if (c == -1 && !xuns && r->type != tunsigned && compound) {
            // Any signed value leaves 0 over -1; the word divide would
            // overflow on -32768 and leave no remainder. (Only the
            // assignment: a 0 in its place could make a divisor constant.)
            tozero(n, compound, flag, false);
        } else if (n2 >= 0 && xuns) {
            // For unsigned x, x % 8 becomes x & 7. This fails for signed x: -3 % 8 is -3, while -3
            // & 7 is 5.
            n->op = int16_t(compound ? tasand : tand);
            r->value = int32_t(uint32_t(c) - 1);
            retype(r);
            *flag = 2;
        }
        break;
    case tand:
        if (c == 0 && !(haseffect(l) && !compound))
            tozero(n, compound, flag, false);
        break;
    case tor:
        // x | 8 becomes the setting of bit 3. For a one-byte x the bit must be below 8, so x | 256
        // stays an ordinary or.
        if (c == 0 && !keepop)
            tocopy(n, flag);
        else if (n2 >= 0 && n2 < 8 * (l->size > 0 && l->size <= 4 ? l->size : 4)) {
            // Only a bit inside the variable can be set in memory.
            n->op = int16_t(compound ? tassetbit : tsetbit);
            r->value = n2;
            retype(r);
        }
        break;
    case txor:
        if (c == 0 && !keepop)
            tocopy(n, flag);
        break;
    case tshr:
    case tshl:
        // (x >> 3) >> 2 puts the total of 5 into the inner shift. Zeroing the outer count then
        // makes the test below replace this node by the inner one.
        if (!compound && l->op == op && isintc(l->right)) {
            l->right->value += c;
            retype(l->right);
            r->value = 0;
            c = 0;
        }
        if (c == 0)
            tocopy(n, flag);
        break;
    case tgt:
        // x-- > 0 becomes --x >= 0, which needs no copy of the old value: 1 is true and 0 is false
        // both ways. Unsigned types are excluded because there --x >= 0 would always hold.
        if (c == 0 && l->op == tpostdec && l->left && issignedint(l->left->type)) {
            n->op = tge;
            l->op = tpredec;
        }
        break;
    case tlt:
        // The mirror case: x++ < 0 becomes ++x <= 0. Starting from -1 both are true, and from 0
        // both are false.
        if (c == 0 && l->op == tpostinc && l->left && issignedint(l->left->type)) {
            n->op = tle;
            l->op = tpreinc;
        }
        break;
    default:
        break;
    }
    return n;
}

} // namespace kcc
