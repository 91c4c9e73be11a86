/*
 * Advances a 24-bit checksum over module bytes and folds a module header into its parity word. The
 * lookup table is built at compile time. The value returned by one updcrc call goes into the next,
 * so a module can be fed in pieces.
 */
#include "crc.h"

#include <array>

namespace kld {

namespace {

// x^24 + x^23 + x^6 + x^5 + x + 1, fed most significant bit first.
constexpr std::uint32_t crcpoly = 0x800063;

constexpr std::array<std::uint32_t, 256> maketable()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 16;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x800000) ? ((r << 1) ^ crcpoly) : (r << 1);
        t[i] = r & 0xFFFFFF;
    }
    return t;
}

constexpr auto crctable = maketable();

inline std::uint32_t crcbyte(std::uint32_t r, unsigned char b)
{
    // The top byte of r, mixed with b, picks what eight single shifts would fold in: r = 0 and b =
    // 1 give 0x800063.
    return ((r << 8) ^ crctable[((r >> 16) ^ b) & 0xFF]) & 0xFFFFFF;
}

void nohandler() {}

} // namespace

crcoddfn crcodd = nohandler;

std::uint32_t updcrc(const unsigned char *bytes, std::size_t count, std::uint32_t accumulator)
{
    std::uint32_t r = accumulator & 0xFFFFFF;
    if (count & 1) {
        if (count == 1 && bytes[0] == 0)
            return crcbyte(r, 0);
        crcodd();
        --count;
    }
    for (std::size_t i = 0; i < count; ++i)
        r = crcbyte(r, bytes[i]);
    return r;
}

std::uint16_t hdrparity(const unsigned char *header)
{
    std::uint16_t x = 0;
    for (int off = 0; off < 46; off += 2)
        x ^= static_cast<std::uint16_t>((header[off] << 8) | header[off + 1]);
    return static_cast<std::uint16_t>(~x);
}

} // namespace kld
