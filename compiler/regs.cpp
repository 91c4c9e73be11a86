// Registers: the locks (a5, a6 and a7 for the whole run, register
// variables while their block lives), the scratch registers of an
// expression with their owners, spills by push and pop, and the moves of
// a location from one node to another.
#include "kcc.h"

#include <vector>

namespace kcc {

int lockreg(int start)
{
    int end = start < 8 ? 8 : 16;
    for (int r = start; r < end; r++)
        if (!(reglock & (1u << r))) {
            reglock = uint16_t(reglock | (1u << r));
            regused = uint16_t(regused | (1u << r));
            return r & 7;
        }
    return -1;
}

void unlockreg(int reg)
{
    if (reg >= 0 && reg < 16 && (reglock & (1u << reg))) {
        reglock = uint16_t(reglock & ~(1u << reg));
        return;
    }
    errnum(96);
    std::printf("reg=%d\n", reg);
}

bool islocked(int reg) { return reg >= 0 && reg < 16 && (reglock & (1u << reg)); }

int flockreg(int start)
{
    for (int r = start; r < 8; r++)
        if (!(freglock & (1u << r))) {
            freglock = uint8_t(freglock | (1u << r));
            fregused = uint8_t(fregused | (1u << r));
            return r;
        }
    return -1;
}

void funlockreg(int reg)
{
    if (reg >= 0 && reg < 8 && (freglock & (1u << reg))) {
        freglock = uint8_t(freglock & ~(1u << reg));
        return;
    }
    errnum(96);
    std::printf("freg=%d\n", reg);
}

} // namespace kcc

namespace kcc {

namespace {

// When each register's value was made: a spill pushes the oldest value,
// so that the values on the stack are read back last pushed first.
uint32_t regage[16] = {};
uint32_t agecount = 0;

// The nodes whose values were pushed, in push order, with the push depth
// after each push.
struct spilled {
    exnode *node;
    int32_t depth;
    int level; // the conditional region it was pushed in
    uint32_t age;
};
std::vector<spilled> spills;

// The conditional regions of the expression: the parts of a condition
// value or ?: from its first branch to its join, where one path may run
// without the other.
struct region {
    bool open;
};
std::vector<region> regions;
int level = 0;

} // namespace

int getreg(int start, exnode *owner)
{
    int end = start < 8 ? 8 : 16;
    int cached = -1;
    for (int r = start; r < end; r++) {
        if ((reglock & (1u << r)) || regowner[r])
            continue;
        if (regcache[r]) {
            if (cached < 0)
                cached = r;
            continue;
        }
        cached = r;
        break;
    }
    if (cached < 0)
        return -1;
    forgetreg(cached);
    regowner[cached] = owner;
    regage[cached] = ++agecount;
    regused = uint16_t(regused | (1u << cached));
    return cached & 7;
}

void regfree(int reg)
{
    if (reg < 0 || reg > 15)
        return;
    if (!(reglock & (1u << reg)) && !regowner[reg]) {
        errnum(69);
        std::printf("reg=%d\n", reg);
    }
    regowner[reg] = nullptr;
}

void forgetreg(int reg)
{
    if (reg < 0 || reg > 15 || !regcache[reg])
        return;
    exnode *rec = regcache[reg];
    if (rec->op == ldreg && (rec->eaword & 7) == reg)
        rec->op = lcse;
    regcache[reg] = nullptr;
}

} // namespace kcc

