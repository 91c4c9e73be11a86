// The output phase: header values, pass 2, the initialised-data block,
// the jump table and the loader's pointer tables, and the module CRC; or
// a raw binary image with no header, name or CRC.
#include "bytes.h"
#include "crc.h"
#include "kld.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kld {

namespace {

// Stores big-endian and grows the image when pos lies past its end. Growth may move the bytes, so
// a pointer into img does not outlive a call.
void set16(std::vector<unsigned char> &img, std::size_t pos, std::uint32_t v)
{
    if (img.size() < pos + 2)
        img.resize(pos + 2);
    img[pos] = static_cast<unsigned char>(v >> 8);
    img[pos + 1] = static_cast<unsigned char>(v);
}

void set32(std::vector<unsigned char> &img, std::size_t pos, std::uint32_t v)
{
    set16(img, pos, v >> 16);
    set16(img, pos + 2, v & 0xFFFF);
}

void writecheck()
{
    if (std::ferror(ld.out))
        fatal("error writing file %s", ld.opt.outpath.c_str());
}

void dbgcheck()
{
    if (ld.dbg && std::ferror(ld.dbg))
        fatal("error writing debug file");
}

// The low 16 bits of a symbol a psect may define to set a header field.
std::uint16_t sysval(const char *name, std::uint16_t fallback)
{
    symdef *s = lookup(name);
    return s ? static_cast<std::uint16_t>(s->value) : fallback;
}

struct header {
    std::uint32_t modsize = 0, owner = 0, nameoff = 0, cmntoff = 0;
    std::uint16_t perm = 0, typelang = 0, attrrev = 0, edition = 0, ident = 0;
    std::uint32_t execoff = 0, trapoff = 0, datasize = 0, stksize = 0, idataoff = 0, irefsoff = 0;
};

// The header has three lengths: 48 bytes end with the parity word, 60 add the entry, trap and data
// size, 72 add the stack size and the two data offsets. The caller must have sized img to hsize,
// since the loop below indexes it directly.
void putheader(std::vector<unsigned char> &img, const header &h, int hsize)
{
    set16(img, 0, 0x4AFC);
    set16(img, 2, 1);
    set32(img, 4, h.modsize);
    set32(img, 8, h.owner);
    set32(img, 12, h.nameoff);
    set16(img, 16, h.perm);
    set16(img, 18, h.typelang);
    set16(img, 20, h.attrrev);
    set16(img, 22, h.edition);
    set32(img, 24, h.cmntoff);
    set32(img, 28, 0);
    set16(img, 32, h.ident);
    for (int i = 34; i < 46; ++i)
        img[i] = 0;
    // The parity is taken over the words before it, so it has to follow them; a later change to
    // any of those needs it computed again.
    set16(img, 46, hdrparity(img.data()));
    if (hsize >= 60) {
        set32(img, 48, h.execoff);
        set32(img, 52, h.trapoff);
        set32(img, 56, h.datasize);
    }
    if (hsize >= 72) {
        set32(img, 60, h.stksize);
        set32(img, 64, h.idataoff);
        set32(img, 68, h.irefsoff);
    }
}

// Clears the whole field of ld.namelen bytes, then copies the name without its null, so the
// terminator and padding come from the fill. ld.namelen must therefore exceed the name's length.
void putname(std::size_t pos)
{
    if (ld.image.size() < pos + ld.namelen)
        ld.image.resize(pos + ld.namelen);
    std::fill(ld.image.begin() + static_cast<long>(pos), ld.image.begin() + static_cast<long>(pos + ld.namelen), 0);
    std::memcpy(ld.image.data() + pos, ld.opt.modname.data(), ld.opt.modname.size());
}

} // namespace

// Is 1 from the opening of the output file until it has been closed; a fatal exit in between
// leaves it set.
volatile int outopen = 0;


