// The symbol table: 64 height-balanced trees keyed by the first
// character, and the definition rules of the two passes.
#include <cstring>
#include <string_view>
#include <vector>

#include "kas.h"

namespace kas {

namespace {

// Balance in flag bits 0-1: 0 even, 3 left higher, 1 right higher.
constexpr u16 BEVEN = 0, BLEFT = 3, BRIGHT = 1;

u16 bal(const symnode *n) { return n->flags & 3; }
void setbal(symnode *n, u16 b) { n->flags = static_cast<u16>((n->flags & ~3u) | b); }

int cmpname(const std::string &a, const std::string &b)
{
    return std::strcmp(a.c_str(), b.c_str()) < 0 ? -1 : (a == b ? 0 : 1);
}

// Tree number 0 to 63 by first character: 'A' (65) gives 0 and 'a' (97) gives 32. Characters 64
// apart share a tree: 'p' (112) gives 47, and so does '0' (48), as -17 & 63 = 47.
int treeof(const std::string &name)
{
    return (static_cast<unsigned char>(name[0]) - 65) & 63;
}

symnode *newsym(const std::string &name)
{
    auto *s = new symnode;
    s->name = name;
    return s;
}

// Second result of avlins: the node it made, or the one that already had the name. inssym must
// read it before the next insertion overwrites it.
symnode *found;

// Lookups go through an index beside the trees (open addressing, a
// power-of-two size kept at most half full); the trees keep the order
// of the walk and the balance marks the listing shows.
struct symindex {
    std::vector<symnode *> slots = std::vector<symnode *>(1024);
    std::size_t used = 0;

    static std::size_t hash(std::string_view s)
    {
        std::size_t h = 14695981039346656037ull;
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        return h;
    }
    // Linear probing from the home slot. Only a match or a null slot ends the loop, so it relies
    // on add keeping at least half of the slots empty.
    symnode *find(std::string_view name) const
    {
        std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
            symnode *s = slots[i];
            if (!s) return nullptr;
            if (s->name.size() == name.size() && std::memcmp(s->name.data(), name.data(), name.size()) == 0) return s;
        }
    }
    void add(symnode *s)
    {
        // With 1024 slots the 513th symbol makes 2 * 513 = 1026 and doubles the table first. After
        // the swap the local vector holds the old slots; adding them again counts used up from 0
        // and cannot trigger another growth.
        if (2 * (used + 1) > slots.size()) {
            std::vector<symnode *> old(slots.size() * 2);
            old.swap(slots);
            used = 0;
            for (symnode *o : old)
                if (o) add(o);
        }
        std::size_t mask = slots.size() - 1;
        std::size_t i = hash(s->name) & mask;
        while (slots[i]) i = (i + 1) & mask;
        slots[i] = s;
        ++used;
    }
} symindex;

// Inserts below *p; returns true when the subtree grew in height.
bool avlins(symnode **p, const std::string &name)
{
    symnode *n = *p;
    if (!n) {
        *p = found = newsym(name);
        return true;
    }
    int c = cmpname(name, n->name);
    if (c == 0) {
        found = n;
        return false;
    }
    if (c < 0) {
        if (!avlins(&n->left, name)) return false;
        // The lower side caught up, so the height is unchanged and balancing stops. An even node
        // becomes left higher instead and reports the growth to its parent.
        if (bal(n) == BRIGHT) { setbal(n, BEVEN); return false; }
        if (bal(n) == BEVEN) { setbal(n, BLEFT); return true; }
        symnode *l = n->left;
        if (bal(l) == BLEFT) {
            n->left = l->right;
            l->right = n;
            setbal(n, BEVEN);
            setbal(l, BEVEN);
            *p = l;
        } else {
            // The growth was on the inner side, so g moves to the top and hands its subtrees to l
            // and n. Inserting c, a, b in that order ends here with b above a and c.
            symnode *g = l->right;
            l->right = g->left;
            n->left = g->right;
            g->left = l;
            g->right = n;
            // The node that receives g's lower subtree ends one level short on that side: with g
            // left higher, n gets the lower part and becomes right higher, while l is even.
            setbal(n, bal(g) == BLEFT ? BRIGHT : BEVEN);
            setbal(l, bal(g) == BRIGHT ? BLEFT : BEVEN);
            setbal(g, BEVEN);
            *p = g;
        }
        return false;
    }
    if (!avlins(&n->right, name)) return false;
    if (bal(n) == BLEFT) { setbal(n, BEVEN); return false; }
    if (bal(n) == BEVEN) { setbal(n, BRIGHT); return true; }
    symnode *r = n->right;
    if (bal(r) == BRIGHT) {
        n->right = r->left;
        r->left = n;
        setbal(n, BEVEN);
        setbal(r, BEVEN);
        *p = r;
    } else {
        symnode *g = r->left;
        r->left = g->right;
        n->right = g->left;
        g->right = r;
        g->left = n;
        setbal(n, bal(g) == BRIGHT ? BLEFT : BEVEN);
        setbal(r, bal(g) == BLEFT ? BRIGHT : BEVEN);
        setbal(g, BEVEN);
        *p = g;
    }
    return false;
}

void walknode(symnode *n, void (*visit)(symnode *))
{
    if (!n) return;
    walknode(n->left, visit);
    visit(n);
    walknode(n->right, visit);
}

} // namespace

