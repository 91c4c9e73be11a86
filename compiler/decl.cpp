// Declarations: storage class words, type specifiers, declarators,
// struct, union and enum bodies, and object sizes.
#include "kcc.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kcc {

namespace {

bool iskey(int code) { return token == tkey && tokval == code; }

// Sizes are 32-bit values: a product or sum past that range is refused
// rather than wrapped into a plausible small size.
int32_t sizemul(int64_t a, int64_t b)
{
    // Callers pass a count already held below INT32_MAX and a 32-bit size, so the product itself
    // fits in 64 bits. For 65536 * 65536 the result 4294967296 draws error 86 and returns 0, the
    // value the size code also uses for "no size known".
    int64_t r = a * b;
    if (r > INT32_MAX || r < 0) {
        errnum(86);
        return 0;
    }
    return int32_t(r);
}

dimcell *newdim(int32_t dim)
{
    dimcell *d = static_cast<dimcell *>(xalloc(sizeof(dimcell)));
    d->dim = dim;
    d->next = nullptr;
    return d;
}

// The bodies being read, innermost last: each one's tag and the first
// cell of its own member list (null until it adds one).
struct openbody {
    const symrec *tag;
    memcell **mine;
};
std::vector<openbody> openbodies;

void freecells(memcell *c)
{
    // The next pointer is read before its cell is freed. Only the cells go; the member symbols
    // they point to stay.
    for (memcell *n; c; c = n) {
        n = c->next;
        xfree(c);
    }
}

// A body read again for a tag, or one that goes on after a body for the
// same tag inside it, starts the tag's list anew: the cells it replaces
// go, unless they are the list of a body still being read, which frees
// them at its end once no tag holds them.
void addmember(symrec *tag, memcell **&tail, symrec *m)
{
    if (*tail && std::none_of(openbodies.begin(), openbodies.end(),
                              [&](const openbody &b) { return b.tag == tag && *b.mine == *tail; }))
        freecells(*tail);
    memcell *c = static_cast<memcell *>(xalloc(sizeof(memcell)));
    c->member = m;
    c->next = nullptr;
    *tail = c;
    // The tail is the caller's own variable, passed by reference, so the next member is linked
    // behind this one.
    tail = &c->next;
}

// A member symbol for a name that other structs or unions already use:
// it joins the same-name list right behind the one in the chain. Every
// struct has at most one member of a name, and the readers of the list
// look for the one of their struct, so the place in the list is free to
// choose: behind the first costs the same however long the list is.
symrec *membercopy(symrec *first)
{
    symrec *m = static_cast<symrec *>(xalloc(sizeof(symrec)));
    // Type, size, owner and the rest start at zero; members() fills in what it knows afterwards.
    // From the first symbol only the name, its hash and the symregname flag carry over.
    std::memset(static_cast<void *>(m), 0, sizeof *m);
    m->name = xstrdup(first->name);
    m->hash = first->hash;
    m->flags = int16_t(first->flags & symregname);
    m->nextcopy = first->nextcopy;
    if (m->nextcopy)
        m->nextcopy->back = m;
    first->nextcopy = m;
    m->back = first;
    return m;
}

int32_t members(int kind, symrec *tag);
int32_t enumlist(int kind, symrec *tag);

using bodyreader = int32_t (*)(int, symrec *);

int32_t tagtype(int kind, int cls, bodyreader body, symrec *&tagout)
{
    int saved = nspace;
    // The token after the struct, union or enum word is read in name space 2, so that a tag may
    // share its spelling with a variable or a member. The old space is back before the token after
    // it is read.
    nspace = 2;
    gettok();
    nspace = saved;
    symrec *t;
    if (token == tname) {
        t = toksym;
        gettok();
        bool defined = t->type == tenum || t->type == tunion || t->type == tstruct;
        // A finished tag gives way to a new one when a body in an inner block defines it again, or
        // when it was another kind. Without "{" the outer tag is used as it is. A tag that is
        // still tundeftag is kept, so a body in an inner block completes it.
        if (defined && ((token == tlbrace && t->level < blocklevel) || int(t->type) != kind))
            t = shadow(t);
        // The tag is entered before its body is read, so a member such as a pointer to the same
        // struct finds this tag. It stays tundeftag with size 0 until the body ends.
        if (t->type == 0) {
            t->type = tundeftag;
            t->size = 0;
            t->flags = int16_t(t->flags & ~symeven);
            t->sclass = int16_t(cls);
            t->tag = t->owner = t->nextcopy = nullptr;
            t->members = nullptr;
            addscope(t);
        } else if (t->sclass != cls) {
            errnum(32);
        }
        tagout = t;
        if (token != tlbrace)
            return t->size;
        if (t->type != tundeftag)
            errnum(52);
    } else {
        t = anontag();
        t->type = typeword(kind);
        t->size = 0;
        t->sclass = int16_t(cls);
        addscope(t);
        tagout = t;
    }
    if (token != tlbrace) {
        errnum(81);
        return 0;
    }
    // Bodies nested past all reason would run the recursion out of stack:
    // the too deep body draws one error and is skipped whole.
    static int nest = 0;
    if (nest >= 500) {
        errnum(45);
        skipbraces(true);
        return 0;
    }
    nest++;
    int32_t size = body(kind, t);
    nest--;
    need(trbrace);
    // This comes after the body because dbgtag writes the tag's kind, size and member list, which
    // are complete only now. Tags whose name starts with '%' get no record here.
    if (debugopt && t->name[0] != '%')
        dbgtag(t);
    return size;
}

// One bit-field of width w at bit b: its unit, the unit's type and the
// field's offset in the unit.
struct fieldplace {
    int32_t unitstart;
    int unit;
    int inunit;
};

// Picks the smallest of byte, word and long that holds the whole field, for w from 1 to 32. With
// b=3, w=4 bits 3 to 6 lie in one byte: {0, 1, 3}. With b=6, w=5 they cross a byte but not a word:
// {0, 3, 6}. With b=14, w=4 they cross a word: {0, 5, 14}. Word and long units also make the
// struct even.
fieldplace placefield(int32_t &b, int w, bool &even)
{
    for (;;) {
        int f = int(b % 32);
        int first = f / 8, last = (f + w - 1) / 8;
        if (first == last)
            return {b & ~7, 1, int(b % 8)};
        if (last < 2 || (first >= 2 && last <= 3)) {
            even = true;
            return {b & ~15, 3, int(b % 16)};
        }
        if (last < 4) {
            even = true;
            return {b & ~31, 5, f};
        }
        // For b=30, w=4 the field would end in the next long, so b becomes 32 and the loop places
        // it there. The caller's b moves too, so later fields follow from the new position.
        b = (b & ~7) + 8; // it would cross a long: start at the next byte
    }
}

int32_t members(int kind, symrec *tag)
{
    // Type specifiers of the members overwrite lasttypedef. It is put back at the end, or what is
    // declared after the body would take the last member's typedef for its own.
    symrec *savedtd = lasttypedef;
    int savedns = nspace;
    bool isunion = kind == tunion;
    // Here b is the next free bit, o the next free byte and t the size so far, for a union its
    // largest member. After a bit-field o is b / 8 rounded down; after any other member b is 8 *
    // o. They are 64 bits wide so that one addition can pass the limit before it is checked.
    int64_t b = 0, o = 0, t = 0;
    bool even = false;
    memcell **tail = &tag->members;
    memcell *mine = nullptr;
    // The entry points at a local variable, so it has to be popped before this function returns.
    openbodies.push_back({tag, &mine});
    for (;;) {
        // The first token is read in name space 0, where typedef names are found, and the
        // following ones in space 1, where member names are kept apart from ordinary names.
        nspace = 0;
        gettok(); // the "{" or ";" before: the declaration's first token
        nspace = 1;
        if (token == trbrace || token == teof)
            break;
        if (!istypestart()) {
            errnum(89);
            skipstmt();
            if (token == tsemi)
                continue;
            break;
        }
        int32_t specsize;
        dimcell *specdims;
        symrec *spectag;
        typeword base = typespec(specsize, specdims, spectag);
        if (token == tsemi) {
            freelist(specdims);
            continue;
        }
        for (;;) {
            symrec *name = nullptr;
            dimcell *dims = nullptr;
            // At block level 0 declarator() takes a named function's parameters as the current
            // parmlist. The raised level keeps a member like int (*f)(a) from replacing that list.
            blocklevel++;
            typeword ty = declarator(&name, &dims, base);
            blocklevel--;
            // Dimensions from a typedef come after the declarator's own: with a typedef of int[4],
            // the member m[3] gets the list 3, 4. Each declarator appends a fresh copy, since
            // specdims serves the whole declaration and is freed at its end.
            dimappend(&dims, dimcopy(specdims));
            symrec *m = nullptr;
            if (!name && token != tcolon) {
                errnum(41);
            } else if (name) {
                m = memberof(tag, name);
                // A repeated name draws error 31 and goes on with the earlier symbol, so the list
                // gets no second cell for it.
                if (m) {
                    errnum(31);
                } else {
                    m = name->sclass == cmember ? membercopy(name) : name;
                    addmember(tag, tail, m);
                    if (!mine)
                        mine = tag->members; // the first add writes the list's head
                }
                if (ty == 0)
                    errnum(93);
                m->type = ty;
                m->tag = spectag;
                m->sclass = cmember;
                m->owner = tag;
                indexmember(m);
                m->level = blocklevel;
                m->typedefsym = lasttypedef;
            }
            if (token == tcolon) {
                gettok();
                int w = constexp(2);
                if (ty != tint && ty != tunsigned)
                    errnum(100);
                bool uns = ty == tunsigned;
                if (w == 0 && !m) {
                    if (!isunion) {
                        o = (o + 2) & ~int64_t(1);
                        b = 8 * o;
                    }
                } else {
                    int fbase;
                    // After a bad width the field goes on as one bit wide, which keeps w in the
                    // range placefield() and the five-bit width field need.
                    if (w <= 0 || w > 32) {
                        errnum(101);
                        w = 1;
                        fbase = uns ? 2 : 1;
                    } else {
                        fbase = (w <= 8 ? 1 : w <= 16 ? 3 : 5) + (uns ? 1 : 0);
                    }
                    if (isunion)
                        b = 0;
                    // True when the field takes up a whole unit. This looks at b before placement,
                    // and 32 bits at b=16 still qualify: placefield() moves them to bit 32, where
                    // they fill a long.
                    bool fills = (w == 8 && b % 8 == 0) || (w == 16 && b % 16 == 0) ||
                                 (w == 32 && b % 16 == 0);
                    int32_t bb = int32_t(b);
                    fieldplace p = placefield(bb, w, even);
                    b = bb;
                    int32_t fsize = fbase <= 2 ? 1 : fbase <= 4 ? 2 : 4;
                    if (m) {
                        // Bits 0-5 hold the base type, 6-10 the offset in the unit, 11-15 the
                        // width less one (so that 32 fits in five bits), bit 16 the fills mark and
                        // the bits from 17 the unit. An unsigned field of 3 bits at b=5 has base
                        // 2, offset 5 and stored width 2. dbgstruct() in the debug code unpacks
                        // the same bits, so both must change together.
                        m->type = typeword(fbase) | bitfieldflag | typeword(p.inunit) << 6 |
                                  typeword(w - 1) << 11 | (fills ? 1u << 16 : 0) |
                                  typeword(p.unit) << 17;
                        m->size = fsize;
                        m->value = p.unitstart / 8;
                        freelist(dims);
                        m->dims = nullptr;
                        dims = nullptr;
                    }
                    if (isunion) {
                        if (fsize > t)
                            t = fsize;
                    } else {
                        b += w;
                        o = b / 8;
                        t = o;
                    }
                }
            } else if (m) {
                // A partly used byte is closed before an ordinary member. After a 3-bit field b is
                // 3 and o is 0, so a following char goes to byte 1 and b becomes 16.
                if (!isunion && 8 * o < b)
                    o++;
                // Alignment is never more than two bytes: an int after one char goes to offset 2,
                // not 4.
                if (evenalign(m->type, m->tag)) {
                    even = true;
                    if (o & 1)
                        o++;
                }
                m->value = isunion ? 0 : int32_t(o);
                // symsize() hands the dimension list to the member, so the local pointer is
                // cleared and must not be freed here.
                int32_t size = symsize(m, dims, specsize);
                dims = nullptr;
                // An open array or an unfinished struct has size 0. That includes a member of the
                // very struct being defined for the first time, whose size is stored only at the
                // end; a pointer to it is 4 bytes and passes.
                if (size == 0) {
                    errnum(9);
                } else if (isunion) {
                    if (size > t)
                        t = size;
                } else {
                    o += size;
                    t = o;
                }
                b = 8 * o;
            } else {
                freelist(dims);
            }
            // The byte offset is held to an eighth of the 32-bit range because bit positions pass
            // through an int32_t on the way to placefield(). After the error the counters start
            // again from 0.
            if (o > INT32_MAX / 8 || t > INT32_MAX) {
                errnum(86);
                o = t = b = 0;
            }
            if (token != tcomma)
                break;
            gettok();
        }
        freelist(specdims);
        if (token != tsemi) {
            need(tsemi);
            skipstmt();
            if (token != tsemi)
                break;
        }
    }
    if (8 * o < b)
        o++;
    t = isunion ? (t > o ? t : o) : o;
    // An even size keeps each element of an array of this struct on an even address: char, short,
    // char ends at byte 5 and becomes 6. evenalign() reads the flag when the struct is itself a
    // member.
    if (even) {
        tag->flags = int16_t(tag->flags | symeven);
        if (t & 1)
            t++;
    }
    openbodies.pop_back();
    // In struct s { int a; struct s { int b; } c; } the inner body has put its own list on the
    // tag, and the outer cells for a and c hang only from mine.
    if (tag->members != mine)
        freecells(mine);
    tag->size = int32_t(t);
    tag->type = typeword(kind);
    lasttypedef = savedtd;
    nspace = savedns;
    return int32_t(t);
}

int32_t enumlist(int, symrec *tag)
{
    int savedns = nspace;
    nspace = 0;
    gettok();
    int32_t v = 0;
    memcell **tail = &tag->members;
    // Values count up from 0 or from the last one given: A, B=5, C gives 0, 5, 6. A comma before
    // the closing brace is accepted, as the loop just ends there. A name already in use draws
    // error 52 but still takes up a value.
    while (token == tname) {
        symrec *s = toksym;
        gettok();
        if (token == tassign) {
            gettok();
            v = constexp(2);
        }
        if (s->type != 0) {
            errnum(52);
        } else {
            s->type = tenum;
            s->size = 4;
            s->sclass = cenumconst;
            s->value = v;
            s->owner = tag;
            s->level = blocklevel;
            s->typedefsym = lasttypedef;
            addmember(tag, tail, s);
        }
        v = int32_t(uint32_t(v) + 1); // the count after INT_MAX wraps, as on the target
        if (token != tcomma)
            break;
        gettok();
    }
    tag->size = 4;
    tag->type = tenum;
    nspace = savedns;
    return 4;
}

} // namespace

