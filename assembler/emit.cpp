// Value emitters with their range checks and references, the line's
// bytes into the areas of the psect, and the relocatable object record.
#include <cerrno>
#include <cstring>

#include "bytes.h"
#include "kas.h"

namespace kas {

namespace {

// One psect record, built in memory and written when the source file
// ends, so that its areas always land at the offsets its header names.
struct objrecord {
    // Set by psecthdr in the second pass and cleared by endobj. While it is false, putcode moves
    // the counters but stores no byte.
    bool started = false;
    std::vector<u8> head;         // header, name and global definitions
    std::vector<u8> area[4];      // code, initialised data, remote data, debug
    std::size_t fill[4] = {};     // bytes put into each so far
    u32 areasize[4] = {};         // sizes named in the header
    u32 statsize = 0, rstatsize = 0;
};
objrecord rec;

// Big-endian, high byte first. Bits above the low sixteen are dropped, so 0x12345 goes out as 23
// 45.
void put16(std::vector<u8> &v, u32 x)
{
    v.push_back(static_cast<u8>(x >> 8));
    v.push_back(static_cast<u8>(x));
}

void put32(std::vector<u8> &v, u32 x)
{
    put16(v, x >> 16);
    put16(v, x & 0xffff);
}

// Names longer than 255 bytes are cut, then a zero byte ends the name, so an entry takes at most
// 256 bytes.
void putname(std::vector<u8> &v, const std::string &s)
{
    std::size_t n = s.size() > 255 ? 255 : s.size();
    v.insert(v.end(), s.begin(), s.begin() + static_cast<long>(n));
    v.push_back(0);
}

u32 fieldbase()
{
    return fieldctr >= 0 ? ctr[fieldctr] : 0;
}

// True for a defined code label that is not common and passes ownlabel. foldterms may turn a
// reference to one into a plain distance, so no reference is left in the record.
bool plaincode(const symnode *s)
{
    return (s->flags & FDEF) && (s->type & 7) == KCOD && !(s->type & KCOMMON) && ownlabel(s);
}

// Both keys of a comparison hold the same linerefs, which cancels in the exclusive or. A result of
// exactly 0x40 therefore means equal flags and type with opposite 0x40 bits.
u16 termkey(const term &t)
{
    return static_cast<u16>(t.flags | t.sym->type | linerefs);
}

// Turns the terms left after folding into references at fieldbase() + off, going from the last
// term back to termbase. Terms below termbase belong to an outer user and are not touched. With no
// counter for the field, each term gives an error instead.
void flushterms(int off)
{
    for (std::size_t i = terms.size(); i-- > termbase;) {
        const term &t = terms[i];
        symnode *s = t.sym;
        if (fieldctr < 0) {
            errline("illegal external reference");
            continue;
        }
        u16 flags = static_cast<u16>(t.flags | s->type | linerefs);
        u32 where = fieldbase() + static_cast<u32>(off);
        // Labels of an earlier source file of the run lie in another
        // psect: they are reached by name like any external.
        if ((ownlabel(s) || (s->flags & FMULTI)) && !(s->type & KCOMMON)) {
            symnode *holder = (sec == SPSECT) ? &psectholder : &vsectholder;
            addref(holder, flags, where);
        } else {
            // Common symbols and externals keep their own reference list, which endobj writes
            // under the symbol's name. The two holders collect the references that go out without
            // a name.
            addref(s, flags, where);
            lineext = true;
        }
    }
    dropterms();
    // The 0x80 mark holds for one field. Left set, it would make the next field of the line
    // position-relative as well.
    linerefs &= static_cast<u16>(~0x80);
}

} // namespace

// Removes terms that need no reference. Two terms of opposite sign that pass seclabel cancel each
// other, and a plain code label in a position-relative field is resolved by subtracting the
// field's own address. What stays in terms must become references.
void foldterms(int off)
{
    for (std::size_t i = termbase; i < terms.size();) {
        const term &t = terms[i];
        bool removed = false;
        if (seclabel(t.sym)) {
            for (std::size_t j = i + 1; j < terms.size(); ++j) {
                if (seclabel(terms[j].sym) && (termkey(t) ^ termkey(terms[j])) == 0x40) {
                    // The later index goes first, since erasing i would move j down by one. After
                    // these erases t no longer refers to a valid term, so the next test has to
                    // look at removed before it touches t.
                    terms.erase(terms.begin() + static_cast<long>(j));
                    terms.erase(terms.begin() + static_cast<long>(i));
                    removed = true;
                    break;
                }
            }
        }
        if (!removed && plaincode(t.sym) && !(t.flags & 0x40) && (linerefs & 0xa0) == 0xa0) {
            // With exprval 0x120, a field base of 0x100 and off 2, the distance is 0x1E. The sum
            // is done unsigned because signed overflow would be undefined.
            exprval = static_cast<i32>(static_cast<u32>(exprval) - (fieldbase() + static_cast<u32>(off)));
            terms.erase(terms.begin() + static_cast<long>(i));
            removed = true;
        }
        // After a removal the next term has slid into place i, so the index must not move.
        if (!removed) ++i;
    }
}

// Fills the field from its last byte backwards: 0x1234 with width 2 puts 12 at off and 34 at off +
// 1. Bits that don't fit the width are dropped silently, so callers do their range check first.
void storebe(int off, u32 v, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        codebuf[off + i] = static_cast<u8>(v);
        v >>= 8;
    }
}

