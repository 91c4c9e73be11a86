// The peephole rules. Every candidate pointer taken before a rewrite is
// checked again (still in the window, still the same kind of transfer to
// the same place) before it is used, since rewrites remove instructions.
#include "kopt.h"

#include "alloc.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kopt {

namespace {

// Where control goes after a transfer: a bra's target instruction (or its
// label when the target is not in the window), else the instruction itself
// (the fall-through into it).
const void *dest(const inst *j)
{
    if (isbra(j))
        return j->target->at ? static_cast<const void *>(j->target->at) : j->target;
    return j;
}

inst *targetof(const inst *b)
{
    return isbranch(b) && b->target ? b->target->at : nullptr;
}

bool conditional(const inst *i)
{
    return isbranch(i) && cond(i) >= 2;
}

bool same(const inst *a, const inst *b)
{
    if (isbranch(a)) {
        inst *ta = a->target->at, *tb = b->target->at;
        if (ta || tb)
            return ta == tb;
        return a->target == b->target;
    }
    return std::strcmp(a->opcode, b->opcode) == 0 && sameop(a->operand, b->operand);
}

void foldif(inst *i)
{
    if (i && i != &win && inwindow(i))
        foldprev(i);
}

} // namespace

void initrules() {}

bool sameop(const char *x, const char *y)
{
    if (x == y)
        return true;
    return x && y && std::strcmp(x, y) == 0;
}

void foldprev(inst *i)
{
    while (i != &win) {
        inst *p = i->prev;
        if (p == &win)
            return;
        if (i->labels) {
            if (!isbranch(p) || cond(p) == 1)
                return;
            if (kept(p))
                return;
            if (targetof(p) == i) {
                movelabels(p, i);
                delinst(p);
                continue;
            }
            if (cond(p) == 0 && !p->labels) {
                inst *c = p->prev;
                if (c != &win && conditional(c) && !kept(c) && targetof(c) == i)
                    invert(c);
            }
            return;
        }
        if (kept(i))
            return;
        // Data, debug and equ lines without labels are never reached, nor
        // do they lead anywhere: what follows them is reached as if they
        // were not there.
        while (p != &win && !p->labels && (p->flags & fdata) && !(p->flags & (fbarrier | fkeep)) &&
               p->size != nosize)
            p = p->prev;
        if (p == &win)
            return;
        if (p->flags & fnofall) {
            inst *n = i->next;
            delinst(i);
            i = n;
            continue;
        }
        if (isbranch(i)) {
            i = i->next;
            continue;
        }
        return;
    }
}

void invert(inst *c)
{
    inst *b = c->next;
    int ic = cond(c) ^ 1;
    std::uint16_t keep = static_cast<std::uint16_t>(c->flags & ~(fcond | flong | fpinned | flabop));
    c->flags = static_cast<std::uint16_t>(keep | ic | (b->flags & (flong | flabop)) |
                                          ((b->flags | c->flags) & fpinned));
    kld::xfree(c->opcode);
    c->opcode = kld::xstrdup(condtab[ic]);
    optlabel *l2 = b->target;
    dropbref(c, c->target);
    c->target = l2;
    addbref(c, l2);
    delinst(b);
}

int mergetails(inst *a, inst *b)
{
    // Code is not moved across conditional assembly, and what a computed
    // jump or an offset may reach stays where it is.
    if (a == b || a == &win || b == &win || barriers || kept(a->next))
        return 0;
    inst *sa = a, *sb = b;
    int n = 0;
    // A's tail must not take in the transfer that ends B's tail: that
    // instruction receives labels while A's tail is removed.
    while (a != &win && b != &win && a != sb && b != sa && a != sb->next && (a->flags & 0x3f) == (b->flags & 0x3f) &&
           !pinned(a) && !kept(a) && !kept(b) && same(a, b)) {
        n++;
        a = a->prev;
        b = b->prev;
    }
    if (n == 0)
        return 0;
    inst *firsta = a->next, *firstb = b->next;
    // The labels of the removed lines go over to the kept tail; a label
    // that a written line refers to stays, so that no written branch or
    // table entry is taken further than the window spans.
    inst *x = firsta;
    for (int k = 0; k <= n; k++, x = x->next)
        if (heldlabels(x, lheld | lshort))
            return 0;
    optlabel *tail;
    if (firsta->labels) {
        tail = firsta->labels;
    } else if (firstb->labels) {
        tail = firstb->labels;
    } else {
        char *name = genlabel();
        tail = inslabel(name);
        kld::xfree(name);
        tail->at = firstb;
        firstb->labels = tail;
    }
    // Remove A's tail and the transfer after it, each handing its labels to
    // the instruction at the same place on B's side.
    x = firsta;
    inst *y = firstb;
    bool firstbgone = false;
    for (int k = 0; k <= n; k++) {
        inst *nx = x->next, *ny = y->next;
        movelabels(x, y);
        if (x == firstb)
            firstbgone = true;
        delinst(x);
        x = nx;
        y = ny;
    }
    inst *after = x;
    optlabel *none = nullptr;
    std::string name = tail->name;
    inst *nb = addinst(after, "bra", name.c_str(), none);
    if (nb && inwindow(nb)) {
        foldif(nb->prev);
        foldif(nb);
    }
    foldif(after);
    if (!firstbgone && inwindow(firstb))
        mergerefs(firstb->labels, firstb);
    return 1;
}