// Reads a storage class word if there is one. The result is 0 both for no class word and for
// cdirect. Only cextern and cstatic have a second form, chosen by defclass or by keyword 59 right
// after the class.
int storclass()
{
    if (!isclass())
        return 0;
    int c = tokval;
    if (defclass == cremglobal) {
        if (c == cextern)
            c = cremext;
        else if (c == cstatic)
            c = cremstatic;
    }
    gettok();
    if (iskey(59)) {
        if (c == cextern)
            c = cremext;
        else if (c == cstatic)
            c = cremstatic;
        gettok();
    } else if (iskey(56)) {
        gettok();
    }
    return c == cdirect ? 0 : c;
}

// Returns the type and fills in its element size, dimensions and tag. The dimension list belongs
// to the caller, who must free it. If no type starts here, the result is 0 and the token is left
// unread.
typeword typespec(int32_t &size, dimcell *&dims, symrec *&tag)
{
    // Four bytes is the preset, so the branches that return without setting a size are those for
    // four-byte types.
    size = 4;
    dims = nullptr;
    tag = nullptr;
    lasttypedef = nullptr;
    if (token == tname && toksym && toksym->sclass == ctypedef) {
        symrec *td = toksym;
        gettok();
        // A typedef made before its struct was complete has size 0. Once the tag is defined, the
        // first use works the size out and keeps it in the typedef.
        if (td->tag && td->tag->type == tundeftag && basetype(td->type) != tenum)
            errnum(93);
        else if (td->size == 0 && td->tag && td->tag->type != tundeftag)
            td->size = basesize(td->type, td->tag);
        size = td->size;
        dims = dimcopy(td->dims);
        tag = td->tag;
        lasttypedef = td;
        return td->type;
    }
    if (token != tkey)
        return 0;
    switch (tokval) {
    case 1:
        gettok();
        size = 1;
        return tchar;
    case 3:
        gettok();
        if (iskey(5))
            gettok();
        size = 2;
        return tshort;
    case 5:
        gettok();
        return tint;
    case 6:
        gettok();
        if (token != tkey)
            return tunsigned;
        if (iskey(1)) {
            gettok();
            size = 1;
            return tuchar;
        }
        if (iskey(3)) {
            gettok();
            if (iskey(5))
                gettok();
            size = 2;
            return tushort;
        }
        if (iskey(9)) {
            gettok();
            if (iskey(5))
                gettok();
            return tunsigned;
        }
        gettok(); // any other keyword is part of the specifier, and ignored
        return tunsigned;
    case 9:
        gettok();
        if (iskey(5)) {
            gettok();
        } else if (iskey(7)) {
            gettok();
            size = 8;
            return tdouble;
        }
        return tint;
    case 7:
        gettok();
        return tfloat;
    case 8:
        gettok();
        size = 8;
        return tdouble;
    case 11:
        gettok();
        size = 0;
        return tvoid;
    case 10:
        size = tagtype(tenum, cenumtag, enumlist, tag);
        return tenum;
    case 13:
    case 14: {
        int kind = tokval;
        size = tagtype(kind, ctag, members, tag);
        return typeword(kind);
    }
    default:
        return 0;
    }
}

