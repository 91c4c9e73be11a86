/*
 * Takes a byte string of back-to-back object records apart into psect values. A cursor fetches
 * big-endian numbers, names and byte runs; after its first failure it yields zeros and empty
 * strings, so read can pull a run of fields without testing each one. read must take the fields in
 * file order, because the sizes and counts met early decide how far the later parts reach. The
 * references are checked last, once the areas they point into are known, and only then does a
 * record join the result.
 */
#include "rofreader.h"

namespace rof {

namespace {

struct cursor {
    const std::string &b;
    std::size_t p = 0;
    bool bad = false;
    std::string why;

    bool need(std::size_t n, const char *what)
    {
        if (bad) return false;
        // p never passes the end, so the subtraction cannot wrap, while p + n could overflow for a
        // huge n.
        if (b.size() - p < n) {
            bad = true;
            why = std::string("truncated in ") + what;
            return false;
        }
        return true;
    }
    std::uint32_t num(int n, const char *what)
    {
        if (!need(static_cast<std::size_t>(n), what)) return 0;
        std::uint32_t v = 0;
        // The bytes 01 80 give 1 << 8 | 0x80 = 0x180. Without the unsigned cast a byte of 0x80 or
        // more could be sign-extended and overwrite the higher bits.
        for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[p++]);
        return v;
    }
    std::string name(const char *what)
    {
        if (bad) return {};
        std::size_t z = b.find('\0', p);
        if (z == std::string::npos) {
            bad = true;
            why = std::string("unterminated name in ") + what;
            return {};
        }
        std::string s = b.substr(p, z - p);
        if (s.size() > 255) {
            bad = true;
            why = std::string("name longer than 255 in ") + what;
        }
        p = z + 1;
        return s;
    }
    std::string bytes(std::uint32_t n, const char *what)
    {
        if (!need(n, what)) return {};
        std::string s = b.substr(p, n);
        p += n;
        return s;
    }
    ref aref(const char *what)
    {
        ref r;
        r.flags = static_cast<std::uint16_t>(num(2, what));
        r.offset = num(4, what);
        return r;
    }
};

} // namespace

bool read(const std::string &bytes, std::vector<psect> &out, std::string &why)
{
    cursor c{bytes, 0, false, {}};
    // Records accepted before a failure stay in out, so a false result does not mean an empty
    // list.
    out.clear();
    while (c.p < bytes.size() && !c.bad) {
        psect s;
        // A leftover of fewer than four bytes reads as 0 and is therefore reported as a bad sync
        // too, not as a truncation.
        if (c.num(4, "sync") != 0xDEADFACE) {
            why = "bad sync";
            return false;
        }
        s.typelang = static_cast<std::uint16_t>(c.num(2, "header"));
        s.attrrev = static_cast<std::uint16_t>(c.num(2, "header"));
        s.asmerrs = static_cast<std::uint16_t>(c.num(2, "header"));
        s.rofver = static_cast<std::uint16_t>(c.num(2, "header"));
        for (auto &d : s.date) d = static_cast<unsigned char>(c.num(1, "date"));
        s.edition = static_cast<std::uint16_t>(c.num(2, "header"));
        s.memsize = c.num(4, "header");
        s.datsize = c.num(4, "header");
        s.codsize = c.num(4, "header");
        s.stksize = c.num(4, "header");
        s.execent = c.num(4, "header");
        s.trapent = c.num(4, "header");
        // A size the version lacks stays 0, and its area is then read as empty: version 8 has
        // rmesize and rdasize but no dbgsize.
        if (s.rofver >= 5) s.rmesize = c.num(4, "header");
        if (s.rofver >= 8) s.rdasize = c.num(4, "header");
        if (s.rofver >= 9) s.dbgsize = c.num(4, "header");
        s.name = c.name("psect name");
        std::uint32_t n = c.num(2, "definition count");
        // Testing bad here stops a large count in a truncated file from appending thousands of
        // empty definitions.
        for (std::uint32_t i = 0; i < n && !c.bad; ++i) {
            def d;
            d.name = c.name("definition");
            d.type = static_cast<std::uint16_t>(c.num(2, "definition"));
            d.value = c.num(4, "definition");
            s.defs.push_back(d);
        }
        s.code = c.bytes(s.codsize, "code");
        s.data = c.bytes(s.datsize, "data");
        s.rdata = c.bytes(s.rdasize, "remote data");
        s.debug = c.bytes(s.dbgsize, "debug data");
        n = c.num(2, "external count");
        for (std::uint32_t i = 0; i < n && !c.bad; ++i) {
            ext e;
            e.name = c.name("external");
            std::uint32_t k = c.num(2, "reference count");
            for (std::uint32_t j = 0; j < k && !c.bad; ++j) e.refs.push_back(c.aref("reference"));
            s.exts.push_back(e);
        }
        n = c.num(2, "local count");
        for (std::uint32_t i = 0; i < n && !c.bad; ++i) s.locals.push_back(c.aref("local reference"));
        std::string tail = c.bytes(16, "reserved bytes");
        if (!c.bad && tail != std::string(16, '\0')) {
            why = "reserved bytes not zero";
            return false;
        }
        // Leaves before the half-read record is stored; the cursor's reason is handed over after
        // the loop.
        if (c.bad) break;
        // Every reference must lie inside the area it names.
        auto inside = [&](const ref &r) {
            // Bits 0x18 give the width: 0x08 is one byte, 0x10 two, 0x18 four, and neither bit is
            // refused below. Flags 0x39 at offset 0x14 mean four bytes in the code, which just fit
            // an area of 24 bytes.
            std::uint32_t w = (r.flags & 0x18) == 0x08 ? 1 : (r.flags & 0x18) == 0x10 ? 2 : 4;
            // The two bits together select the debug area, so 0x234 is a two-byte reference there,
            // not in code or remote data.
            bool code = r.flags & 0x20, remote = r.flags & 0x200;
            std::size_t size = code ? (remote ? s.debug.size() : s.code.size())
                                    : (remote ? s.rdata.size() : s.data.size());
            return (r.flags & 0x18) != 0 && r.offset + w <= size;
        };
        for (const ext &e : s.exts)
            for (const ref &r : e.refs)
                if (!inside(r)) {
                    why = "reference outside its area in " + e.name;
                    return false;
                }
        for (const ref &r : s.locals)
            if (!inside(r)) {
                why = "local reference outside its area";
                return false;
            }
        out.push_back(std::move(s));
    }
    if (c.bad) {
        why = c.why;
        return false;
    }
    return true;
}

} // namespace rof
