// The scanner: characters to tokens, constants, and the four scoped name
// tables.
#include "kcc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace kcc {

namespace {

struct classtable {
    int16_t cls[128] = {};
    uint8_t prec[128] = {};
    constexpr classtable()
    {
        const char *ops = "!%&()*+,-./:;<=>?[\\]^{|}~";
        const int16_t opcls[] = {83, 100, 84, 68, 69, 85, 96, 71, 86, 88, 99, 70, 63,
                                 111, 118, 113, 120, 66, 122, 67, 105, 64, 104, 65, 87};
        for (int i = 0; ops[i]; i++)
            cls[int(ops[i])] = opcls[i];
        cls[' '] = cblank;
        cls['"'] = cdquote;
        cls['\''] = cquote;
        cls['_'] = cletter;
        for (int c = 'a'; c <= 'z'; c++)
            cls[c] = cletter;
        for (int c = 'A'; c <= 'Z'; c++)
            cls[c] = cletter;
        for (int c = '0'; c <= '9'; c++)
            cls[c] = cdigit;
        prec[','] = 1;
        prec['='] = 2;
        prec[':'] = prec['?'] = 3;
        prec['|'] = 6;
        prec['^'] = 7;
        prec['!'] = 9;
        prec['<'] = prec['>'] = 10;
        prec['+'] = 12;
        prec['%'] = prec['/'] = 13;
        prec['&'] = prec['*'] = prec['-'] = prec['~'] = 14;
        prec['.'] = 15;
    }
};

constexpr classtable ctab;

const double pow10tab[22] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
    1e20, 1e30, 1e40, 1e50, 1e60, 1e70, 1e80, 1e90,
    1e100, 1e200, 1e300,
};

int anoncount = 0;

// One name space's table: chains through the entries' hash-next fields,
// with never fewer chains than names, so that a lookup costs the same
// however many names a program has. An entry in a chain has its bucket
// as its back link; an entry that hides it keeps a link to it instead.
// The buckets live for the whole run, like the entries they hold (a plain
// block that no destructor releases before the end).
struct nametable {
    symrec **slots = nullptr;
    size_t size = 0;  // a power of two
    size_t count = 0; // entries in the chains
};

nametable tables[4];

constexpr size_t firstsize = 1024;

symrec **newslots(size_t n)
{
    auto **s = static_cast<symrec **>(xalloc(n * sizeof(symrec *)));
    std::fill(s, s + n, nullptr);
    return s;
}

nametable &tableat(int space)
{
    nametable &t = tables[space];
    if (!t.slots) {
        t.slots = newslots(firstsize);
        t.size = firstsize;
    }
    return t;
}

size_t slotof(const nametable &t, uint32_t hash) { return hash & (t.size - 1); }

bool inslots(const nametable &t, const void *p)
{
    std::less<const void *> before;
    const void *b = t.slots, *e = t.slots + t.size;
    return t.slots && !before(p, b) && before(p, e);
}

// Keywords stay at the head of their chains: they are the names looked
// up most.
void linkin(symrec **b, symrec *s)
{
    symrec **at = b;
    if (s->type != tkeyword)
        while (*at && (*at)->type == tkeyword)
            at = &(*at)->hashnext;
    s->hashnext = *at;
    *at = s;
    s->back = b;
}

// Four times the chains, so that a run moves its entries few times: every
// entry moves to its new bucket, and so does the bucket link at the end
// of the back links of the entries it hides.
void grow(nametable &t)
{
    nametable prev = t;
    t.size *= 4;
    t.slots = newslots(t.size);
    for (size_t i = 0; i < prev.size; i++) {
        for (symrec *s = prev.slots[i], *next; s; s = next) {
            next = s->hashnext;
            symrec **b = &t.slots[slotof(t, s->hash)];
            symrec *e = s;
            while (e->back && !inslots(prev, e->back))
                e = static_cast<symrec *>(e->back);
            if (e->back)
                e->back = b;
            void *own = s->back;
            linkin(b, s);
            s->back = own;
        }
    }
    xfree(prev.slots);
}