// Derivations are two-bit codes above the six bits of the base type, outermost lowest, and a zero
// code ends them.
int ndecl(typeword t)
{
    int n = 0;
    for (t >>= 6; t & 3; t >>= 2)
        n++;
    return n;
}

// The codes of inner stay lowest and so outermost; those of d move up past them. For (*p)[3] inner
// has the pointer at bit 6 and the array of d moves to bit 8, which reads as pointer to array.
typeword mergetype(typeword inner, typeword d)
{
    int n = ndecl(inner), m = ndecl(d);
    if (n + m > 13) {
        errnum(45); // more derivations than a typeword holds
        return inner;
    }
    return inner + ((d & ~typeword(0x3f)) << (2 * n));
}

typeword declarator(symrec **name, dimcell **dims, typeword base)
{
    // A base from a typedef may bring derivations of its own. They start d here, and the
    // parenthesized part below gets only the bare base b, or they would be counted twice.
    typeword d = base & ~typeword(0x3f);
    typeword b = base & 0x3f;
    typeword inner = b;
    bool room = true;
    // Each derivation pushes the earlier ones up and becomes the outermost. In *a[3] the star
    // comes first and the array second, giving an array of pointers. Past 13 the derivation is
    // dropped, with one error per declarator level.
    auto derive = [&](typeword kind) {
        if (ndecl(d) >= 13) {
            if (room)
                errnum(45);
            room = false;
            return;
        }
        d = (d << 2) + (kind << 6);
    };
    while (token == tderef) {
        if (ndecl(d) >= 13) {
            if (room)
                errnum(45);
            room = false;
        } else {
            d = incref(d);
        }
        gettok();
    }
    if (token == tname) {
        *name = toksym;
        gettok();
    } else if (token == tlparen) {
        gettok();
        // Parentheses nested past all reason would run the recursion out
        // of stack: one error, the rest of the declaration skipped, and
        // the unwinding levels quiet.
        static int nest = 0;
        static bool cut = false;
        if (nest >= 1000) {
            if (!cut)
                errnum(45);
            cut = true;
            skipstmt();
            return mergetype(inner, d);
        }
        nest++;
        inner = declarator(name, dims, b);
        nest--;
        if (!cut)
            need(trparen);
        else if (token == trparen)
            gettok();
        if (nest == 0)
            cut = false;
        if (cut)
            return mergetype(inner, d);
    }
    if (token == tlparen) {
        derive(dfunc);
        symrec *priv = nullptr;
        // At file level the parameter names must outlive the declarator, as a function body may
        // follow. The old list is popped first because paramnames() appends. Elsewhere the names
        // go on a private list that is dropped at once.
        if (*name && blocklevel == 0) {
            popscope(&parmlist);
            paramnames(&parmlist, *name);
        } else {
            paramnames(&priv, *name);
            popscope(&priv);
        }
    } else {
        bool first = true;
        while (token == tlbrack) {
            derive(darray);
            gettok();
            // Inside a struct body the current name space is that of members, but a dimension may
            // name an enum constant, which lives in space 0.
            int saved = nspace;
            nspace = 0;
            int32_t dim = 0;
            // Only the first dimension may be left empty. It is stored as 0, which objsize() takes
            // as unknown and dimmatch() as fitting any.
            if (!(first && token == trbrack))
                dim = constexp(0);
            nspace = saved;
            dimappend(dims, newdim(dim));
            need(trbrack);
            first = false;
        }
    }
    return mergetype(inner, d);
}

