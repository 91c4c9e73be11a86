// Big-endian output shared by the assemblers, the linker and kmend.
#pragma once
#include <cstdint>
#include <cstdio>

namespace kas {

// Writes a 2-byte value (size 2) or a 4-byte value (any other size) to
// the stream, most significant byte first, whatever the host order.
// The count is kept for the callers' shape and not used.
void putbe(const void *value, int size, int count, std::FILE *stream);

// Convenience forms over host numbers.
inline void putbe2(std::uint16_t v, std::FILE *f) { putbe(&v, 2, 1, f); }
inline void putbe4(std::uint32_t v, std::FILE *f) { putbe(&v, 4, 1, f); }

// Reverses the byte order of a 2- or 4-byte value in place; any other
// size leaves it alone.
void swapbytes(void *value, int size);

} // namespace kas