bool seclabel(const symnode *s) { return s && (s->flags & FSECT); }

bool ownlabel(const symnode *s) { return seclabel(s) && s->deffile == filenum; }

symnode *findsym(std::string_view name)
{
    return symindex.find(name);
}

// Returns the existing node or makes an undefined one. A new node must enter both the tree and the
// index, or the next findsym would miss it.
symnode *inssym(std::string_view name)
{
    if (symnode *s = findsym(name)) return s;
    std::string text(name);
    avlins(&symroots[treeof(text)], text);
    symindex.add(found);
    return found;
}

void walkall(void (*visit)(symnode *))
{
    for (auto *root : symroots) walknode(root, visit);
}

void addref(symnode *s, u16 flags, u32 offset)
{
    s->refs = new refnode{flags, offset, nullptr, s->refs};
}

// Leaves the symbol of the line's label in cursym, where settype and setvalue pick it up. The
// first pass defines the label; the second checks it against what the first stored.
int deflabel()
{
    if (pass == 0) {
        symnode *s = inssym(labeltext);
        cursym = s;
        // An earlier reference may have made the node already, so FDEF and not existence decides.
        // A further definition marks anything but a set symbol FMULTI.
        if (!(s->flags & FDEF)) {
            s->deffile = filenum;
            s->type = static_cast<u16>((s->type & ~7u) | linekind);
            s->flags |= lineflags;
            if (locidx >= 0) s->value = static_cast<i32>(ctr[locidx]);
        } else if ((s->type & 7) != KSET) {
            s->flags |= FMULTI;
        }
        return 1;
    }
    symnode *s = findsym(labeltext);
    if (!s || !(s->flags & FDEF)) return errline("new label during second pass");
    cursym = s;
    s->flags |= FPASS2;
    if (s->flags & FMULTI) {
        errline("redefined label");
        return 1;
    }
    // The label must land where the first pass put it. After the message the value follows the
    // second pass, so later references use the address actually reached.
    if (locidx >= 0 && (s->type & 7) == (linekind & 7) && !(s->type & KCOMMON) &&
        s->value != static_cast<i32>(ctr[locidx])) {
        errline("phasing error");
        s->value = static_cast<i32>(ctr[locidx]);
    }
    return 1;
}

