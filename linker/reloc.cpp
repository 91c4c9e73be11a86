// Pass 2: one psect's bytes read back, every reference applied with its
// range check, distant calls and address loads turned into accesses to
// the jump table, and the pointers in initialised data noted for the
// loader's tables.
#include "getbe.h"
#include "kld.h"

#include <cstring>

namespace kld {

namespace {

// The value a byte or word field has gathered so far. The range is
// checked on the final value, so that a field patched +A and then -B
// may pass through a value its width cannot hold.
struct fieldnote {
    long long value;
    const symdef *sym;
    std::uint16_t flags;
    std::uint32_t offset;
    // A word that received a data address: a displacement from a6. The
    // assembler stores its addend in 16 bits, so an offset past 32 KB
    // arrives wrapped to a negative word; with the data bias the sum then
    // lies up to 64 KB below the true displacement, whose low 16 bits it
    // still holds.
    bool databased = false;
};

// The references that put a relocatable address into one field of
// initialised data, counted per target kind (negated ones count -1).
struct ptrnote {
    std::uint32_t dataoff;
    int code = 0, data = 0;
    bool narrow = false;
    const symdef *sym = nullptr;
    std::uint16_t flags = 0;
    std::uint32_t offset = 0;
};

psectrec *cur;
std::vector<fieldnote> notes;
std::unordered_map<unsigned long long, std::size_t> noteidx;
std::vector<ptrnote> ptrs;
std::unordered_map<std::uint32_t, std::size_t> ptridx;

std::string where(std::uint16_t f, std::uint32_t off)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(off));
    return std::string("The offending operand is at offset $") + buf + " in the " +
           ((f & refcode) ? "code" : "data") + " area\nof psect '" + cur->name + "' in file '" +
           cur->file + "'.\n";
}

std::string valueof(const symdef *s)
{
    return s ? "of symbol '" + s->name + "' " : std::string();
}

[[noreturn]] void sizeerror(const symdef *s, long long value, const char *kind, std::uint16_t f,
                            std::uint32_t off)
{
    fatal("operand size error.\nThe value %s($%lx) is too large for a %s operand.\n%s", valueof(s).c_str(),
          static_cast<unsigned long>(static_cast<std::uint32_t>(value)), kind, where(f, off).c_str());
}

[[noreturn]] void relerror(const symdef *s, std::uint16_t f, std::uint32_t off)
{
    static const char *const words[8] = {"non-remote static data", "non-remote data", "remote static data", "",
                                         "", "", "absolute (equ)", ""};
    fatal("relative reference to symbol '%s' in the %s area\n%s", s->name.c_str(), words[s->type & 7],
          where(f, off).c_str());
}

