#include "modfix.h"

#include "zrun.h"

namespace kfuzz {

void fixmodule(std::string &file)
{
    if (file.size() < 48)
        return;
    auto *h = reinterpret_cast<unsigned char *>(file.data());
    std::uint16_t parity = zrun::hdrparity(h);
    h[46] = static_cast<unsigned char>(parity >> 8);
    h[47] = static_cast<unsigned char>(parity);
    std::uint32_t size = (std::uint32_t(h[4]) << 24) | (std::uint32_t(h[5]) << 16) | (std::uint32_t(h[6]) << 8) | h[7];
    if (size < 52 || size > file.size())
        return;
    std::uint32_t reg = zrun::crcstep(h, size - 4, 0xFFFFFF);
    const unsigned char zero = 0;
    reg = ~zrun::crcstep(&zero, 1, reg) & 0xFFFFFF;
    for (int i = 0; i < 4; ++i)
        h[size - 4 + i] = static_cast<unsigned char>(reg >> (24 - 8 * i));
}

} // namespace kfuzz
