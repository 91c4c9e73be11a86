// kmend: checks and repairs the header parity and the CRC of memory
// modules in place.
#pragma once
#include <cstdint>

namespace kmend {

// The header copy: 72 bytes from the module start in field order. For
// 48- and 60-byte headers the last fields hold bytes of the code or the
// name, written back unchanged.
struct modhdr {
    std::uint16_t sync, sysrev;
    std::uint32_t modsize, owner, nameoff;
    std::uint16_t perm, typelang, attrrev, edition;
    std::uint32_t cmntoff, symoff;
    std::uint16_t ident;
    unsigned char spare[12];
    std::uint16_t parity;
    std::uint32_t execoff, trapoff, datasize, stksize, idataoff, irefsoff;
};

// Parity of the copy: the ones' complement of the XOR of the 23
// big-endian words from sync to the end of spare.
std::uint16_t chkparity(const modhdr &h);

// Size of the header the module kind has (48, 60 or 72).
unsigned hdrsize(std::uint16_t typelang);

int main(int argc, char **argv);

} // namespace kmend
