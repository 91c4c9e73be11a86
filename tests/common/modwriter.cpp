/*
 * Builds memory modules as big-endian byte strings and computes the parity and CRC that seal them.
 * buildmodule lays out the body first, since the header holds offsets into it and the total size.
 * Parity is taken over the first 46 header bytes and the CRC over everything before it, parity
 * included, so the two must be computed in that order. resealmodule repeats both steps after a
 * fixture has been patched, and validmodule tests them.
 */
#include "modwriter.h"

#include <map>

namespace ktest {

void put16(std::string &s, std::uint32_t v)
{
    // The casts keep only the low 16 bits of v.
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

void put32(std::string &s, std::uint32_t v)
{
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}

void set16(std::string &s, std::size_t off, std::uint32_t v)
{
    // Overwrites in place and never grows the string, so both bytes must already exist.
    s[off] = static_cast<char>(v >> 8);
    s[off + 1] = static_cast<char>(v);
}

void set32(std::string &s, std::size_t off, std::uint32_t v)
{
    set16(s, off, v >> 16);
    set16(s, off + 2, v & 0xFFFF);
}

std::uint32_t get16(const std::string &s, std::size_t off)
{
    return (static_cast<unsigned char>(s[off]) << 8) | static_cast<unsigned char>(s[off + 1]);
}

std::uint32_t get32(const std::string &s, std::size_t off)
{
    return (get16(s, off) << 16) | get16(s, off + 2);
}

int headersize(std::uint16_t typelang)
{
    // 0x0101 and 0x0B01 give 72, 0x0201 gives 60 and 0x0100 gives 48.
    int type = typelang >> 8, lang = typelang & 0xFF;
    if (lang == 1 && (type == 1 || type == 0x0B))
        return 72;
    if (lang == 1)
        return 60;
    return 48;
}

// Feeding one call's result in as reg for the next gives the same register as one call over the
// joined bytes.
std::uint32_t refcrcreg(const std::string &bytes, std::uint32_t reg)
{
    for (unsigned char b : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            std::uint32_t in = (b >> bit) & 1;
            std::uint32_t top = (reg >> 23) & 1;
            reg = (reg << 1) & 0xFFFFFF;
            if (top ^ in)
                reg ^= 0x800063;
        }
    }
    return reg;
}

std::uint32_t refcrc(const std::string &bytes)
{
    // The mask drops the top byte, which the complement would otherwise fill with ones.
    return ~refcrcreg(bytes) & 0xFFFFFF;
}

// Needs at least 46 bytes. The complement makes the 23 words and the parity word together XOR to
// 0xFFFF, the value validmodule looks for.
std::uint16_t refparity(const std::string &header)
{
    std::uint32_t x = 0;
    for (std::size_t off = 0; off < 46; off += 2)
        x ^= get16(header, off);
    return static_cast<std::uint16_t>(~x & 0xFFFF);
}

// Writes each group as its shared upper half, a count and the lower halves: 0x00010004 and
// 0x00010008 become 0001 0002 0004 0008. The map puts groups in ascending order, and the closing
// zero long ends the table even when refs is empty.
static void puttable(std::string &s, const std::vector<std::uint32_t> &refs)
{
    std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
    for (auto r : refs)
        groups[r >> 16].push_back(r & 0xFFFF);
    for (auto &[hi, lows] : groups) {
        put16(s, hi);
        put16(s, static_cast<std::uint32_t>(lows.size()));
        for (auto lo : lows)
            put16(s, lo);
    }
    put32(s, 0);
}

std::string buildmodule(const modspec &m)
{
    int hsize = headersize(m.typelang);
    bool program = hsize == 72 && (m.typelang >> 8) == 1;
    std::string name = m.name;
    // The name is padded to an even length, so "test" takes six bytes with its terminator.
    name.push_back('\0');
    if (name.size() & 1)
        name.push_back('\0');

    std::string body;
    std::uint32_t nameoff, codeoff;
    if (program) {
        nameoff = static_cast<std::uint32_t>(hsize);
        codeoff = nameoff + static_cast<std::uint32_t>(name.size());
        body = name + m.code;
    } else {
        codeoff = static_cast<std::uint32_t>(hsize);
        nameoff = codeoff + static_cast<std::uint32_t>(m.code.size());
        body = m.code + name;
    }
    std::uint32_t idataoff = 0, irefsoff = 0;
    // Offsets count from the module start, so hsize is added to the body length each time.
    // idataoff points at the position and length words in front of the data, not at the data
    // itself.
    if (hsize == 72) {
        idataoff = static_cast<std::uint32_t>(hsize + body.size());
        put32(body, m.idatapos);
        put32(body, static_cast<std::uint32_t>(m.idata.size()));
        body += m.idata;
        // The padding is left out of the recorded length; it only puts the tables on an even
        // offset.
        if (body.size() & 1)
            body.push_back('\0');
        irefsoff = static_cast<std::uint32_t>(hsize + body.size());
        puttable(body, m.coderefs);
        puttable(body, m.datarefs);
    }

    std::string h;
    put16(h, 0x4AFC);
    put16(h, m.sysrev);
    // The 4 counts the CRC, which is appended last.
    put32(h, static_cast<std::uint32_t>(hsize + body.size() + 4));
    put32(h, m.owner);
    put32(h, nameoff);
    put16(h, m.perm);
    put16(h, m.typelang);
    put16(h, m.attrrev);
    put16(h, m.edition);
    put32(h, m.cmntoff);
    put32(h, 0);
    put16(h, m.ident);
    h += m.spare.substr(0, 12);
    // Fills up a short spare so that the parity word lands at offset 46.
    h.resize(46, '\0');
    put16(h, refparity(h));
    if (hsize >= 60) {
        put32(h, codeoff + m.entry);
        // Zero stays zero to mean no trap entry, so a trap entry at the very start of the code
        // cannot be expressed.
        put32(h, m.trapent ? codeoff + m.trapent : 0);
        put32(h, m.datasize);
    }
    if (hsize == 72) {
        put32(h, m.stksize);
        put32(h, idataoff);
        put32(h, irefsoff);
    }
    std::string mod = h + body;
    // The extra zero byte stands for the top byte of the stored long, since the CRC itself fills
    // only the lower 24 bits.
    put32(mod, refcrc(mod + std::string(1, '\0')));
    return mod;
}

void resealmodule(std::string &bytes, std::size_t off)
{
    std::string h = bytes.substr(off, 46);
    set16(bytes, off + 46, refparity(h));
    // The size field must already be right, because it locates the CRC.
    std::uint32_t size = get32(bytes, off + 4);
    std::string region = bytes.substr(off, size - 4) + std::string(1, '\0');
    set32(bytes, off + size - 4, refcrc(region));
}

bool validmodule(const std::string &bytes)
{
    // 52 is the shortest header, 48 bytes, plus the CRC.
    if (bytes.size() < 52 || get16(bytes, 0) != 0x4AFC)
        return false;
    std::uint32_t x = 0;
    for (std::size_t off = 0; off < 48; off += 2)
        x ^= get16(bytes, off);
    if (x != 0xFFFF)
        return false;
    std::uint32_t size = get32(bytes, 4);
    // Bytes beyond size are allowed and ignored.
    if (size < 52 || size > bytes.size())
        return false;
    // The register over the whole module, CRC included, ends at a fixed
    // residue when the CRC is right.
    return refcrcreg(bytes.substr(0, size)) == 0x800FE3;
}

} // namespace ktest