// Folds the value's terms against a field at foldoff and hangs what is
// left on the field at storeoff (second pass); the first pass only
// drops them.
fieldres emitfield(int width, int storeoff, int foldoff)
{
    fieldres r{exprval, false, exprnonplain};
    // The field width is coded in the 0x18 bits of linerefs: 0x08 for one byte, 0x10 for two, 0x18
    // for four. It has to be set before the terms are flushed, because each reference copies
    // linerefs into its flags.
    u16 w = width == 1 ? 0x08 : width == 2 ? 0x10 : 0x18;
    linerefs = static_cast<u16>((linerefs & ~0x18) | w);
    if (pass == 0) {
        for (std::size_t i = termbase; i < terms.size(); ++i)
            if (!plaincode(terms[i].sym)) r.nonplain = true;
        dropterms();
        linerefs &= static_cast<u16>(~0x80);
        return r;
    }
    // Read before foldterms, which may remove the very terms that count here.
    for (std::size_t i = termbase; i < terms.size(); ++i)
        if (!plaincode(terms[i].sym)) r.nonplain = true;
    foldterms(foldoff);
    // Must be taken between folding and flushing: before, it would count terms that cancel, and
    // after, the list has been dropped.
    r.symbolic = terms.size() > termbase;
    flushterms(storeoff);
    r.value = exprval;
    return r;
}

// Appends one field at codelen and moves codelen past it. The result is 1 even when the range
// check complains, so the line keeps its length and later labels don't shift.
static int emitn(int width, char kind)
{
    fieldres f = emitfield(width, codelen, codelen);
    // The first pass stores the field too: a line that names no symbol
    // has its final bytes then (the second pass may take them).
    i32 v = f.value;
    bool bad = false;
    switch (kind) {
    // Byte and word fields take signed and unsigned readings, so -1 and 255 both give FF. A
    // displacement is signed, but goes up to 65535 when the value held a term that isn't a plain
    // code label.
    case 'b': bad = v < -256 || v > 255; break;
    case 'w': bad = v < -65536 || v > 65535; break;
    case 'd': bad = v < -32768 || v > (f.nonplain ? 65535 : 32767); break;
    default: break;
    }
    if (bad) pass2error("value out of range");
    u32 stored = static_cast<u32>(v);
    // Added after the range check, so pcadjust cannot itself cause a range error. Byte fields are
    // left alone.
    if (width > 1) stored += static_cast<u32>(pcadjust);
    storebe(codelen, stored, width);
    codelen += width;
    return 1;
}

