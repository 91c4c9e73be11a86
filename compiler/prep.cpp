// Tree preparation: after typing, address arithmetic and a few patterns
// are rewritten, common sub-expression candidates are collected under
// -c, pending conversions are carried out, parent links are set and
// every node is labelled with the registers it needs.
#include "kcc.h"

namespace kcc {

namespace {

exnode sentinel; // anchors the candidate ring while optexp runs


bool isleafop(int op)
{
    return op == tname || op == tint_ || op == tdouble_ || op == tstring || op == ldreg || op == lareg ||
           (hasfpregs && op == lfreg);
}

void ringempty()
{
    // An empty ring is the sentinel linked to itself, so linking and unlinking need no null tests.
    sentinel.left = sentinel.right = &sentinel;
    sentinel.op = lcse;
}

void ringunlink(exnode *r)
{
    r->left->right = r->right;
    r->right->left = r->left;
    // Linked to itself, the record can be unlinked again without harm, which cserelease may do.
    r->left = r->right = r;
}

void ringappend(exnode *r)
{
    r->left = sentinel.left;
    r->right = &sentinel;
    sentinel.left->right = r;
    sentinel.left = r;
}

bool wholeunit(typeword t) { return (t & bitfieldflag) && (t & (1u << 16)); }

// The node takes the place of the one it replaces, with its pending conversion.
exnode *replaced(exnode *by, typeword pend)
{
    by->pendconv = pend;
    return by;
}

} // namespace

// Drops one use of a record; the last use frees it, after any register's
// cached copy of it is forgotten.
void cserelease(exnode *rec)
{
    if (!rec)
        return;
    if (--rec->note > 0)
        return;
    // The record's memory goes back to the free list, so a pointer left here would later refer to
    // an unrelated node.
    for (auto &c : regcache)
        if (c == rec)
            c = nullptr;
    // A record that was never linked, or whose links csecollect cleared, has null links and is
    // skipped.
    if (rec->left && rec->right)
        ringunlink(rec);
    rec->parent = nullptr;
    rec->cse = nullptr;
    freenode(rec);
}

// Names match on symbol and offset, without comparing types. Constants must agree in type and
// value, except that zero matches zero of another type: a short 0 and an int 0 share a record, a
// short 5 and an int 5 do not.
bool samenode(const exnode *a, const exnode *b)
{
    if (!a || !b)
        return false;
    if (a->op == tname)
        return b->op == tname && b->sym == a->sym && b->offset == a->offset;
    if (a->op == tint_)
        return b->op == tint_ && ((b->type == a->type && b->value == a->value) || (a->value == 0 && b->value == 0));
    return false;
}

// Works from the leaves up, so each pattern sees operands that are already folded. The node passed
// in may be freed, so the caller must store the result in its place.
exnode *rewrite(exnode *n)
{
    if (!n)
        return n;
    typeword pend = n->pendconv;
    n->left = rewrite(n->left);
    n->right = rewrite(n->right);
    if (!isleafop(n->op)) {
        switch (n->op) {
        case tminus:
            // A difference keeps its order: only an address less a
            // constant becomes a sum.
            if (n->right && n->right->op == tint_ && n->left && n->left->op == taddr) {
                n->op = tplus;
                // Negated in unsigned arithmetic, so the most negative value wraps instead of
                // overflowing. An address less 4 becomes the address plus -4, which the next case
                // can fold at once.
                n->right->value = int32_t(0u - uint32_t(n->right->value));
                n->right->type = tint;
            } else {
                break;
            }
            [[fallthrough]];
        case tplus: {
            if (n->left && n->left->op == tint_)
                std::swap(n->left, n->right);
            exnode *c = n->right, *x = n->left;
            if (!c || c->op != tint_ || !x)
                break;
            if (x->op == taddr && x->left && x->left->op == tname) {
                exnode *name = x->left;
                // In 32 bits: an offset beyond 16 bits must not wrap into range.
                int64_t off = int64_t(name->offset) + int64_t(c->value);
                // The constant moves into the name's offset only while the total stays within 4095
                // either way: 4092 plus 3 folds, 4092 plus 4 remains a sum. The address node then
                // takes over the sum's type, size and dims.
                if (off > -4096 && off < 4096) {
                    name->offset = int32_t(off);
                    x->dims = n->dims;
                    x->type = n->type;
                    x->size = n->size;
                    freetree(c);
                    n->left = n->right = nullptr;
                    freenode(n);
                    return replaced(x, pend);
                }
            } else if (x->op == tplus && x->right && x->right->op == tint_) {
                // Two constant additions become one: (x + 4) + 8 turns into x + 12, wrapping at 32
                // bits. The outer sum survives and the inner one is freed.
                exnode *c1 = x->right;
                c->value = int32_t(uint32_t(c->value) + uint32_t(c1->value));
                c->type = tint;
                // The value has changed, so a record made for the old constant no longer fits.
                if (c->cse) {
                    cserelease(c->cse);
                    c->cse = nullptr;
                }
                n->left = x->left;
                x->left = nullptr;
                freenode(c1);
                x->right = nullptr;
                freenode(x);
            }
            break;
        }
        case taddr:
        case tderef: {
            // An address of a dereference, or the reverse, cancels out. The inner node takes the
            // outer node's type details, since the parent was typed against those.
            exnode *in = n->left;
            int other = n->op == taddr ? tderef : taddr;
            if (!in || in->op != other || !in->left)
                break;
            exnode *inner = in->left;
            // Under longpcrel the pair stays when the name is a function but the type between the
            // two operators does not point to one.
            if (longpcrel && inner->op == tname && inner->sym && isfunc(inner->sym->type) &&
                !isfunc(decref(in->type)))
                break;
            inner->type = n->type;
            inner->member = n->member;
            inner->tag = n->tag;
            inner->size = n->size;
            inner->dims = n->dims;
            in->left = nullptr;
            freenode(in);
            n->left = nullptr;
            freenode(n);
            return replaced(inner, pend);
        }
        case tconv:
            // No conversion node is kept for such a type; the operand is simply given the base
            // type.
            if (wholeunit(n->type) && n->left) {
                exnode *in = n->left;
                in->type = basetype(n->type);
                n->left = nullptr;
                freenode(n);
                return replaced(in, pend);
            }
            break;
        case tquest:
            // A constant condition selects its arm now: 1 ? a : b keeps a and frees b. The chosen
            // arm is detached first, or freetree would free it with the other.
            if (n->left && n->left->op == tint_ && n->right && n->right->op == tcolon) {
                exnode *arms = n->right;
                exnode *pick = n->left->value ? arms->left : arms->right;
                if (n->left->value)
                    arms->left = nullptr;
                else
                    arms->right = nullptr;
                freetree(arms);
                freetree(n->left);
                n->left = n->right = nullptr;
                freenode(n);
                return replaced(pick, pend);
            }
            break;
        case mbfread:
            // The node is kept only above a conversion; over any other operand it is dropped.
            if (n->left && n->left->op != tconv) {
                exnode *in = n->left;
                n->left = nullptr;
                freenode(n);
                return replaced(in, pend);
            }
            break;
        default:
            if (wholeunit(n->type))
                n->type = basetype(n->type);
            break;
        }
    }
    return n;
}

// Computes the need from the children's, which must be set already. binaryop compares these
// numbers to evaluate the more demanding operand first.
void regneed(exnode *n)
{
    int l = n->left ? n->left->regneed : 0;
    int r = n->right ? n->right->regneed : 0;
    bool fl = isfloating(n->type);
    // A compound assignment is rated as its plain operator, found by the same subtraction of 95
    // that assops uses.
    int op = n->op >= 191 && n->op <= 202 ? n->op - 95 : n->op;
    auto atleast = [](int a, int b) { return a > b ? a : b; };
    int need = 0;
    switch (op) {
    case tname: need = fl ? 2 : 0; break;
    case tdouble_: need = 2; break;
    case tstring: need = 1; break;
    // A regneed of -1 set beforehand asks for the operand's own need without the minimum of 1. The
    // result overwrites that mark.
    case taddr: need = n->regneed == -1 ? l : atleast(l, 1); break;
    case mbfread: need = l; break;
    case tnot: case tderef: case tcompl: case tsetbit: case mbtst:
    case 150: case 151: case 152: case 153: case 154: case 155: case 156: case 157:
    case 171: case 172: case 173: case 174: case 175:
        need = atleast(l, 1);
        break;
    case 170: case 176: case 177: case 178: case 179: need = atleast(l, 2); break;
    case tneg: need = fl ? atleast(l, 2) : l; break;
    case tpreinc: case tpredec: case tpostinc: case tpostdec: need = l + 1; break;
    case tconv: need = l + 3; break;
    case tcall: need = atleast(l, fl ? 2 : 1); if (n->right) need = atleast(need, r); break;
    case tcomma: case tandand: case toror: case tquest: need = atleast(l, r); break;
    case tcolon: need = atleast(atleast(l, 1), r); break;
    case targ: {
        if (!n->right) {
            need = l;
            break;
        }
        // The need is at least eaword + 1: with eaword 1, a left need of 1 and a right need of 0,
        // the larger is 1 and the floor raises it to 2.
        need = atleast(l, r);
        if ((n->eaword == 0 || n->eaword == 1) && r >= l)
            need++;
        need = atleast(need, n->eaword + 1);
        break;
    }
    case tplus: case tminus: case tshr: case tshl: case tdivpow2: case tassign:
    case ttimes: case tdiv: case tmod:
    case teq: case tne: case tle: case tlt: case tge: case tgt: case tule: case tult: case tuge: case tugt:
        // Unequal needs cost only the larger, because the harder side can go first and leave one
        // result held. Equal needs cost more: integer needs of 1 and 1 give 2, floating needs of 2
        // and 2 give 4.
        need = l != r ? atleast(l, r) : l + (fl ? 2 : 1);
        if (fl)
            need = atleast(need, 4);
        // The 68000 long routines take their operands in d0 and d1, so even two plain names, which
        // would otherwise need 1, are rated 2.
        if (!is020 && (op == ttimes || op == tdiv || op == tmod))
            need = atleast(need, 2);
        break;
    case tand: case tor: case txor: need = l != r ? atleast(l, r) : l + 1; break;
    default: need = 0; break;
    }
    n->regneed = int16_t(need);
}

// Sets parent links and needs from the bottom up. The root's own parent and pending conversion are
// left to the caller.
void labeltree(exnode *n)
{
    if (!n)
        return;
    bool compound = n->op >= 191 && n->op <= 202;
    if (n->left) {
        // The conversion is carried out before labelling, so its nodes are counted too. A compound
        // assignment's target keeps it pending, because assops reads it as the type to compute in
        // and still has to write to the target itself.
        if (!compound && n->left->pendconv)
            coerce(n->left, n->left->pendconv, nullptr);
        labeltree(n->left);
        n->left->parent = n;
    }
    if (n->right) {
        if (n->right->pendconv)
            coerce(n->right, n->right->pendconv, nullptr);
        labeltree(n->right);
        n->right->parent = n;
    }
    regneed(n);
}

// The candidates are collected on the rewritten tree, so that a name whose
// offset a sum folded in is compared with its final offset.
void csecollect(exnode *n)
{
    if (!n)
        return;
    csecollect(n->left);
    csecollect(n->right);
    // A record left from an earlier pass is dropped, so each use is counted afresh.
    if (n->cse) {
        cserelease(n->cse);
        n->cse = nullptr;
    }
    if (n->op == tname || n->op == tint_) {
        exnode *rec = nullptr;
        for (exnode *r = sentinel.right; r != &sentinel; r = r->right)
            if (samenode(r->parent, n)) {
                rec = r;
                break;
            }
        if (!rec) {
            rec = newnode(lcse, nullptr, nullptr, 0, n->line, n->col);
            // The first occurrence serves as the sample that later nodes are compared with; note
            // counts the uses.
            rec->parent = n;
            rec->note = 0;
            ringappend(rec);
        }
        n->cse = rec;
        // Storing into a name ends its record. The target gives up its use and the record leaves
        // the ring, so later reads start a new one and are not matched with the value from before
        // the store.
        rec->note++;
    } else if ((n->op == tassign || (n->op >= 191 && n->op <= 202) || (n->op >= tpreinc && n->op <= tpostdec)) &&
               n->left && n->left->cse) {
        exnode *rec = n->left->cse;
        n->left->cse = nullptr;
        ringunlink(rec);
        if (--rec->note <= 0) {
            // With null links and a count of 1, cserelease frees the record at once without
            // unlinking it again.
            rec->left = rec->right = nullptr;
            rec->note = 1;
            cserelease(rec);
        }
    }
}

exnode *optexp(exnode *n)
{
    if (!n)
        return n;
    ringempty();
    n = rewrite(n);
    if (cseopt)
        csecollect(n);
    labeltree(n);
    // A null parent marks the root, which assops takes to mean that the result is not used.
    n->parent = nullptr;
    for (exnode *r = sentinel.right, *next; r != &sentinel; r = next) {
        // Read first, because releasing the record relinks it to itself.
        next = r->right;
        // A value used once has nothing to share, so its node's link is cleared before the record
        // is freed.
        if (r->note < 2) {
            if (r->parent)
                r->parent->cse = nullptr;
            r->note = 1;
            cserelease(r);
        }
    }
    // The surviving records are closed into a ring of their own without the sentinel. They can
    // still be unlinked when their last use goes, and the next call can reset the sentinel without
    // disturbing them.
    sentinel.left->right = sentinel.right;
    sentinel.right->left = sentinel.left;
    ringempty();
    return n;
}

// Types come first, since the rewriting and labelling read them. The returned root replaces the
// one passed in.
exnode *prepexp(exnode *n)
{
    if (!n)
        return n;
    return optexp(typecheck(n, 0, nullptr));
}

} // namespace kcc
