// An independent reader of relocatable object files, written from the
// format alone: it takes a file apart into its psect records and
// refuses anything that does not follow the layout exactly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rof {

struct ref {
    std::uint16_t flags;
    std::uint32_t offset;
    bool operator==(const ref &) const = default;
};

struct def {
    std::string name;
    std::uint16_t type;
    std::uint32_t value;
    bool operator==(const def &) const = default;
};

struct ext {
    std::string name;
    std::vector<ref> refs;
    bool operator==(const ext &) const = default;
};

struct psect {
    std::uint16_t typelang = 0, attrrev = 0, asmerrs = 0, rofver = 0, edition = 0;
    unsigned char date[6] = {};
    std::uint32_t memsize = 0, datsize = 0, codsize = 0, stksize = 0, execent = 0, trapent = 0;
    std::uint32_t rmesize = 0, rdasize = 0, dbgsize = 0;
    std::string name;
    std::vector<def> defs;
    std::string code, data, rdata, debug;
    std::vector<ext> exts;
    std::vector<ref> locals;
};

// Reads every record; on a malformed file returns false with a reason.
bool read(const std::string &bytes, std::vector<psect> &out, std::string &why);

} // namespace rof
