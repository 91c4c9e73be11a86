// Switch statements: the case and default labels as the body meets them,
// kept in a list sorted in unsigned order, and the dispatch written after
// the body once every case is known: a chain of compares, a jump table or
// a binary search, chosen by the number and density of the cases.
#include "kcc.h"

#include <cstdio>

namespace kcc {

namespace {

struct casecell {
    casecell *next, *prev;
    uint32_t value;
    int32_t label;
};

casecell *caselist = nullptr; // the head cell of the current switch
int32_t casecount = 0;
int32_t defaultlab = 0;
int switchdepth = 0;
int32_t entrydepth = 0; // the push depth where the switch began
uint32_t bodystart = 0;  // asmchars where the body began
typeword casetype = 0;  // the switch value's own type, for casefits

// The largest range a table index can carry: the 68020 scales a word
// index in the operand, the 68000 doubles (or quadruples) it as a word
// before use, so its word must hold the scaled index.
int64_t maxrange()
{
    if (is020)
        return 32767;
    return longpcrel ? 8191 : 16383;
}

// Judged by the value's own type, never by the narrower compare type a
// chain or search may switch to once the range is known.
bool casefits(const casecell *c)
{
    int32_t v = int32_t(c->value);
    bool fits;
    switch (basetype(casetype)) {
    case tchar: fits = v >= -128 && v <= 127; break;
    case tuchar: fits = c->value <= 255; break;
    case tshort: fits = v >= -32768 && v <= 32767; break;
    case tushort: fits = c->value <= 65535; break;
    default: fits = true; break;
    }
    if (!fits)
        warning(16);
    return fits;
}

void branch(int cond, int32_t lab) { genlong(mbcc, labnode(lab), nullptr, cond); }

// A compare of the switch value at the compare type with v.
void compare(exnode *reg, typeword type, uint32_t v)
{
    exnode r = *reg;
    r.type = type;
    r.size = typesize(type);
    gen(mcmp, lconst(int32_t(v)), &r);
}

void chain(exnode *reg, casecell *head)
{
    typeword type = reg->type;
    if (casecount > 2) {
        uint32_t top = head->prev->value;
        if (top <= 255 && typesize(type) > 1) {
            compare(reg, type, 255);
            branch(tugt, defaultlab);
            type = tchar;
        } else if (top <= 65535 && typesize(type) > 2) {
            compare(reg, type, 65535);
            branch(tugt, defaultlab);
            type = tshort;
        }
    }
    for (casecell *c = head->next; c != head; c = c->next)
        if (casefits(c)) {
            compare(reg, type, c->value);
            branch(teq, c->label);
        }
}

void switchent(int32_t label, int32_t table)
{
    char line[64];
    if (longpcrel) {
        std::snprintf(line, sizeof line, " dc.l _%ld-_%ld\n", long(label), long(table));
        writeline(line);
    } else {
        std::snprintf(line, sizeof line, " dc.w _%ld-_%ld", long(label), long(table));
        putstr(line);
        endinst(2);
    }
}

void switchjump(uint32_t min, uint32_t range, int32_t deflab, exnode *reg, int32_t table)
{
    if (min != 0)
        gen(msub, lconst(int32_t(min)), reg);
    gen(mcmp, lconst(int32_t(range)), reg);
    branch(tugt, deflab);
    char size = longpcrel ? 'l' : 'w';
    int r = reg->eaword & 7;
    char line[96];
    if (is020) {
        std::snprintf(line, sizeof line, " move.%c _%ld(pcr,d%d.w*%d),d%d\n", size, long(table), r,
                      longpcrel ? 4 : 2, r);
    } else {
        exnode w = *reg;
        w.type = tshort;
        w.size = 2;
        if (longpcrel)
            gen(mlsl, lconst(2), &w);
        else
            gen(madd, &w, &w);
        std::snprintf(line, sizeof line, " move.%c _%ld(pcr,d%d.w),d%d\n", size, long(table), r, r);
    }
    writeline(line);
    std::snprintf(line, sizeof line, " jmp _%ld(pcr,d%d.%c)\n", long(table), r, size);
    writeline(line);
}

void jumptable(exnode *reg, casecell *head)
{
    uint32_t min = head->next->value;
    uint32_t range = head->prev->value - min;
    int32_t table = newlabel();
    switchjump(min, range, defaultlab, reg, table);
    putlabel(table);
    casecell *c = head->next;
    for (uint64_t v = min; v <= uint64_t(min) + range; v++) {
        int32_t lab = defaultlab;
        if (c != head && c->value == uint32_t(v)) {
            if (casefits(c))
                lab = c->label;
            c = c->next;
        }
        switchent(lab, table);
    }
}

// The sorted cells from..to (count n) as a balanced tree through the
// cells' link fields: next the right subtree, prev the left one.
casecell *balance(casecell **cells, int32_t n)
{
    if (n <= 0)
        return nullptr;
    int32_t mid = n / 2;
    casecell *root = cells[mid];
    root->prev = balance(cells, mid);
    root->next = balance(cells + mid + 1, n - mid - 1);
    return root;
}

void search(exnode *reg, casecell *node, uint32_t low, uint32_t high)
{
    uint32_t v = node->value;
    typeword type = reg->type;
    if (v < high && high < 256 && typesize(type) > 1)
        type = tchar;
    else if (v < high && high < 65536 && typesize(type) > 2)
        type = tshort;
    compare(reg, type, v);
    branch(teq, node->label);
    int32_t right = 0;
    if (node->next) {
        right = newlabel();
        branch(tugt, right);
    }
    if (node->prev) {
        if (!node->next)
            branch(tugt, defaultlab);
        search(reg, node->prev, low, v - 1);
    }
    if (node->next) {
        genlong(mbra, labnode(defaultlab), nullptr);
        putlabel(right);
        search(reg, node->next, v + 1, high);
    }
}

void bsearch(exnode *reg, casecell *head)
{
    // A value that cannot occur gets no node: without its compare the
    // branches around it would read the flags of another one.
    int32_t n = 0, all = 0;
    auto **cells = static_cast<casecell **>(xalloc(2 * sizeof(casecell *) * size_t(casecount)));
    casecell **every = cells + casecount;
    for (casecell *c = head->next; c != head; c = c->next) {
        every[all++] = c;
        if (casefits(c))
            cells[n++] = c;
    }
    casecell *root = balance(cells, n);
    uint32_t low = n ? cells[0]->value : 0;
    if (root)
        search(reg, root, low, 0xffffffffu);
    // The link fields now form the tree: the cells are let go here and
    // the head is made empty again.
    for (int32_t i = 0; i < all; i++)
        xfree(every[i]);
    xfree(cells);
    head->next = head->prev = head;
}

// A table pays when 2 * range + 26 < 13 * count, counted wide enough
// that a range near 2^32 cannot wrap into a small one.
bool usetable()
{
    uint32_t range32 = caselist->prev->value - caselist->next->value;
    int64_t range = range32;
    if (int16_t(range32 & 0xffff) <= 0)
        return false;
    if (range > maxrange())
        return false;
    // A word entry reaches back 32768 bytes from the table: the body, and
    // the dispatch before the table, must lie within that.
    if (!longpcrel && int64_t(asmchars - bodystart) + 64 > 32767)
        return false;
    return 2 * range + 26 < 13 * int64_t(casecount);
}

void genswitch(exnode *e, casecell *head)
{
    enum { cchain, ctable, csearch } method = cchain;
    if (casecount >= 4)
        method = usetable() ? ctable : csearch;
    casetype = e->type;
    e->parent = e; // the value is wanted
    typeword bt = e->type;
    if (bt == tchar || bt == tuchar) {
        tranexp(e);
        unspill(e);
        if (bt == tuchar) {
            exnode *t = dregstash(ldreg, 1, 0, e, tint);
            exnode dst = *t;
            regowner[dst.eaword & 7] = &dst;
            gen(mmove, lconst(0), &dst);
            dst.type = tuchar;
            dst.size = 1;
            gen(mmove, e, &dst);
            freeop(e);
            setloc(e, &dst);
        } else {
            todreg(e);
            gen(mextw, e, nullptr);
        }
        e->type = tshort;
        e->size = 2;
    } else if (method == ctable) {
        todreg(e);
    } else {
        tranexp(e);
        if (!(e->op == ldreg && eamode(e) == 1))
            loadreg(e, ldreg, false, 0);
    }
    exnode reg = *e;
    switch (method) {
    case cchain:
        chain(&reg, head);
        break;
    case ctable:
        jumptable(&reg, head);
        break;
    case csearch:
        bsearch(&reg, head);
        break;
    }
    if (method != ctable && defaultlab != breaklab)
        genlong(mbra, labnode(defaultlab), nullptr);
    freeop(e);
    e->parent = nullptr;
}

void freecells(casecell *head)
{
    for (casecell *c = head->next, *next; c != head; c = next) {
        next = c->next;
        xfree(c);
    }
}

void resetdepth()
{
    if (stackoff != entrydepth)
        resetsp();
}

} // namespace

void doswitch()
{
    flushpend();
    gettok();
    switchdepth++;
    casecell *savedlist = caselist;
    int32_t savedcount = casecount, savedbreak = breaklab, saveddefault = defaultlab;
    int32_t savedlevel = breaklevel, savedentry = entrydepth;

    auto *head = static_cast<casecell *>(xalloc(sizeof(casecell)));
    head->next = head->prev = head;
    head->value = 0xffffffffu;
    head->label = 0;
    caselist = head;
    casecount = 0;
    int32_t b = newlabel();
    breaklab = b;
    breaklevel = entrydepth = stackoff;
    defaultlab = 0;

    need(tlparen);
    uint32_t exprline = tokline;
    int32_t exprpos = tokpos;
    exnode *e = expr(0);
    if (!e) {
        errnum(34);
    } else {
        e = typecheck(e, 0, nullptr);
        if (e->type & bitfieldflag)
            coerce(e, tint, nullptr);
        e = optexp(e);
        if (!isintegral(e->type)) {
            errorat(e, 53);
            dummyref(e);
            e->parent = nullptr;
        }
    }
    need(trparen);

    int32_t d = newlabel();
    genlong(mbra, labnode(d), nullptr);
    uint32_t savedstart = bodystart;
    bodystart = asmchars;
    statement();
    flushpend();
    if (lastjump == 0)
        genlong(mbra, labnode(b), nullptr);
    putlabel(d);
    if (debugopt && e)
        dbgline(uint16_t(exprline), exprpos);
    if (!defaultlab)
        defaultlab = b;
    if (e) {
        genswitch(e, head);
        freetree(e);
        spillreset();
        for (int r = 0; r < 16; r++)
            if (!islocked(r))
                regowner[r] = nullptr;
    }
    putlabel(b);
    bodystart = savedstart;

    freecells(head);
    xfree(head);
    caselist = savedlist;
    casecount = savedcount;
    breaklab = savedbreak;
    defaultlab = saveddefault;
    breaklevel = savedlevel;
    entrydepth = savedentry;
    switchdepth--;
}

void docase()
{
    flushpend();
    gettok();
    auto v = uint32_t(constexp(0));
    need(tcolon);
    if (!switchdepth) {
        errnum(56);
        return;
    }
    casecell *at = caselist->next;
    for (; at != caselist; at = at->next) {
        if (at->value == v) {
            errnum(30);
            return;
        }
        if (at->value > v)
            break;
    }
    auto *c = static_cast<casecell *>(xalloc(sizeof(casecell)));
    c->value = v;
    c->label = newlabel();
    c->next = at;
    c->prev = at->prev;
    at->prev->next = c;
    at->prev = c;
    casecount++;
    putlabel(c->label);
    resetdepth();
}

void dodefault()
{
    flushpend();
    gettok();
    if (!switchdepth) {
        errnum(56);
    } else if (defaultlab) {
        errnum(51);
    } else {
        defaultlab = newlabel();
        putlabel(defaultlab);
        resetdepth();
    }
    need(tcolon);
}

} // namespace kcc