symrec **bucket(int space, uint32_t hash)
{
    nametable &t = tableat(space);
    return &t.slots[slotof(t, hash)];
}

symrec *lookupin(int space, const std::string &name)
{
    uint32_t h = namehash(name);
    symrec **b = bucket(space, h);
    for (symrec *s = *b; s; s = s->hashnext)
        if (s->hash == h && s->name[0] == name[0] && name == s->name)
            return s;
    nametable &t = tables[space];
    if (t.count >= t.size) {
        grow(t);
        b = bucket(space, h);
    }
    // The name lives in the entry's own block, so that a lookup reads one
    // place in memory for both.
    symrec *s = static_cast<symrec *>(xalloc(sizeof(symrec) + name.size() + 1));
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->name = reinterpret_cast<char *>(s + 1);
    std::memcpy(s->name, name.c_str(), name.size() + 1);
    s->hash = h;
    if (isregname(name))
        s->flags = symregname;
    linkin(b, s);
    t.count++;
    return s;
}

// Frees an entry with its name, which may share the entry's block.
void freesym(symrec *s)
{
    if (s->name != reinterpret_cast<char *>(s + 1))
        xfree(s->name);
    xfree(s);
}

// The table whose bucket a back link points into, or null.
nametable *tableof(const void *p)
{
    for (nametable &t : tables)
        if (inslots(t, p))
            return &t;
    return nullptr;
}

void setkeyword(int space, const char *name, int code)
{
    symrec *s = lookupin(space, name);
    s->type = tkeyword;
    s->sclass = int16_t(code);
}

