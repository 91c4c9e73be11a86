// The symbol data module for a debugger: every relocatable symbol of the
// linked module with its final value, in a module frame of its own.
#include "bytes.h"
#include "crc.h"
#include "kld.h"

namespace kld {

namespace {

void put8(std::FILE *f, int v) { std::fputc(v, f); }

} // namespace

// Runs after writemod has set ld.owner, ld.perm, ld.edition and ld.modcrc. The file is filled out
// of order: 48 zero bytes hold the header's place, and the header, the two longs at s + 6 and the
// CRC go in once the sizes are known. crcfile reads the bytes back, so the open mode must allow
// reading too.
void writestb()
{
    std::FILE *f = openaux(ld.opt.outpath, ld.opt.outmode, ".stb");
    if (!f)
        fatal("can't create symbol file");
    for (int i = 0; i < 48; ++i)
        put8(f, 0);
    std::string name = ld.opt.modname + ".stb";
    std::fwrite(name.c_str(), 1, name.size() + 1, f);
    if ((name.size() + 1) & 1)
        put8(f, 0);

    long s = std::ftell(f);
    put8(f, 1);
    put8(f, 0);
    kas::putbe4(ld.opt.raw ? crcpreset : ld.modcrc, f);
    kas::putbe4(0, f);
    kas::putbe4(0, f);
    while (std::ftell(f) % 16)
        put8(f, 0);

    long e = std::ftell(f);
    // Each later psect's definitions in front of the earlier ones, then
    // sorted by value.
    symdef *all = nullptr;
    for (psectrec &p : ld.psects) {
        if (!(p.flags & psincluded) || !p.defs)
            continue;
        symdef *last = p.defs;
        while (last->next)
            last = last->next;
        // This joins the psects' own lists for good: afterwards a later psect's defs run on into
        // those of earlier psects, so a single psect's definitions can no longer be walked alone.
        last->next = all;
        all = p.defs;
    }
    ld.opt.alpha = 0;
    int n = 0;
    std::vector<symdef *> sorted = sortsyms(all, &n);
    // An entry takes 10 bytes (value 4, type 2, name offset 4), so with e = 96 and n = 3 the first
    // name lies at 126. This holds only if n leaves out the ABS symbols, as both loops do.
    std::uint32_t nameat = static_cast<std::uint32_t>(e) + 10u * static_cast<std::uint32_t>(n);
    for (symdef *y : sorted) {
        if ((y->type & 7) == ABS)
            continue;
        kas::putbe4(static_cast<std::uint32_t>(y->value), f);
        kas::putbe2(y->type, f);
        kas::putbe4(nameat, f);
        nameat += static_cast<std::uint32_t>(y->name.size()) + 1;
    }
    for (symdef *y : sorted)
        if ((y->type & 7) != ABS)
            std::fwrite(y->name.c_str(), 1, y->name.size() + 1, f);
    if (std::ftell(f) & 1)
        put8(f, 0);

    std::uint32_t modsize = static_cast<std::uint32_t>(std::ftell(f)) + 4;
    unsigned char h[48] = {};
    auto set16 = [&](int at, std::uint32_t v) {
        h[at] = static_cast<unsigned char>(v >> 8);
        h[at + 1] = static_cast<unsigned char>(v);
    };
    auto set32 = [&](int at, std::uint32_t v) {
        set16(at, v >> 16);
        set16(at + 2, v & 0xFFFF);
    };
    set16(0, 0x4AFC);
    set16(2, 1);
    set32(4, modsize);
    set32(8, ld.owner);
    set32(12, 48);
    set16(16, ld.perm);
    set16(18, 0x0400);
    set16(20, 0x8001);
    set16(22, ld.edition);
    set32(28, static_cast<std::uint32_t>(s));
    set16(46, hdrparity(h));
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, f);
    std::fseek(f, s + 6, SEEK_SET);
    kas::putbe4(static_cast<std::uint32_t>(e), f);
    kas::putbe4(static_cast<std::uint32_t>(n), f);
    std::fflush(f);

    std::uint32_t acc = crcfile(f, modsize - 4, crcpreset);
    const unsigned char zero = 0;
    // The mask leaves the stored long's top byte zero; that byte is run through the CRC before the
    // complement.
    acc = ~updcrc(&zero, 1, acc) & 0xFFFFFF;
    std::fseek(f, static_cast<long>(modsize - 4), SEEK_SET);
    kas::putbe4(acc, f);
    std::fclose(f);
}

} // namespace kld
