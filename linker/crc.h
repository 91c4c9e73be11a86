// Module CRC and header parity of memory modules.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kld {

// Called when updcrc is handed an odd count other than one zero byte.
// The linker's handler ends the run; kmend's warns and returns, after
// which only the whole words of the piece are taken.
using crcoddfn = void (*)();
extern crcoddfn crcodd;

// Advances the 24-bit module CRC in the accumulator over count bytes
// (count/2 big-endian words, or a single zero byte). The top byte of
// the accumulator is ignored on entry and cleared on return.
std::uint32_t updcrc(const unsigned char *bytes, std::size_t count, std::uint32_t accumulator);

// The parity word of a module header: the ones' complement of the XOR
// of the 23 big-endian words at offsets 0 to 44.
std::uint16_t hdrparity(const unsigned char *header);

constexpr std::uint32_t crcpreset = 0xFFFFFFFF;

} // namespace kld