void mergerefs(optlabel *l, inst *j)
{
    // Candidates per label, taken before any rewrite.
    std::vector<std::vector<inst *>> groups;
    for (; l; l = l->nextlab) {
        std::vector<inst *> g;
        for (bref *r = l->refs; r; r = r->next)
            g.push_back(r->br);
        groups.push_back(std::move(g));
    }
    for (auto &g : groups) {
        for (inst *k : g) {
            if (!inwindow(j))
                return;
            if (!inwindow(k) || !isbra(k) || pinned(k) || kept(k) || k == j || dest(k) != dest(j))
                continue;
            if (mergetails(k->prev, j->prev))
                break;
        }
    }
}

void tryrules(inst *i)
{
    if (i->prev == &win)
        return;
    if (barriers) {
        inst *p = i->prev;
        if (isbranch(p) && cond(p) != 1 && !kept(p) && targetof(p) == i) {
            movelabels(p, i);
            delinst(p);
        }
        return;
    }

    // Threading: labelled bras to i hand their labels to i.
    std::vector<inst *> jumps;
    for (optlabel *l = i->labels; l; l = l->nextlab)
        for (bref *r = l->refs; r; r = r->next)
            if (isbra(r->br) && r->br->labels && !pinned(r->br) && !kept(r->br))
                jumps.push_back(r->br);
    for (inst *j : jumps) {
        if (!inwindow(j) || !isbra(j) || !j->labels || pinned(j) || kept(j) || targetof(j) != i ||
            heldlabels(j, lshort))
            continue;
        movelabels(j, i);
        foldprev(j);
        foldif(i);
    }
    if (!inwindow(i))
        return;

    inst *p = i->prev;
    if (p != &win && isbranch(p) && cond(p) != 1 && !kept(p) && targetof(p) == i) {
        movelabels(p, i);
        delinst(p);
    }
    p = i->prev;
    if (p == &win)
        return;

    if (!(p->flags & fnofall)) {
        std::vector<std::pair<optlabel *, inst *>> pairs;
        for (optlabel *l = i->labels; l; l = l->nextlab)
            for (bref *r = l->refs; r; r = r->next)
                if (isbra(r->br))
                    pairs.emplace_back(l, r->br);
        for (auto &[l, j] : pairs) {
            if (!inwindow(i) || l->at != i)
                break;
            if (!inwindow(j) || !isbra(j) || j->target != l)
                continue;
            mergerefs(l->nextlab, j);
        }
        if (!inwindow(i))
            return;
        mergerefs(i->labels, i);
        if (!inwindow(i))
            return;
    }

    if (!(i->flags & fnofall))
        return;
    if (isbra(i)) {
        optlabel *l = i->target;
        if (inst *t = l->at) {
            if (mergetails(i->prev, t->prev))
                return;
            if (inwindow(i) && inwindow(t))
                mergerefs(t->labels, i);
        } else {
            mergerefs(l, i);
        }
        return;
    }
    if (isbranch(i))
        return;
    for (inst *k = i->prev; k != &win; k = k->prev) {
        if ((k->flags & fnofall) && !isbranch(k) && !pinned(k) && !kept(k) && std::strcmp(k->opcode, i->opcode) == 0 &&
            sameop(k->operand, i->operand)) {
            if (mergetails(k->prev, i->prev))
                return;
        }
    }
}

} // namespace kopt