int emitb() { return emitn(1, 'b'); }
int emitw() { return emitn(2, 'w'); }
int emitdisp() { return emitn(2, 'd'); }
int emitl() { return emitn(4, 'l'); }

// Moves the current counter in both passes, then copies the bytes to an area of the record when
// the second pass is writing one. The counter has to move before the early return, or the two
// passes would disagree on addresses.
void putcode(const u8 *bytes, int count)
{
    if (locidx < 0 || count <= 0) return;
    ctr[locidx] += static_cast<u32>(count);
    if (pass != 1 || !(lineflags & FSECT) || optcount_of('O') <= 0 || !objfile || !rec.started) return;
    int region = (linekind & 6) == 6 ? 3 : (linekind & 2) ? 2 : (linekind & 4) ? 0 : 1;
    if (locidx == CDBG) region = 3;
    // Bytes beyond the size the first pass counted would land in the
    // next area; the end-of-pass check reports the difference.
    std::size_t &fill = rec.fill[region];
    // fill grows by at most room, so it never exceeds the area size and this unsigned subtraction
    // cannot wrap.
    std::size_t room = rec.areasize[region] - fill;
    std::size_t n = static_cast<std::size_t>(count) < room ? static_cast<std::size_t>(count) : room;
    if (n) std::memcpy(rec.area[region].data() + fill, bytes, n);
    fill += n;
}

// Made even: the areas with bytes get a zero byte, the others a step.
void evenloc(int c)
{
    if (!(ctr[c] & 1)) return;
    if (c == CCOD || c == CDAT || c == CRDA) {
        int saved = locidx;
        u16 savedkind = linekind, savedflags = lineflags;
        locidx = c;
        linekind = c == CCOD ? KCOD : c == CDAT ? KDAT : KRDA;
        // putcode stores bytes only for a line with FSECT, so the flag is lent for the padding
        // byte and put back afterwards along with the counter and kind.
        if (sec != STOP && sec != STOPVSECT) lineflags |= FSECT;
        u8 zero = 0;
        putcode(&zero, 1);
        locidx = saved;
        linekind = savedkind;
        lineflags = savedflags;
    } else {
        ++ctr[c];
    }
}

void objopen()
{
    objfile = std::fopen(objname.c_str(), "wb");
    if (!objfile) {
        // Saved before printf, which may change errno.
        hosterr = errno;
        std::printf("\"%s\" - ", objname.c_str());
        fatal("can't open file");
    }
}

static int gdefs;

// Each record defines the globals of its own source file only.
static bool isgdef(const symnode *s)
{
    // Requires the bits 0x80, 0x08 and 0x04 set and 0x40 clear. Counting and writing both go
    // through this test, so the count in the header matches the entries after it.
    return (s->flags & 0xcc) == 0x8c && s->deffile == filenum;
}

static void countgdef(symnode *s)
{
    if (isgdef(s)) ++gdefs;
}

static void putgdef(symnode *s)
{
    if (!isgdef(s)) return;
    putname(rec.head, s->name);
    u16 type = s->type;
    if ((type & 7) == KEQU || (type & 7) == KSET) type = (s->flags & FRELOC) ? 0 : 6;
    put16(rec.head, type);
    put32(rec.head, static_cast<u32>(s->value));
}

