/*
 * Reseals a module in place through ktest::resealmodule, once the big-endian size at offset 4 lies
 * between 52 and the file's length.
 */
#include "modfix.h"

#include "modwriter.h"

namespace kfuzz {

void fixmodule(std::string &file)
{
    if (file.size() < 52)
        return;
    auto *h = reinterpret_cast<const unsigned char *>(file.data());
    std::uint32_t size = (std::uint32_t(h[4]) << 24) | (std::uint32_t(h[5]) << 16) | (std::uint32_t(h[6]) << 8) | h[7];
    if (size >= 52 && size <= file.size())
        ktest::resealmodule(file, 0);
}

} // namespace kfuzz
