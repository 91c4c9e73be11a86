// Big-endian input shared by the linker and kmend.
#pragma once
#include <cstdint>
#include <cstdio>

namespace kld {

// Reads a big-endian value into *destination: size 2 reads two bytes
// into a uint16_t, any other size four bytes into a uint32_t. End of
// file and read errors show only in the stream's flags; the bytes that
// were not there read as zero.
void getbe(void *destination, int size, int count, std::FILE *stream);

inline std::uint16_t getbe2(std::FILE *f) { std::uint16_t v; getbe(&v, 2, 1, f); return v; }
inline std::uint32_t getbe4(std::FILE *f) { std::uint32_t v; getbe(&v, 4, 1, f); return v; }

} // namespace kld