int paramnames(symrec **list, const symrec *declared)
{
    gettok(); // the "("
    symrec **tail = list;
    while (*tail)
        tail = &(*tail)->next;
    int count = 0;
    if (token == trparen) {
        gettok();
        return 0;
    }
    for (;;) {
        if (token == tname) {
            symrec *s = toksym;
            // cundecl marks a parameter that is named but not yet declared, so meeting it again
            // means the name is twice in the list: error 54. Until a declaration says otherwise a
            // parameter is a four-byte int.
            if (s->sclass == cundecl) {
                errnum(54);
            } else {
                // The declarator's own name is still untyped, but its
                // caller holds the entry: a parameter of that name gets an
                // entry of its own, which the list may free.
                if (s->type != 0 || s == declared)
                    s = shadow(s);
                s->type = tint;
                s->sclass = cundecl;
                s->level = 1;
                s->size = 4;
                s->dims = nullptr;
                s->typedefsym = nullptr;
                s->members = nullptr;
                s->next = nullptr;
                *tail = s;
                tail = &s->next;
                count++;
            }
            gettok();
        } else {
            errnum(41);
        }
        if (token == tcomma) {
            gettok();
            continue;
        }
        need(trparen);
        break;
    }
    return count;
}

int32_t basesize(typeword t, const symrec *tag)
{
    switch (basetype(t)) {
    case tchar: case tuchar: return 1;
    case tshort: case tushort: return 2;
    case tint: case tunsigned: case tfloat: case tenum: return 4;
    case tdouble: return 8;
    case tunion: case tstruct: return tag ? tag->size : 0;
    default: return 0;
    }
}