// Reads the operands of the psect line in both passes, and in the second one builds the header
// with its table of globals. The header can be written this early because the counters then still
// hold the sizes the first pass reached.
void psecthdr()
{
    // Static, so a psect line without operands uses the values of an earlier call. The first psect
    // of the first pass resets them.
    static std::string name = "program";
    static u16 typelang, attrrev, edition;
    static u32 stksize, execent, trapent = 0xFFFFFFFF;
    if (pass == 0 && psectcount == 1) {
        name = "program";
        typelang = attrrev = edition = 0;
        stksize = execent = 0;
        trapent = 0xFFFFFFFF;
    }
    bool ok = true;
    if (tokkind != TEOL && tokkind != TBLANK) {
        if (tokkind != TNAME) {
            errline("bad psect name");
            ok = false;
        } else {
            name = namebuf.substr(0, 255);
            nexttok();
            // Reads a comma and one operand. After a missing comma it returns 0 for the remaining
            // fields without reading on, so one mistake gives one message.
            auto field = [&](bool code) -> u32 {
                if (!ok) return 0;
                if (tokkind != ',') {
                    errline("comma expected");
                    ok = false;
                    return 0;
                }
                nexttok();
                if (code) return static_cast<u32>(codeexpr());
                return static_cast<u32>(absoperand());
            };
            typelang = static_cast<u16>(field(false));
            attrrev = static_cast<u16>(field(false));
            edition = static_cast<u16>(field(false));
            stksize = field(false);
            linerefs = 0xa0;
            execent = field(true);
            trapent = 0xFFFFFFFF;
            if (ok && tokkind == ',') trapent = field(true);
            linerefs = 0;
        }
    }
    psectattr = attrrev;
    if (pass != 1 || !objfile) return;
    rec = objrecord{};
    rec.started = true;
    std::vector<u8> &h = rec.head;
    put32(h, 0xDEADFACE);
    put16(h, typelang);
    put16(h, attrrev);
    // Lands at offset 8, after four bytes and two 16-bit fields. puterrors overwrites these two
    // bytes later, so nothing may be inserted before them without changing it too.
    put16(h, static_cast<u32>(nerrors));
    put16(h, 9);
    const std::tm &t = starttm;
    h.push_back(static_cast<u8>(t.tm_year));
    // tm_mon counts from 0, hence the added one. tm_year counts from 1900 and is stored as it is.
    h.push_back(static_cast<u8>(t.tm_mon + 1));
    h.push_back(static_cast<u8>(t.tm_mday));
    h.push_back(static_cast<u8>(t.tm_hour));
    h.push_back(static_cast<u8>(t.tm_min));
    h.push_back(static_cast<u8>(t.tm_sec));
    put16(h, edition);
    put32(h, ctr[CSTA]);
    put32(h, ctr[CDAT]);
    put32(h, ctr[CCOD]);
    put32(h, stksize);
    put32(h, execent);
    put32(h, trapent);
    put32(h, ctr[CRST]);
    put32(h, ctr[CRDA]);
    put32(h, ctr[CDBG]);
    rec.areasize[0] = ctr[CCOD];
    rec.areasize[1] = ctr[CDAT];
    rec.areasize[2] = ctr[CRDA];
    rec.areasize[3] = ctr[CDBG];
    rec.statsize = ctr[CSTA];
    // The areas get their full size at once, which gives putcode's memcpy its room. Bytes not
    // written stay zero.
    for (int i = 0; i < 4; ++i) rec.area[i].assign(rec.areasize[i], 0);
    rec.rstatsize = ctr[CRST];
    putname(h, name);
    gdefs = 0;
    // The count stands before the entries, so the symbols are walked twice.
    walkall(countgdef);
    put16(h, static_cast<u32>(gdefs));
    walkall(putgdef);
}

// Every counter must end where the first pass left it: otherwise the
// areas would not match the sizes in the header.
void phasecheck()
{
    if (!rec.started) return;
    if (ctr[CCOD] != rec.areasize[0] || ctr[CDAT] != rec.areasize[1] || ctr[CRDA] != rec.areasize[2] ||
        ctr[CDBG] != rec.areasize[3] || ctr[CSTA] != rec.statsize || ctr[CRST] != rec.rstatsize)
        errnoline("phasing error");
}