bool isdig(int c) { return c >= '0' && c <= '9'; }
bool isoctal(int c) { return c >= '0' && c <= '7'; }
bool ishex(int c) { return isdig(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isidch(int c) { return chclass(c) == cletter || isdig(c); }

// A hexadecimal digit as it is, a letter upper-cased, anything else 0.
int hexchar(int c)
{
    if (isdig(c))
        return c;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 'A';
    if (c >= 'A' && c <= 'F')
        return c;
    return 0;
}

int hexval(int c)
{
    c = hexchar(c);
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

void getident()
{
    namebuf.clear();
    while (isidch(curch)) {
        if (namebuf.size() < namemax)
            namebuf += char(curch);
        nextch();
    }
}

void intconst(uint32_t v)
{
    if (curch == 'l' || curch == 'L')
        nextch();
    token = tint_;
    tokval = int32_t(v);
}

void overflow()
{
    errnum(21);
    token = tint_;
    tokval = 1;
}

// The floating constant whose digits are in m, shifted by d decimal places.
void floatconst(mant m, int64_t d)
{
    if (curch == 'e' || curch == 'E') {
        nextch();
        bool minus = false;
        if (curch == '+' || curch == '-') {
            minus = curch == '-';
            nextch();
        }
        int64_t e = 0;
        while (isdig(curch)) {
            if (e < 100000)
                e = e * 10 + (curch - '0');
            nextch();
        }
        if (e > (minus ? 307 : 308)) {
            overflow();
            return;
        }
        d -= minus ? -e : e;
    }
    double v = scale10(manttod(m), d);
    if (std::isinf(v)) {
        overflow();
        return;
    }
    token = tdouble_;
    tokval = 0;
    // Bytes of an earlier constant that no node took (it was skipped).
    xfree(tokdbl);
    tokdbl = nullptr;
    if (v != 0.0) {
        tokdbl = static_cast<unsigned char *>(xalloc(8));
        std::memcpy(tokdbl, &v, 8);
    }
}

void fraction(mant m, int64_t d)
{
    nextch(); // the point
    while (isdig(curch)) {
        if (mantmul10(m, curch - '0'))
            d++;
        nextch();
    }
    floatconst(m, d);
}

void scannum()
{
    mant m;
    if (curch == '.') {
        fraction(m, 0);
        return;
    }
    if (curch == '0') {
        nextch();
        if (curch == 'x' || curch == 'X') {
            nextch();
            uint32_t v = 0;
            while (ishex(curch)) {
                v = v * 16 + uint32_t(hexval(curch));
                nextch();
            }
            intconst(v);
            return;
        }
        if (curch == '.') {
            fraction(m, 0);
            return;
        }
        uint32_t v = 0;
        while (isoctal(curch)) {
            v = v * 8 + uint32_t(curch - '0');
            nextch();
        }
        intconst(v);
        return;
    }
    int64_t d = 0;
    while (isdig(curch)) {
        if (!mantmul10(m, curch - '0'))
            d--;
        nextch();
    }
    if (curch == '.') {
        fraction(m, d);
        return;
    }
    if (curch == 'e' || curch == 'E') {
        floatconst(m, d);
        return;
    }
    if (m.hi != 0) {
        if (curch == 'l' || curch == 'L')
            nextch();
        overflow();
        return;
    }
    intconst(m.lo);
}

void charconst()
{
    nextch(); // the quote
    int v;
    if (curch == '\\') {
        v = escape();
    } else {
        v = curch;
        nextch();
    }
    if (curch == '\'')
        nextch();
    else
        errnum(94);
    token = tint_;
    tokval = int32_t(int8_t(uint8_t(v)));
}

void strconst()
{
    uint32_t start = lineno;
    nextch(); // the double quote
    strbuf.clear();
    for (;;) {
        if (curch == 0 || nlflag || lineno != start) {
            errnum(95);
            break;
        }
        if (curch == '"') {
            nextch();
            break;
        }
        if (curch == '\\')
            strbuf += char(escape());
        else {
            strbuf += char(curch);
            nextch();
        }
    }
    strsize = int32_t(strbuf.size() + 1);
    token = tstring;
    tokval = 0;
}

// A one- or two-character operator; see the table of second characters.
void oper(int c)
{
    auto two = [](int ch) {
        if (curch == ch) {
            nextch();
            return true;
        }
        return false;
    };
    auto set = [](int t, int p) {
        token = int16_t(t);
        tokval = p;
    };
    switch (c) {
    case '!': if (two('=')) set(109, 9); break;
    case '&': if (two('&')) set(90, 5); else if (two('=')) set(198, 2); break;
    case '*': if (two('=')) set(193, 2); break;
    case '-':
        if (two('-')) set(80, 14);
        else if (two('=')) set(192, 2);
        else if (two('>')) set(89, 15);
        break;
    case '+': if (two('+')) set(79, 14); else if (two('=')) set(191, 2); break;
    case '/': if (two('=')) set(194, 2); break;
    case '%': if (two('=')) set(195, 2); break;
    case '^': if (two('=')) set(200, 2); break;
    case '|': if (two('|')) set(91, 4); else if (two('=')) set(199, 2); break;
    case '<':
        if (two('<')) {
            set(102, 11);
            if (two('=')) set(197, 2);
        } else if (two('=')) set(110, 10);
        break;
    case '>':
        if (two('>')) {
            set(101, 11);
            if (two('=')) set(196, 2);
        } else if (two('=')) set(112, 10);
        break;
    case '=': if (two('=')) set(108, 9); break;
    default: break;
    }
}

} // namespace

int chclass(int c) { return c >= 0 && c < 128 ? ctab.cls[c] : 0; }
int prectab(int c) { return c >= 0 && c < 128 ? ctab.prec[c] : 0; }

// FNV-1a over every byte of the name.
uint32_t namehash(std::string_view name)
{
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

bool isregname(std::string_view n)
{
    if (n.size() > 3)
        return false;
    auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    std::string s;
    for (char c : n)
        s += lower(c);
    if (s.size() == 2 && (s[0] == 'a' || s[0] == 'd') && s[1] >= '0' && s[1] <= '7')
        return true;
    return s == "sp" || s == "pc" || s == "cc" || s == "pcr" || s == "ccr";
}

symrec *symlookup(const std::string &name) { return lookupin(nspace, name); }

symrec *symfind(int space, const std::string &name)
{
    for (symrec *s = *bucket(space, namehash(name)); s; s = s->hashnext)
        if (name == s->name)
            return s;
    return nullptr;
}

symrec *anontag()
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%%st%04d", ++anoncount);
    return lookupin(2, buf);
}

void addkey(const char *name, int code)
{
    std::string n(name, strnlen(name, namemax));
    setkeyword(nspace, n.c_str(), code);
}

void initkeys()
{
    if (dummysym)
        return;
    static const struct { const char *name; int code; } ordinary1[] = {
        {"double", 8}, {"float", 7}, {"typedef", 53}, {"static", 38}, {"sizeof", 78},
        {"int", 5}, {"void", 11}};
    static const struct { const char *name; int code; } members[] = {
        {"int", 5}, {"char", 1}, {"short", 3}, {"long", 9}, {"unsigned", 6}, {"void", 11},
        {"float", 7}};
    static const struct { const char *name; int code; } ordinary2[] = {
        {"char", 1}, {"short", 3}, {"auto", 35}, {"extern", 37}, {"direct", 56},
        {"remote", 59}, {"register", 39}, {"goto", 52}, {"return", 40}, {"if", 42},
        {"while", 43}, {"else", 44}, {"switch", 45}, {"case", 46}, {"break", 47},
        {"continue", 48}, {"do", 49}, {"default", 50}, {"for", 51}, {"struct", 14},
        {"union", 13}, {"unsigned", 6}, {"long", 9}, {"enum", 10}};
    nspace = 0;
    for (auto &k : ordinary1)
        addkey(k.name, k.code);
    nspace = 1;
    for (auto &k : members)
        addkey(k.name, k.code);
    nspace = 0;
    for (auto &k : ordinary2)
        addkey(k.name, k.code);
    stkchecksym = lookupin(0, "_stkcheck");
    stkchecksym->type = 0xcb;
    stkchecksym->sclass = cglobal;
    stkchecksym->size = 0;
    dummysym = lookupin(0, "_dummy_");
    dummysym->type = tint;
    dummysym->sclass = cglobal;
    dummysym->size = 4;
    stkchecksym->next = globals;
    dummysym->next = stkchecksym;
    globals = dummysym;
}

void gettok()
{
    skipblanks();
    for (;;) {
        if (curch == 0) {
            token = teof;
            return;
        }
        tokpos = int32_t(curline->cur) - 1;
        tokline = lineno;
        if (chclass(curch) != 0)
            break;
        errnum(6);
        nextch();
        skipblanks();
    }
    int c = curch;
    int cls = chclass(c);
    token = int16_t(cls);
    tokval = prectab(c);
    toksym = nullptr;
    switch (cls) {
    case cquote:
        charconst();
        return;
    case cdquote:
        strconst();
        return;
    case cletter: {
        getident();
        symrec *s = symlookup(namebuf);
        if (s->type == tkeyword) {
            if (s->sclass == 78) {
                token = tsizeof;
                tokval = 14;
            } else {
                token = tkey;
                tokval = s->sclass;
            }
        } else {
            token = tname;
            tokval = 0;
            toksym = s;
        }
        return;
    }
    case cdigit:
        scannum();
        return;
    default:
        break;
    }
    if (c == '.' && isdig(peekch())) {
        scannum();
        return;
    }
    nextch();
    oper(c);
}

// -------------------------------------------------- floating constants

bool mantmul10(mant &m, int digit)
{
    mant x8{(m.hi << 3) | (m.lo >> 29), m.lo << 3};
    mant x2{(m.hi << 1) | (m.lo >> 31), m.lo << 1};
    // m is below 2^56, so the shifts lose nothing.
    mant r = mantadd(mantadd(x8, x2), mant{0, uint32_t(digit)});
    if ((r.hi >> 24) != 0)
        return false;
    m = r;
    return true;
}

mant mantadd(mant a, mant b)
{
    mant r;
    r.lo = a.lo + b.lo;
    r.hi = a.hi + b.hi + (r.lo < a.lo ? 1 : 0);
    return r;
}

double manttod(mant m) { return double(m.hi) * 4294967296.0 + double(m.lo); }

// Divides by 10^d (multiplies by 10^-d for a negative d) in steps of the
// hundreds, tens and units of |d|. Shifts beyond the table's 10^399 are
// taken in further steps of 10^300, so no shift reads past the table.
double scale10(double v, int64_t d)
{
    bool divide = d >= 0;
    uint64_t a = divide ? uint64_t(d) : uint64_t(-d);
    auto step = [&](double p) { v = divide ? v / p : v * p; };
    while (a >= 400 && v != 0.0 && !std::isinf(v)) {
        step(1e300);
        a -= 300;
    }
    unsigned h = unsigned(a / 100), t = unsigned(a / 10 % 10), u = unsigned(a % 10);
    if (h)
        step(pow10tab[18 + h]);
    if (t)
        step(pow10tab[9 + t]);
    if (u)
        step(pow10tab[u]);
    return v;
}

// ------------------------------------------------------------- escapes

int escape()
{
    nextch(); // the backslash
    int c = curch;
    int v;
    switch (c) {
    case 'n': case 'r': v = 13; nextch(); break;
    case 'l': v = 10; nextch(); break;
    case 't': v = 9; nextch(); break;
    case 'b': v = 8; nextch(); break;
    case 'v': v = 11; nextch(); break;
    case 'f': v = 12; nextch(); break;
    case 'x':
        nextch();
        v = 0;
        for (int i = 0; i < 2 && ishex(curch); i++) {
            v = v * 16 + hexval(curch);
            nextch();
        }
        break;
    case 'd':
        nextch();
        v = 0;
        for (int i = 0; i < 3 && isdig(curch); i++) {
            v = v * 10 + (curch - '0');
            nextch();
        }
        break;
    default:
        if (isoctal(c)) {
            v = 0;
            for (int i = 0; i < 3 && isoctal(curch); i++) {
                v = v * 8 + (curch - '0');
                nextch();
            }
        } else {
            v = c;
            nextch();
        }
        break;
    }
    return v & 0xff;
}

// --------------------------------------------------------------- scopes

bool inhashtab(const void *p) { return tableof(p) != nullptr; }

symrec **chainslot(symrec *s)
{
    void *b = s->back;
    while (b && !inhashtab(b))
        b = static_cast<symrec *>(b)->back;
    if (!b)
        return nullptr;
    symrec **pp = static_cast<symrec **>(b);
    while (*pp && *pp != s)
        pp = &(*pp)->hashnext;
    return *pp ? pp : nullptr;
}

symrec *shadow(symrec *old)
{
    symrec *s = static_cast<symrec *>(xalloc(sizeof(symrec)));
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->flags = int16_t(old->flags & symregname);
    s->name = old->name;
    s->hash = old->hash;
    s->hashnext = old->hashnext;
    s->back = old;
    symrec **slot = chainslot(old);
    if (slot)
        *slot = s;
    return s;
}

void unshadow(symrec *s)
{
    symrec *hidden = static_cast<symrec *>(s->back);
    symrec **slot = chainslot(s);
    hidden->hashnext = s->hashnext;
    if (slot)
        *slot = hidden;
    xfree(s);
}

void freelist(dimcell *d)
{
    while (d) {
        dimcell *n = d->next;
        xfree(d);
        d = n;
    }
}

namespace {

void unlinkchain(symrec *s)
{
    symrec **slot = chainslot(s);
    if (!slot)
        return;
    *slot = s->hashnext;
    void *b = s->back;
    while (b && !inhashtab(b))
        b = static_cast<symrec *>(b)->back;
    if (nametable *t = tableof(b))
        t->count--;
}

// The member index: open addressing over (owner, name), at most half
// full, in a block that lives for the run like the entries it names.
struct memberslot {
    const symrec *owner;
    symrec *member; // null: never used; gone: freed since
};

symrec gonemember;

struct {
    memberslot *slots = nullptr;
    size_t size = 0; // a power of two
    size_t used = 0; // slots not null, the freed ones included
} mindex;

size_t memberhash(const symrec *owner, uint32_t namehash)
{
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(owner)) * 0x9e3779b97f4a7c15ull;
    return size_t((h >> 29) ^ h ^ namehash);
}

// The slot that holds the member of owner named as the entry named is,
// or the first never used one where such a member would go.
memberslot *memberfind(const symrec *owner, const symrec *named)
{
    size_t mask = mindex.size - 1;
    for (size_t i = memberhash(owner, named->hash) & mask;; i = (i + 1) & mask) {
        memberslot &s = mindex.slots[i];
        if (!s.member)
            return &s;
        if (s.member != &gonemember && s.owner == owner && s.member->hash == named->hash &&
            std::strcmp(s.member->name, named->name) == 0)
            return &s;
    }
}

// Rebuilt without the freed slots, a quarter full at most, so that the
// next rebuild is as many insertions away as the table holds.
void memberreindex()
{
    memberslot *old = mindex.slots;
    size_t oldsize = mindex.size;
    size_t live = 0;
    for (size_t i = 0; i < oldsize; i++)
        live += old[i].member && old[i].member != &gonemember;
    size_t size = 1024;
    while (size < 4 * (live + 1))
        size *= 2;
    mindex.slots = static_cast<memberslot *>(xalloc(size * sizeof(memberslot)));
    std::fill(mindex.slots, mindex.slots + size, memberslot{nullptr, nullptr});
    mindex.size = size;
    mindex.used = 0;
    for (size_t i = 0; i < oldsize; i++) {
        if (old[i].member && old[i].member != &gonemember) {
            *memberfind(old[i].owner, old[i].member) = old[i];
            mindex.used++;
        }
    }
    xfree(old);
}

void dropmember(symrec *m)
{
    if (mindex.slots) {
        memberslot *s = memberfind(m->owner, m);
        if (s->member == m)
            s->member = &gonemember;
    }
    if (!inhashtab(m->back)) {
        // It follows another struct's member of the same name.
        symrec *prev = static_cast<symrec *>(m->back);
        prev->nextcopy = m->nextcopy;
        if (m->nextcopy)
            m->nextcopy->back = prev;
    } else if (m->nextcopy) {
        symrec *n = m->nextcopy;
        symrec **slot = chainslot(m);
        n->back = m->back;
        n->hashnext = m->hashnext;
        if (slot)
            *slot = n;
    } else {
        unlinkchain(m);
    }
    freelist(m->dims);
    freesym(m);
}

} // namespace

void indexmember(symrec *m)
{
    if (2 * (mindex.used + 1) > mindex.size)
        memberreindex();
    memberslot *s = memberfind(m->owner, m);
    if (!s->member)
        mindex.used++;
    *s = memberslot{m->owner, m};
}

symrec *memberof(const symrec *tag, const symrec *named)
{
    if (!mindex.slots)
        return nullptr;
    return memberfind(tag, named)->member;
}

void popscope(symrec **list)
{
    for (symrec *s = *list, *next; s; s = next) {
        next = s->next;
        if (s->type == tlabel) {
            if (!(s->labflags & 2))
                warning(48, s->name);
            if (!(s->labflags & 1))
                errnum(47, s->name);
        }
        if (s->sclass == cdreg)
            unlockreg(s->value);
        else if (s->sclass == careg)
            unlockreg(s->value + 8);
        else if (s->sclass == cfreg && hasfpregs)
            funlockreg(s->value);
        // Type records keyed by a symbol that goes must go with it.
        if (debugopt && (s->sclass == ctag || s->sclass == cenumtag || s->sclass == ctypedef))
            dbgforget(s);
        if (s->sclass == ctag) {
            for (memcell *m = s->members, *mn; m; m = mn) {
                mn = m->next;
                dropmember(m->member);
                xfree(m);
            }
            s->members = nullptr;
        } else if (s->sclass == cenumtag) {
            // Its constants stay visible to the end; only the list goes.
            for (memcell *m = s->members, *mn; m; m = mn) {
                mn = m->next;
                xfree(m);
            }
            s->members = nullptr;
        }
        if (inhashtab(s->back)) {
            unlinkchain(s);
            freelist(s->dims);
            freesym(s);
        } else {
            unshadow(s);
        }
    }
    *list = nullptr;
}

} // namespace kcc
