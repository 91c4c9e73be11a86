/*
 * Serialises a psect as header, name, symbols, section bytes, external references and local
 * references, in that order. The section sizes and counts come from the containers, so a test
 * fills in only the contents.
 */
#include "rofwriter.h"

#include "modwriter.h"

namespace ktest {

std::string rof(const rpsect &p)
{
    std::string s;
    put32(s, p.sync);
    put16(s, p.typelang);
    put16(s, p.attrrev);
    put16(s, p.asmerrs);
    put16(s, p.rofver);
    // The length is explicit because the last byte is zero and would otherwise be dropped.
    s += std::string("\x7e\x0c\x1b\x0a\x1e\x00", 6); // a fixed assembly date
    put16(s, p.edition);
    put32(s, p.memsize);
    put32(s, static_cast<std::uint32_t>(p.data.size()));
    put32(s, static_cast<std::uint32_t>(p.code.size()));
    put32(s, p.stksize);
    put32(s, p.execent);
    put32(s, p.trapent);
    // The version decides the header length: 5 adds only rmesize, 8 also the rdata size, 9 all
    // three.
    if (p.rofver >= 5)
        put32(s, p.rmesize);
    if (p.rofver >= 8)
        put32(s, static_cast<std::uint32_t>(p.rdata.size()));
    if (p.rofver >= 9)
        put32(s, static_cast<std::uint32_t>(p.debug.size()));
    s += p.name;
    s.push_back('\0');
    put16(s, static_cast<std::uint32_t>(p.syms.size()));
    for (const rsym &y : p.syms) {
        s += y.name;
        s.push_back('\0');
        put16(s, y.type);
        put32(s, y.value);
    }
    // Code precedes data here, though the header gives the data size first. Below version 8 rdata
    // must be empty, since no size announces it.
    s += p.code + p.data + p.rdata + p.debug;
    put16(s, static_cast<std::uint32_t>(p.exts.size()));
    for (const rext &e : p.exts) {
        s += e.name;
        s.push_back('\0');
        put16(s, static_cast<std::uint32_t>(e.refs.size()));
        for (const rref &r : e.refs) {
            put16(s, r.flags);
            put32(s, r.offset);
        }
    }
    put16(s, static_cast<std::uint32_t>(p.locals.size()));
    for (const rref &r : p.locals) {
        put16(s, r.flags);
        put32(s, r.offset);
    }
    s += std::string(16, '\0');
    return s;
}

// Joins psects in vector order with nothing between them, which serves as a library.
std::string rof(const std::vector<rpsect> &ps)
{
    std::string s;
    for (const rpsect &p : ps)
        s += rof(p);
    return s;
}

rpsect rootpsect(const std::string &code, std::uint16_t typelang)
{
    rpsect p;
    p.name = "root";
    p.typelang = typelang;
    p.attrrev = 0x8001;
    p.edition = 1;
    p.stksize = 0x100;
    p.code = code;
    return p;
}

} // namespace ktest
