/*
 * Builds each value from its bytes with shifts, so the result is the same on hosts of either byte
 * order, and stores it with memcpy, so the destination needs no particular alignment.
 */
#include "getbe.h"

#include <cstring>

namespace kld {

void getbe(void *destination, int size, int /*count*/, std::FILE *stream)
{
    unsigned char b[4] = {0, 0, 0, 0};
    if (size == 2) {
        if (std::fread(b, 1, 2, stream) != 2) { /* flags tell the caller */ }
        std::uint16_t v = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
        std::memcpy(destination, &v, 2);
    } else {
        if (std::fread(b, 1, 4, stream) != 4) { /* flags tell the caller */ }
        std::uint32_t v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                          (std::uint32_t{b[2]} << 8) | b[3];
        std::memcpy(destination, &v, 4);
    }
}

} // namespace kld
