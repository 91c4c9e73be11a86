// Conversions and the operator type rules: every operation is typed as
// narrowly as its operands and the type its parent wants allow, with no
// integer promotions.
#include "kcc.h"

#include <cmath>
#include <cstring>

namespace kcc {

namespace {

bool derived(typeword t) { return isderived(t); }
// Pointers and other derived types count as int in the width and conversion tests, so converting
// between a pointer and an int needs no operation.
typeword asint(typeword t) { return derived(t) ? typeword(tint) : t; }
bool issigned(typeword t) { return t == tchar || t == tshort || t == tint; }
bool isintc(const exnode *n) { return n && n->op == tint_; }

// The usual arithmetic type of two base types, char to double.
const typeword convtab[8][8] = {
    {1, 3, 3, 5, 5, 6, 7, 8},
    {3, 2, 3, 4, 5, 6, 7, 8},
    {3, 3, 3, 5, 5, 6, 7, 8},
    {5, 4, 5, 4, 5, 6, 7, 8},
    {5, 5, 5, 5, 5, 6, 7, 8},
    {6, 6, 6, 6, 6, 6, 7, 8},
    {7, 7, 7, 7, 7, 7, 7, 8},
    {8, 8, 8, 8, 8, 8, 8, 8},
};

// The one slot all rules answer in. The next rule overwrites it, and typing an operand runs
// further rules, so a caller must copy it at once, as applyrule and untypes do.
typerule rec;

const typerule *result(typeword l, typeword r, typeword res)
{
    rec = {l, r, res};
    return &rec;
}

// Screens operands for the integer-only operators. On a floating operand it stores a rule with 0
// on that side and returns false, and the caller hands that rule on; the 0 is what makes applyrule
// report the operand.
bool rulefloat(typeword lt, typeword rt)
{
    if (isfloating(lt)) {
        result(0, isfloating(rt) ? 0 : typeword(tint), tint);
        return false;
    }
    if (isfloating(rt)) {
        result(tint, 0, tint);
        return false;
    }
    return true;
}

// Pointer operands are taken as int here before opndtype can see them, since it would report them
// as errors.
const typerule *ruleadd(exnode *l, exnode *r, typeword want)
{
    typeword lt = derived(l->type) ? typeword(tint) : opndtype(l);
    typeword rt = derived(r->type) ? typeword(tint) : opndtype(r);
    typeword t = widens(lt, rt) ? lt : rt;
    if (isintegral(t)) {
        // One step wider than the operands, so the sum cannot overflow: two uchar values reach at
        // most 510 and are added as short, two shorts as int. Operands of 32 bits stay there,
        // unsigned if either one is.
        if (widens(tint, t))
            t = t <= tuchar ? typeword(tshort) : typeword(tint);
        else if (lt == tunsigned || rt == tunsigned)
            t = tunsigned;
        // A narrower parent needs only the low bits, and carries never move downwards, so the sum
        // can be done at the parent's width: char plus char stored into a char stays a char add.
        if (widens(t, want))
            t = want;
    }
    return result(t, t, t);
}

// The parent's type is ignored. Operands of up to 16 bits are multiplied as words with an int
// product, wider ones entirely in 32 bits.
const typerule *rulemul(exnode *l, exnode *r, typeword)
{
    typeword lt = opndtype(l), rt = opndtype(r);
    typeword t = widens(lt, rt) ? lt : rt;
    bool lu = isunsigned(lt), ru = isunsigned(rt);
    if (isfloating(t))
        return result(t, t, t);
    if (t == tchar || t == tuchar) {
        typeword o = lu && ru ? typeword(tushort) : typeword(tshort);
        return result(o, o, tint);
    }
    if (t == tshort || t == tushort) {
        // No 16-bit type holds both ranges: 65535 does not fit a short, nor -1 a ushort. A mixed
        // pair therefore goes to int, and that includes uchar with short.
        if (lu != ru)
            return result(tint, tint, tint);
        typeword o = lu ? typeword(tushort) : typeword(tshort);
        return result(o, o, tint);
    }
    t = lu || ru ? typeword(tunsigned) : typeword(tint);
    return result(t, t, t);
}

// For narrow operands the dividend is widened to int while divisor and result stay 16 bits. The
// parent's type plays no part, because the low bits of a quotient depend on the high bits of its
// operands.
const typerule *rulediv(exnode *l, exnode *r, typeword)
{
    typeword lt = opndtype(l), rt = opndtype(r);
    typeword t = widens(lt, rt) ? lt : rt;
    if (isfloating(t))
        return result(t, t, t);
    if (t == tchar || t == tuchar)
        return result(tint, tshort, tshort);
    if (t == tshort || t == tushort) {
        // A ushort beside a signed operand needs a full int divide, as neither 16-bit type holds
        // both. A uchar beside a short does not: 255 fits a short.
        if ((lt == tushort && !isunsigned(rt)) || (rt == tushort && !isunsigned(lt)))
            return result(tint, tint, tint);
        if (isunsigned(lt) && isunsigned(rt))
            return result(tint, tushort, tushort);
        return result(tint, tshort, tshort);
    }
    // Only a 32-bit unsigned operand makes the divide unsigned. A ushort beside an int fits int
    // and must stay signed: -6 / 2 is -3, but the same bits divided unsigned give 2147483645.
    t = lt == tunsigned || rt == tunsigned ? typeword(tunsigned) : typeword(tint);
    return result(t, t, t);
}

// A right shift brings high bits down, so a narrower parent must not narrow it; it then runs in
// the left operand's own type. For a parent at least as wide, the operand is widened first but
// keeps its own signedness, which decides the bits shifted in.
const typerule *ruleshr(exnode *l, exnode *r, typeword want)
{
    typeword lt = opndtype(l), rt = opndtype(r);
    if (!rulefloat(lt, rt))
        return &rec;
    if (want == 0 || isfloating(want) || widens(lt, want))
        return result(lt, rt, lt);
    typeword t = matchsign(lt, want);
    return result(t, rt, t);
}

const typerule *ruleshl(exnode *l, exnode *r, typeword want)
{
    typeword lt = opndtype(l), rt = opndtype(r);
    if (!rulefloat(lt, rt))
        return &rec;
    // A shift in 32 bits is an int one, but an unsigned left operand keeps
    // it unsigned: a parent compare or divide must read it so.
    typeword full = lt == tunsigned ? typeword(tunsigned) : typeword(tint);
    if (want == 0 || isfloating(want))
        return result(full, rt, full);
    // Bits only move upwards in a left shift, so a narrower parent can have it done at its own
    // width with the same low bits.
    if (widens(lt, want))
        return result(want, rt, want);
    // A byte shifted by at most 8 still fits 16 bits: 255 << 8 is 65280 as ushort, -128 << 8 is
    // -32768 as short. Larger or unknown counts take the 32-bit path.
    if (isintc(r) && r->value >= 0 && r->value <= 8 && (lt == tchar || lt == tuchar) && widens(tint, want)) {
        typeword t = matchsign(lt, tshort);
        return result(t, rt, t);
    }
    return result(full, rt, full);
}

const typerule *rulebit(exnode *l, exnode *r, typeword want)
{
    // Only the local pointers are swapped, so that the constant test below has one side to look
    // at; the tree keeps its operand order.
    if (isintc(l))
        std::swap(l, r);
    typeword lt = opndtype(l), rt = opndtype(r);
    // A small constant takes the narrowest type that holds it, unless it
    // was made unsigned: then it makes the operation unsigned, as in C.
    if (isintc(r) && r->value >= 0 && r->type != tunsigned) {
        typeword u = consttype(r->value, false);
        if (u != tunsigned)
            rt = u;
    }
    if (!rulefloat(lt, rt))
        return &rec;
    // The table starts at type 1, hence the subtractions; a type outside 1 to 8 falls back to int.
    typeword t = lt >= 1 && lt <= 8 && rt >= 1 && rt <= 8 ? convtab[lt - 1][rt - 1] : typeword(tint);
    // Each result bit depends only on the same bit of the operands, so a narrower parent type
    // loses nothing.
    if (want != 0 && !isfloating(want) && widens(t, want))
        t = want;
    return result(t, t, t);
}

// Negation needs one step more than its operand: -(-128) is 128, which no char holds, so char goes
// to short and short to int. A uchar goes straight to int when the parent is wider than short. A
// narrower parent then cuts the type back.
const typerule *ruleneg(exnode *x, typeword want)
{
    typeword t = opndtype(x);
    if (t == tchar)
        t = tshort;
    else if (t == tuchar)
        t = widens(want, tshort) ? typeword(tint) : typeword(tshort);
    else if (t == tshort || t == tushort)
        t = tint;
    if (want != 0 && widens(t, want))
        t = want;
    return result(t, 0, t);
}

const typerule *rulecompl(exnode *x, typeword want)
{
    typeword t = opndtype(x);
    if (!isintegral(t))
        return result(0, 0, tint);
    // The operand takes the parent's integer type even when that is wider, so that it is extended
    // before the complement: ~5 on a uchar wanted as int gives -6, while a byte complement widened
    // afterwards would give 250.
    if (want != 0 && !isfloating(want))
        t = want;
    else
        t = t == tunsigned ? typeword(tunsigned) : typeword(tint);
    return result(t, 0, t);
}

using binrule = const typerule *(*)(exnode *, exnode *, typeword);

binrule binruleof(int op)
{
    switch (op) {
    case tplus: case tminus: return ruleadd;
    case ttimes: return rulemul;
    case tdiv: case tmod: return rulediv;
    case tshr: case tdivpow2: return ruleshr;
    case tshl: return ruleshl;
    case tand: case tor: case txor: return rulebit;
    default: return nullptr;
    }
}

// Operators 191 to 202 are typed by the rules of those 95 below them, so 191 is treated as 96;
// other codes pass unchanged.
int baseop(int op) { return op >= 191 && op <= 202 ? op - 95 : op; }

// Applies the rule of the node's operator; false when it has none.
bool applyrule(exnode *n, typeword want, typerule &rule)
{
    binrule f = binruleof(baseop(n->op));
    if (!f)
        return false;
    rule = *f(n->left, n->right, want);
    // A 0 marks an operand the operator cannot take. It is reported, replaced by a dummy and typed
    // int, so that typing can go on.
    if (rule.left == 0) {
        errorat(n->left, 45);
        dummyref(n->left);
        rule.left = tint;
    }
    if (rule.right == 0) {
        errorat(n->right, 45);
        dummyref(n->right);
        rule.right = tint;
    }
    n->type = rule.result;
    return true;
}

// Passes the rule's operand types down. wantconv may return a different node, so its result has to
// be stored back into the tree.
void settle(exnode *n, const typerule &rule)
{
    n->right = wantconv(n->right, rule.right);
    n->left = wantconv(n->left, rule.left);
    n->size = sizeoftype(n->type);
}

// Converts a constant in place to the target type by the table.
void convconst(exnode *n, typeword s, typeword t)
{
    // Keeps the low 8 bits and extends them by the given sign: 200 becomes -56 signed and stays
    // 200 unsigned.
    auto byteby = [](int32_t v, bool sign) { return sign ? int32_t(int8_t(uint8_t(v))) : int32_t(uint8_t(v)); };
    auto wordby = [](int32_t v, bool sign) { return sign ? int32_t(int16_t(uint16_t(v))) : int32_t(uint16_t(v)); };
    auto tofloat = [&](double d) {
        n->op = lfloat;
        float f = float(d);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        if (n->bytes)
            xfree(n->bytes);
        n->bytes = nullptr;
        n->value = int32_t(bits);
    };
    auto todouble = [&](double d) {
        if (n->bytes)
            xfree(n->bytes);
        n->bytes = nullptr;
        n->op = tdouble_;
        n->value = 0;
        // A zero is stored without a byte block, so a null bytes pointer on a double constant is a
        // valid value.
        if (d != 0.0) {
            n->bytes = static_cast<unsigned char *>(xalloc(8));
            std::memcpy(n->bytes, &d, 8);
        }
    };
    auto toint = [&](int32_t v) {
        if (n->bytes)
            xfree(n->bytes);
        n->bytes = nullptr;
        n->op = tint_;
        n->value = v;
    };
    if (n->op == lfloat) {
        float f;
        uint32_t bits = uint32_t(n->value);
        std::memcpy(&f, &bits, 4);
        if (t == tdouble)
            todouble(double(f));
        else if (t != tfloat)
            toint(dtoi(double(f)));
        return;
    }
    if (n->op == tdouble_) {
        // The value is read out before the helpers free the byte block that holds it.
        double d = dblconst(n);
        if (t == tfloat)
            tofloat(d);
        else if (t != tdouble)
            toint(dtoi(d));
        return;
    }
    int32_t v = n->value;
    bool tsign = issigned(t);
    // Widening extends by the source's sign, narrowing or a change of sign at equal width by the
    // target's. A char -1 becomes 65535 as ushort and 255 as uchar.
    switch (s) {
    case tchar:
    case tuchar:
        if (t == tchar || t == tuchar)
            v = s != t ? byteby(v, tsign) : v;
        else if (t == tushort && s == tchar)
            v = int32_t(uint16_t(int16_t(int8_t(uint8_t(v)))));
        else
            v = byteby(v, s == tchar);
        break;
    case tshort:
    case tushort:
        if (t == tchar || t == tuchar)
            v = byteby(v, tsign);
        else if (t == tshort || t == tushort)
            v = s != t ? wordby(v, tsign) : v;
        else
            v = wordby(v, s == tshort);
        break;
    default:
        if (t == tchar || t == tuchar)
            v = byteby(v, tsign);
        else if (t == tshort || t == tushort)
            v = wordby(v, tsign);
        break;
    }
    // An unsigned source must pass through uint32_t, or 0xffffffff would become -1.0 instead of
    // 4294967295.0.
    if (t == tfloat)
        tofloat(s == tunsigned ? double(uint32_t(v)) : double(v));
    else if (t == tdouble)
        todouble(s == tunsigned ? double(uint32_t(v)) : double(v));
    else
        n->value = v;
}

// The conversion op from source to target; 0 when none is needed, -1
// when the value goes through int first.
int convop(typeword s, typeword t)
{
    // Types of equal width need no operation whatever their signs. Between integers and floating
    // types the integer side's signedness selects the code, and char and short reach floating
    // types only by way of int.
    bool tc = t == tchar || t == tuchar, th = t == tshort || t == tushort, ti = t == tint || t == tunsigned;
    switch (s) {
    case tchar:
    case tuchar:
        return th ? 168 : ti ? 152 : isfloating(t) ? -1 : 0;
    case tshort:
    case tushort:
        return tc ? 156 : ti ? 157 : isfloating(t) ? -1 : 0;
    case tint:
    case tunsigned:
        if (tc)
            return 154;
        if (th)
            return 155;
        if (t == tfloat)
            return s == tunsigned ? 173 : 172;
        if (t == tdouble)
            return s == tunsigned ? 179 : 176;
        return 0;
    case tfloat:
        if (tc || th || ti)
            return isunsigned(t) ? 175 : 174;
        return t == tdouble ? 170 : 0;
    case tdouble:
        if (tc || th || ti)
            return isunsigned(t) ? 178 : 177;
        return t == tfloat ? 171 : 0;
    default:
        return 0;
    }
}

// The node becomes a conversion of a copy of itself.
void wrapconv(exnode *n, int op)
{
    // The node keeps its address, so pointers to it from its parent stay valid, while its contents
    // move into the copy below it. The type and size are left for coerce to set.
    exnode *copy = newnode(n->op, nullptr, nullptr, 0, n->line, n->col);
    *copy = *n;
    if (copy->left)
        copy->left->parent = copy;
    if (copy->right)
        copy->right->parent = copy;
    copy->parent = n;
    // The leaf keeps its common sub-expression record, which must name it.
    if (copy->cse && copy->cse->parent == n)
        copy->cse->parent = copy;
    // These now belong to the copy; leaving them here too would give two nodes the same byte
    // block.
    n->cse = nullptr;
    n->bytes = nullptr;
    n->sym = nullptr;
    n->op = int16_t(op);
    n->left = copy;
    n->right = nullptr;
}

} // namespace

// True only when a is strictly wider than b; signedness does not count, so int and unsigned never
// widen each other. A floating a also answers true for b 0, which is why rules that may see
// floating types test want against 0 first.
bool widens(typeword a, typeword b)
{
    a = asint(a);
    b = asint(b);
    switch (a) {
    case tchar: case tuchar: return false;
    case tshort: case tushort: return b == tchar || b == tuchar;
    case tint: case tunsigned: case tlong: return b >= tchar && b <= tushort;
    case tfloat: return b != tfloat && b != tdouble;
    case tdouble: return b != tdouble;
    default: return false;
    }
}

typeword matchsign(typeword a, typeword b)
{
    // Relies on each unsigned type being numbered one above its signed partner.
    if (isunsigned(a) && !isunsigned(b))
        return b + 1;
    if (issigned(a) && isunsigned(b))
        return b - 1;
    return b;
}

// A conversion between int and unsigned changes no bits, so it stays
// pending; the operand's value is of the converted type all the same (a
// cast's), also when the operand's own rule is applied again.
typeword valtype(const exnode *x)
{
    if ((x->type == tint && x->pendconv == tunsigned) || (x->type == tunsigned && x->pendconv == tint))
        return x->pendconv;
    return x->type;
}

// Gives the type a rule should see, and changes the operand on the way: bad operands are reported
// and replaced by a dummy, with int returned so that typing continues.
typeword opndtype(exnode *x)
{
    if (x->type & bitfieldflag)
        return basetype(x->type);
    if (derived(x->type)) {
        errorat(x, 45);
        dummyref(x);
        return tint;
    }
    // An int constant takes the type consttype picks for its value, so that a small constant need
    // not force 32-bit arithmetic on a narrow operand.
    if (x->op == tint_ && x->type == tint) {
        x->type = consttype(x->value, true);
        x->size = sizeoftype(x->type);
        return x->type;
    }
    if (valtype(x) != x->type)
        return valtype(x);
    int err = x->type == 0 ? 91 : x->type == tvoid ? 15 : isstruct(x->type) ? 76 : 0;
    if (err) {
        errorat(x, err);
        dummyref(x);
        return tint;
    }
    return x->type;
}

// Types a binary node from the top down: its rule first, then folding, then the operands with the
// types the rule demands. The caller must use the returned node, as folding may replace this one.
exnode *bintypes(exnode *n, typeword want)
{
    exnode *l = n->left, *r = n->right;
    // A want of 33 leaves the choice to the operands: double if either is floating, otherwise int.
    if (want == 33)
        want = (l && isfloating(l->type)) || (r && isfloating(r->type)) ? typeword(tdouble) : typeword(tint);
    typerule rule;
    if (!l || !r || !applyrule(n, want, rule))
        return n;
    int flag = 0;
    exnode *res = fold(n, &flag);
    if (flag == 0) {
        settle(n, rule);
    } else if (flag == 2) {
        // With flag 2 the node was changed but still needs typing, so the first rule no longer
        // counts. It may now be a negation or lack an operand, hence the tests before the rule is
        // applied again.
        if (n->op == tneg)
            n = untypes(n, want);
        else if (n->left && n->right && applyrule(n, want, rule))
            settle(n, rule);
    }
    if (res != n) {
        res->size = n->size;
        res->type = n->type;
    }
    return res;
}

exnode *untypes(exnode *n, typeword want)
{
    exnode *x = n->left;
    if (!x)
        return n;
    if (want == 33)
        want = isfloating(x->type) ? typeword(tdouble) : typeword(tint);
    // Reads n->left afresh on each call, since folding can change the operand between the two
    // uses.
    auto rule = [&]() {
        typerule r = *(n->op == tneg ? ruleneg(n->left, want) : rulecompl(n->left, want));
        if (r.left == 0) {
            errorat(n->left, 45);
            dummyref(n->left);
            r.left = tint;
        }
        n->type = r.result;
        return r;
    };
    typerule r = rule();
    int flag = 0;
    exnode *res = fold(n, &flag);
    if (flag == 2 && n->left)
        r = rule();
    if (flag != 1 && n->left) {
        n->left = wantconv(n->left, r.left);
        n->type = r.result;
        n->size = sizeoftype(n->type);
    }
    return res;
}

// Lets an operator node compute directly in the type its parent wants. The conversion itself is
// only noted in pendconv; no conversion node is built here.
exnode *wantconv(exnode *x, typeword t)
{
    if (!x)
        return x;
    if (x->op == tneg || x->op == tcompl)
        x = untypes(x, t);
    else if (x->op >= 96 && x->op <= 106)
        x = bintypes(x, t);
    x->pendconv = t;
    return x;
}

// Converts the node in place to the target type. Branches that recurse to the final target return
// early; the others fall through to the end, where tag, type and size are set, so n->type still
// holds the source type until then.
void coerce(exnode *n, typeword target, symrec *tag)
{
    n->pendconv = 0;
    if (n->type == tvoid) {
        if (target != tvoid)
            errorat(n, 15);
    } else if (target == tvoid) {
        wrapconv(n, mvoid);
    } else if (target & bitfieldflag) {
        typeword b = basetype(target);
        if (n->type & bitfieldflag) {
            coerce(n, b, tag);
            return;
        }
        if (asint(n->type) != b)
            coerce(n, b, tag);
        // The value ends up with the field's base type; the bit-field flag does not stay on it.
        target = b;
    } else if (n->type & bitfieldflag) {
        typeword t = asint(target);
        typeword u;
        if (is020 && cpu020)
            u = (n->type & (1u << 16)) ? basetype(n->type) : typeword(tint);
        else
            u = bitunit(n->type);
        // A field can be read straight into a type narrower than its unit. A wider target takes
        // two steps: the read at the unit's type, then an ordinary conversion.
        if (widens(u, t))
            u = t;
        if (u == t) {
            wrapconv(n, mbfread);
        } else {
            coerce(n, u, nullptr);
            coerce(n, target, tag);
            return;
        }
    } else if (n->op == tcomma) {
        // The right operand is the comma's value, so the conversion belongs there and not above
        // the comma.
        coerce(n->right, target, tag);
        n->type = n->right->type;
        n->tag = n->right->tag;
        n->size = n->right->size;
    } else if ((n->op == tnot || n->op == tandand || n->op == toror || (n->op >= 108 && n->op <= 117)) &&
               !isfloating(target)) {
        // A truth value is produced directly in any integer width.
    } else {
        typeword s = asint(n->type);
        typeword t = asint(target);
        bool constant = n->op == tint_ || n->op == lfloat || n->op == tdouble_;
        int op = convop(s, t);
        // Two steps by way of int: a char wanted as double is first widened to int, then converted
        // to double.
        if (op == -1) {
            coerce(n, tint, nullptr);
            coerce(n, target, tag);
            return;
        }
        // Constants are converted at compile time. Char to uchar and short to ushort need it even
        // without an operation, because the stored value changes: -1 becomes 255 or 65535. Int to
        // unsigned keeps the same 32 bits.
        if (constant && (op != 0 || (s != t && s <= tushort && t <= tushort)))
            convconst(n, s, t);
        else if (op > 0)
            wrapconv(n, op);
    }
    if (isstruct(target)) {
        // No conversion leads to a struct: type and tag must both match exactly, otherwise the
        // node becomes an int dummy.
        if (n->type != target || n->tag != tag) {
            dummyref(n);
            target = tint;
            errorat(n, 45);
        }
    } else if (isstruct(n->type) && target != tvoid) {
        errorat(n, 45);
    }
    n->tag = tag;
    n->type = target;
    n->size = sizeoftype(target);
}

} // namespace kcc
