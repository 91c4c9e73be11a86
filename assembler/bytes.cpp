/*
 * Writes 2- and 4-byte host values with the high byte first, using shifts that give the same bytes
 * on any host, and reverses such values in place by swapping bytes from the ends inward.
 */
#include "bytes.h"

#include <utility>
#include <cstring>

namespace kas {

void putbe(const void *value, int size, int /*count*/, std::FILE *stream)
{
    unsigned char b[4];
    if (size == 2) {
        std::uint16_t v;
        // Copying with memcpy lets value point at an unaligned field; 0x1234 goes out as 12 34.
        std::memcpy(&v, value, 2);
        b[0] = static_cast<unsigned char>(v >> 8);
        b[1] = static_cast<unsigned char>(v);
        std::fwrite(b, 1, 2, stream);
    } else {
        std::uint32_t v;
        std::memcpy(&v, value, 4);
        b[0] = static_cast<unsigned char>(v >> 24);
        b[1] = static_cast<unsigned char>(v >> 16);
        b[2] = static_cast<unsigned char>(v >> 8);
        b[3] = static_cast<unsigned char>(v);
        std::fwrite(b, 1, 4, stream);
    }
}

void swapbytes(void *value, int size)
{
    auto *p = static_cast<unsigned char *>(value);
    if (size == 2) {
        std::swap(p[0], p[1]);
    } else if (size == 4) {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

} // namespace kas
