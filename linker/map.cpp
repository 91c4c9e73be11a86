// The linkage map and the symbol cross reference, printed after the
// module is written.
#include "kld.h"

#include <algorithm>
#include <cstring>

namespace kld {

namespace {

// Starting at 100 forces a heading on the first call and also marks that no form feed is due;
// column counts down the symbols left in a row.
int lines = 100, page = 0, column = 3;

// Counts n lines toward the page and starts a new one once more than 62 are used. The new count
// includes n and the heading's lines.
void maplines(int n)
{
    if (lines <= 62) {
        lines += n;
        return;
    }
    if (lines < 100)
        say("\f");
    ++page;
    say("Linkage map for module '%s' in file %-32.32s  Page %d\n\n", ld.opt.modname.c_str(), ld.opt.outpath.c_str(),
        page);
    lines = n + 3;
}

// The value as the map shows it: data offsets without the a6 bias.
unsigned long shown(const symdef *s)
{
    // Unsigned addition wraps the bias away: -0x7FF0 is stored as 0xFFFF8010 and shows as 0x10.
    std::uint32_t v = static_cast<std::uint32_t>(s->value);
    if ((s->type & 7) <= RDA && ld.progortrap && !ld.opt.raw)
        v += 0x8000;
    return v & 0xFFFFFF;
}

void mapsym(const symdef *s)
{
    say(" %-9s %3s %08lx |", s->name.c_str(), areatag(s->type), shown(s));
    if (--column == 0) {
        say("\n");
        maplines(1);
        column = 3;
    }
}

void xrefsym(const symdef *s)
{
    if (s->refs.empty())
        return;
    say("\t%-12s: ", s->name.c_str());
    // The first psect name follows a space, later ones a comma.
    char sep = ' ';
    for (auto r = s->refs.rbegin(); r != s->refs.rend(); ++r, sep = ',')
        say("%c %s", sep, r->psect->name.c_str());
    say("\n");
    maplines(1);
}

} // namespace

const char *areatag(std::uint16_t type)
{
    static const char *const tags[8] = {"MEM", "DAT", "RME", "RDA", "COD", "???", "ABS", "???"};
    return tags[type & 7];
}

bool symbefore(const symdef *a, const symdef *b)
{
    if (ld.opt.alpha)
        return std::strcmp(a->name.c_str(), b->name.c_str()) < 0;
    // The comparison is signed, so data symbols with negative biased offsets sort ahead of code
    // symbols.
    return a->value < b->value;
}

// The in-order walk of a tree where equal keys go right is the list in
// a stable sort.
std::vector<symdef *> sortsyms(symdef *list, int *relocatable)
{
    std::vector<symdef *> v;
    int n = 0;
    for (symdef *s = list; s; s = s->next) {
        v.push_back(s);
        if ((s->type & 7) != ABS)
            ++n;
    }
    std::stable_sort(v.begin(), v.end(), symbefore);
    if (relocatable)
        *relocatable = n;
    return v;
}

void printmap()
{
    const std::uint32_t shift = ld.progortrap && !ld.opt.raw ? 0x8000 : 0;
    for (psectrec &p : ld.psects) {
        if (!(p.flags & psincluded))
            continue;
        maplines(3);
        say("\n'%s' psect from file: %s\n", p.name.c_str(), p.file.c_str());
        // The four data areas are shown without the bias, while the code base is printed as it
        // stands.
        auto b = [&](int a) { return static_cast<unsigned long>(static_cast<std::uint32_t>(p.base[a]) + shift); };
        say("\tC:%08lx M:%08lx D:%08lx RM:%08lx RD:%08lx\n", static_cast<unsigned long>(static_cast<std::uint32_t>(p.base[COD])),
            b(MEM), b(DAT), b(RME), b(RDA));
        if (ld.opt.syms && p.defs) {
            for (symdef *s : sortsyms(p.defs, nullptr))
                mapsym(s);
            // Ends a partly filled row, so the next psect's symbols start in the first column.
            if (column < 3) {
                say("\n");
                maplines(1);
                column = 3;
            }
        }
    }
    if (!ld.opt.xref)
        return;
    // Forces a heading from the next maplines call without a second form feed, as the title below
    // already sends one.
    lines = 100;
    say("\fSymbol psect Cross Reference for module %s\n\n", ld.opt.modname.c_str());
    maplines(2);
    for (psectrec &p : ld.psects) {
        say("%s - %s\n", p.name.c_str(), p.file.c_str());
        maplines(1);
        // Psects left out of the module still get their title line, but no symbols.
        if ((p.flags & psincluded) && p.defs)
            for (symdef *s : sortsyms(p.defs, nullptr))
                xrefsym(s);
    }
}

} // namespace kld
