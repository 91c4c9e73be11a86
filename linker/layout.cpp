// Layout: common blocks, the included psects and their area totals, the
// code and data addresses, and the jump-table guess.
//
// Every psect starts at an even offset in each area, so the totals are
// sums of sizes rounded up to even; only the 64 KB check counts the
// last psect's data without its pad byte.
#include "kld.h"

namespace kld {

namespace {

// Rounds the area size up to a multiple of 4, makes that the block's offset and grows the area
// past it. With an area of 6 and a block of 10, the block starts at 8 and the area becomes 18.
void placecomm(std::uint32_t &areasize, symdef *block, std::uint32_t size)
{
    areasize = (areasize + 3) & ~std::uint32_t{3};
    block->value = static_cast<std::int32_t>(areasize);
    areasize += size;
}

void check64k(std::uint32_t size)
{
    if (size >= 0x10000)
        fatal("non-remote data allocation of %d bytes value exceeds 64k", static_cast<int>(size));
}

// Adds to the running totals, so it must run once per psect, after the common blocks have grown
// its sizes.
void include(psectrec *p)
{
    p->flags |= psincluded;
    for (int a = MEM; a <= COD; ++a)
        ld.tot[a] += even(p->size[a]);
    ld.tot[DBG] += p->size[DBG];
    ld.stacktot += p->stack;
    // Summed in 64 bits because four 32-bit sizes can overflow 32; the largest sum among the
    // included psects is kept.
    unsigned long long need = static_cast<unsigned long long>(p->size[COD]) + p->size[DAT] +
                              p->size[RDA] + p->size[DBG];
    if (need > ld.linkbufsize)
        ld.linkbufsize = need;
    // A psect with nothing in an area leaves the earlier pad standing. DAT sizes 5 and then 0 give
    // a total of 6 and a pad of 1, so 5 bytes count.
    for (int a : {MEM, DAT})
        if (p->size[a])
            ld.lastpad[a] = p->size[a] & 1;
    // DAT follows MEM, so once there is any DAT the last MEM pad lies inside the range and counts.
    std::uint32_t nonremote = ld.tot[DAT] ? ld.tot[MEM] + ld.tot[DAT] - ld.lastpad[DAT]
                                          : ld.tot[MEM] - ld.lastpad[MEM];
    check64k(nonremote);
}

bool referenced(const psectrec &p)
{
    for (symdef *d = p.defs; d; d = d->next)
        if (d->type & symrefd)
            return true;
    return false;
}

} // namespace

void commons()
{
    ld.linkbufsize = 0;
    ld.stacktot = ld.opt.extrastack;
    // Turns each common block's value from a size into an offset within its psect. This has to
    // precede the include loop, which reads the psect sizes.
    for (symdef *s : ld.commlist) {
        if (!(s->type & symcommon))
            continue;
        std::uint32_t size = static_cast<std::uint32_t>(s->value);
        size += size & 1;
        psectrec *p = s->psect;
        placecomm(p->size[(s->type & 7) == RME ? RME : MEM], s, size);
        s->type &= static_cast<std::uint16_t>(~symcommon);
    }
    for (psectrec &p : ld.psects)
        if ((p.flags & psincluded) || referenced(p))
            include(&p);
}

// Puts the module name before the code for a program, after it otherwise. With a name length of
// 10, program code starts at 82.
void codebase()
{
    if (ld.opt.raw) {
        ld.codestart = static_cast<std::int32_t>(ld.opt.rbase);
        ld.nameoff = 0;
    } else if (ld.progortrap && !ld.trapmod) {
        ld.nameoff = 72;
        ld.codestart = static_cast<std::int32_t>(72 + ld.namelen);
    } else if (ld.trapmod) {
        ld.codestart = 72;
        ld.nameoff = static_cast<std::int32_t>(72 + ld.tot[COD]);
    } else {
        ld.codestart = ld.objcode ? 60 : 48;
        ld.nameoff = static_cast<std::int32_t>(ld.codestart + ld.tot[COD]);
    }
    ld.s_btext->value = ld.opt.raw ? static_cast<std::int32_t>(ld.opt.rbase) : 0;
    ld.s_bname->value = ld.nameoff;
    ld.s_etext->value = static_cast<std::int32_t>(ld.tot[COD]);
}

void layoutcode()
{
    codebase();
    std::uint32_t counter = static_cast<std::uint32_t>(ld.codestart);
    for (psectrec &p : ld.psects) {
        if (!(p.flags & psincluded))
            continue;
        // Offsets within the psect become module addresses; the unsigned sum wraps without signed
        // overflow.
        for (symdef *d = p.defs; d; d = d->next)
            if ((d->type & 7) == COD)
                d->value = static_cast<std::int32_t>(static_cast<std::uint32_t>(d->value) + counter);
        p.base[COD] = static_cast<std::int32_t>(counter);
        counter += even(p.size[COD]);
    }
    if (ld.opt.jumptab) {
        unsigned guess = 0;
        // A second walk, because the distances need every code address and psect base to be final.
        for (psectrec &p : ld.psects) {
            if (!(p.flags & psincluded))
                continue;
            for (symdef *r = p.defs; r; r = r->next) {
                if ((r->type & 7) != COD)
                    continue;
                for (const refby &b : r->refs) {
                    // Distances from both ends of the referring psect to the target. A psect at
                    // 0x100 and a target at 0x8200 give lo = -0x8100, below -32768, so the symbol
                    // counts. Setting uses makes it count once, however many psects refer to it.
                    long long lo = static_cast<long long>(b.psect->codebase()) - r->value;
                    long long hi = lo + b.psect->size[COD];
                    if ((lo < -32768 || hi > 32767) && r->uses == 0) {
                        ++guess;
                        r->uses = 1;
                    }
                }
            }
        }
        // The table lies in the non-remote data that a6 reaches.
        if (guess && ld.progortrap && !ld.opt.raw)
            check64k(ld.tot[MEM] + ld.tot[DAT] + 6 * guess);
        if (guess > 0xFFFF)
            fatal("non-remote data allocation of %d bytes value exceeds 64k",
                  static_cast<int>(ld.tot[MEM] + ld.tot[DAT] + 6 * guess));
        ld.guess = static_cast<std::uint16_t>(guess);
    }
    // The loop above also moved linker-defined code symbols that hang on the root psect; this sets
    // their values again.
    codebase();
}

// Orders the areas MEM, DAT, jump table, RDA, RME. With bias -0x8000, MEM 0x100, DAT 0x40 and a
// guess of 2, DAT starts at -0x7F00, the table at -0x7EC0 and RDA at -0x7EB4. It needs the guess
// from layoutcode.
void database()
{
    ld.bias = ld.opt.raw ? 0 : ld.progortrap ? -0x8000 : 0;
    auto add = [](std::int32_t a, std::uint32_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
    };
    ld.areabase[MEM] = ld.bias;
    ld.areabase[DAT] = add(ld.areabase[MEM], ld.tot[MEM]);
    ld.jtbase = add(ld.areabase[DAT], ld.tot[DAT]);
    ld.areabase[RDA] = add(ld.jtbase, 6u * ld.guess);
    ld.areabase[RME] = add(ld.areabase[RDA], ld.tot[RDA]);
    ld.s_end->value = add(ld.areabase[RME], ld.tot[RME]);
    if (ld.s_jmptbl)
        ld.s_jmptbl->value = ld.jtbase;
    ld.jtcounter = ld.jtbase;
}

void layoutdata()
{
    database();
    std::int32_t counter[4];
    for (int a = MEM; a <= RDA; ++a)
        counter[a] = ld.areabase[a];
    for (psectrec &p : ld.psects) {
        if (!(p.flags & psincluded))
            continue;
        for (symdef *d = p.defs; d; d = d->next) {
            int k = d->type & 7;
            // Code and absolute symbols have higher kinds and keep their values.
            if (k <= RDA)
                d->value = static_cast<std::int32_t>(static_cast<std::uint32_t>(d->value) +
                                                     static_cast<std::uint32_t>(counter[k]));
        }
        for (int a = MEM; a <= RDA; ++a) {
            p.base[a] = counter[a];
            counter[a] = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter[a]) + even(p.size[a]));
        }
    }
    // Restores end and the jump-table symbol, which the loop shifted along with the root's other
    // data symbols.
    database();
}

} // namespace kld
