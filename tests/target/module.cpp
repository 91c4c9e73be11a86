// The loader's view of a memory module: checks and the data area image.
#include "zrun.h"

#include <array>
#include <cstdio>

namespace zrun {

namespace {

// Loads a big-endian word. The caller must know that off + 1 is inside s, as the index is not
// checked here. The unsigned char casts keep a byte of 0x80 or more from being sign-extended into
// the upper bits.
std::uint32_t be16(const std::string &s, std::uint64_t off)
{
    return (static_cast<unsigned char>(s[off]) << 8) | static_cast<unsigned char>(s[off + 1]);
}

std::uint32_t be32(const std::string &s, std::uint64_t off)
{
    return (be16(s, off) << 16) | be16(s, off + 2);
}

// Byte-at-a-time table for the 24-bit CRC with generator 0x800063.
const std::array<std::uint32_t, 256> &crctable()
{
    static const std::array<std::uint32_t, 256> t = [] {
        std::array<std::uint32_t, 256> a{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            // The byte enters at the top of the 24-bit register and is shifted out over eight
            // steps. For i = 1, r is 0x010000, reaches 0x800000 after seven shifts, and the eighth
            // brings in the generator, so a[1] is 0x800063.
            std::uint32_t r = i << 16;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x800000) ? ((r << 1) ^ 0x800063) & 0xFFFFFF : (r << 1) & 0xFFFFFF;
            a[i] = r;
        }
        return a;
    }();
    return t;
}

std::string format(const char *fmt, auto... args)
{
    // Text of more than 255 characters is cut off to fit buf.
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

} // namespace

// Takes and returns the raw register, so a caller can feed data in several pieces. The starting
// value and the final complement are the caller's business.
std::uint32_t crcstep(const unsigned char *p, std::size_t n, std::uint32_t reg)
{
    const auto &t = crctable();
    reg &= 0xFFFFFF;
    for (std::size_t i = 0; i < n; ++i)
        reg = ((reg << 8) & 0xFFFFFF) ^ t[((reg >> 16) ^ p[i]) & 0xFF];
    return reg;
}

// Complements the XOR of the first 23 big-endian words. A header that stores this value in its
// 24th word, at offset 46, therefore XORs to 0xFFFF as a whole.
std::uint16_t hdrparity(const unsigned char *hdr)
{
    unsigned x = 0;
    for (int off = 0; off < 46; off += 2)
        x ^= (hdr[off] << 8) | hdr[off + 1];
    return static_cast<std::uint16_t>(~x);
}

// Reads one pointer table at pos; returns "" or the reason it is unsound.
static std::string readrefs(const module &m, std::uint64_t &pos, std::vector<std::uint32_t> &refs,
                            const char *what)
{
    // The last four bytes hold the CRC and are no part of a table. checkmodule has already
    // required 92 bytes or more, so the subtraction cannot wrap.
    const std::uint64_t end = m.modsize - 4;
    for (;;) {
        if (pos + 4 > end)
            return format("the table of %s pointers runs past the module", what);
        // A group is the high half of its offsets, a count, then that many low halves. With hi =
        // 1, count = 2 and the words 0x0008 and 0x000C, the offsets are 0x10008 and 0x1000C.
        std::uint32_t hi = be16(m.bytes, pos), count = be16(m.bytes, pos + 2);
        pos += 4;
        // A zero count ends the table only when hi is zero too. pos then stands just after the end
        // mark, where the next table begins.
        if (hi == 0 && count == 0)
            return "";
        if (pos + 2 * std::uint64_t(count) > end)
            return format("the table of %s pointers runs past the module", what);
        for (std::uint32_t i = 0; i < count; ++i, pos += 2) {
            std::uint32_t off = (hi << 16) | be16(m.bytes, pos);
            if (off & 1)
                return format("%s pointer field at odd data offset 0x%x", what, off);
            // The four bytes of the field must all be initialised data. With idatapos 8 and
            // idatalen 16, offset 20 is the last one taken and 22 is refused.
            if (off < m.idatapos || std::uint64_t(off) + 4 > std::uint64_t(m.idatapos) + m.idatalen)
                return format("%s pointer field at data offset 0x%x lies outside the initialised data",
                              what, off);
            refs.push_back(off);
        }
    }
}

// Returns "" or the reason for refusal. m is filled in as the checks go on, so after a refusal it
// may be partly set; its fields are fit for dataimage only when the result is empty.
std::string checkmodule(const std::string &file, module &m)
{
    m = module{};
    if (file.size() < 48)
        return format("file of %zu bytes is too short for a module header", file.size());
    if (be16(file, 0) != 0x4AFC)
        return format("bad sync word 0x%04x", be16(file, 0));
    const auto *h = reinterpret_cast<const unsigned char *>(file.data());
    std::uint16_t want = hdrparity(h);
    if (be16(file, 46) != want)
        return format("bad header parity (stored 0x%04x, computed 0x%04x)", be16(file, 46), want);
    m.modsize = be32(file, 4);
    if (m.modsize > modmax)
        return format("module size %u is too large for the runner", m.modsize);
    // 52 is the 48-byte header plus the CRC. A file longer than modsize is accepted, and the bytes
    // after the module are dropped by the substr below.
    if (m.modsize < 52 || m.modsize > file.size())
        return format("module size %u does not fit the file of %zu bytes", m.modsize, file.size());
    // The CRC runs over everything before the stored value and then one extra zero byte. The
    // stored field is compared as 32 bits, so its top byte must be zero.
    std::uint32_t reg = crcstep(h, m.modsize - 4, 0xFFFFFF);
    const unsigned char zero = 0;
    reg = ~crcstep(&zero, 1, reg) & 0xFFFFFF;
    std::uint32_t stored = be32(file, m.modsize - 4);
    if (stored != reg)
        return format("bad module CRC (stored 0x%08x, computed 0x%08x)", stored, reg);

    m.bytes = file.substr(0, m.modsize);
    m.typelang = static_cast<std::uint16_t>(be16(file, 18));
    if (m.typelang != 0x0101)
        return format("not a program module (type 0x%02x, language 0x%02x)", m.typelang >> 8,
                      m.typelang & 0xFF);
    // 72 bytes of header, 8 for the position and length of the initialised data, 8 for the end
    // marks of two empty pointer tables, and 4 for the CRC.
    if (m.modsize < 72 + 8 + 8 + 4)
        return format("module size %u is too small for a program module", m.modsize);
    m.execoff = be32(file, 48);
    m.datasize = be32(file, 56);
    m.stksize = be32(file, 60);
    m.idataoff = be32(file, 64);
    std::uint32_t irefsoff = be32(file, 68);
    if (m.datasize > datamax)
        return format("data area of %u bytes is too large for the runner", m.datasize);
    if (m.stksize > stackmax)
        return format("stack of %u bytes is too large for the runner", m.stksize);
    const std::uint64_t end = m.modsize - 4;
    if (m.idataoff < 72 || std::uint64_t(m.idataoff) + 8 > end)
        return format("initialised data offset 0x%x outside the module", m.idataoff);
    if (m.execoff < 72 || m.execoff >= m.idataoff || (m.execoff & 1))
        return format("entry offset 0x%x is not in the code", m.execoff);
    m.idatapos = be32(file, m.idataoff);
    m.idatalen = be32(file, m.idataoff + 4);
    // The sums are made in 64 bits, so a length near 2^32 cannot wrap round and pass the test.
    if (std::uint64_t(m.idataoff) + 8 + m.idatalen > end)
        return format("initialised data of %u bytes runs past the module", m.idatalen);
    if (std::uint64_t(m.idatapos) + m.idatalen > m.datasize)
        return format("initialised data of %u bytes at 0x%x does not fit the data area of %u bytes",
                      m.idatalen, m.idatapos, m.datasize);
    std::uint64_t pos = irefsoff;
    if (pos < 72)
        return format("pointer table offset 0x%x outside the module", irefsoff);
    if (auto e = readrefs(m, pos, m.coderefs, "code"); !e.empty())
        return e;
    if (auto e = readrefs(m, pos, m.datarefs, "data"); !e.empty())
        return e;
    return "";
}

// Builds the start contents of the data area. m must have passed checkmodule, since no offset is
// checked again here.
std::string dataimage(const module &m, std::uint32_t modaddr, std::uint32_t dataaddr)
{
    std::string d(m.datasize, '\0');
    d.replace(m.idatapos, m.idatalen, m.bytes, m.idataoff + 8, m.idatalen);
    // Adds base to the big-endian long at off, wrapping at 32 bits. An offset listed twice has the
    // base added twice.
    auto add = [&d](std::uint32_t off, std::uint32_t base) {
        std::uint32_t v = be32(d, off) + base;
        for (int i = 0; i < 4; ++i)
            d[off + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    for (auto off : m.coderefs)
        add(off, modaddr);
    for (auto off : m.datarefs)
        add(off, dataaddr);
    return d;
}

} // namespace zrun
