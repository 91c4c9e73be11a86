// An independent writer and checker of memory modules, written from the
// module format alone, so module fixtures never come from the code under
// test. Its CRC is the plain bitwise form of the module CRC.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ktest {

struct modspec {
    std::uint16_t sysrev = 1;
    std::uint32_t owner = 0;
    std::uint16_t perm = 0x0555;
    std::uint16_t typelang = 0x0101;  // program module, object code
    std::uint16_t attrrev = 0x8001;
    std::uint16_t edition = 1;
    std::uint32_t cmntoff = 0;
    std::uint16_t ident = 0;
    std::string spare = std::string(12, '\0');
    std::string name = "test";
    std::string code;
    std::uint32_t entry = 0;     // offset into the code
    std::uint32_t trapent = 0;   // offset into the code, 0 for none
    std::uint32_t datasize = 0;
    std::uint32_t stksize = 1024;
    std::uint32_t idatapos = 0;
    std::string idata;
    std::vector<std::uint32_t> coderefs;  // data-area offsets of 32-bit code pointers
    std::vector<std::uint32_t> datarefs;  // data-area offsets of 32-bit data pointers
};

// Header size for a typelang word: 72, 60 or 48.
int headersize(std::uint16_t typelang);

std::string buildmodule(const modspec &m);

// Bitwise 24-bit module CRC: preset 0xFFFFFF, MSB first, complemented.
std::uint32_t refcrc(const std::string &bytes);
// The uncomplemented register after bytes, from the given preset.
std::uint32_t refcrcreg(const std::string &bytes, std::uint32_t reg = 0xFFFFFF);
std::uint16_t refparity(const std::string &header);

// Sync, parity and CRC of the module at the start of bytes.
bool validmodule(const std::string &bytes);

// Big-endian helpers for fixtures.
void put16(std::string &s, std::uint32_t v);
void put32(std::string &s, std::uint32_t v);
void set16(std::string &s, std::size_t off, std::uint32_t v);
void set32(std::string &s, std::size_t off, std::uint32_t v);
std::uint32_t get16(const std::string &s, std::size_t off);
std::uint32_t get32(const std::string &s, std::size_t off);

// Recomputes parity and CRC of a module held in bytes at offset off.
void resealmodule(std::string &bytes, std::size_t off = 0);

} // namespace ktest
