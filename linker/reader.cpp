// Pass 1: reading the psect records of the object files, defining the
// linker's own symbols, and one front-to-back search of the libraries.
#include "kld.h"

#include <cstring>

namespace kld {

namespace {

// Static because setvbuf keeps using it after openin returns; one buffer is enough since openin
// closes the previous stream first.
char inbuf[1 << 16];

void readbytes(void *dst, std::size_t n)
{
    if (std::fread(dst, 1, n, ld.in) != n)
        readerror();
}

} // namespace

std::uint16_t rd2()
{
    int a = getc_unlocked(ld.in), b = getc_unlocked(ld.in);
    if (b == EOF)
        readerror();
    return static_cast<std::uint16_t>((a << 8) | b);
}

std::uint32_t rd4()
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        int c = getc_unlocked(ld.in);
        if (c == EOF)
            readerror();
        v = (v << 8) | static_cast<std::uint32_t>(c);
    }
    return v;
}

namespace {

void skip(long long n)
{
    // Seeking past the end of a regular file succeeds, so a body cut short shows up only at the
    // next read.
    if (n && fseeko(ld.in, static_cast<off_t>(n), SEEK_CUR) != 0)
        readerror();
}

std::uint32_t be32(const unsigned char *b)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not overflow a
    // signed int.
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::uint16_t be16(const unsigned char *b) { return static_cast<std::uint16_t>((b[0] << 8) | b[1]); }

// Counts one rofref for the reserve of the pointer tables.
void countref(bool record)
{
    // Both fields are read even when nothing is counted, to keep the stream in step. References
    // located in code are not counted, only those in initialised data, sorted by whether they
    // point to data or code.
    std::uint16_t f = rd2();
    rd4();
    if (!record || (f & refcode))
        return;
    int k = f & refarea;
    if (k <= RDA)
        ++ld.dataptrs;
    else if (k == COD)
        ++ld.codeptrs;
}

// Reads the reference part of a record. A null p means the psect was dropped: the same bytes are
// consumed, but nothing is recorded.
void readrefs(psectrec *p)
{
    // Static so that its capacity is reused from one psect to the next; it is cleared on entry.
    static std::vector<extref> exts;
    exts.clear();
    std::uint16_t next = rd2();
    if (p)
        p->exts.reserve(next);
    for (unsigned i = 0; i < next; ++i) {
        std::string name = readname();
        std::uint16_t n = rd2();
        if (p)
            exts.push_back({std::move(name), n, 0});
        for (unsigned k = 0; k < n; ++k)
            countref(p != nullptr);
    }
    if (p)
        addrefs(exts, p);
    std::uint16_t nloc = rd2();
    for (unsigned k = 0; k < nloc; ++k)
        countref(p != nullptr);
    // These bytes close the record and must be consumed, or the next header would be read from the
    // wrong place.
    unsigned char reserved[16];
    readbytes(reserved, sizeof reserved);
}

// Reads the rest of a record after its header and name. An object file's psect is always kept; a
// library's is kept if it is empty or defines an unresolved name.
void readpsect(const rofhdr &h, bool library, const std::string &name)
{
    ld.psects.emplace_back();
    // A deque does not move its elements when it grows at the end, so this pointer stays valid in
    // the symbols and in ld.root.
    psectrec *p = &ld.psects.back();
    p->version = h.rofver;
    p->typelang = h.typelang;
    p->size[MEM] = h.memsize;
    p->size[DAT] = h.datsize;
    p->size[RME] = h.rmesize;
    p->size[RDA] = h.rdasize;
    p->size[COD] = h.codsize;
    p->size[DBG] = h.dbgsize;
    p->stack = h.stksize;
    p->entry = h.execent;
    p->trap = static_cast<std::int32_t>(h.trapent);
    p->file = ld.curfile;
    p->name = name;

    // True only for a library psect whose six sizes are all zero. Such a psect is kept, but only
    // with those definitions that are awaited.
    bool empty = library;
    for (std::uint32_t s : p->size)
        if (s)
            empty = false;

    std::uint16_t ndefs = rd2();
    for (unsigned i = 0; i < ndefs; ++i) {
        std::string dname = readname();
        std::uint16_t type = rd2();
        std::uint32_t value = rd4();
        // The test comes after type and value have been read, so skipping a name leaves the stream
        // at the next definition.
        if (empty && !findunreskeep(dname))
            continue;
        symdef *d = newsym();
        d->name = std::move(dname);
        d->type = type;
        d->value = static_cast<std::int32_t>(value);
        d->psect = p;
        // Prepending leaves the list in reverse file order.
        d->next = p->defs;
        p->defs = d;
    }

    symdef *found = nullptr;
    if (!library || empty) {
        p->flags |= psincluded;
    } else {
        for (symdef *d = p->defs; d; d = d->next)
            if (findunreskeep(d->name)) {
                found = d;
                break;
            }
        if (!found) {
            // Not needed: its definitions go, the rest of the record is passed over.
            for (symdef *d = p->defs; d; d = d->next)
                d->psect = nullptr;
            // The psect is still the last element, so this removes exactly the one added above.
            ld.psects.pop_back();
            skip(static_cast<long long>(h.codsize) + h.datsize + h.rdasize + h.dbgsize);
            readrefs(nullptr);
            return;
        }
    }

    // The definitions are handed over before readrefs passes on the psect's external references.
    installdefs(p, found);
    if (h.typelang)
        ld.root = p;
    // Saved before the skip, so the code and data can be found again by offset.
    p->bodyoff = ftello(ld.in);
    skip(static_cast<long long>(h.codsize) + h.datsize + h.rdasize + h.dbgsize);
    readrefs(p);
}

// Defines a linker symbol on the root psect, marked as referenced. If install returns an existing
// entry, the new symbol is unhooked from the head of the list and the existing one is returned.
// ld.root must be set.
symdef *defsym(const char *name, int kind)
{
    symdef *s = newsym();
    s->name = name;
    s->type = static_cast<std::uint16_t>(kind | symrefd);
    s->psect = ld.root;
    s->next = ld.root->defs;
    ld.root->defs = s;
    if (symdef *e = install(s)) {
        ld.root->defs = s->next;
        return e;
    }
    return s;
}

// Reads one header and the psect name and applies the checks that both
// object files and libraries get; false at the end of the file.
bool nextpsect(rofhdr &h, std::string &name, bool first)
{
    if (!readhdr(h, first))
        return false;
    // Read before the checks, so their messages can name the psect.
    name = readname();
    const char *f = ld.curfile.c_str();
    if (h.asmerrs)
        fatal("psect '%s' in file '%s' contains assembly errors", name.c_str(), f);
    if (h.rofver > rofmaxver)
        fatal("psect '%s' in file '%s' created by assembler too new for this linker", name.c_str(), f);
    return true;
}

// Below version 4, code of 0x7FFF bytes passes and 0x8000 is refused.
void oldcheck(const rofhdr &h, const std::string &name)
{
    if (h.rofver < 4 && h.codsize >= 0x8000)
        fatal("psect '%s' in file '%s' rof<4 and code>32k.\n\tMust be re-assembled.", name.c_str(),
              ld.curfile.c_str());
}

} // namespace

