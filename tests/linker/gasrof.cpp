/*
 * Turns assembler source into a psect by running GNU as in a temporary folder and reading the
 * resulting big-endian 32-bit ELF object by hand. The section table comes first, then section
 * contents and symbols, and last the relocations, which need both: they look symbols up by index
 * and write into the copied bytes. Area numbers (4 code, 1 and 0 initialised and uninitialised
 * data, 3 and 2 their remote counterparts) link the three steps.
 */
#include "gasrof.h"

#include "modwriter.h"
#include "runner.h"

#include <stdexcept>
#include <vector>

namespace ktest {

namespace {

// Section types and reserved section indexes as the ELF format numbers them.
enum : std::uint32_t { shtsymtab = 2, shtrela = 4, shtnobits = 8 };
enum : std::uint16_t { shnundef = 0, shnabs = 0xFFF1, shncommon = 0xFFF2 };

struct section {
    std::string name;
    std::uint32_t type, off, size, link, info;
};

struct elfsym {
    std::string name;
    std::uint32_t value, size;
    unsigned bind, type;
    std::uint16_t shndx;
};

// Reads a zero-terminated string; one that lacks its terminator ends with the file.
std::string cstr(const std::string &f, std::size_t at)
{
    if (at >= f.size())
        throw std::runtime_error("bad ELF string offset");
    return std::string(f.c_str() + at);
}

} // namespace

gaspsect gasrof(const std::string &name, const std::string &src, bool m68020)
{
    tempdir d;
    d.write("x.s", src);
    auto r = run("/usr/bin/m68k-linux-gnu-as", {"--register-prefix-optional", m68020 ? "-m68020" : "-m68000", "-o", "x.o", "x.s"}, "",
                 d.path);
    if (r.status != 0)
        throw std::runtime_error("GNU as failed:\n" + r.out + r.err);
    const std::string f = d.read("x.o");
    // 52 bytes is the size of a 32-bit ELF header, so the fixed offsets read below exist.
    if (f.size() < 52 || f.compare(0, 4, "\x7f" "ELF") != 0)
        throw std::runtime_error("no ELF object");

    std::uint32_t shoff = get32(f, 32);
    unsigned shentsize = get16(f, 46), shnum = get16(f, 48), shstrndx = get16(f, 50);
    std::vector<section> secs(shnum);
    for (unsigned i = 0; i < shnum; ++i) {
        std::size_t h = shoff + std::size_t{i} * shentsize;
        secs[i] = {"", get32(f, h + 4), get32(f, h + 16), get32(f, h + 20), get32(f, h + 24), get32(f, h + 28)};
        secs[i].name = std::to_string(get32(f, h)); // replaced below, once the name table is known
    }
    const section &names = secs.at(shstrndx);
    // Until here name holds the offset into the name table as decimal text, and stoul turns it
    // back into a number.
    for (auto &s : secs)
        s.name = cstr(f, names.off + std::stoul(s.name));

    // Area kind of the psect part each section becomes; -1 for none.
    auto area = [&](unsigned idx) -> int {
        // The reserved indexes for absolute and common symbols normally lie past the table and so
        // give -1; the callers test for them separately.
        if (idx >= secs.size())
            return -1;
        const std::string &n = secs[idx].name;
        return n == ".text" ? 4 : n == ".data" ? 1 : n == ".bss" ? 0 : n == ".rda" ? 3 : n == ".rme" ? 2 : -1;
    };
    // A section without file contents has a size but no bytes to copy.
    auto bytes = [&](const section &s) { return s.type == shtnobits ? std::string() : f.substr(s.off, s.size); };

    gaspsect g;
    g.p.name = name;
    std::vector<elfsym> syms;
    for (unsigned i = 0; i < shnum; ++i) {
        const section &s = secs[i];
        if (s.name == ".text")
            g.p.code = bytes(s);
        else if (s.name == ".data")
            g.p.data = bytes(s);
        else if (s.name == ".bss")
            g.p.memsize = s.size;
        else if (s.name == ".rda")
            g.p.rdata = bytes(s);
        else if (s.name == ".rme")
            g.p.rmesize = s.size;
        else if (s.type == shtsymtab) {
            // The link field of a symbol table names its string table. Entries are 16 bytes, and
            // the null entry 0 is kept too, so that positions in syms equal the indexes used by
            // relocations.
            const section &str = secs.at(s.link);
            for (std::uint32_t e = s.off; e + 16 <= s.off + s.size; e += 16)
                syms.push_back({cstr(f, str.off + get32(f, e)), get32(f, e + 4), get32(f, e + 8),
                                static_cast<unsigned>(static_cast<unsigned char>(f.at(e + 12)) >> 4), static_cast<unsigned>(static_cast<unsigned char>(f.at(e + 12)) & 0xF),
                                static_cast<std::uint16_t>(get16(f, e + 14))});
        }
    }
    for (const elfsym &y : syms) {
        int a = area(y.shndx);
        // Type 3 is a section symbol, which is not a label of the source.
        if (a >= 0 && y.type != 3 && !y.name.empty())
            g.labels[y.name] = y.value;
        if (y.bind != 1)
            continue; // only globals are definitions of the psect
        // For a common symbol the ELF value is an alignment, so the size is what the definition
        // carries. Undefined globals match none of these branches and add nothing.
        if (y.shndx == shncommon)
            g.p.syms.push_back({y.name, 0x100, y.size});
        else if (y.shndx == shnabs)
            g.p.syms.push_back({y.name, 6, y.value});
        else if (a >= 0)
            g.p.syms.push_back({y.name, static_cast<std::uint16_t>(a), y.value});
    }

    for (const section &s : secs) {
        if (s.type != shtrela)
            continue;
        // The info field of a relocation section is the index of the section it patches.
        int where = area(s.info);
        std::string *field = where == 4 ? &g.p.code : where == 1 ? &g.p.data : where == 3 ? &g.p.rdata : nullptr;
        if (!field)
            throw std::runtime_error("relocations in " + secs.at(s.info).name);
        for (std::uint32_t e = s.off; e + 12 <= s.off + s.size; e += 12) {
            std::uint32_t at = get32(f, e), info = get32(f, e + 4), addend = get32(f, e + 8);
            // The upper 24 bits of info are the symbol index, the low 8 the relocation type.
            const elfsym &y = syms.at(info >> 8);
            std::uint16_t flags = where == 4 ? rcode : where == 3 ? rremote : 0;
            unsigned width;
            switch (info & 0xFF) {
            case 1: flags |= rlong, width = 4; break;            // R_68K_32
            case 2: flags |= rword, width = 2; break;            // R_68K_16
            case 3: flags |= rbyte, width = 1; break;            // R_68K_8
            case 4: flags |= rlong | rpcrel, width = 4; break;   // R_68K_PC32
            case 5: flags |= rword | rpcrel, width = 2; break;   // R_68K_PC16
            case 6: flags |= rbyte | rpcrel, width = 1; break;   // R_68K_PC8
            default: throw std::runtime_error("relocation type " + std::to_string(info & 0xFF));
            }
            bool local = y.bind == 0;
            // A local symbol's offset is folded into the field, while an external reference leaves
            // just the addend. A local label at offset 6 with addend 2 stores 8.
            std::uint32_t value = addend + (local ? y.value : 0);
            for (unsigned i = 0; i < width; ++i)
                field->at(at + i) = static_cast<char>(value >> 8 * (width - 1 - i));
            if (local) {
                int target = area(y.shndx);
                if (target < 0)
                    throw std::runtime_error("local relocation against " + y.name);
                // The low bits of the flags tell the linker which area the stored offset belongs
                // to.
                g.p.locals.push_back({static_cast<std::uint16_t>(flags | target), at});
                continue;
            }
            // References to the same name are gathered under one entry, in order of first use.
            auto ext = g.p.exts.begin();
            while (ext != g.p.exts.end() && ext->name != y.name)
                ++ext;
            if (ext == g.p.exts.end())
                ext = g.p.exts.insert(ext, {y.name, {}});
            ext->refs.push_back({flags, at});
        }
    }
    return g;
}

} // namespace ktest
