// The instruction window, the label rings and the branch references.
#include "kopt.h"

#include "alloc.h"

#include <cctype>
#include <cstring>
#include <string>

namespace kopt {

inst win;
int wincount;
std::FILE *out;

const char *const condtab[18] = {"ra", "sr", "eq", "ne", "lt", "ge", "le", "gt", "lo",
                                 "hs", "ls", "hi", "pl", "mi", "cc", "cs", "vc", "vs"};

namespace {

optlabel labbuckets[128];
int tailcount;

int labhash(const char *name)
{
    unsigned char sum = 0;
    for (const char *p = name; *p; p++)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(*p));
    return sum & 0x7f;
}

template <class T> T *newrec()
{
    auto *p = static_cast<T *>(xmalloc(sizeof(T)));
    std::memset(static_cast<void *>(p), 0, sizeof(T));
    return p;
}

inst *newinst()
{
    auto *i = newrec<inst>();
    i->size = 4;
    return i;
}

void put(const char *s)
{
    std::fputs(s, out);
}

void checkwrite()
{
    if (std::ferror(out))
        writefail();
}

} // namespace

void initlabels()
{
    for (auto &b : labbuckets)
        b.next = b.prev = &b;
    tailcount = 0;
}

void initwindow()
{
    win.next = win.prev = &win;
    wincount = 0;
}

bool inwindow(const inst *i)
{
    for (const inst *p = win.next; p != &win; p = p->next)
        if (p == i)
            return true;
    return false;
}

optlabel *inslabel(const char *name)
{
    if (!name || !*name)
        fatal("inslabel croak");
    auto *l = newrec<optlabel>();
    l->name = kld::xstrdup(name);
    optlabel *ring = &labbuckets[labhash(name)];
    l->next = ring;
    l->prev = ring->prev;
    ring->prev->next = l;
    ring->prev = l;
    return l;
}

optlabel *shadowlabel(const char *name)
{
    auto *l = newrec<optlabel>();
    l->name = kld::xstrdup(name);
    l->next = l->prev = l;
    return l;
}

optlabel *findlabel(const char *name)
{
    if (!name || !*name)
        fatal("findlabel croak");
    optlabel *ring = &labbuckets[labhash(name)];
    for (optlabel *l = ring->next; l != ring; l = l->next)
        if (std::strcmp(l->name, name) == 0)
            return l;
    return nullptr;
}

void droplabel(optlabel *l)
{
    if (l->at || l->refs || (l->flags & lpending))
        return;
    l->prev->next = l->next;
    l->next->prev = l->prev;
    kld::xfree(l->name);
    kld::xfree(l);
}

char *genlabel()
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "_$%d", ++tailcount);
    return kld::xstrdup(buf);
}

int condindex(const char *name)
{
    for (int k = 0; k < 18; k++)
        if (std::strcmp(condtab[k], name) == 0)
            return k;
    return -1;
}

void addbref(inst *i, optlabel *l)
{
    auto *r = newrec<bref>();
    r->br = i;
    r->next = l->refs;
    l->refs = r;
}

void dropbref(inst *i, optlabel *l)
{
    for (bref **rp = &l->refs; *rp; rp = &(*rp)->next) {
        if ((*rp)->br == i) {
            bref *r = *rp;
            *rp = r->next;
            kld::xfree(r);
            break;
        }
    }
    droplabel(l);
}

void movelabels(inst *from, inst *to)
{
    if (from == to || !from->labels)
        return;
    optlabel *last = nullptr;
    for (optlabel *l = from->labels; l; l = l->nextlab) {
        l->at = to;
        last = l;
    }
    last->nextlab = to->labels;
    to->labels = from->labels;
    from->labels = nullptr;
}

void delinst(inst *i)
{
    i->prev->next = i->next;
    i->next->prev = i->prev;
    if (isbranch(i)) {
        if (i->target)
            dropbref(i, i->target);
    } else {
        kld::xfree(i->operand);
    }
    optlabel *l = i->labels;
    while (l) {
        optlabel *n = l->nextlab;
        l->at = nullptr;
        l->nextlab = nullptr;
        droplabel(l);
        l = n;
    }
    kld::xfree(i->opcode);
    kld::xfree(i);
    wincount--;
}