void readerror() { fatal("error reading input file %s", ld.curfile.c_str()); }

// Makes path the current input. failmsg is a format that receives the path as its one argument.
void openin(const std::string &path, const char *failmsg)
{
    if (ld.in)
        std::fclose(ld.in);
    ld.in = std::fopen(path.c_str(), "rb");
    ld.infile = path;
    if (!ld.in)
        fatal(failmsg, path.c_str());
    // setvbuf has to come before the first read on the stream.
    std::setvbuf(ld.in, inbuf, _IOFBF, sizeof inbuf);
}

// A header cut short is reported: at the start of a file it is not an
// object file at all, later it is a truncated one.
bool readhdr(rofhdr &h, bool first)
{
    // Room for the 44 fixed bytes and at most 12 that depend on the version.
    unsigned char b[56];
    std::size_t n = std::fread(b, 1, 44, ld.in);
    // No bytes and no error after at least one psect is the normal end of a file.
    if (n == 0 && !std::ferror(ld.in) && !first)
        return false;
    auto shortfile = [&]() {
        if (first)
            fatal("file '%s' is not a relocatable module", ld.curfile.c_str());
        readerror();
    };
    // Checked before the length, so a short file with another sync word is reported for what it
    // is.
    if (n >= 4) {
        h.sync = be32(b);
        if (h.sync == sync6809)
            fatal("file '%s' contains a 6809 module", ld.curfile.c_str());
        if (h.sync != rofsync)
            fatal("file '%s' is not a relocatable module", ld.curfile.c_str());
    }
    if (n < 44)
        shortfile();
    h.typelang = be16(b + 4);
    h.attrrev = be16(b + 6);
    h.asmerrs = be16(b + 8);
    h.rofver = be16(b + 10);
    std::memcpy(h.asmdate, b + 12, 6);
    h.edition = be16(b + 18);
    h.memsize = be32(b + 20);
    h.datsize = be32(b + 24);
    h.codsize = be32(b + 28);
    h.stksize = be32(b + 32);
    h.execent = be32(b + 36);
    h.trapent = be32(b + 40);
    // Later versions add one 4-byte size each: version 8 has 8 extra bytes, giving RME and RDA,
    // while the debug size becomes 0.
    std::size_t extra = h.rofver >= 9 ? 12 : h.rofver >= 8 ? 8 : h.rofver >= 5 ? 4 : 0;
    if (extra && std::fread(b + 44, 1, extra, ld.in) != extra)
        shortfile();
    h.rmesize = extra >= 4 ? be32(b + 44) : 0;
    h.rdasize = extra >= 8 ? be32(b + 48) : 0;
    h.dbgsize = extra >= 12 ? be32(b + 52) : 0;
    return true;
}