// Stores the element size in the symbol, takes over the dims list and returns the size of the
// whole object: short a[3] stores 2 and returns 6. If the base type gives no size, specsize stands
// in.
int32_t symsize(symrec *s, dimcell *dims, int32_t specsize)
{
    int32_t es = (s->type & bitfieldflag) ? s->size : basesize(s->type, s->tag);
    if (es == 0)
        es = specsize;
    s->size = es;
    s->dims = dims;
    return objsize(s->type, es, dims);
}

int32_t objsize(typeword t, int32_t elsize, const dimcell *dims)
{
    if (t & bitfieldflag) {
        errnum(102);
        return 0;
    }
    if (isptr(t) || isfunc(t))
        return 4;
    if (!isarray(t))
        return elsize;
    int64_t n = 1;
    // Type and dimension list are peeled together, and only down to the first pointer or function.
    // For char (*p[3])[5] the list is 3, 5, but the loop stops at the pointer and the size is 3 *
    // 4 = 12.
    while (isarray(t)) {
        int32_t dim = dims ? dims->dim : 0;
        if (dim == 0)
            return 0;
        n = sizemul(n, dim);
        if (dims)
            dims = dims->next;
        t = decref(t);
    }
    return sizemul(n, isptr(t) ? 4 : elsize);
}