// Errors of the second pass come after the header was built, so the count at offset 8 is brought
// up to date here. It has to run before endobj, which writes and clears the record.
void puterrors()
{
    if (!objfile || !rec.started || optcount_of('O') <= 0) return;
    rec.head[8] = static_cast<u8>(nerrors >> 8);
    rec.head[9] = static_cast<u8>(nerrors);
}

static std::vector<u8> *tail;
static int nexts;

// The first test is the same one flushterms uses to pick a holder, so a symbol listed here has its
// references on its own list. Symbols without references, and equates that aren't common, get no
// entry.
static bool isextern(const symnode *s)
{
    if ((ownlabel(s) || (s->flags & FMULTI)) && !(s->type & KCOMMON)) return false;
    if (!s->refs) return false;
    u16 k = s->type & 7;
    if ((k == KEQU || k == KSET) && !(s->type & KCOMMON)) return false;
    return true;
}

static void countext(symnode *s)
{
    if (isextern(s)) ++nexts;
}

static void putrefs(const refnode *r)
{
    for (; r; r = r->next) {
        put16(*tail, r->flags);
        put32(*tail, r->offset);
    }
}

// Reverses the list in place and counts it. The old head becomes the last node, so the caller must
// store the returned pointer or lose the rest of the list.
static refnode *revrefs(refnode *r, int &n)
{
    refnode *out = nullptr;
    n = 0;
    while (r) {
        refnode *next = r->next;
        r->next = out;
        out = r;
        r = next;
        ++n;
    }
    return out;
}

static void putextern(symnode *s)
{
    if (!isextern(s)) return;
    putname(*tail, s->name);
    int n;
    s->refs = revrefs(s->refs, n);
    put16(*tail, static_cast<u32>(n));
    putrefs(s->refs);
}

static void freerefs(refnode *r)
{
    while (r) {
        refnode *next = r->next;
        delete r;
        r = next;
    }
}

static void droprefs(symnode *s)
{
    freerefs(s->refs);
    s->refs = nullptr;
}

// Puts the record together as header, the four areas, the named externals, then the unnamed
// references, and writes it with one call. References are freed afterwards, since the next record
// must start with empty lists.
void endobj()
{
    if (!objfile) return;
    // No psect was started, so there is nothing to write, but references may have been collected
    // and still have to be freed.
    if (!rec.started) {
        walkall(droprefs);
        freerefs(psectholder.refs);
        freerefs(vsectholder.refs);
        psectholder.refs = vsectholder.refs = nullptr;
        return;
    }
    std::vector<u8> out;
    out.reserve(rec.head.size() + rec.areasize[0] + rec.areasize[1] + rec.areasize[2] + rec.areasize[3] + 64);
    out = rec.head;
    for (int i = 0; i < 4; ++i) {
        const std::vector<u8> &a = rec.area[i];
        out.insert(out.end(), a.begin(), a.end());
    }
    tail = &out;
    nexts = 0;
    walkall(countext);
    put16(out, static_cast<u32>(nexts));
    walkall(putextern);
    int nloc = 0;
    // One count covers both holders, and putrefs must then write them in full to match it.
    for (refnode *r = psectholder.refs; r; r = r->next) ++nloc;
    for (refnode *r = vsectholder.refs; r; r = r->next) ++nloc;
    put16(out, static_cast<u32>(nloc));
    putrefs(psectholder.refs);
    putrefs(vsectholder.refs);
    for (int i = 0; i < 16; ++i) out.push_back(0);
    if (std::fwrite(out.data(), 1, out.size(), objfile) != out.size() || std::fflush(objfile) != 0) {
        hosterr = errno;
        fatal("error writing output file");
    }
    walkall(droprefs);
    freerefs(psectholder.refs);
    freerefs(vsectholder.refs);
    psectholder.refs = vsectholder.refs = nullptr;
    // Clears started too, so bytes put out after this point are counted but not stored.
    rec = objrecord{};
}

bool psectstarted() { return rec.started; }

} // namespace kas