std::string readname()
{
    char buf[255];
    int n = 0;
    for (; n < 255; ++n) {
        int c = getc_unlocked(ld.in);
        if (c == EOF)
            readerror();
        if (c == 0)
            return std::string(buf, static_cast<std::size_t>(n));
        buf[n] = static_cast<char>(c);
    }
    // A name of the full 255 characters still has its terminating zero;
    // anything else there is no name the object format can hold.
    if (getc_unlocked(ld.in) != 0)
        readerror();
    return std::string(buf, static_cast<std::size_t>(n));
}

// Reads all object files first, so the root and the unresolved names are known before the
// libraries are searched. The linker's own symbols come in between, since defsym needs the root.
void pass1()
{
    rofhdr h;
    std::string name;
    for (const std::string &path : ld.opt.files) {
        ld.curfile = path;
        openin(path, "can't open '%s'");
        // first makes an empty or cut-off file count as no object file, rather than as a normal
        // end or a read error.
        for (bool first = true; nextpsect(h, name, first); first = false) {
            if (h.typelang) {
                if (ld.root)
                    fatal("root psect found in both %s and %s", ld.root->file.c_str(), path.c_str());
                ld.roottypelang = h.typelang;
                ld.rootattr = h.attrrev;
                if (!ld.opt.edition)
                    ld.rootedition = h.edition;
            }
            oldcheck(h, name);
            readpsect(h, false, name);
        }
    }

    if (!ld.root)
        fatal("no root psect found");
    // The high byte is the type, the low byte the language: 0x0101 sets objcode and progortrap,
    // and 0x0B01 sets trapmod as well.
    int type = ld.roottypelang >> 8, lang = ld.roottypelang & 0xFF;
    ld.objcode = lang == 1;
    // A program or trap-handler type only has its layout in object code;
    // in any other language the root makes a plain module.
    ld.trapmod = type == 0x0B && ld.objcode;
    ld.progortrap = (type == 1 || type == 0x0B) && ld.objcode;
    if (ld.opt.edition)
        ld.rootedition = ld.opt.edition;

    ld.s_etext = defsym("etext", COD);
    ld.s_btext = defsym("btext", COD);
    ld.s_end = defsym("end", DAT);
    ld.s_bname = defsym("bname", COD);
    if (ld.progortrap)
        ld.s_jmptbl = defsym("_jmptbl", DAT);
    if (ld.opt.raw) {
        ld.s_edata = defsym("edata", COD);
        ld.s_dsize = defsym("dsize", COD);
    }

    // A psect passed over is not visited again, even if a later one refers to it, so the order of
    // libraries and of the psects in them matters.
    for (const std::string &path : ld.opt.libs) {
        ld.curfile = path;
        openin(path, "can't open '%s'");
        for (bool first = true; nextpsect(h, name, first); first = false) {
            oldcheck(h, name);
            if (h.typelang)
                fatal("root psect found in both %s and %s", ld.root->file.c_str(), path.c_str());
            readpsect(h, true, name);
            // Tested after each psect, so the first library is opened and its first psect read
            // even when nothing is unresolved.
            if (ld.ring.empty())
                return;
        }
    }
}

} // namespace kld
