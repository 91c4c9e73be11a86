// Debug records (-g): "debug" directives that tell a debugger outside
// the toolchain which file and line each piece of code comes from, where
// every variable and function lives and how every type is built. Types
// are described by numbers: each distinct type gets one the first time it
// is needed and its definition is written once, inside the record that
// first uses it.
//
//   kind 0 header        debug.w 0,2
//   kind 1 line          debug.w 1 / debug.l *,line*4096+column
//   kind 2 symbol        debug.w 2 / debug.l location / debug.b "name:Ltype",0
//   kind 3, 4 block      debug.w 3 (4) / debug.l *
//   kind 5 end of file   debug.w 5
#include "kcc.h"

#include <cstring>

namespace kcc {

namespace {

// One array dimension list, interned: equal lists are one list, so a
// list compares by its address and the tail of a list is a list too.
struct dimlist {
    int32_t count;
    dimlist *next;
    dimlist *hashnext;
};

// One numbered type, known by all four keys.
struct dtype {
    dtype *next;
    typeword type;
    dimlist *dims;
    symrec *tag;
    symrec *typedefsym;
    int32_t num;
};

dtype *dchains[64] = {};
dimlist *dimhash[64] = {};
// The last type number given. The numbers stay unique past 65535: a
// wrapped number would tell the debugger two types are one.
int32_t dtypecount = 0;
bool dbgstarted = false;   // the header and the base types are written
int dbgcol = 0;            // characters on the open "debug.b" line

// An assembler line holds at most 254 characters and a directive at most
// 256 bytes: a string longer than this goes on over continuation lines.
constexpr int dbgwidth = 200;

const char *const nodate = "00/00/00/00/00/00";

dimlist *interndims(const dimcell *d)
{
    if (!d)
        return nullptr;
    dimlist *next = interndims(d->next);
    unsigned h = (unsigned(d->dim) ^ unsigned(reinterpret_cast<uintptr_t>(next) >> 4)) & 63;
    for (dimlist *l = dimhash[h]; l; l = l->hashnext)
        if (l->count == d->dim && l->next == next)
            return l;
    dimlist *l = static_cast<dimlist *>(xalloc(sizeof(dimlist)));
    l->count = d->dim;
    l->next = next;
    l->hashnext = dimhash[h];
    dimhash[h] = l;
    return l;
}

dtype *finddtype(typeword t, const dimlist *dims, const symrec *tag, const symrec *td)
{
    for (dtype *r = dchains[t & 63]; r; r = r->next)
        if (r->type == t && r->dims == dims && r->tag == tag && r->typedefsym == td)
            return r;
    return nullptr;
}

dtype *newdtype(typeword t, dimlist *dims, symrec *tag, symrec *td)
{
    dtype *r = static_cast<dtype *>(xalloc(sizeof(dtype)));
    r->type = t;
    r->dims = dims;
    r->tag = tag;
    r->typedefsym = td;
    r->num = ++dtypecount;
    r->next = dchains[t & 63];
    dchains[t & 63] = r;
    return r;
}

void dbgkind(int k) { putstr(" debug.w " + std::to_string(k) + "\n"); }

void dbgcont()
{
    putstr("\"\n debug.b \"");
    dbgcol = 0;
}

void dbgend()
{
    putstr("\",0");
    putnl();
}

// Text of a record's string. A quote or backslash (in a file name) is
// escaped so the assembler takes it as a byte; a long text goes on over
// continuation lines, whose bytes follow on with nothing between.
void dbgchars(std::string_view s)
{
    for (char c : s) {
        int need = (c == '"' || c == '\\') ? 2 : 1;
        if (dbgcol + need > dbgwidth)
            dbgcont();
        if (need == 2)
            putch('\\');
        putch(c);
        dbgcol += need;
    }
}

void dbgnum(int64_t n) { dbgchars(std::to_string(n)); }

void dbghead(std::string_view name, const std::string &loc, char letter)
{
    dbgkind(2);
    putstr(" debug.l " + loc + "\n");
    putstr(" debug.b \"");
    dbgcol = 0;
    dbgchars(name);
    dbgchars(std::string(":") + letter);
}

std::string dbgloc(const symrec *s)
{
    switch (s->sclass) {
    case cglobal:
    case cextern:
    case cremglobal:
        return s->name;
    case cstatic:
    case cremstatic:
        if (s->level == 0)
            return s->name;
        return "_" + std::to_string(s->value);
    case cauto:
        if (s->level == 1)
            return std::to_string(int64_t(s->value) + 8);
        return std::to_string(int64_t(s->value) + 8) + "-_" + std::to_string(framelab);
    case cregparam:
        return std::to_string(int64_t(s->value) + 8) + "-_" + std::to_string(framelab);
    case cdreg:
        return std::to_string(s->value);
    case careg:
        return std::to_string(s->value + 8);
    case cfreg:
        if (hasfpregs)
            return std::to_string(s->value + 16);
        return "0";
    default:
        return "0";
    }
}

// The keys a symbol's type is known by: a bit-field counts as a plain
// int or unsigned, and only a struct, union or enum type has a tag.
typeword keytype(const symrec *s)
{
    typeword t = s->type;
    if (t & bitfieldflag)
        return isunsigned(basetype(t)) ? tunsigned : tint;
    return t;
}

void dbgstruct(symrec *tag, int32_t num);

void dbgtypeof(typeword t, const dimcell *d, symrec *symtag, symrec *td)
{
    dimlist *dims = interndims(d);
    symrec *tag = istagged(basetype(t)) ? symtag : nullptr;
    dtype *found;
    for (;;) {
        found = finddtype(t, dims, tag, td);
        if (found || (t >> 6) == 0)
            break;
        dbgnum(newdtype(t, dims, tag, td)->num);
        dbgchars("=");
        switch ((t >> 6) & 3) {
        case darray:
            dbgchars("a0,");
            dbgnum(int64_t(dims ? dims->count : 0) - 1);
            dbgchars(";");
            if (dims)
                dims = dims->next;
            break;
        case dptr:
            dbgchars("*");
            break;
        default:
            dbgchars("f");
            break;
        }
        t = decref(t);
    }
    if (found) {
        dbgnum(found->num);
        return;
    }
    dtype *r = newdtype(t, dims, tag, td);
    if (istagged(t) && tag && tag->size != 0)
        dbgstruct(tag, r->num);
    else
        dbgnum(r->num);
}

void dbgtype(symrec *s) { dbgtypeof(keytype(s), s->dims, s->tag, s->typedefsym); }

void dbgstruct(symrec *tag, int32_t num)
{
    if (num == 0)
        num = newdtype(tag->type, nullptr, tag, nullptr)->num;
    char kind = tag->type == tenum ? 'e' : tag->type == tunion ? 'u' : 's';
    dbgnum(num);
    dbgchars(std::string("=") + kind);
    dbgnum(uint32_t(tag->size));
    bool first = true;
    for (memcell *c = tag->members; c; c = c->next) {
        symrec *m = c->member;
        if (!m)
            continue;
        if (!first)
            dbgcont();
        first = false;
        dbgchars(m->name);
        dbgchars(":");
        if (kind == 'e') {
            dbgnum(m->value);
            dbgchars(",");
            continue;
        }
        dbgtype(m);
        int64_t off = int64_t(m->value) * 8, bits;
        if (m->type & bitfieldflag) {
            off += (m->type >> 6) & 0x1f;
            bits = ((m->type >> 11) & 0x1f) + 1;
        } else if (isptr(m->type)) {
            bits = 32;
        } else {
            bits = int64_t(objsize(m->type, m->size, m->dims)) * 8;
        }
        dbgchars(",");
        dbgnum(off);
        dbgchars(",");
        dbgnum(bits);
        dbgchars(";");
    }
}

void dbgbasetypes()
{
    static const struct {
        const char *name;
        typeword type;
    } base[] = {
        {"int", tint}, {"char", tchar}, {"long", 0}, {"short", tshort},
        {"unsigned char", tuchar}, {"unsigned short", tushort}, {"unsigned long", 0},
        {"unsigned int", tunsigned}, {"float", tfloat}, {"double", tdouble},
        {"void", tvoid}, {"???", 0},
    };
    for (auto &b : base) {
        int32_t n = newdtype(b.type, nullptr, nullptr, nullptr)->num;
        dbghead(b.name, "0", 't');
        dbgnum(n);
        dbgend();
    }
}

} // namespace

void dbgfile(std::string &name)
{
    if (!dbgstarted)
        putstr(" debug.w 0,2\n");
    std::string date = nodate;
    size_t blank = name.rfind(' ');
    if (blank != std::string::npos) {
        date = name.substr(blank + 1);
        name.resize(blank);
    }
    // A host path is shown as a file of the target's definitions folder.
    std::string shown = name;
    size_t bs = shown.rfind('\\');
    if (bs != std::string::npos)
        shown = "/dd/defs/" + shown.substr(bs + 1);
    name = shown.substr(0, srcnamemax);
    dbghead(shown, "*", 'S');
    dbgchars("C:");
    dbgchars(date);
    dbgend();
    if (!dbgstarted) {
        dbgstarted = true;
        dbgbasetypes();
    }
}

void dbgendfile() { dbgkind(5); }

void dbgline(uint16_t line, int32_t col)
{
    // A column past 4095 would run into the line's bits.
    uint32_t c = col < 0 ? 0 : col > 4095 ? 4095 : uint32_t(col);
    dbgkind(1);
    char buf[40];
    std::snprintf(buf, sizeof buf, " debug.l *,0x%lx\n", (unsigned long)(uint32_t(line) * 4096u + c));
    putstr(buf);
}

void dbgblock(bool begin)
{
    dbgkind(begin ? 3 : 4);
    putstr(" debug.l *\n");
}

void dbgsym(symrec *s)
{
    char letter;
    switch (s->sclass) {
    case ctag:
    case cenumtag:
        dbgtag(s);
        return;
    case cglobal:
    case cremglobal:
        if (isfunc(s->type))
            return;
        letter = 'V';
        break;
    case cauto:
    case cregparam:
        letter = 's';
        break;
    case cstatic:
    case cremstatic:
        if (isfunc(s->type))
            return;
        letter = 'v';
        break;
    case ctypedef:
        letter = 't';
        break;
    case cdreg:
    case careg:
        letter = 'R';
        break;
    case cextern:
    case cmember:
    case cremext:
        return;
    default:
        if (s->sclass == cfreg && hasfpregs) {
            letter = 'R';
            break;
        }
        std::printf("stab sc: %d\n", int(s->sclass));
        return;
    }
    dbghead(s->name, dbgloc(s), letter);
    if (s->sclass == ctypedef) {
        symrec *tag = istagged(basetype(s->type)) ? s->tag : nullptr;
        dbgnum(newdtype(s->type, interndims(s->dims), tag, s)->num);
        dbgchars("=");
    }
    dbgtype(s);
    dbgend();
}

void dbgfunc(symrec *fn, int cls, int32_t movemlab, int32_t fmovemlab)
{
    dbghead(fn->name, dbgloc(fn), cls == cstatic || cls == cremstatic ? 'f' : 'F');
    dbgtype(fn);
    dbgend();
    putstr(" debug.w _" + std::to_string(movemlab) + ",");
    putstr(fmovemlab ? "_" + std::to_string(fmovemlab) : std::string("0"));
    putnl();
}

void dbgtag(symrec *tag)
{
    dtype *r = finddtype(tag->type, nullptr, tag, nullptr);
    int32_t n = r ? r->num : newdtype(tag->type, nullptr, tag, nullptr)->num;
    dbghead(tag->name, dbgloc(tag), 'T');
    dbgstruct(tag, n);
    dbgend();
}

void dbgforget(symrec *s)
{
    for (dtype *&head : dchains)
        for (dtype **p = &head; *p;) {
            dtype *r = *p;
            if (r->tag == s || r->typedefsym == s) {
                *p = r->next;
                xfree(r);
            } else {
                p = &r->next;
            }
        }
}

void dbgclose() {}

} // namespace kcc
