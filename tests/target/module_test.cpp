// The loader's checks: the module CRC itself, and every unsound module
// and bad command line refused with its reason and status 125.
#include "modwriter.h"
#include "runner.h"
#include "zrun.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(zrunmodule, crc_check_values)
{
    struct row {
        std::string bytes;
        std::uint32_t crc;
    } rows[] = {{"123456789", 0x200FA5}, {"", 0x000000}};
    for (auto &r : rows) {
        // crcstep leaves the register uncomplemented, so the result is inverted and cut to 24 bits
        // before the comparison. With no bytes the register stays 0xFFFFFF, which gives the 0 of
        // the second row.
        auto reg = zrun::crcstep(reinterpret_cast<const unsigned char *>(r.bytes.data()), r.bytes.size(), 0xFFFFFF);
        EXPECT_EQ(~reg & 0xFFFFFF, r.crc) << r.bytes;
        // The independent bitwise form agrees on longer input too.
        std::string s = r.bytes + std::string("\x4a\xfc\x00\x01\xff\x80", 6);
        EXPECT_EQ(~zrun::crcstep(reinterpret_cast<const unsigned char *>(s.data()), s.size(), 0xFFFFFF) & 0xFFFFFF,
                  ktest::refcrc(s));
    }
}

// The sound module that the tests start from and then damage in one place. Its code exits with
// status 0, which the "sound" row relies on.
ktest::modspec plain()
{
    ktest::modspec s;
    s.code = std::string("\x70\x00\x4e\x40\x00\x01", 6); // moveq #0,d0; exit
    s.datasize = 16;
    return s;
}

TEST(zrunmodule, unsound_modules_are_refused)
{
    using edit = std::function<void(std::string &)>;
    struct row {
        const char *name;
        std::function<std::string()> make;
        std::string err;
    };
    // Gives a maker that builds the module when called. f changes the spec before the build, so
    // parity and CRC fit the change; e changes the finished bytes, so they stay stale unless the
    // edit puts them right itself.
    auto built = [](std::function<void(ktest::modspec &)> f, edit e = nullptr) {
        return [f, e] {
            auto s = plain();
            if (f)
                f(s);
            auto m = ktest::buildmodule(s);
            if (e)
                e(m);
            return m;
        };
    };
    // Needed after an edit to the first 46 bytes, which the parity covers. Fields from offset 48
    // on are covered by the CRC alone.
    auto reparity = [](std::string &m) { ktest::set16(m, 46, ktest::refparity(m.substr(0, 46))); };
    // An edit has to repair whatever is checked before the field it aims at. "huge module" mends
    // the parity but not the CRC, because the size limit is tested first; the wrong data length
    // needs its CRC mended to be seen at all.
    const std::vector<row> rows = {
        {"sound", built(nullptr), ""},
        {"short file", [] { return std::string(40, '\0'); }, "file of 40 bytes is too short for a module header"},
        {"bad sync", built(nullptr, [](std::string &m) { m[1] = 0x7C; }), "bad sync word 0x4a7c"},
        {"bad parity", built(nullptr, [](std::string &m) { m[9] ^= 1; }),
         "bad header parity (stored 0x"},
        {"bad CRC", built(nullptr, [](std::string &m) { m[80] ^= 0x40; }), "bad module CRC (stored 0x00"},
        {"truncated", built(nullptr, [](std::string &m) { m.resize(m.size() - 2); }),
         "module size 104 does not fit the file of 102 bytes"},
        {"not a program", built([](ktest::modspec &s) { s.typelang = 0x0201; }),
         "not a program module (type 0x02, language 0x01)"},
        {"odd entry", built([](ktest::modspec &s) { s.entry = 1; }), "entry offset 0x4f is not in the code"},
        {"entry past the code",
         built(nullptr, [&](std::string &m) { ktest::set32(m, 48, 0x100); ktest::resealmodule(m); }),
         "entry offset 0x100 is not in the code"},
        {"data too big for the area", built([](ktest::modspec &s) { s.idatapos = 12; s.idata = "12345678"; }),
         "initialised data of 8 bytes at 0xc does not fit the data area of 16 bytes"},
        {"data past the module",
         built([](ktest::modspec &s) { s.idata = "1234"; },
               [&](std::string &m) { ktest::set32(m, 84 + 4, 400); ktest::resealmodule(m); }),
         "initialised data of 400 bytes runs past the module"},
        {"pointer outside the data", built([](ktest::modspec &s) { s.idata = "12345678"; s.coderefs = {6}; }),
         "code pointer field at data offset 0x6 lies outside the initialised data"},
        {"odd pointer", built([](ktest::modspec &s) { s.idata = "12345678"; s.datarefs = {3}; }),
         "data pointer field at odd data offset 0x3"},
        {"pointer table cut", built(nullptr, [&](std::string &m) {
             // Puts the table six bytes before the module's end. In a module of 104 bytes that is
             // offset 98, and the four bytes of a group head would run past 100, where the CRC
             // starts.
             ktest::set32(m, 68, ktest::get32(m, 4) - 6);
             reparity(m);
             ktest::resealmodule(m);
         }),
         "the table of code pointers runs past the module"},
        {"huge module", built(nullptr, [&](std::string &m) { ktest::set32(m, 4, 0x7FFFFFF0); reparity(m); }),
         "module size 2147483632 is too large for the runner"},
        {"huge data area", built([](ktest::modspec &s) { s.datasize = 0x7FFFFFFF; }),
         "data area of 2147483647 bytes is too large for the runner"},
    };
    for (auto &r : rows) {
        ktest::tempdir dir;
        dir.write("prog", r.make());
        auto res = ktest::run("zrun", {"prog"}, "", dir.path);
        // An empty err marks a row whose module must be accepted and run.
        if (r.err.empty()) {
            EXPECT_EQ(res.status, 0) << r.name << ": " << res.err;
            continue;
        }
        EXPECT_EQ(res.status, 125) << r.name;
        // 12 is the length of "zrun: prog: ". Comparing a prefix lets a row stop before computed
        // values, such as the checksums, that it does not spell out.
        EXPECT_EQ(res.err.substr(0, 12 + r.err.size()), "zrun: prog: " + r.err) << r.name;
        EXPECT_EQ(res.out, "") << r.name;
    }
}