// Packs a decimal "group.user" into two 16-bit halves: "1.25" gives 0x00010019. A null string, a
// missing dot or any other non-digit gives the fallback, group 1 user 0. An empty side counts as
// 0, and a larger number keeps its low 16 bits.
std::uint32_t parseowner(const char *g)
{
    constexpr std::uint32_t fallback = 0x10000;
    if (!g)
        return fallback;
    const char *dot = std::strchr(g, '.');
    if (!dot)
        return fallback;
    std::uint32_t group = 0, user = 0;
    for (const char *p = g; p < dot; ++p) {
        if (*p < '0' || *p > '9')
            return fallback;
        group = group * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    for (const char *p = dot + 1; *p; ++p) {
        if (*p < '0' || *p > '9')
            return fallback;
        user = user * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    return ((group & 0xFFFF) << 16) | (user & 0xFFFF);
}

std::uint16_t sysident()
{
    std::FILE *f = std::fopen("/dd/sys/sysident", "r");
    if (!f) {
        errno = 0; // a missing ident file is no error of the run
        return 0;
    }
    char line[100] = {};
    if (!std::fgets(line, sizeof line, f))
        line[0] = 0;
    std::fclose(f);
    return static_cast<std::uint16_t>(decnum(line));
}

// Prefers an stb directory beside the output: "out/prog" with ".stb" tries "out/stb/prog.stb" and
// then "out/prog.stb". Returns null when neither opens, which the callers test.
std::FILE *openaux(const std::string &path, const std::string &mode, const std::string &suffix)
{
    std::string name = path + suffix;
    std::size_t slash = name.rfind('/');
    std::string tried = slash == std::string::npos ? "stb/" + name
                                                   : name.substr(0, slash) + "/stb/" + name.substr(slash + 1);
    if (std::FILE *f = std::fopen(tried.c_str(), mode.c_str()))
        return f;
    errno = 0;
    return std::fopen(name.c_str(), mode.c_str());
}

// Carries acc over the first length bytes of f, or fewer if the file ends early, and leaves the
// final zero byte and complement to the caller.
std::uint32_t crcfile(std::FILE *f, std::uint32_t length, std::uint32_t acc)
{
    unsigned char buf[2048];
    std::fseek(f, 0, SEEK_SET);
    while (length) {
        std::size_t want = length < sizeof buf ? length : sizeof buf;
        std::size_t got = std::fread(buf, 1, want, f);
        if (std::ferror(f))
            fatal("error writing file %s", ld.opt.outpath.c_str());
        if (!got)
            break;
        acc = updcrc(buf, got, acc);
        length -= static_cast<std::uint32_t>(got);
    }
    // A stream open for update needs a seek between a read and a following write; this one moves
    // nothing.
    std::fseek(f, 0, SEEK_CUR);
    return acc;
}

// Half the room for both pointer tables; writemod doubles it. Each table may need h + 1 group
// heads and an end long, 4 * h + 8 bytes. One byte per pointer here becomes, when doubled, the two
// bytes its offset takes. With four pointers and 0x12000 bytes of data, h is 1 and the result 16;
// doubled, 32 bytes hold two tables of 12 plus four offsets of 2.
std::uint32_t drefspace()
{
    if (ld.codeptrs == 0 && ld.dataptrs == 0)
        return 4;
    std::uint32_t jt = ld.opt.jumptab ? 6u * ld.guess : 0;
    std::uint32_t h = (jt + ld.tot[MEM] + ld.tot[DAT] + ld.tot[RDA]) >> 16;
    return 4 * h + 8 + ld.codeptrs + ld.dataptrs;
}

// One table: a group per high half of the offsets, in ascending order,
// each group's offsets in the order they were found.
void putdrefs(std::vector<unsigned char> &img, std::size_t &pos, const dreflist &list)
{
    dreflist sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [](std::uint32_t a, std::uint32_t b) { return (a >> 16) < (b >> 16); });
    std::size_t i = 0;
    while (i < sorted.size()) {
        std::uint32_t hi = sorted[i] >> 16;
        std::size_t j = i;
        // The count is a 16-bit word, so a group of more than 65535 offsets is split under a
        // repeated high half. Offsets 0x12, 0x10004 and 0x10008 come out as the words 0, 1, 0012,
        // then 1, 2, 0004, 0008.
        while (j < sorted.size() && (sorted[j] >> 16) == hi && j - i < 0xFFFF)
            ++j;
        set16(img, pos, hi);
        set16(img, pos + 2, static_cast<std::uint32_t>(j - i));
        pos += 4;
        for (; i < j; ++i, pos += 2)
            set16(img, pos, sorted[i] & 0xFFFF);
    }
    set32(img, pos, 0);
    pos += 4;
}

// Sizes are worked out first, because the end symbols must have their values before linkpsect
// applies references to them. Linking then fills the image, the jump-table slots and the pointer
// lists, so the tables can only be written afterwards, and the true module size and CRC come last.
void writemod()
{
    // With no handler installed a failed allocation throws, so the catch can report the size
    // wanted.
    std::new_handler whennone = std::set_new_handler(nullptr);
    try {
        ld.linkbuf.assign(static_cast<std::size_t>(ld.linkbufsize), 0);
    } catch (const std::bad_alloc &) {
        fatal("can't allocate link buffer. (%d bytes required)\n", static_cast<int>(ld.linkbufsize));
    }
    std::set_new_handler(whennone);
    ld.crcacc = crcpreset;
    bool raw = ld.opt.raw;
    int hsize = !ld.objcode ? 48 : ld.progortrap ? 72 : 60;

    header h;
    h.modsize = ld.namelen + ld.tot[COD] + static_cast<std::uint32_t>(hsize) + 4;
    h.owner = parseowner(std::getenv("GRPUSER"));
    h.perm = sysval("_sysperm", ld.opt.perm);
    h.nameoff = static_cast<std::uint32_t>(ld.s_bname->value);
    h.typelang = ld.roottypelang;
    h.attrrev = static_cast<std::uint16_t>(sysval("_sysattr", ld.rootattr) | ld.opt.sticky);
    h.edition = sysval("_sysedit", ld.rootedition);
    h.cmntoff = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(sysval("_syscmnt", 0))));
    h.ident = sysident();
    // Kept for writestb, which puts the same values in its own header.
    ld.owner = h.owner;
    ld.perm = h.perm;
    ld.edition = h.edition;
    std::uint32_t jtsize = 0;
    std::uint32_t entrybase = static_cast<std::uint32_t>(ld.root->codebase());
    if (ld.progortrap) {
        if (ld.opt.jumptab) {
            // A slot is a 2-byte opcode and a 4-byte address. Each address is a code pointer too,
            // so the count must rise before drefspace is called.
            jtsize = 6u * ld.guess;
            ld.codeptrs += ld.guess;
        }
        std::uint32_t reserve = drefspace();
        // The 8 bytes are the two longs in front of the initialised data; the reserve for the
        // tables is an estimate, corrected once they are written.
        h.modsize += jtsize + 2 * reserve + ld.tot[DAT] + ld.tot[RDA] + 8;
        h.execoff = ld.root->entry + entrybase;
        h.trapoff = ld.root->trap >= 0 ? static_cast<std::uint32_t>(ld.root->trap) + entrybase : 0;
        h.datasize = jtsize + ld.tot[DAT] + ld.tot[RDA] + ld.tot[MEM] + ld.tot[RME];
        h.stksize = ld.stacktot;
        h.idataoff = raw ? ld.tot[COD] : ld.namelen + ld.tot[COD] + 72;
        h.irefsoff = h.idataoff + jtsize + ld.tot[DAT] + ld.tot[RDA] + 8;
    } else if (ld.objcode) {
        h.execoff = ld.root->entry + entrybase;
        h.trapoff = ld.root->trap >= 0 ? static_cast<std::uint32_t>(ld.root->trap) + entrybase : 0;
        h.datasize = ld.tot[MEM] + ld.tot[RME];
    }
    if (raw && !ld.progortrap) {
        // A raw image without data blocks ends with its code.
        h.idataoff = ld.tot[COD];
        h.irefsoff = ld.tot[COD];
    }

    ld.out = std::fopen(ld.opt.outpath.c_str(), ld.opt.outmode.c_str());
    if (!ld.out)
        fatal("can't create output file");
    outopen = 1;

    ld.image.clear();
    if (!raw) {
        ld.image.resize(static_cast<std::size_t>(hsize));
        putheader(ld.image, h, hsize);
        if (ld.progortrap && !ld.trapmod)
            putname(72);
    }

    if (ld.opt.debug && ld.tot[DBG]) {
        ld.dbg = openaux(ld.opt.outpath, ld.opt.outmode, ".dbg");
        if (!ld.dbg)
            fatal("can't create debug file");
        kas::putbe4(0xBEEFCAFE, ld.dbg);
        kas::putbe2(0, ld.dbg);
        kas::putbe4(0, ld.dbg);
        dbgcheck();
    }

    if (raw) {
        ld.s_etext->value = static_cast<std::int32_t>(h.idataoff + ld.opt.rbase);
        ld.s_edata->value = static_cast<std::int32_t>(h.irefsoff + ld.opt.rbase);
        std::uint32_t d = h.datasize + h.stksize;
        // Rounds up to a multiple of 256 that is strictly larger: both 0x1200 and 0x12FF give
        // 0x1300.
        ld.s_dsize->value = static_cast<std::int32_t>((d & ~std::uint32_t{0xFF}) + 0x100);
    } else {
        ld.s_etext->value = static_cast<std::int32_t>(h.modsize);
    }

    ld.codepos = raw ? 0 : ld.progortrap ? (ld.trapmod ? 72 : 72 + ld.namelen) : static_cast<std::size_t>(hsize);
    ld.datpos = h.idataoff + 8;
    // The jump table lies between the DAT and RDA blocks, so RDA starts past the room kept for it.
    ld.rdapos = ld.datpos + jtsize + ld.tot[DAT];
    ld.coderefs.clear();
    ld.datarefs.clear();

    // linkpsect advances the three positions as it goes, so this order must agree with the one in
    // which the psects' bases were assigned.
    for (psectrec &p : ld.psects)
        if (p.flags & psincluded)
            linkpsect(&p);
    // linkpsect keeps the input open from one psect to the next of the same file, so it is closed
    // only here.
    if (ld.in) {
        std::fclose(ld.in);
        ld.in = nullptr;
    }

    std::size_t end = ld.image.size();
    if (ld.progortrap) {
        if (ld.trapmod && !raw)
            putname(static_cast<std::size_t>(ld.nameoff));
        set32(ld.image, h.idataoff, ld.tot[MEM]);
        set32(ld.image, h.idataoff + 4, ld.tot[DAT] + jtsize + ld.tot[RDA]);
        // Room for the data blocks even when a psect left them short.
        if (ld.image.size() < h.irefsoff)
            ld.image.resize(h.irefsoff);
        if (ld.opt.jmap && ld.guess)
            say("Jumptable information: guess=%d Actual=%d\n\n", ld.guess, ld.actual);
        if (ld.opt.jmap)
            say("  Name      Offset  Indx Roff Count Data Offset\n");
        std::size_t pos = h.idataoff + 8 + ld.tot[DAT];
        // Runs over all the guessed slots, not just those used: an unused one jumps to 0 but still
        // gets its pointer entry. The address lies 2 bytes into its slot, so with jtbase 0x100
        // slot 2 has its field at 0x10E.
        for (unsigned i = 0; i < jtsize / 6; ++i, pos += 6) {
            std::uint32_t addr = 0;
            std::uint32_t field = static_cast<std::uint32_t>(ld.jtbase) + 6 * i + 2;
            if (i < ld.slots.size()) {
                symdef *s = ld.slots[i];
                addr = static_cast<std::uint32_t>(s->value) - ld.opt.rbase;
                if (ld.opt.jmap)
                    say("  %-8.8s %08lx %04x %04x %5d %lx\n", s->name.c_str(),
                        static_cast<unsigned long>(static_cast<std::uint32_t>(s->value)),
                        static_cast<unsigned>(s->slot & 0xFFFF), 6 * i + 2, s->uses,
                        static_cast<unsigned long>(field));
            }
            // The opcode is jmp with an absolute long address. A replaced call enters the slot
            // here, while a replaced lea or pea reads the address 2 bytes further on.
            set16(ld.image, pos, 0x4EF9);
            set32(ld.image, pos + 2, addr);
            ld.coderefs.push_back(field - static_cast<std::uint32_t>(ld.bias));
        }
        if (ld.opt.jmap)
            say("\f");
        pos = h.irefsoff;
        putdrefs(ld.image, pos, ld.coderefs);
        putdrefs(ld.image, pos, ld.datarefs);
        end = pos;
        // This long lies past end, so it stays in a raw image only; for a module the resize to end
        // cuts it off.
        if (ld.coderefs.empty() != ld.datarefs.empty())
            set32(ld.image, pos, 0);
        if (ld.image.size() > pos + 4)
            ld.image.resize(pos + 4);
    } else if (!raw) {
        putname(static_cast<std::size_t>(ld.nameoff));
        end = ld.image.size();
    }

    if (!raw) {
        // The module ends where its last table really ends.
        std::uint32_t modsize = static_cast<std::uint32_t>(end) + 4;
        // The header still has the estimated size. The parity covers that field, so both are
        // rewritten before the image goes out and the CRC is taken.
        if (modsize != h.modsize) {
            h.modsize = modsize;
            set32(ld.image, 4, modsize);
            set16(ld.image, 46, hdrparity(ld.image.data()));
        }
        ld.image.resize(end);
    }

    std::fwrite(ld.image.data(), 1, ld.image.size(), ld.out);
    std::fflush(ld.out);
    writecheck();
    if (!raw) {
        // The CRC covers everything but its own long: a module of 0x200 bytes is summed over 0x1FC
        // and the result stored there. The file is read back for this, so the output mode must
        // allow reading.
        std::uint32_t acc = crcfile(ld.out, h.modsize - 4, ld.crcacc);
        const unsigned char zero = 0;
        acc = updcrc(&zero, 1, acc);
        acc = ~acc & 0xFFFFFF;
        std::fseek(ld.out, static_cast<long>(h.modsize - 4), SEEK_SET);
        kas::putbe4(acc, ld.out);
        ld.modcrc = acc;
        std::fflush(ld.out);
        writecheck();
    } else {
        say("code size = %ld (0x%lX) bytes\n", static_cast<long>(ld.image.size()),
            static_cast<unsigned long>(ld.image.size()));
    }
    std::fclose(ld.out);
    ld.out = nullptr;
    outopen = 0;
    ld.linkbuf.clear();
    ld.linkbuf.shrink_to_fit();

    if (ld.dbg) {
        // Offset 6 is the long left zero at the start, behind the first long and a word; the CRC
        // was not known then.
        std::fseek(ld.dbg, 6, SEEK_SET);
        kas::putbe4(raw ? crcpreset : ld.modcrc, ld.dbg);
        std::fflush(ld.dbg);
        dbgcheck();
        std::fclose(ld.dbg);
        ld.dbg = nullptr;
    }
    // The map comes before writestb, which joins the psects' definition lists and clears
    // ld.opt.alpha.
    if (ld.opt.map)
        printmap();
    if (ld.opt.debug)
        writestb();
}

} // namespace kld
