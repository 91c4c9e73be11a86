// The global symbol table, the ring of unresolved names, the common
// blocks, and the two reports that stop a link early.
#include "kld.h"

namespace kld {

int symhash(const std::string &name)
{
    std::uint16_t sum = 0;
    for (char c : name)
        sum = static_cast<std::uint16_t>(sum + static_cast<signed char>(c));
    return sum % nhash;
}

symdef *newsym()
{
    ld.symstore.emplace_back();
    return &ld.symstore.back();
}

namespace {

std::string_view symkey(const symdef *s) { return s->name; }
std::string_view unreskey(std::list<unres>::iterator u) { return u->name; }

} // namespace

symdef *lookup(const std::string &name)
{
    ld.lasthash = symhash(name);
    auto *slot = ld.hashtab.find(name, symkey);
    return slot ? slot->value : nullptr;
}

bool findunres(symdef *s)
{
    auto *slot = ld.ringidx.find(s->name, unreskey);
    if (!slot)
        return false;
    auto it = slot->value;
    s->refs = std::move(it->refs);
    if (it->cell) {
        s->cell = it->cell;
        s->cell->sym = s;
    }
    ld.ringidx.erase(slot);
    ld.ring.erase(it);
    return true;
}

unres *findunreskeep(const std::string &name)
{
    auto *slot = ld.ringidx.find(name, unreskey);
    return slot ? &*slot->value : nullptr;
}

unres *addunres(const std::string &name)
{
    if (unres *u = findunreskeep(name))
        return u;
    ld.ring.push_front(unres{name, nullptr, {}});
    ld.ringidx.insert(ld.ring.front().name, ld.ring.begin());
    return &ld.ring.front();
}

symdef *install(symdef *s)
{
    if (symdef *e = lookup(s->name))
        return e;
    ld.hashtab.insert(s->name, s);
    if (findunres(s))
        s->type |= symrefd;
    return nullptr;
}

namespace {

void unhash(symdef *s)
{
    auto *slot = ld.hashtab.find(s->name, symkey);
    if (slot && slot->value == s)
        ld.hashtab.erase(slot);
}

void unlinksym(symdef *s)
{
    for (symdef **pp = &s->psect->defs; *pp; pp = &(*pp)->next)
        if (*pp == s) {
            *pp = s->next;
            return;
        }
}

void dropcomm(symdef *s) { ld.commlist.remove(s); }

const char *codeorequ(const symdef *s) { return (s->type & 7) == COD ? "code" : "equ"; }

void duplicate(symdef *e, psectrec *p)
{
    say("Symbol '%s' defined by psect '%s' in file '%s'\n", e->name.c_str(), p->name.c_str(),
        p->file.c_str());
    say("  has already appeared in psect '%s' in file '%s'\n", e->psect->name.c_str(),
        e->psect->file.c_str());
    ++ld.duplicates;
}

} // namespace

// The list holds the psect's definitions newest first (the reverse of
// the file order); a common block merges with or yields to an earlier
// symbol of its name, an ordinary definition replaces an earlier common.
void installdefs(psectrec *p, symdef *found)
{
    bool clashed = false;
    symdef *athand = found ? found : p->defs;
    symdef **pp = &p->defs;
    while (symdef *d = *pp) {
        if (d->type & symcommon) {
            symdef *e = lookup(d->name);
            if (!e) {
                if (install(d))
                    fatal("comm choke 1");
                ld.commlist.push_front(d);
                pp = &d->next;
                continue;
            }
            if (e->type & symcommon) {
                if (d->value > e->value)
                    e->value = d->value;
            } else if ((e->type & 7) == COD || (e->type & 7) == ABS) {
                fatal("common block '%s' (%s) in psect '%s' has type conflict\n\twith symbol in psect %s (%s)\n",
                      d->name.c_str(), codeorequ(d), p->name.c_str(), e->psect->name.c_str(), codeorequ(e));
            }
            *pp = d->next; // the block merged into, or yielded to, e
            continue;
        }
        if (symdef *e = install(d)) {
            if (e->type & symcommon) {
                dropcomm(e);
                unhash(e);
                if (install(d))
                    fatal("comm choke 2");
                d->refs.insert(d->refs.begin(), e->refs.begin(), e->refs.end());
                d->type |= e->type & symrefd;
                if (e->cell) {
                    d->cell = e->cell;
                    d->cell->sym = d;
                }
                unlinksym(e);
            } else {
                duplicate(e, p);
                clashed = true;
            }
        }
        pp = &d->next;
    }
    if (clashed && athand)
        say("Symbol '%s' from psect '%s' in file '%s' caused name clashes.\n", athand->name.c_str(),
            p->name.c_str(), p->file.c_str());
}

void addref(const std::string &name, psectrec *p, std::uint16_t count)
{
    if (symdef *s = lookup(name)) {
        s->type |= symrefd;
        s->refs.push_back({p, count});
        if (!s->cell) {
            s->cell = &ld.cells.emplace_back();
            s->cell->sym = s;
        }
        p->exts.push_back(s->cell);
        return;
    }
    unres *u = addunres(name);
    u->last = p;
    u->refs.push_back({p, count});
    if (!u->cell)
        u->cell = &ld.cells.emplace_back();
    p->exts.push_back(u->cell);
}

int unresolved()
{
    if (ld.ring.empty())
        return 0;
    for (const unres &u : ld.ring) {
        say("Symbol '%s' unresolved.\n", u.name.c_str());
        for (auto r = u.refs.rbegin(); r != u.refs.rend(); ++r) {
            say("\tReferenced");
            if (r->count > 1)
                say(" %d times", r->count);
            say(" by psect '%s' in file '%s'\n", r->psect->name.c_str(), r->psect->file.c_str());
        }
    }
    return 1;
}

} // namespace kld
