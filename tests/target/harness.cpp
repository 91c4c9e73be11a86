/*
 * Generates an assembly program from the case list, builds it, runs it under zrun and decodes what
 * it wrote to standard output. The program stores 24 bytes per case in its data area, then the
 * nine keepregs, and writes the whole area once at the end. The reader walks that output in the
 * same order, so the emitting loops and the decoding loops must change together.
 */
#include "harness.h"

#include "ctool.h"
#include "gnuas.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ztest {

namespace {

// Left out are a4, the output pointer, a6, which addresses the data area, and the stack pointer
// a7.
const char *const keepregs[] = {"d4", "d5", "d6", "d7", "a0", "a1", "a2", "a3", "a5"};
constexpr std::uint32_t sentinel = 0x5EED0000;

std::string hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

} // namespace

std::vector<callresult> runcalls(const std::string &call, const std::vector<callcase> &cases,
                                 const std::vector<std::string> &libs, bool m68000, bool toolchain)
{
    // The results go to the data area, a4 walking through it.
    std::string p = "main: lea -32768(a6),a4\n";
    for (unsigned i = 0; i < std::size(keepregs); ++i)
        p += std::string(keepregs[i][0] == 'a' ? " movea.l #" : " move.l #") + hex(sentinel + i) + "," +
             keepregs[i] + "\n";
    for (auto &c : cases) {
        for (int r = 0; r < 4; ++r)
            p += " move.l #" + hex(c.in[r]) + ",d" + std::to_string(r) + "\n";
        p += call + "\n";
        // Scc leaves the condition codes alone, so all eight stores see the state the call left;
        // the move.l instructions below change them and must come after. Eight bytes also keep a4
        // even, which the 68000 needs for the long stores.
        for (const char *cc : {"mi", "eq", "vs", "cs", "lt", "le", "gt", "ge"})
            p += std::string(" s") + cc + " (a4)+\n";
        for (int r = 0; r < 4; ++r)
            p += " move.l d" + std::to_string(r) + ",(a4)+\n";
    }
    for (const char *r : keepregs)
        p += std::string(" move.l ") + r + ",(a4)+\n";
    p += " move.l a4,d1\n"
         " lea -32768(a6),a0\n"
         " sub.l a0,d1\n"
         " moveq #1,d0\n"
         " zorvik F$Write\n"
         " moveq #0,d0\n"
         " rts\n";

    // Eight flag bytes and four longs make 24 per case: 20 cases give 20 * 24 + 36 = 516.
    const std::size_t outsize = cases.size() * 24 + std::size(keepregs) * 4;
    ktest::modspec spec;
    spec.datasize = static_cast<std::uint32_t>(outsize);
    std::string mod, log;
    if (toolchain)
        mod = asmprogram(p, libs, m68000, spec.datasize, log);
    else
        mod = gasprogram(p, libs, m68000, spec);
    std::vector<callresult> out;
    if (mod.empty()) {
        ADD_FAILURE() << call << ": the build failed\n" << log;
        return out;
    }
    ktest::tempdir dir;
    dir.write("prog", mod);
    auto r = ktest::run("zrun", {m68000 ? "--cpu=68000" : "--cpu=68020", "prog"}, "", dir.path, 30);
    EXPECT_EQ(r.status, 0) << call << ": " << r.err;
    EXPECT_EQ(r.out.size(), outsize) << call;
    // The expectations above do not return, and decoding a short output would read past its end.
    if (r.status != 0 || r.out.size() != outsize)
        return out;
    std::size_t pos = 0;
    auto flag = [&] { return r.out[pos++] != 0; };
    auto word = [&] {
        std::uint32_t v = ktest::get32(r.out, pos);
        pos += 4;
        return v;
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        callresult c;
        c.mi = flag(), c.eq = flag(), c.vs = flag(), c.cs = flag();
        c.lt = flag(), c.le = flag(), c.gt = flag(), c.ge = flag();
        for (auto &d : c.d)
            d = word();
        out.push_back(c);
    }
    for (unsigned i = 0; i < std::size(keepregs); ++i)
        EXPECT_EQ(word(), sentinel + i) << call << " changed " << keepregs[i];
    return out;
}

} // namespace ztest