inst *addinst(inst *before, const char *opcode, const char *operand, optlabel *&pending)
{
    inst *i = newinst();
    i->labels = pending;
    for (optlabel *l = pending; l; l = l->nextlab) {
        l->at = i;
        l->flags &= static_cast<std::uint16_t>(~lpending);
    }
    pending = nullptr;

    if (operand) {
        std::size_t n = std::strlen(operand);
        auto dig = [&](std::size_t k) { return std::isdigit(static_cast<unsigned char>(operand[k])) != 0; };
        if (n >= 2 && dig(n - 1) && operand[n - 2] == ':')
            i->size = static_cast<std::uint16_t>(operand[n - 1] - '0');
        else if (n >= 3 && dig(n - 1) && dig(n - 2) && operand[n - 3] == ':')
            i->size = static_cast<std::uint16_t>((operand[n - 2] - '0') * 10 + (operand[n - 1] - '0'));
    }

    i->next = before;
    i->prev = before->prev;
    before->prev->next = i;
    before->prev = i;
    wincount++;

    int c = opcode[0] == 'b' ? condindex(opcode + 1) : -1;
    if (c < 0) {
        i->opcode = kld::xstrdup(opcode);
        i->operand = operand ? kld::xstrdup(operand) : nullptr;
        if (std::strcmp(opcode, "rts") == 0)
            i->flags |= fnofall;
        return i;
    }

    i->flags |= static_cast<std::uint16_t>(c | fbranch | flong);
    i->opcode = kld::xstrdup(condtab[c]);
    // The target is the label at the start of the operand; an offset, the
    // note and a comment after it are dropped.
    std::string name;
    if (operand && *operand) {
        const char *p = operand;
        name += *p++;
        while (identchar(*p))
            name += *p++;
    }
    optlabel *t = findlabel(name.c_str());
    if (!t)
        t = inslabel(name.c_str());
    i->target = t;

    if (c == 0) {
        if (t->at && t->at != i) {
            movelabels(i, t->at);
            foldprev(t->at);
            // Placed just before its target, the new bra was itself a
            // branch to the next line and is gone.
            if (!inwindow(i))
                return nullptr;
        }
        if (!i->labels && (i->prev->flags & fnofall)) {
            delinst(i);
            return nullptr;
        }
        i->flags |= fnofall;
    }
    i->flags |= flabop;
    addbref(i, t);
    return i;
}

void shorten(inst *b, int mode)
{
    if (mode == 4) {
        inst *t = b->target ? b->target->at : nullptr;
        if (!t)
            return;
        int sum = 0;
        for (inst *p = b->next; p != &win; p = p->next) {
            if (p == t) {
                // A short branch to the very next instruction would have a
                // zero displacement, which is the long form's encoding.
                if (sum > 0 && sum < 126) {
                    b->flags &= static_cast<std::uint16_t>(~flong);
                    b->size = 2;
                    t->flags |= fpinned;
                }
                return;
            }
            sum += p->size;
            if (sum >= 126)
                return;
        }
        return;
    }
    // Backward: branches after b to one of its labels.
    int sum = b->size;
    for (inst *p = b->next; p != &win && sum <= 126; p = p->next) {
        if (isbranch(p) && (p->flags & flong) && p->target && p->target->at == b) {
            p->flags &= static_cast<std::uint16_t>(~flong);
            p->size = 2;
        }
        sum += p->size;
    }
}

void emitoldest()
{
    if (win.next == &win)
        fatal("removing too many instructions");
    inst *i = win.next;
    if (isbranch(i) && (i->flags & flong))
        shorten(i, 4);
    if (i->labels)
        shorten(i, 5);
    for (optlabel *l = i->labels; l; l = l->nextlab) {
        put(l->name);
        if (l->flags & 1u)
            put(":");
        if (l->nextlab)
            put("\n");
        checkwrite();
    }
    put(" ");
    if (isbranch(i)) {
        std::fprintf(out, "b%s%s %s", i->opcode, (i->flags & flong) ? "" : ".s", i->target->name);
    } else {
        put(i->opcode);
        if (i->operand) {
            put(" ");
            put(i->operand);
        }
    }
    put("\n");
    checkwrite();
    delinst(i);
}

} // namespace kopt