namespace kcc {

int findreg(int start)
{
    int end = start < 8 ? 8 : 16;
    for (int r = start; r < end; r++)
        if (!(reglock & (1u << r)) && !regowner[r])
            return r & 7;
    return -1;
}

bool isdregvar(const exnode *n) { return n && n->op == ldreg && eamode(n) == 1 && islocked(n->eaword & 7); }
bool isaregvar(const exnode *n) { return n && n->op == lareg && islocked((n->eaword & 7) + 8); }
bool isamode(const exnode *n, int mode) { return n && n->op == lareg && eamode(n) == mode; }

bool isaddress(const exnode *n)
{
    if (!n)
        return false;
    if (n->op == tstring || n->op == taddr)
        return true;
    return (n->op == tplus || n->op == tminus) && n->left && n->left->op == taddr;
}

int typesize(typeword t)
{
    if (t & bitfieldflag)
        return 0;
    if (isptr(t))
        return 4;
    switch (t & 0x3f) {
    case tchar: case tuchar: return 1;
    case tshort: case tushort: return 2;
    case tint: case tunsigned: case tfloat: case tlong: return 4;
    case tdouble: return 8;
    default: return 0;
    }
}

namespace {

void filltemplate(int kind, int mode, int reg, exnode *node, typeword type)
{
    exnode &t = regtemplate;
    t = exnode{};
    t.op = int16_t(kind);
    t.tag = node ? node->tag : nullptr;
    t.type = node ? node->type : type;
    t.size = typesize(t.type);
    if (t.size == 0)
        t.size = node ? node->size : 4;
    t.eaword = (mode << 8) | (reg & 7);
    if (node) {
        t.line = node->line;
        t.col = node->col;
    }
}

// A node whose value can be pushed: a plain data register value.
bool spillable(const exnode *o)
{
    return o && o != &regtemplate && o->op == ldreg && eamode(o) == 1;
}

} // namespace

void spillreg(int reg)
{
    exnode *o = regowner[reg];
    if (!spillable(o))
        return;
    // Always 32 bits: a byte push would move sp by 2 and the pop must
    // take back exactly what the push left.
    exnode r{};
    r.op = ldreg;
    r.type = tint;
    r.size = 4;
    r.eaword = (1 << 8) | (reg & 7);
    gen(mpush, &r, nullptr);
    o->op = lpush;
    o->eaword = 0;
    regowner[reg] = nullptr;
    spills.push_back({o, stackoff, level, regage[reg]});
}

void unspill(exnode *n)
{
    if (!n || n->op != lpush)
        return;
    if (spills.empty() || spills.back().node != n || spills.back().depth != stackoff) {
        // Popping anything but the last value pushed would read another
        // value: refuse rather than write wrong code.
        comperr(n, "spill order");
        n->op = ldreg;
        n->eaword = (1 << 8);
        return;
    }
    if (spills.back().level < level) {
        // Popping on one path a value pushed before the paths parted.
        comperr(n, "expression too complex");
    }
    uint32_t age = spills.back().age;
    spills.pop_back();
    int r = getreg(0, n);
    if (r < 0) {
        comperr(n, "dreg stash");
        r = 0;
    }
    regage[r] = age;
    exnode src{};
    src.op = lpush;
    src.type = tint;
    src.size = 4;
    exnode dst{};
    dst.op = ldreg;
    dst.type = tint;
    dst.size = 4;
    dst.eaword = (1 << 8) | r;
    gen(mmove, &src, &dst);
    n->op = ldreg;
    n->eaword = (1 << 8) | r;
}

int spilloldest()
{
    int best = -1;
    for (int i = 0; i < 8; i++)
        if (!islocked(i) && spillable(regowner[i]) && (best < 0 || regage[i] < regage[best]))
            best = i;
    if (best >= 0)
        spillreg(best);
    return best;
}

void makeroom(int need)
{
    if (need > 8)
        need = 8;
    for (;;) {
        int free = 0, best = -1;
        for (int i = 0; i < 8; i++) {
            if (islocked(i))
                continue;
            if (!regowner[i])
                free++;
            else if (spillable(regowner[i]) && (best < 0 || regage[i] < regage[best]))
                best = i;
        }
        if (free >= need || best < 0)
            return;
        spillreg(best);
    }
}

void moveage(int from, int to)
{
    if (from >= 0 && from < 16 && to >= 0 && to < 16)
        regage[to] = regage[from];
}

void regionbegin() { regions.push_back({false}); }

void regionbranch()
{
    if (!regions.empty() && !regions.back().open) {
        regions.back().open = true;
        level++;
    }
}

void regionend(const exnode *at)
{
    if (regions.empty())
        return;
    if (regions.back().open) {
        // A value pushed on one path and not on another leaves the two
        // paths with different stacks where they join.
        bool left = false;
        for (auto &s : spills)
            if (s.level == level)
                left = true;
        if (left)
            comperr(at, "expression too complex");
        for (auto &s : spills)
            if (s.level == level)
                s.level = level - 1;
        level--;
    }
    regions.pop_back();
}

void spillreset()
{
    if (!spills.empty())
        comperr(nullptr, "expression too complex");
    spills.clear();
    regions.clear();
    level = 0;
}

int32_t spilldepth() { return spills.empty() ? 0 : spills.back().depth; }

exnode *dregstash(int kind, int mode, int start, exnode *node, typeword type)
{
    int r;
    if (kind == ldreg) {
        r = getreg(start, &regtemplate);
        if (r < 0) {
            // Push the oldest owned value that can travel on the stack.
            int best = -1;
            for (int i = start; i < 8; i++)
                if (!islocked(i) && spillable(regowner[i]) && (best < 0 || regage[i] < regage[best]))
                    best = i;
            if (best >= 0) {
                spillreg(best);
                r = getreg(start, &regtemplate);
            }
        }
        if (r < 0) {
            comperr(node, "dreg stash");
            r = start & 7;
        }
    } else if (kind == lareg) {
        r = getreg(8 + start, &regtemplate);
        if (r < 0) {
            errnum(35);
            r = start & 7;
        }
    } else {
        r = start;
    }
    filltemplate(kind, mode, r, node, type);
    return &regtemplate;
}

exnode *lconst(int32_t v)
{
    exnode &c = consttemplate;
    c = exnode{};
    c.op = tint_;
    c.type = tint;
    c.size = 4;
    c.value = v;
    return &c;
}

void setloc(exnode *node, exnode *src)
{
    if (node == src)
        return;
    node->eaword = src->eaword;
    node->offset = src->offset;
    node->value = src->value;
    node->sym = src->sym;
    node->member = src->member;
    node->defadd1 = src->defadd1;
    node->defadd2 = src->defadd2;
    node->prenarrow = src->prenarrow;
    node->narrowoff = src->narrowoff;
    node->op = src->op;
    if (src->op == tdouble_ || src->op == tstring) {
        node->bytes = src->bytes;
        src->bytes = nullptr;
    }
    auto own = [&](int r) {
        if (!islocked(r))
            regowner[r] = node;
    };
    if (node->op == ldreg && (eamode(node) == 1 || eamode(node) == 7)) {
        own(node->eaword & 7);
        if (eamode(node) == 7)
            own((node->eaword >> 3) & 7);
    } else if (node->op == lareg) {
        own((node->eaword & 7) + 8);
        if (eamode(node) == 6)
            own((node->eaword >> 3) & 7);
    } else if (node->op == lpush) {
        for (auto &s : spills)
            if (s.node == src)
                s.node = node;
    }
    if (node->cse)
        csetrack(node->cse, node);
}

// Under -c a shared leaf loaded into a scratch data register leaves its
// record holding that register, for the leaf's other uses.
void csetrack(exnode *rec, exnode *node)
{
    if (!rec || rec->op != lcse || rec->note < 2 || node->op != ldreg || eamode(node) != 1)
        return;
    int r = node->eaword & 7;
    if (islocked(r) || typesize(node->type) != 4)
        return;
    forgetreg(r);
    rec->op = ldreg;
    rec->eaword = (1 << 8) | r;
    regcache[r] = rec;
}

bool fromcache(exnode *n)
{
    exnode *rec = n->cse;
    if (!rec || rec->op != ldreg)
        return false;
    int r = rec->eaword & 7;
    if (regcache[r] != rec || typesize(n->type) != 4) {
        rec->op = lcse;
        return false;
    }
    if (regowner[r] == n)
        return true;
    if (!regowner[r]) {
        // The register still holds the value and nobody owns it: take it.
        n->op = ldreg;
        n->eaword = (1 << 8) | r;
        n->value = 0;
        n->offset = 0;
        regowner[r] = n;
        return true;
    }
    // Another use owns it: a copy of its own.
    exnode from{};
    from.op = ldreg;
    from.type = tint;
    from.size = 4;
    from.eaword = (1 << 8) | r;
    exnode *t = dregstash(ldreg, 1, 0, n, n->type);
    exnode to = *t;
    to.type = tint;
    to.size = 4;
    regowner[to.eaword & 7] = &to;
    gen(mmove, &from, &to);
    moveage(r, to.eaword & 7);
    n->op = ldreg;
    n->eaword = to.eaword;
    n->value = 0;
    n->offset = 0;
    regowner[to.eaword & 7] = n;
    return true;
}

namespace {

void release(int r, const exnode *n)
{
    if (r >= 0 && r < 16 && !islocked(r) && (regowner[r] == n || regowner[r] == &regtemplate))
        regowner[r] = nullptr;
}

} // namespace

void freeop(exnode *n)
{
    if (!n)
        return;
    switch (n->op) {
    case tconv:
        freeop(n->left);
        return;
    case ldreg:
        release(n->eaword & 7, n);
        if (eamode(n) == 7)
            release((n->eaword >> 3) & 7, n);
        if (n->type == tdouble)
            release((n->eaword & 7) + 1, n);
        return;
    case lareg:
        if (eamode(n) == 6)
            release((n->eaword >> 3) & 7, n);
        release((n->eaword & 7) + 8, n);
        return;
    case lpush:
        // A pushed value nobody reads is dropped from the stack.
        if (!spills.empty() && spills.back().node == n && spills.back().depth == stackoff) {
            spills.pop_back();
            adjsp(stackoff + 4);
            stackoff += 4;
        } else {
            comperr(n, "spill order");
        }
        n->op = tint_;
        n->value = 0;
        return;
    default:
        return;
    }
}

void forgetall()
{
    for (int r = 0; r < 16; r++)
        forgetreg(r);
}

void tranload(exnode *n)
{
    tranexp(n);
    loadreg(n, ldreg, false, 0);
}

void todreg(exnode *n)
{
    tranload(n);
    if (n->op == ldreg && eamode(n) == 1 && !isdregvar(n))
        return;
    exnode *t = dregstash(ldreg, 1, 0, n, n->type);
    gen(mmovea, n, t);
    freeop(n);
    setloc(n, t);
}

void replacenode(exnode *node, exnode *child)
{
    exnode *parent = node->parent;
    exnode *cse = node->cse;
    node->cse = nullptr;
    if (cse)
        cserelease(cse);
    *node = *child;
    node->parent = parent;
    if (node->left)
        node->left->parent = node;
    if (node->right)
        node->right->parent = node;
    if (node->cse && node->cse->parent == child)
        node->cse->parent = node;
    child->cse = nullptr;
    child->left = child->right = nullptr;
    child->bytes = nullptr;
    freenode(child);
}

} // namespace kcc
