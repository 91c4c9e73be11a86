// An independent writer of relocatable object files for the linker's
// tests, written from the object format alone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ktest {

struct rref {
    std::uint16_t flags;
    std::uint32_t offset;
};

struct rext {
    std::string name;
    std::vector<rref> refs;
};

struct rsym {
    std::string name;
    std::uint16_t type;
    std::uint32_t value;
};

struct rpsect {
    std::string name = "p";
    std::uint32_t sync = 0xDEADFACE;
    std::uint16_t typelang = 0, attrrev = 0, asmerrs = 0, rofver = 9, edition = 0;
    std::uint32_t memsize = 0, stksize = 0, execent = 0, trapent = 0xFFFFFFFF, rmesize = 0;
    std::vector<rsym> syms;
    std::string code, data, rdata, debug;
    std::vector<rext> exts;
    std::vector<rref> locals;
};

// Field flags of a reference (width, where the field lies, how it is applied).
constexpr std::uint16_t rbyte = 0x08, rword = 0x10, rlong = 0x18, rcode = 0x20, rneg = 0x40, rpcrel = 0x80,
                        rremote = 0x200;

std::string rof(const rpsect &p);
std::string rof(const std::vector<rpsect> &ps);

// A root psect of a program module: code bytes and entry offset.
rpsect rootpsect(const std::string &code = std::string(4, '\0'), std::uint16_t typelang = 0x0101);

} // namespace ktest
