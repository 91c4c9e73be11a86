// Static initializers: the "dc" and "dz" lines of initialised globals and
// statics, from braced lists, arrays, strings, structs with bit-fields,
// address constants and floating constants.
#include "kcc.h"

#include <cmath>
#include <cstring>

namespace kcc {

namespace {

// Parses an initializer and writes its data in the same pass, so output follows the order of the
// source tokens and nothing already written is taken back. initdecl sets up section, alignment and
// label, then initlist recurses by type: arrays into their elements, structs through initstruct,
// scalars to initscalar. They all advance the scanner's shared token, and an inner level without
// braces leaves the comma after its last value to its caller. Failure travels up as false, with
// skiptoend moving the scanner past the rest of the item.
bool plainchar(typeword t) { return t == tchar || t == tuchar; }

// The pending bits of a struct initializer, kept from a byte boundary in
// 64 bits so that fields that cross bytes or fill a long come out as the
// layout places them.
struct bitacc {
    int64_t start = 0;  // bit position of the first pending bit's byte
    int count = 0;      // pending bits from start
    uint64_t bits = 0;
};

// Reserves count zero bytes, and writes nothing for a zero or negative count. With sized set the
// count must be even, since it is halved: 6 bytes give dz.w 3 and 8 bytes give dz.l 2.
void putdz(int64_t count, bool sized)
{
    if (count <= 0)
        return;
    if (!sized) {
        putline("dz.b " + std::to_string(count));
        return;
    }
    int64_t half = count / 2;
    if (half & 1)
        putline("dz.w " + std::to_string(half));
    else
        putline("dz.l " + std::to_string(half / 2));
}

void putbyte(unsigned b) { putline("dc.b " + std::to_string(b & 0xff)); }

// Writes the pending bits as whole bytes, then zero bytes up to position.
void bfflush(bitacc &acc, int64_t position)
{
    // With no bits pending nothing is written, not even the zeros up to position.
    if (acc.count == 0)
        return;
    int whole = (acc.count + 7) / 8 * 8;
    // Left-justifies the bits in whole bytes: 11 pending bits become 16 with five zeros below
    // them, written high byte first.
    uint64_t bits = acc.bits << (whole - acc.count);
    for (int i = whole - 8; i >= 0; i -= 8)
        putbyte(unsigned(bits >> i));
    int64_t next = acc.start + whole;
    putdz((position - next) / 8, false);
    acc = bitacc{};
}

// Appends a field below the bits already pending, so that the first field ends up most
// significant. Fields are expected in ascending position.
void bfput(bitacc &acc, int32_t value, const symrec *m)
{
    // The member's byte offset in bits plus the bit offset from typeword bits 6-10: byte 2 with
    // offset 3 gives bit 19. Bits 11-15 hold the width less one, so w runs from 1 to 32.
    int64_t pos = int64_t(m->value) * 8 + ((m->type >> 6) & 31);
    int w = int((m->type >> 11) & 31) + 1;
    if (acc.count) {
        int64_t end = acc.start + acc.count;
        int64_t byteend = acc.start + (acc.count + 7) / 8 * 8;
        if (pos >= end && pos < byteend) {
            acc.bits <<= (pos - end); // skipped bits of the same byte are 0
            acc.count = int(pos - acc.start);
        } else if (pos != end) {
            // The field starts in another byte: the pending bytes are closed and zeros fill the
            // gap up to the byte where it begins.
            bfflush(acc, pos & ~int64_t(7));
        }
    }
    if (acc.count == 0) {
        acc.start = pos & ~int64_t(7);
        // Bits of the first byte that lie ahead of the field count as pending zeros.
        acc.count = int(pos - acc.start);
        acc.bits = 0;
    }
    if (acc.count + w > 64) {
        // Write the whole bytes already complete and keep the rest.
        int keep = acc.count % 8;
        // With count 44 and w 30, keep is 4: five bytes go out and four bits stay. At most 7 bits
        // remain, so a field of 32 fits afterwards.
        for (int i = acc.count - 8; i >= keep; i -= 8)
            putbyte(unsigned(acc.bits >> i));
        acc.start += acc.count - keep;
        acc.bits &= (uint64_t(1) << keep) - 1;
        acc.count = keep;
    }
    uint64_t mask = w == 64 ? ~uint64_t(0) : (uint64_t(1) << w) - 1;
    // Going through uint32_t and the mask keeps a negative value from spilling over its
    // neighbours: -1 in a 3-bit field adds just 111.
    acc.bits = (acc.bits << w) | (uint64_t(uint32_t(value)) & mask);
    acc.count += w;
}

// Resumes after an error at the next comma or semicolon outside braces. A braced group is skipped
// whole, so the commas inside it do not stop the scan.
void skiptoend()
{
    while (token != tcomma && token != tsemi && token != teof) {
        if (token == tlbrace) {
            int depth = 0;
            do {
                if (token == tlbrace)
                    depth++;
                else if (token == trbrace)
                    depth--;
                gettok();
            } while (depth > 0 && token != teof);
            continue;
        }
        gettok();
    }
}

// An int constant's value as a floating value: an unsigned constant is
// taken unsigned, as the conversion table takes it.
double intvalue(const exnode *n)
{
    return basetype(n->type) == tunsigned && !isderived(n->type) ? double(uint32_t(n->value)) : double(n->value);
}

void initconst(exnode *n, typeword t)
{
    // Pointers and other derived types are written as a 4-byte long, whatever their base type.
    typeword b = isderived(t) ? typeword(tint) : basetype(t);
    switch (b) {
    case tchar:
    case tuchar:
        // Cut to the low byte and printed signed, so 200 comes out as -56.
        putline("dc.b " + std::to_string(int8_t(uint8_t(n->value))));
        return;
    case tshort:
    case tushort:
        putline("dc.w " + std::to_string(int16_t(uint16_t(n->value))));
        return;
    case tfloat: {
        float f = n->op == tdouble_ ? float(dblconst(n)) : n->op == lfloat ? 0.0f : float(intvalue(n));
        uint32_t bits;
        // An lfloat node already holds the bit pattern in value, so it is copied and not
        // converted.
        if (n->op == lfloat)
            bits = uint32_t(n->value);
        else
            std::memcpy(&bits, &f, 4);
        putmnem("dc.l ");
        puthex(bits);
        putnl();
        return;
    }
    case tdouble: {
        double d = n->op == tdouble_ ? dblconst(n) : intvalue(n);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        putmnem("dc.l ");
        // The high long goes first: 1.0 gives 3ff00000, then 0.
        puthex(uint32_t(bits >> 32));
        putch(',');
        puthex(uint32_t(bits));
        putnl();
        return;
    }
    default:
        putline("dc.l " + std::to_string(n->value));
        return;
    }
}

// Accepts names with fixed storage, whose address can stand in a dc.l; autos, parameters and
// registers fall to the default.
bool isstaticname(const exnode *n)
{
    if (!n || n->op != tname || !n->sym)
        return false;
    switch (n->sym->sclass) {
    case cglobal: case cextern: case cstatic: case cremext: case cremstatic: case cremglobal:
        return true;
    default:
        return false;
    }
}

// One scalar initializer; false when the value is no usable constant.
bool initscalar(typeword t)
{
    exnode *e = prepexp(expr(2));
    if (!e)
        return false;
    decay(e);
    bool ok = true;
    bool ptrtarget = isderived(t);
    int32_t off = 0;
    // Peels one trailing constant off an address such as a+2, leaving the bare operand in e and
    // the signed count in off.
    if ((e->op == tplus || e->op == tminus) && e->right && e->right->op == tint_) {
        // Negated as unsigned, because negating the lowest int would overflow.
        off = e->op == tplus ? e->right->value : int32_t(0u - uint32_t(e->right->value));
        exnode *l = e->left;
        // The operand is detached first, or freetree would release it along with the operator.
        e->left = nullptr;
        freetree(e);
        e = l;
    } else if ((e->op == tplus || e->op == tminus) && e->right) {
        ok = false;
    }
    // An array or function name stands for its address.
    exnode *addr = nullptr;
    if (ok && e->op == taddr && isstaticname(e->left))
        addr = e->left;
    else if (ok && isstaticname(e) && (isarray(e->sym->type) || isfunc(e->sym->type)))
        addr = e;
    // Already refused: the empty arm bypasses the other cases but still reaches the freetree
    // below.
    if (!ok) {
    } else if (addr) {
        if (!ptrtarget && !isintegral(basetype(t)))
            ok = false;
        else {
            // The constant counts elements of what the address points to.
            symrec *as = addr->sym;
            // A bare array name steps by its element, &name by the whole object: for int a[10],
            // a+1 adds 4 and &a+1 adds 40.
            int32_t step = addr == e ? objsize(decref(as->type), as->size, as->dims ? as->dims->next : nullptr)
                                     : objsize(as->type, as->size, as->dims);
            putmnem("dc.l ");
            dataaddr = true;
            addr->offset += int32_t(uint32_t(off) * uint32_t(step ? step : 1));
            putopnd(tname, addr, 0);
            dataaddr = false;
            putnl();
        }
    } else if (e->op == tstring && off == 0 && ptrtarget) {
        putmnem("dc.l ");
        if (e->bytes)
            spillstr(e);
        putlabref(e->offset);
        putnl();
    } else if (e->op == tint_ && off == 0) {
        initconst(e, t);
    } else if ((e->op == tdouble_ || e->op == lfloat) && off == 0 && !ptrtarget) {
        if (isintegral(basetype(t))) {
            e->value = e->op == tdouble_ ? dtoi(dblconst(e)) : 0;
            e->op = tint_;
            if (e->bytes)
                xfree(e->bytes);
            // Cleared because the node lives on and is passed to freetree later.
            e->bytes = nullptr;
        }
        initconst(e, t);
    } else {
        ok = false;
    }
    freetree(e);
    return ok;
}

bool initlist(typeword t, symrec *sym, symrec *tag, dimcell *dims, int depth);

bool initstruct(typeword t, symrec *tag, int depth)
{
    putalign(t, tag);
    bitacc acc;
    memcell *m = tag->members;
    while (m && token != trbrace) {
        symrec *ms = m->member;
        if (ms->type & bitfieldflag) {
            exnode *e = prepexp(expr(2));
            if (e && !isintegral(basetype(e->type)) && !isderived(e->type))
                coerce(e, tint, nullptr);
            if (!e || e->op != tint_) {
                errnum(19);
                freetree(e);
                return false;
            }
            bfput(acc, e->value, ms);
            freetree(e);
        } else {
            // Pending bits must go out before an ordinary member's data, padded to that member's
            // offset.
            bfflush(acc, int64_t(ms->value) * 8);
            if (!initlist(ms->type, ms, ms->tag, ms->dims, depth + 1))
                return false;
        }
        m = m->next;
        // Tested after moving on, so the comma behind the last member stays for the enclosing
        // level, which needs it when this struct has no braces of its own.
        if (!m || token != tcomma)
            break;
        gettok();
    }
    // Members without an initializer become zero. Bit-fields still go through bfput, since they
    // may share a byte with initialised ones.
    for (; m; m = m->next) {
        symrec *ms = m->member;
        if (ms->type & bitfieldflag) {
            bfput(acc, 0, ms);
        } else {
            bfflush(acc, int64_t(ms->value) * 8);
            putdz(objsize(ms->type, ms->size, ms->dims), evenalign(ms->type, ms->tag));
        }
    }
    bfflush(acc, int64_t(tag->size) * 8);
    putalign(t, tag);
    return true;
}

bool initlist(typeword t, symrec *sym, symrec *tag, dimcell *dims, int depth)
{
    // Only a struct that holds itself, left by a broken declaration, nests
    // this deep; it must not take the stack with it.
    if (depth > 500) {
        errnum(87);
        skiptoend();
        return false;
    }
    bool brace = false;
    if (depth == 0) {
        // Depth 0 demands the opening brace; deeper levels take one only if it is there.
        brace = need(tlbrace) == 0;
    } else if (token == tlbrace) {
        gettok();
        brace = true;
    }
    bool ok = true;
    if (isarray(t) && plainchar(decref(t)) && token == tstring) {
        // The extra byte is the terminating zero that std::string keeps behind its data.
        putstrdata(0, reinterpret_cast<const unsigned char *>(strbuf.data()), strbuf.size() + 1, asmout);
        int32_t len = strsize;
        int32_t n = dims ? dims->dim : 0;
        // strsize counts the zero: "ab" in char[5] has len 3 and gets 2 more zero bytes, while an
        // open dimension is set to 3.
        if (n && len > n)
            errnum(86);
        else if (n)
            putdz(n - len, false);
        else if (dims)
            dims->dim = len;
        gettok();
    } else if (isarray(t)) {
        int32_t n = dims ? dims->dim : 0;
        typeword et = decref(t);
        dimcell *edims = dims ? dims->next : nullptr;
        int32_t es = isstruct(et) && tag ? tag->size : sym->size;
        int32_t read = 0;
        while (token != trbrace) {
            if (!initlist(et, sym, tag, edims, depth + 1)) {
                ok = false;
                break;
            }
            read++;
            // A full array stops before the comma. For int a[2][3] = {1,2,3,4} the first row takes
            // three values, the outer loop takes the comma, and the second row reads 4 and pads 8
            // bytes.
            if (n && read == n)
                break;
            if (token != tcomma)
                break;
            gettok();
        }
        if (ok) {
            // An array of open length gets its dimension from the number of elements read.
            if (!n && dims)
                dims->dim = read;
            else if (read < n)
                putdz(int64_t(n - read) * objsize(et, es, edims), false);
        }
    } else if (t == tunion) {
        errnum(10);
        ok = false;
    } else if (t == tstruct) {
        if (!tag || !tag->members) {
            errnum(14);
            ok = false;
        } else {
            ok = initstruct(t, tag, depth);
        }
    } else if (!initscalar(t)) {
        errnum(19);
        ok = false;
    }
    if (!ok) {
        skiptoend();
        return false;
    }
    // Only a level that owns a brace accepts a trailing comma and the closing brace; others leave
    // both to their caller.
    if (depth == 0 || brace) {
        if (token == tcomma)
            gettok();
        if (token == trbrace) {
            gettok();
        } else {
            errnum(88);
            skiptoend();
            return false;
        }
    }
    return true;
}

} // namespace

void initdecl(symrec *s, int cls, typeword t)
{
    if (cls == cextern || cls == ctypedef || cls == cremext) {
        errnum(14);
        skiptoend();
        return;
    }
    setsect(cls);
    putalign(t, s->tag);
    // A static inside a block is labelled by number, one at file level by name.
    if (blocklevel > 0) {
        putlabref(s->value);
    } else {
        putglobal(s->name, cls == cglobal || cls == cremglobal);
    }
    gettok(); // the "="
    bool ok;
    // The starting depth decides whether braces are required: structs and most arrays start at 0,
    // while scalars and character arrays start at 1, so that a bare value or string is accepted.
    if (t == tstruct)
        ok = initlist(t, s, s->tag, nullptr, 0);
    else if (isarray(t))
        ok = initlist(t, s, s->tag, s->dims, plainchar(decref(t)) ? 1 : 0);
    else
        ok = initlist(t, s, s->tag, nullptr, 1);
    // A failure can leave a dc line half written; it is ended here so that later output starts on
    // a fresh line.
    if (!ok && lineopen)
        putnl();
    setsect(0);
}

} // namespace kcc