// Leaves the symbol's number in exprval and adds its relocatable parts to terms. Returns 1, or the
// result of errline.
int symref(std::string_view name)
{
    linepure = false;
    symnode *s;
    if (pass == 0) {
        s = inssym(name);
    } else {
        s = findsym(name);
        if (!s) return errline("new label during second pass");
    }
    cursym = s;
    bool defined = s->flags & FDEF;
    if (pass == 0 && (!defined || s->forward)) {
        exprforward = true;
        // The first pass takes its conditional blocks by the first value,
        // so the second must not move away from it.
        if (condexpr && defined) s->usedearly = true;
    } else if (pass == 1 && s->forward && !(s->flags & FPASS2)) {
        // The second pass has not reached the definition yet and so works with the first pass's
        // value. setvalue then reports any change of it as a phasing error.
        s->usedearly = true;
    }
    if (!defined || (s->type & 7) != KCOD || (s->type & KCOMMON) || !seclabel(s)) exprnonplain = true;
    if (!defined || (s->flags & FRELOC)) {
        u16 kind = s->type & 7;
        // An equ or set symbol stands for the terms of its own expression, so those are added
        // instead of the symbol. The limit of ten counts only terms above termbase.
        if (defined && (kind == KEQU || kind == KSET)) {
            for (refnode *r = s->saved; r; r = r->next) {
                if (terms.size() - termbase >= 10) return errline("too many relocatable terms");
                terms.push_back({r->flags, r->sym});
            }
        } else if (defined && kind == KMAC) {
            if (pass == 1) return errline("illegal macro reference");
        } else {
            if (terms.size() - termbase >= 10) return errline("too many relocatable terms");
            terms.push_back({0, s});
        }
    }
    // A label of an earlier source file is an external here: its offset
    // belongs to another psect.
    bool foreign = seclabel(s) && s->deffile != filenum && (s->type & 7) <= KCOD;
    exprval = ((s->type & KCOMMON) || foreign) ? 0 : s->value;
    return 1;
}

// Sets the kind of the symbol deflabel left in cursym. A defined set symbol cannot turn into
// another kind: it keeps its type and is marked as multiply defined.
void settype(u16 kind)
{
    symnode *s = cursym;
    if (!s || (s->flags & FMULTI)) return;
    if ((s->type & 7) == KSET && (s->flags & FDEF) && kind != KSET) {
        s->flags |= FMULTI;
        return;
    }
    s->type = kind;
}

void setvalue(i32 value)
{
    symnode *s = cursym;
    if (!s) return;
    bool haveterms = terms.size() > termbase;
    u16 kind = s->type & 7;
    if (pass == 0 && kind == KEQU) s->forward = exprforward;
    if (!haveterms) {
        if (kind >= KCOD && (s->flags & FRELOC)) s->flags &= static_cast<u16>(~FRELOC);
        // An equ built on a later symbol may change without an error if nobody used its first
        // value. With "a equ b" before "b equ 5", a gets its 5 only in the second pass.
        bool known = s->forward && !s->usedearly;
        if (pass == 1 && s->value != value && !(s->flags & FMULTI) && kind != KSET && !known)
            errline("phasing error");
        if (pass == 1) s->forward = false;
        s->value = value;
        if (kind == KEQU || kind == KSET) s->saved = nullptr;
        return;
    }
    if (kind == KEQU) {
        // The saved terms are those of the latest pass, so that both
        // passes expand the symbol alike.
        s->flags |= FRELOC;
        refnode *list = nullptr, **tail = &list;
        for (std::size_t i = termbase; i < terms.size(); ++i) {
            *tail = new refnode{terms[i].flags, 0, terms[i].sym, nullptr};
            tail = &(*tail)->next;
        }
        if (pass == 1 && (s->flags & FGLOBAL)) errline("illegal global symbol");
        s->saved = list;
        dropterms();
        s->value = value;
        return;
    }
    // Kinds other than equ cannot keep terms. The first pass stays silent, because there a term
    // may merely come from a name not defined yet.
    dropterms();
    if (pass == 1) errline("illegal external reference");
    s->value = value;
}

} // namespace kas
