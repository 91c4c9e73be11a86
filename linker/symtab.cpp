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

std::string_view cellkey(const namecell *c) { return c->sym ? c->sym->name : c->ring->name; }

namecell *findcell(const std::string &name)
{
    auto *slot = ld.names.find(name, cellkey);
    return slot ? slot->value : nullptr;
}


} // namespace

symdef *lookup(const std::string &name)
{
    namecell *c = findcell(name);
    return c ? c->sym : nullptr;
}

// The cell of a name that was unresolved takes s as its definition; the
// ring entry goes and s inherits its references.
static bool findunres(namecell *c, symdef *s)
{
    if (!c || !c->unresolved)
        return false;
    s->refs = std::move(c->ring->refs);
    ld.ring.erase(c->ring);
    c->unresolved = false;
    return true;
}

unres *findunreskeep(const std::string &name)
{
    namecell *c = findcell(name);
    return c && c->unresolved ? &*c->ring : nullptr;
}

// The ring entry of a name, made when it has none; c is the name's cell
// or none, and becomes it.
static unres *addunres(const std::string &name, namecell *&c)
{
    if (c && c->unresolved)
        return &*c->ring;
    ld.ring.push_front(unres{name, nullptr, {}});
    // the ring entry holds the name the table finds a new cell by
    bool fresh = !c;
    if (fresh)
        c = &ld.cells.emplace_back();
    c->ring = ld.ring.begin();
    c->unresolved = true;
    if (fresh)
        ld.names.insert(name, c);
    return &ld.ring.front();
}

unres *addunres(const std::string &name)
{
    namecell *c = findcell(name);
    return addunres(name, c);
}

symdef *install(symdef *s)
{
    namecell *c = findcell(s->name);
    if (c && c->sym)
        return c->sym;
    if (!c) {
        c = &ld.cells.emplace_back();
        c->sym = s;
        ld.names.insert(s->name, c);
    }
    // the definition comes first: it holds the name the table finds the
    // cell by once the ring entry is gone
    c->sym = s;
    s->cell = c;
    if (findunres(c, s))
        s->type |= symrefd;
    return nullptr;
}

namespace {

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
                // the definition replaces the common block under its name
                dropcomm(e);
                d->cell = e->cell;
                d->cell->sym = d;
                e->cell = nullptr;
                d->refs.insert(d->refs.begin(), e->refs.begin(), e->refs.end());
                d->type |= e->type & symrefd;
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

namespace {

void addref(const std::string &name, psectrec *p, std::uint16_t count, namecell *c)
{
    if (c && c->sym) {
        c->sym->type |= symrefd;
        c->sym->refs.push_back({p, count});
        p->exts.push_back(c);
        return;
    }
    unres *u = addunres(name, c);
    u->last = p;
    u->refs.push_back({p, count});
    p->exts.push_back(c);
}

} // namespace

void addref(const std::string &name, psectrec *p, std::uint16_t count) { addref(name, p, count, findcell(name)); }

// The names of a psect are searched together: the table slots are asked
// for first, so that the searches do not each wait for memory in turn.
void addrefs(std::vector<extref> &refs, psectrec *p)
{
    for (extref &r : refs) {
        r.hash = ld.names.hashof(r.name);
        ld.names.prefetch(r.hash);
    }
    for (const extref &r : refs) {
        auto *slot = ld.names.find(r.name, r.hash, cellkey);
        addref(r.name, p, r.count, slot ? slot->value : nullptr);
    }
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