TEST(zrunmodule, bad_command_lines)
{
    // The rows with this text fail on their arguments, as prog itself is sound. /dev/zero has no
    // end, so its row passes only if zrun stops reading by itself and reports the zero sync word.
    const std::string use = "zrun: usage: zrun [--cpu=68000|68020|68030] [--steps=N] MODULE\n";
    struct row {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{}, use},
        {{"--cpu=68010", "prog"}, use},
        {{"--steps=0", "prog"}, use},
        {{"--steps=x", "prog"}, use},
        {{"-v", "prog"}, use},
        {{"prog", "prog"}, use},
        {{"missing"}, "zrun: can't open missing\n"},
        {{"/dev/zero"}, "zrun: /dev/zero: bad sync word 0x0000\n"},
    };
    ktest::tempdir dir;
    dir.write("prog", ktest::buildmodule(plain()));
    for (auto &r : rows) {
        auto res = ktest::run("zrun", r.args, "", dir.path);
        EXPECT_EQ(res.status, 125) << r.err;
        EXPECT_EQ(res.err, r.err);
    }
}

TEST(zrunmodule, corrupt_fields_never_upset_the_loader)
{
    // Header and table words set to random values, the parity and CRC made
    // right again so that the deeper checks are reached; every module is
    // either refused or gives a data image of its data area's size.
    auto s = plain();
    // The initialised data covers offsets 8 to 23, so the pointer fields at 8, 12 and 16 are valid
    // before the edits begin.
    s.datasize = 64;
    s.idatapos = 8;
    s.idata = std::string(16, '\x11');
    s.coderefs = {8, 12};
    s.datarefs = {16};
    const std::string good = ktest::buildmodule(s);
    // A fixed seed makes each run of the test try the same modules. The low bits of such a
    // generator repeat quickly, so rnd drops eight of them.
    std::uint32_t seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1103515245 + 12345;
        return seed >> 8;
    };
    int sound = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string m = good;
        int edits = 1 + rnd() % 3;
        for (int k = 0; k < edits; ++k) {
            // Picks an even offset from 48 up to the last word before the CRC. The first 46 bytes
            // are left alone, so the parity stays right; a long that would reach into the CRC is
            // not written.
            std::size_t off = 48 + 2 * (rnd() % ((m.size() - 52) / 2));
            // Three values in four are below 256, which gives plausible offsets and counts that
            // pass the first range checks.
            std::uint32_t v = rnd() % 4 == 0 ? rnd() : rnd() % 256;
            if (rnd() % 2)
                ktest::set16(m, off, v & 0xFFFF);
            else if (off + 4 <= m.size() - 4)
                ktest::set32(m, off, v);
        }
        // One module in eight is cut short, and about half of the others get a matching CRC. The
        // rest keep the old CRC, which refuses those whose bytes changed.
        if (rnd() % 8 == 0)
            m.resize(52 + rnd() % (m.size() - 52));
        else if (rnd() % 2 == 0)
            ktest::resealmodule(m);
        zrun::module mod;
        if (zrun::checkmodule(m, mod).empty()) {
            ++sound;
            // dataimage uses the accepted offsets without checks, so a bad one let through by
            // checkmodule would show up here.
            EXPECT_EQ(zrun::dataimage(mod, zrun::modbase, 0x400000).size(), mod.datasize);
        }
    }
    // Without this the test would also pass if every module were refused and dataimage never ran.
    EXPECT_GT(sound, 0);
}

} // namespace