bool evenalign(typeword t, const symrec *tag)
{
    // An array aligns like its element. The comparison with char is exact, so a pointer to char
    // still needs an even address.
    while (isarray(t))
        t = decref(t);
    if (t == tchar || t == tuchar)
        return false;
    if (isstruct(t))
        return tag && (tag->flags & symeven);
    return true;
}

dimcell *dimcopy(const dimcell *d)
{
    dimcell *head = nullptr, **tail = &head;
    for (; d; d = d->next) {
        *tail = newdim(d->dim);
        tail = &(*tail)->next;
    }
    return head;
}

// Links the list itself, not a copy, so more then belongs to the list it was added to.
void dimappend(dimcell **list, dimcell *more)
{
    while (*list)
        list = &(*list)->next;
    *list = more;
}

// Returns 1 when a is open where b has a size, as for [] against [5], and 0 for [5] against []. A
// real mismatch also returns 0, with error 103 as the only sign of it.
int dimmatch(const dimcell *a, const dimcell *b)
{
    int firstopen = 0;
    for (; a && b; a = a->next, b = b->next) {
        if (a->dim && b->dim && a->dim != b->dim) {
            errnum(103);
            return 0;
        }
        if (!a->dim != !b->dim)
            firstopen = !a->dim ? 1 : 0;
    }
    if (a || b) {
        errnum(103);
        return 0;
    }
    return firstopen;
}

// Tags are compared by address, so two structs of the same name from different scopes do not
// match. Returns 1 on a mismatch, unlike dimmatch().
int declmatch(const symrec *s, typeword t, const symrec *tag)
{
    if (s->type != t || (istagged(basetype(t)) && s->tag != tag)) {
        errnum(24);
        return 1;
    }
    return 0;
}

} // namespace kcc