std::uint16_t get16(const unsigned char *p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

void put16(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

fieldnote *findnote(unsigned long long key)
{
    auto it = noteidx.find(key);
    return it == noteidx.end() ? nullptr : &notes[it->second];
}

void setnote(unsigned long long key, long long value, const symdef *s, std::uint16_t f, std::uint32_t off,
             bool databased = false)
{
    if (fieldnote *n = findnote(key)) {
        *n = {value, s, f, off, n->databased || databased};
        return;
    }
    noteidx[key] = notes.size();
    notes.push_back({value, s, f, off, databased});
}

// Replaces a PC-relative call or address load that cannot reach its
// target by an access through a6 to the target's jump-table entry.
// Only the three forms with a known replacement qualify.
bool viajumptable(symdef *s, unsigned char *field, std::uint32_t off, std::uint16_t f)
{
    if (!ld.opt.jumptab || !s || (f & (refcode | refremote)) != refcode || off < 2)
        return false;
    std::uint16_t op = get16(field - 2);
    std::uint16_t newop;
    int extra;
    if (op == 0x6100) { // bsr.w
        newop = 0x4EAE; // jsr (d16,a6)
        extra = 0;
    } else if ((op & 0xF1FF) == 0x41FA) { // lea (d16,pc),an
        newop = static_cast<std::uint16_t>((op & 0x0E00) | 0x206E); // movea.l (d16,a6),an
        extra = 2;
    } else if (op == 0x487A) { // pea (d16,pc)
        newop = 0x2F2E;        // move.l (d16,a6),-(a7)
        extra = 2;
    } else {
        return false;
    }
    if (!(s->type & symslot)) {
        ++ld.actual;
        if (ld.actual > ld.guess)
            fatal("jmp total > guess (%d/%d) in %s referencing %s in %s", ld.actual, ld.guess, cur->name.c_str(),
                  s->name.c_str(), s->psect->name.c_str());
        s->slot = ld.jtcounter;
        s->uses = 0;
        ld.jtcounter += 6;
        ld.slots.push_back(s);
        s->type |= symslot;
    }
    ++s->uses;
    long long disp = static_cast<long long>(s->slot) + extra;
    if (disp < -32768 || disp > 32767)
        sizeerror(s, disp, "pc relative (word)", f, off);
    put16(field - 2, newop);
    put16(field, static_cast<std::uint32_t>(disp));
    return true;
}

void notepointer(std::uint32_t dataoff, int kind, bool neg, bool narrow, const symdef *s, std::uint16_t f,
                 std::uint32_t off)
{
    auto it = ptridx.find(dataoff);
    ptrnote *n;
    if (it == ptridx.end()) {
        ptridx[dataoff] = ptrs.size();
        ptrs.push_back({});
        n = &ptrs.back();
        n->dataoff = dataoff;
        n->sym = s;
        n->flags = f;
        n->offset = off;
    } else {
        n = &ptrs[it->second];
    }
    (kind == COD ? n->code : n->data) += neg ? -1 : 1;
    n->narrow |= narrow;
}

void relocate(std::uint16_t f, std::uint32_t off, symdef *s)
{
    psectrec *p = cur;
    unsigned char *buf = ld.linkbuf.data();
    std::size_t start;
    std::uint32_t areasize;
    int area; // 0 DAT, 1 RDA, 2 code, 3 debug
    bool code = f & refcode, remote = f & refremote;
    if (code && !remote) {
        start = 0, areasize = p->size[COD], area = 2;
    } else if (code) {
        start = std::size_t{p->size[COD]} + p->size[DAT] + p->size[RDA], areasize = p->size[DBG], area = 3;
    } else if (!remote) {
        start = p->size[COD], areasize = p->size[DAT], area = 0;
    } else {
        start = std::size_t{p->size[COD]} + p->size[DAT], areasize = p->size[RDA], area = 1;
    }
    int width = (f & refsize) == refbyte ? 1 : (f & refsize) == refword ? 2 : (f & refsize) == reflong ? 4 : 0;
    if (width && static_cast<unsigned long long>(off) + width > areasize)
        fatal("reference location error(%x)", f);
    unsigned char *field = buf + start + off;
    bool idata = !code;
    bool raw = ld.opt.raw;

    std::uint32_t v;
    int target;
    if (s) {
        target = s->type & 7;
        v = static_cast<std::uint32_t>(s->value);
        if (f & refpcrel) {
            if (target != COD)
                relerror(s, f, off);
            v -= static_cast<std::uint32_t>(p->codebase()) + (p->version >= 4 ? off : 0);
        } else if (idata) {
            if (target == COD) {
                if (raw)
                    v -= ld.opt.rbase;
            } else if (target <= RDA) {
                v -= static_cast<std::uint32_t>(ld.bias);
            }
        }
    } else {
        target = f & refarea;
        if (target <= RDA) {
            v = static_cast<std::uint32_t>(p->base[target]);
            if (idata)
                v -= static_cast<std::uint32_t>(ld.bias);
        } else if (target == COD) {
            v = static_cast<std::uint32_t>(p->codebase());
            if (raw && idata)
                v -= ld.opt.rbase;
        } else {
            fatal("unknown reference type %02x", target);
        }
    }
    if (f & refneg)
        v = 0u - v;
    long long sv = static_cast<std::int32_t>(v);

    unsigned long long key = (static_cast<unsigned long long>(area) << 32) | off;
    switch (width) {
    case 1: {
        fieldnote *n = findnote(key);
        long long now = (n ? n->value : static_cast<signed char>(field[0])) + sv;
        if ((f & refpcrel) && (now < -128 || now > 127))
            sizeerror(s, now, "byte", f, off);
        field[0] = static_cast<unsigned char>(now);
        setnote(key, now, s, f, off);
        break;
    }
    case 2: {
        fieldnote *n = findnote(key);
        long long now = (n ? n->value : static_cast<std::int16_t>(get16(field))) + sv;
        if ((f & refpcrel) && (now < -32768 || now > 32767)) {
            if (!viajumptable(s, field, off, f))
                sizeerror(s, now, "pc relative (word)", f, off);
            setnote(key, static_cast<std::int16_t>(get16(field)), s, static_cast<std::uint16_t>(f & ~refpcrel),
                    off);
            break;
        }
        put16(field, static_cast<std::uint32_t>(now));
        setnote(key, now, s, f, off, !(f & refpcrel) && target <= RDA);
        break;
    }
    case 4: {
        std::uint32_t old = (std::uint32_t{field[0]} << 24) | (std::uint32_t{field[1]} << 16) |
                            (std::uint32_t{field[2]} << 8) | field[3];
        std::uint32_t now = old + v;
        field[0] = static_cast<unsigned char>(now >> 24);
        field[1] = static_cast<unsigned char>(now >> 16);
        field[2] = static_cast<unsigned char>(now >> 8);
        field[3] = static_cast<unsigned char>(now);
        break;
    }
    default:
        fatal("reference location error(%x)", f);
    }

    // A PC-relative value needs no adjustment wherever the module lands.
    if (idata && target <= COD && !(f & refpcrel)) {
        std::int32_t areaoff = p->base[remote ? RDA : DAT];
        std::uint32_t dataoff = off + static_cast<std::uint32_t>(areaoff) - static_cast<std::uint32_t>(ld.bias);
        notepointer(dataoff, target, f & refneg, width != 4, s, f, off);
    }
}

// The final checks of the psect's byte and word fields, and its pointer
// fields handed to the tables: a pointer the loader can patch is a long
// that receives one relocatable address once.
void finishpsect()
{
    for (const fieldnote &n : notes) {
        bool pcrel = n.flags & refpcrel;
        if ((n.flags & refsize) == refbyte) {
            if (n.value < -128 || n.value > (pcrel ? 127 : 255))
                sizeerror(n.sym, n.value, "byte", n.flags, n.offset);
        } else if (n.value < (n.databased ? -65536 : -32768) || n.value > (pcrel ? 32767 : 65535)) {
            sizeerror(n.sym, n.value, pcrel ? "pc relative (word)" : "word", n.flags, n.offset);
        }
    }
    for (const ptrnote &n : ptrs) {
        if (n.code == 0 && n.data == 0)
            continue;
        bool once = (n.code == 1 && n.data == 0) || (n.code == 0 && n.data == 1);
        if (n.narrow || !once)
            fatal("operand size error.\nThe value %smust be a long operand added once for the loader to "
                  "relocate it.\n%s",
                  valueof(n.sym).c_str(), where(n.flags, n.offset).c_str());
        (n.code ? ld.coderefs : ld.datarefs).push_back(n.dataoff);
    }
}

void place(std::size_t pos, const unsigned char *bytes, std::size_t n)
{
    std::size_t end = pos + even(static_cast<std::uint32_t>(n));
    if (ld.image.size() < end)
        ld.image.resize(end);
    if (n)
        std::memcpy(ld.image.data() + pos, bytes, n);
}

} // namespace

void linkpsect(psectrec *p)
{
    cur = p;
    ld.curfile = p->file;
    if (!ld.in || ld.infile != p->file)
        openin(p->file, "can't reopen input file %s");
    // The definitions the references reach lie all over memory: they are
    // asked for while the psect's bytes are read.
    for (const namecell *c : p->exts)
        __builtin_prefetch(c);
    std::size_t n = std::size_t{p->size[COD]} + p->size[DAT] + p->size[RDA] + p->size[DBG];
    if (fseeko(ld.in, static_cast<off_t>(p->bodyoff), SEEK_SET) != 0 ||
        std::fread(ld.linkbuf.data(), 1, n, ld.in) != n)
        readerror();
    for (const namecell *c : p->exts)
        __builtin_prefetch(c->sym);
    notes.clear();
    noteidx.clear();
    ptrs.clear();
    ptridx.clear();

    std::uint16_t next = rd2();
    for (unsigned i = 0; i < next; ++i) {
        std::string name = readname();
        std::uint16_t count = rd2();
        // the entry's definition as pass 1 resolved it: what a search by
        // name finds now
        symdef *s = i < p->exts.size() ? p->exts[i]->sym : lookup(name);
        if (!s)
            fatal("symbol %s not found during pass 2", name.c_str());
        for (unsigned k = 0; k < count; ++k) {
            std::uint16_t f = rd2();
            std::uint32_t off = rd4();
            relocate(f, off, s);
        }
    }
    std::uint16_t nloc = rd2();
    for (unsigned k = 0; k < nloc; ++k) {
        std::uint16_t f = rd2();
        std::uint32_t off = rd4();
        relocate(f, off, nullptr);
    }
    finishpsect();

    const unsigned char *b = ld.linkbuf.data();
    place(ld.codepos, b, p->size[COD]);
    ld.codepos += even(p->size[COD]);
    b += p->size[COD];
    if (p->size[DAT]) {
        place(ld.datpos, b, p->size[DAT]);
        ld.datpos += even(p->size[DAT]);
    }
    b += p->size[DAT];
    if (p->size[RDA]) {
        place(ld.rdapos, b, p->size[RDA]);
        ld.rdapos += even(p->size[RDA]);
    }
    b += p->size[RDA];
    if (ld.dbg && p->size[DBG]) {
        std::fwrite(b, 1, p->size[DBG], ld.dbg);
        if (std::ferror(ld.dbg))
            fatal("error writing debug file");
    }
}

} // namespace kld
