// Expression typing: every node gets its type, size, tag, dimensions and
// member symbol, top-down with the type its parent wants and bottom-up
// from its operands; with member resolution, pointer arithmetic and the
// assignment compatibility checks.
#include "kcc.h"

namespace kcc {

namespace {

bool derived(typeword t) { return isderived(t); }
bool plainintegral(typeword t) { return !derived(t) && isintegral(t); }
// The floating point register operator counts here only in a build that has such registers.
bool isregop(int op) { return op == ldreg || op == lareg || (hasfpregs && op == lfreg); }

// An enum is handled as int from here on, and the derivation bits stay, so a pointer to enum
// becomes a pointer to int. A bit-field type is left alone, since its upper bits hold the field's
// layout and not derivations.
typeword enumfold(typeword t)
{
    if (basetype(t) == tenum && !(t & bitfieldflag))
        return (t & ~typeword(0x1f)) | tint;
    return t;
}

// The attributes typecheck gathers while a node's case runs. They are kept apart from the node
// because a case may rewrite, wrap or free it; at the end they are stored in whichever node
// carries the value.
struct work {
    typeword type = 0;
    int32_t size = 0;
    symrec *tag = nullptr;
    dimcell *dims = nullptr;
    symrec *member = nullptr;
};

void takefrom(work &w, const exnode *n)
{
    w.type = n->type;
    w.size = n->size;
    w.tag = n->tag;
    w.dims = n->dims;
    w.member = n->member;
}

// A note is an assigncheck result: negative is an error of that number, positive a warning, zero
// nothing. So -45 gives error 45 and 44 gives warning 44.
void reportnote(const exnode *at, int note)
{
    if (note < 0)
        errorat(at, -note);
    else if (note > 0)
        warnat(at, note);
}

// The member name node overwritten with the member's byte offset.
void tooffset(exnode *m, int32_t off)
{
    // Both op and type change, so the node is an ordinary int constant afterwards. The symbol is
    // lost here, and a caller that still needs it must save it first. The ?: check also uses this
    // to put a constant 0 in place of a bad arm.
    m->op = tint_;
    m->value = off;
    m->sym = nullptr;
    m->member = nullptr;
    m->type = tint;
    m->size = 4;
    m->dims = nullptr;
    m->tag = nullptr;
    m->eaword = 0;
    m->offset = 0;
}

exnode *intnode(int32_t v, const exnode *at)
{
    exnode *c = newnode(tint_, nullptr, nullptr, v, at->line, at->col);
    c->type = consttype(v, true);
    c->size = sizeoftype(c->type);
    return c;
}

// Types a leaf that names a symbol. The attributes go to w, and the node itself may turn into a
// constant, a register operand or a dummy; for an array or function, res is set to a new address
// node above it.
void namecase(exnode *n, work &w, exnode *&res)
{
    symrec *s = n->sym;
    // Type 0 marks a name that was never declared. typecheck gives a called name its implicit
    // declaration before coming here, so such a call does not reach this error.
    if (!s || s->type == 0) {
        errorat(n, 91);
        dummyref(n);
        takefrom(w, n);
        w.member = dummysym;
        return;
    }
    w.tag = s->tag;
    w.dims = s->dims;
    w.size = s->size;
    w.type = enumfold(s->type);
    w.member = s;
    if (s->sclass == ctypedef) {
        errorat(n, 90);
        dummyref(n);
        w = work{};
        w.type = tint;
        w.size = 4;
        return;
    }
    // A member name is typed as declared and returns before the array step below, because the .
    // and -> cases turn it into an offset and handle array members themselves.
    if (s->sclass == cmember) {
        // A zero size means the struct had no known size when the member was declared. The size is
        // taken from the tag now and stored in the symbol too, so later uses find it; a member
        // that is itself an undefined struct is error 92, while a pointer to one is let through.
        if (w.size == 0 && isstruct(basetype(w.type)) && !(w.type & bitfieldflag)) {
            if (s->tag && s->tag->type == tundeftag && !isptr(s->type))
                errorat(n, 92);
            else if (s->tag)
                s->size = w.size = s->tag->size;
        }
        return;
    }
    // The name becomes a plain integer constant, so folding and the tests for a constant 0 treat
    // it like a written number.
    if (s->sclass == cenumconst) {
        n->op = tint_;
        n->value = s->value;
        n->sym = nullptr;
        w = work{};
        w.type = consttype(s->value, true);
        w.size = 4;
        return;
    }
    // The storage class of a register variable has the same number as the node operator, so it is
    // copied straight into op. The address word is then mode 1, the register itself, with the
    // register number in the low three bits.
    if (s->sclass == cdreg || s->sclass == careg || (hasfpregs && s->sclass == cfreg)) {
        n->op = s->sclass;
        n->value = 0;
        n->eaword = (1 << 8) | (s->value & 7);
    }
    // An array or function name stands for an address. For int a[10] the name node gets type int,
    // the taddr node above it gets pointer to int, and the dimension list moves past the 10; a
    // function keeps its type under the address node.
    if (isarray(w.type) || isfunc(w.type)) {
        exnode *a = newnode(taddr, n, nullptr, 0, n->line, n->col);
        n->size = s->size;
        n->tag = s->tag;
        n->dims = s->dims;
        n->member = s;
        if (isarray(w.type)) {
            n->type = decref(w.type);
            w.dims = w.dims ? w.dims->next : nullptr;
        } else {
            n->type = w.type;
        }
        w.type = incref(n->type);
        res = a;
    }
}

// The value of a comma expression is its rightmost operand, so types and conversions must be
// applied there and not to the comma node.
exnode *lastcomma(exnode *n)
{
    while (n && n->op == tcomma && n->right)
        n = n->right;
    return n;
}

} // namespace

void decay(exnode *n)
{
    if (n && isarray(n->type))
        n->type = incref(decref(n->type));
}

// Accepts what can be stored into: dereferenced data, a name that is no array, a register
// variable, and tconv, the node that stands for a bit-field member. Anything else is error 50 and
// is overwritten by a dummy, so callers should read the operand's fields again afterwards.
void lvalcheck(exnode *n)
{
    bool ok = (n->op == tderef && !isfunc(n->type)) || (n->op == tname && !isarray(n->type)) ||
              n->op == tconv || isregop(n->op);
    if (!ok) {
        errorat(n, 50);
        dummyref(n);
    }
}

// Widens an argument the way an unprototyped call needs: char and short types and bit-fields to
// int, float to double. typecheck keeps pointers and structs away, so whatever reaches the default
// case has no valid argument type.
void argpromote(exnode *n)
{
    if (n->type & bitfieldflag) {
        coerce(n, tint, nullptr);
        return;
    }
    switch (n->type) {
    case tchar: case tuchar: case tshort: case tushort: coerce(n, tint, nullptr); return;
    case tfloat: coerce(n, tdouble, nullptr); return;
    case tint: case tunsigned: case tdouble: return;
    case tvoid: errorat(n, 15); return;
    default: errorat(n, 45); return;
    }
}

// The type is set before folding because fold works from it and may hand back another node, which
// the caller must use instead of n. A constant right operand is set to int again, as it is a byte
// offset whatever type the sum has.
exnode *retypefold(exnode *n, typeword t)
{
    n->type = t;
    int flag = 0;
    exnode *r = fold(n, &flag);
    if ((r->op == tplus || r->op == tminus) && r->right && r->right->op == tint_)
        r->right->type = tint;
    return r;
}

void membercheck(exnode *l, exnode *m)
{
    if (!l->tag || !m->sym || !m->sym->owner)
        warnat(l, 17);
}

// Resolves the member name on the right of . or -> against the struct on the left. Members of
// different structs can share a name and are chained through nextcopy, so the symbol found by name
// need not belong to this struct.
void memberref(exnode *n)
{
    exnode *l = n->left, *m = n->right;
    if (m->op != tname || !m->sym || m->sym->sclass != cmember) {
        errorat(m, 77);
        dummyref(m);
        return;
    }
    symrec *first = m->sym;
    if (n->op == tdot) {
        if (!isstruct(l->type)) {
            errorat(l, 78);
            dummyref(l);
            // With the tag set to the owner of the named member, the search below succeeds at once
            // and one mistake does not bring a second error.
            l->tag = first->owner;
        }
    } else if (!isstruct(decref(l->type))) {
        errorat(l, 78);
        l->tag = first->owner;
    }
    symrec *s = first;
    bool found = false;
    // The struct's own member, found by name; only a miss walks the
    // members of that name, which is where the diagnostics come from.
    if (l->tag) {
        if (symrec *own = memberof(l->tag, first)) {
            s = own;
            found = true;
        }
    }
    while (!found) {
        membercheck(l, m);
        if (l->tag == s->owner) {
            found = true;
            break;
        }
        // The chain is exhausted: found stays false, error 58 follows and the first symbol of that
        // name is used, so that typing can go on.
        if (!s->nextcopy)
            break;
        s = s->nextcopy;
        m->sym = s;
    }
    if (!found) {
        errorat(m, 58);
        s = first;
    }
    m->sym = m->member = s;
    // The name is typed again because the chosen symbol may have another type, size and tag than
    // the one it was first typed with.
    n->right = typecheck(m, 0, nullptr);
}

// Compares the value n with the type it is to be converted to and returns a note for reportnote.
// It must run before the conversion, which would hide the mismatch. Comparisons use it as well,
// with one operand's type as the wanted one.
int assigncheck(const exnode *n, typeword want, const symrec *wanttag)
{
    typeword t = n->type;
    if (isarray(t))
        t = incref(decref(t));
    if (isptr(t)) {
        if (plainintegral(want))
            return 44;
        if (isfloating(want))
            return -45;
        // Two struct pointers have the same type word whatever struct they point to, so the tags
        // decide: different tags give warning 79.
        if (want == t)
            return isstruct(basetype(want)) && n->tag != wanttag ? 79 : 0;
        // Pointer types that differ give warning 66, unless either is 0x4b, pointer to void, which
        // mixes with all others.
        if (isptr(want))
            return t == 0x4b || want == 0x4b ? 0 : 66;
        return 0;
    }
    if (isptr(want)) {
        // A literal 0 is the null pointer and passes silently; any other integer given to a
        // pointer is warning 44.
        if (plainintegral(t))
            return n->op == tint_ && n->value == 0 ? 0 : 44;
        if (isfloating(t))
            return -45;
    }
    return 0;
}

// Guards pointer steps, which need the size of the object pointed to. Pointers to functions are
// refused, and so is size 0, except with a void base other than plain void *: a void ** also
// carries size 0 but steps over pointers, whose size is known.
void sizecheck(int32_t size, typeword t, const exnode *at)
{
    if ((t & 0x3e0) == 0x340 || (size == 0 && (basetype(t) != tvoid || t == 0x4b)))
        errorat(at, 9);
}

// The common type of two operands, looked up by type numbers 1 to 8. The result holds the values
// of both where it can: char (1) with unsigned char (2) gives entry [0][1], which is 3, short. A
// bit-field counts as its base type and a pointer as unsigned.
typeword arithtype(const exnode *l, const exnode *r)
{
    auto base = [](typeword t) {
        if (t & bitfieldflag)
            return basetype(t);
        return derived(t) ? typeword(tunsigned) : t;
    };
    typeword a = base(l->type), b = base(r->type);
    static const typeword tab[8][8] = {
        {1, 3, 3, 5, 5, 6, 7, 8}, {3, 2, 3, 4, 5, 6, 7, 8}, {3, 3, 3, 5, 5, 6, 7, 8},
        {5, 4, 5, 4, 5, 6, 7, 8}, {5, 5, 5, 5, 5, 6, 7, 8}, {6, 6, 6, 6, 6, 6, 7, 8},
        {7, 7, 7, 7, 7, 7, 7, 8}, {8, 8, 8, 8, 8, 8, 8, 8},
    };
    if (a < 1 || a > 8 || b < 1 || b > 8)
        return tint; // other types are kept out by the checks before
    return tab[a - 1][b - 1];
}

// Types + and -, and their assigning forms, when at least one operand is a pointer. Integers are
// scaled to bytes by the size of the object pointed to, and a difference of pointers is divided by
// it. The node returned may not be n.
exnode *ptrarith(exnode *n, typeword want)
{
    // An assigning operator is 95 above its plain one, so += is tested here as +.
    int op = n->op >= 191 ? n->op - 95 : n->op;
    exnode *l = n->left, *r = n->right;
    if (op == tminus && derived(r->type)) {
        if (l->type != r->type || l->tag != r->tag)
            errorat(n, derived(l->type) ? 63 : 45);
        sizecheck(l->size, l->type, n);
        int32_t size = objsize(decref(l->type), l->size, l->dims);
        n = bintypes(n, 0);
        n->type = tint;
        n->size = 4;
        // The subtraction yields bytes. For objects of size 1 that is already the count; for int
        // pointers 8 bytes apart the division by 4 below gives 2.
        if (size == 1)
            return n;
        // The subtraction moves into a new node so that n can become the division above it.
        exnode *copy = newnode(n->op, nullptr, nullptr, 0, n->line, n->col);
        *copy = *n;
        n->op = tdiv;
        n->left = copy;
        n->right = intnode(size, n);
        n = bintypes(n, plainintegral(want) ? want : typeword(tint));
        n->dims = nullptr;
        n->size = sizeoftype(n->type);
        return n;
    }
    if (derived(r->type)) {
        if (derived(l->type)) {
            errorat(n, 45);
            dummyref(l);
        }
        // An integer plus a pointer is turned round so that the code below finds the pointer on
        // the left. An integer minus a pointer does not get here, as the branch above reports it.
        n->left = r;
        n->right = l;
        std::swap(l, r);
    }
    if (!plainintegral(r->type) && !(r->type & bitfieldflag)) {
        errorat(r, 53);
        dummyref(r);
    }
    sizecheck(l->size, l->type, n);
    // The pointer's attributes are saved because bintypes types the node as plain arithmetic; they
    // are put back afterwards, so that the result is a pointer of the same kind.
    typeword lt = l->type;
    symrec *ltag = l->tag;
    int32_t lsize = l->size;
    dimcell *ldims = l->dims;
    int32_t size = objsize(decref(lt), lsize, ldims);
    if (size != 1) {
        // With int *p, p + 3 becomes p + 3 * 4. The product is typed as int before it goes into
        // the sum.
        exnode *prod = newnode(ttimes, r, intnode(size, n), 0, n->line, n->col);
        prod = bintypes(prod, tint);
        prod->dims = nullptr;
        prod->size = sizeoftype(prod->type);
        n->right = prod;
    }
    n = bintypes(n, want);
    n->type = lt;
    n->tag = ltag;
    n->size = lsize;
    n->dims = ldims;
    return n;
}

// Types the left operand of an assignment or a step, which must be an
// lvalue; a struct there is error 45.
static exnode *lvalleft(exnode *n)
{
    exnode *l = n->left = typecheck(n->left, 0, nullptr);
    if (isstruct(l->type)) {
        errorat(n, 45);
        dummyref(l);
    } else {
        lvalcheck(l);
    }
    return n->left;
}

// Types the tree below n and returns the node that now stands for it, which may differ from n, so
// the caller must store the result. A want of 0 asks for no conversion, targ for the argument
// promotions, and any other type for a conversion to it; how well that type fitted is left in note
// for the parent to report.
exnode *typecheck(exnode *n, typeword want, symrec *wanttag)
{
    if (!n)
        return n;
    want = enumfold(want);
    work w;
    exnode *res = n;
    switch (n->op) {
    case tname:
    case ldreg:
    case lareg:
    case lfreg:
        namecase(n, w, res);
        break;
    case tint_:
        w.type = tint;
        w.size = 4;
        break;
    case tdouble_:
        w.type = tdouble;
        w.size = 8;
        break;
    case tstring:
        w.type = incref(tchar);
        w.size = 1;
        break;
    case tassign: {
        exnode *l = n->left = typecheck(n->left, 0, nullptr);
        typeword t = l->type;
        int32_t size = l->size;
        // The value of an assignment to a bit-field has the field's base type, and the right side
        // is converted to that type and not to the packed field type.
        if (t & bitfieldflag) {
            t = basetype(t);
            size = sizeoftype(t);
        }
        w.type = t;
        w.size = size;
        w.dims = l->dims;
        w.tag = l->tag;
        // The left side is typed first because its type is what the right side must be converted
        // to. The mismatch is reported at the assignment and not at the operand.
        exnode *r = n->right = typecheck(n->right, t, l->tag);
        reportnote(n, r->note);
        lvalcheck(n->left);
        break;
    }
    case tdot:
    case tarrow: {
        exnode *l = n->left = typecheck(n->left, 0, nullptr);
        n->right = typecheck(n->right, 0, nullptr);
        memberref(n);
        l = n->left;
        symrec *tag = l->tag;
        if (n->op == tdot) {
            if (!isarray(l->type))
                lvalcheck(l);
            l = n->left;
            // s.m is rewritten to the form of p->m by taking the address of s, after which both
            // become *(address + offset). With m at byte 8, s.m is *(&s + 8).
            exnode *a = newnode(taddr, l, nullptr, 0, l->line, l->col);
            a->type = incref(l->type);
            a->tag = tag;
            a->regneed = -1;
            n->left = a;
        } else if (!isptr(l->type)) {
            errorat(l, 65);
            dummyref(l);
            l->type = incref(tint);
        }
        n->op = tplus;
        exnode *m = n->right;
        // All that is needed from the member is saved before tooffset turns its node into a
        // number.
        symrec *ms = m->sym ? m->sym : dummysym;
        typeword mt = m->type;
        if (isarray(mt))
            m->dims = ms->dims ? ms->dims->next : nullptr;
        w.member = ms;
        w.tag = m->tag;
        w.dims = m->dims;
        w.size = m->size;
        w.type = mt;
        tooffset(m, ms->value);
        if (isarray(mt)) {
            // An array member is its own address, so no dereference is added; the node keeps the
            // array type, which decay turns into a pointer where one is needed.
            res = retypefold(n, mt);
        } else {
            // The sum is folded as int because the offset is already in bytes and must not be
            // scaled as ptrarith would do. The pointer type is put on afterwards.
            exnode *sum = retypefold(n, tint);
            bool bf = (mt & bitfieldflag) != 0;
            typeword unit = (mt >> 17) & 31;
            sum->type = incref(bf ? unit : mt);
            sum->tag = w.tag;
            exnode *ind = newnode(tderef, sum, nullptr, 0, sum->line, sum->col);
            res = ind;
            // A bit-field is read through its storage unit: the dereference has the unit's type,
            // and the tconv above it carries the packed type with the field's position and width.
            if (bf) {
                ind->type = unit;
                ind->size = w.size;
                ind->tag = w.tag;
                res = newnode(tconv, ind, nullptr, 0, ind->line, ind->col);
            }
        }
        break;
    }
    case tderef: {
        exnode *l = n->left = typecheck(n->left, 0, nullptr);
        if (derived(l->type) && !isfunc(l->type)) {
            w.dims = l->dims;
            w.type = decref(l->type);
        } else {
            errorat(l, 65);
            dummyref(l);
            l->type = incref(tint);
            w.type = tint;
        }
        w.tag = l->tag;
        w.member = l->member;
        w.size = l->size;
        if (w.size == 0 && !derived(w.type))
            errorat(l, 9);
        // Dereferencing a pointer to an array changes no address, so the node is dropped and its
        // operand takes the array type, with one dimension used up. The operand is detached before
        // the node is freed.
        if (isarray(w.type)) {
            w.dims = w.dims ? w.dims->next : nullptr;
            n->left = nullptr;
            freenode(n);
            // *(a, p) becomes (a, *p). The comma stays on top, and the common ending then finds
            // the dereference as the last operand and types it.
            res = l;
        } else if (l->op == tcomma) {
            n->left = l->right;
            l->right = n;
            res = l;
        }
        break;
    }
    case taddr: {
        exnode *l = n->left = typecheck(n->left, 0, nullptr);
        lvalcheck(l);
        l = n->left;
        // Neither a bit-field nor a register variable has an address: error 12.
        if (l->op == tconv || isregop(l->op)) {
            errorat(n, 12);
            dummyref(l);
        }
        w.member = l->member;
        w.size = l->size;
        w.tag = l->tag;
        w.dims = l->dims;
        w.type = incref(l->type);
        break;
    }
    case tcomma: {
        n->left = typecheck(n->left, 0, nullptr);
        exnode *r = n->right = typecheck(n->right, want, wanttag);
        takefrom(w, r);
        break;
    }
    case tcall: {
        exnode *f = n->left;
        if (f && f->op == tname && f->sym && f->sym->type == 0) {
            // A call declares an unknown name: an extern function returning int.
            symrec *s = f->sym;
            s->type = 0xc5;
            s->size = 4;
            s->dims = nullptr;
            s->sclass = cextern;
            s->level = 0;
            // The symbol joins the head of the global list at level 0, so the declaration outlives
            // the block the call stands in.
            s->next = globals;
            globals = s;
            f->type = 0xc5;
            f->size = 4;
        }
        f = n->left = typecheck(n->left, 0, nullptr);
        exnode *callee = f;
        if (isfunc(f->type)) {
            w.type = decref(f->type);
        } else if (isptr(f->type) && isfunc(decref(f->type))) {
            exnode *ind = newnode(tderef, f, nullptr, 0, f->line, f->col);
            ind->size = f->size;
            ind->tag = f->tag;
            ind->dims = f->dims;
            ind->member = f->member;
            ind->type = decref(f->type);
            n->left = callee = ind;
            w.type = decref(ind->type);
        } else {
            errorat(f, 57);
            // Calling something that is no function drops the derivation bits, leaving the base
            // type as the result.
            w.type = f->type & 0x3f;
        }
        for (exnode *a = n->right; a; a = a->right)
            a->left = typecheck(a->left, targ, nullptr);
        w.tag = callee->tag;
        w.member = callee->member;
        w.dims = callee->dims;
        w.size = callee->size;
        break;
    }
    case tcast: {
        typeword t = enumfold(n->type);
        if (isfunc(t) || isarray(t)) {
            errorat(n, 13);
            t = incref(t);
        }
        // The operand is converted by asking for the cast's type, so the cast node itself is not
        // needed and is freed below. The common ending clears the operand's note, so an explicit
        // cast gives no mismatch warning.
        exnode *l = typecheck(n->left, t, n->tag);
        w.type = t;
        w.tag = n->tag;
        w.dims = n->dims;
        w.size = n->size;
        n->left = nullptr;
        freenode(n);
        res = l;
        w.type = l->type;
        break;
    }
    case tquest: {
        n->left = typecheck(n->left, 0, nullptr);
        exnode *c = n->right = typecheck(n->right, want, wanttag);
        w.type = c->type;
        w.tag = c->tag;
        w.size = c->size;
        break;
    }
    case tcolon: {
        exnode *a = n->left = typecheck(n->left, want, wanttag);
        reportnote(n, a->note);
        exnode *b = n->right = typecheck(n->right, want, wanttag);
        reportnote(n, b->note);
        decay(a);
        decay(b);
        // p is made the pointer arm if there is one. Only these names are swapped; the arms keep
        // their places in the tree.
        exnode *p = a, *q = b;
        if (derived(b->type))
            std::swap(p, q);
        bool pp = derived(p->type), qp = derived(q->type);
        if (pp && !qp) {
            // Beside a pointer the other arm must be the constant 0. Anything else is error 73 and
            // is replaced by 0.
            exnode *x = lastcomma(q);
            if (!(x->op == tint_ && x->value == 0)) {
                errorat(x, 73);
                freetree(x->left);
                freetree(x->right);
                tooffset(x, 0);
            }
            takefrom(w, p);
            w.member = nullptr;
        } else if (pp && qp) {
            w.type = p->type;
            // If either arm is a pointer to void the result is one too, with size 0, as it points
            // to no sized object.
            if (p->type == 0x4b || q->type == 0x4b) {
                w.type = 0x4b;
                w.size = 0;
            } else {
                if (p->type != q->type)
                    warnat(n, 66);
                else
                    w.dims = p->dims;
                w.size = p->size;
                w.tag = p->tag;
            }
        } else if (p->type == tvoid || q->type == tvoid) {
            if (p->type == tvoid && q->type != tvoid)
                errorat(q, 45);
            else if (q->type == tvoid && p->type != tvoid)
                errorat(p, 45);
            w.type = p->type;
            w.size = p->size;
            w.tag = p->tag;
        } else if (isstruct(p->type)) {
            if (!isstruct(q->type) || q->tag != p->tag)
                errorat(n, 45);
            takefrom(w, p);
            w.member = nullptr;
        } else if (want == tvoid) {
            w.type = p->type;
            w.size = p->size;
            w.tag = p->tag;
        } else {
            typeword t = arithtype(p, q);
            coerce(p, t, nullptr);
            coerce(q, t, nullptr);
            w.type = t;
            w.dims = p->dims;
            w.size = p->size;
            w.tag = p->tag;
        }
        break;
    }
    case tnot:
    case tandand:
    case toror: {
        n->left = typecheck(n->left, 0, nullptr);
        if (n->right)
            n->right = typecheck(n->right, 0, nullptr);
        int flag = 0;
        res = fold(n, &flag);
        w.type = tchar;
        w.size = 1;
        break;
    }
    case tpreinc:
    case tpredec:
    case tpostinc:
    case tpostdec: {
        exnode *l = lvalleft(n);
        typeword t = (l->type & bitfieldflag) ? basetype(l->type) : l->type;
        w.type = t;
        w.size = l->size;
        sizecheck(w.size, t, l);
        // The step is kept in the node's value: 1 for a plain number, the object size for a
        // pointer, so p++ on an int pointer adds 4.
        if ((t & 0xc0) == 0) {
            n->value = 1;
        } else {
            n->value = objsize(decref(t), l->size, l->dims);
            if (n->value == 0)
                warnat(n, 9);
        }
        w.tag = l->tag;
        break;
    }
    case tplus:
    case tminus: {
        n->left = typecheck(n->left, 0, nullptr);
        n->right = typecheck(n->right, 0, nullptr);
        // Arrays turn into pointers first, or the test below would send them to ptrarith with an
        // array type.
        decay(n->left);
        decay(n->right);
        res = derived(n->left->type) || derived(n->right->type) ? ptrarith(n, want) : bintypes(n, want);
        takefrom(w, res);
        break;
    }
    case tneg:
    case tcompl:
        n->left = typecheck(n->left, 0, nullptr);
        res = untypes(n, want);
        w.size = res->size;
        w.type = res->type;
        w.tag = res->tag;
        break;
    default:
        if (n->op >= teq && n->op <= tugt) {
            n->left = typecheck(n->left, 0, nullptr);
            n->right = typecheck(n->right, 0, nullptr);
            decay(n->left);
            decay(n->right);
            // As in the ?: case, p and q are swapped only as names. n->left and n->right must keep
            // their order, or a < b would become b < a.
            exnode *p = n->left, *q = n->right;
            if (derived(q->type))
                std::swap(p, q);
            else
                opndtype(q);
            if (!derived(p->type))
                opndtype(p);
            reportnote(n, assigncheck(q, p->type, p->tag));
            if (p->op == tint_)
                std::swap(p, q);
            // The constant is retyped before arithtype reads it, because the table takes both the
            // width and the signedness of the comparison from the two types.
            if (q->op == tint_ && q->value >= 0 && isunsigned(p->type) && !derived(p->type))
                q->type = consttype(q->value, false);
            typeword t = arithtype(p, q);
            n->left = wantconv(n->left, t);
            n->right = wantconv(n->right, t);
            // The unsigned form of an ordering operator is 4 above the signed one. Pointers get it
            // too, since arithtype counts them as unsigned; equality needs no such split.
            if (n->op >= tle && n->op <= tgt && (isunsigned(t) || derived(t)))
                n->op = int16_t(n->op + 4);
            int flag = 0;
            res = fold(n, &flag);
            w.type = tchar;
            w.size = 1;
        } else if (n->op >= 92 && n->op <= 107) {
            n->left = typecheck(n->left, 0, nullptr);
            n->right = typecheck(n->right, 0, nullptr);
            res = bintypes(n, want);
            w.size = res->size;
            w.tag = res->tag;
            w.type = res->type;
        } else if (n->op >= 191 && n->op <= 202) {
            exnode *l = lvalleft(n);
            exnode *r = n->right = typecheck(n->right, 0, nullptr);
            if (l->type == tfloat && r->type == tdouble)
                coerce(r, tfloat, nullptr);
            else if (isfloating(r->type) && !isfloating(l->type))
                coerce(r, tint, nullptr);
            w.size = l->size;
            w.dims = l->dims;
            w.tag = l->tag;
            w.type = l->type;
            // A pointer on the left allows += and -=, which scale like + and -; any other operator
            // is error 61.
            if (derived(l->type)) {
                if (n->op == tasplus || n->op == tasminus)
                    res = ptrarith(n, want);
                else
                    errorat(n, 61);
            } else {
                if (l->type & bitfieldflag) {
                    w.type = basetype(l->type);
                    w.size = sizeoftype(w.type);
                }
                res = bintypes(n, w.type);
            }
        } else {
            comperr(n, "type check");
        }
        break;
    }

    w.type = enumfold(w.type);
    if (want == targ && isarray(w.type))
        w.type = incref(decref(w.type));
    // The gathered attributes go to the node that yields the value, which lies below any commas.
    // Conversions are applied to it as well, not to the comma.
    exnode *target = lastcomma(res);
    target->note = 0;
    target->size = w.size;
    target->type = w.type;
    target->tag = w.tag;
    target->dims = w.dims;
    target->member = w.member;
    if (want == targ) {
        if ((target->type & bitfieldflag) || (!derived(target->type) && !isstruct(target->type)))
            argpromote(target);
        w.type = target->type;
        w.size = target->size;
    } else if (want != 0) {
        // The check comes before coerce, which changes the type it looks at.
        target->note = int16_t(assigncheck(target, want, wanttag));
        coerce(target, want, wanttag);
        w.type = target->type;
        w.size = target->size;
    }
    // The commas above take the final type last, after promotion or conversion may have changed
    // it, so a parent that looks at the top node sees the type of the value.
    for (exnode *c = res; c && c->op == tcomma; c = c->right) {
        c->size = w.size;
        c->type = w.type;
        c->tag = w.tag;
        c->dims = w.dims;
        c->member = w.member;
    }
    return res;
}

} // namespace kcc
