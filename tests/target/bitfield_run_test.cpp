// Bit fields through the whole toolchain on kcc020, kcc020 -b and kcc
// (also with -c):
// every width from 1 to 32 at every bit position of a long, so every
// offset in byte, word and long units, signed and unsigned, with the
// neighbouring fields checked after every kind of write. Each program
// prints a hash per field; the expected output is that of the same
// program built by the m68k cross compiler and run under qemu.
#include "cprog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct fieldcase {
    int pos, width;
    bool uns;
};

std::vector<fieldcase> allfields()
{
    std::vector<fieldcase> v;
    for (int p = 0; p < 32; ++p)
        for (int w = 1; p + w <= 32; ++w)
            for (int u = 0; u < 2; ++u)
                v.push_back({p, w, u == 1});
    return v;
}

// One function per field: writes, reads, every compound assignment,
// increments with their values used and unused, tests, access through a
// pointer, and the neighbours after all of it.
std::string fieldfunc(const fieldcase &c, int n)
{
    std::string id = std::to_string(n);
    std::string ty = c.uns ? "unsigned" : "int";
    int rest = 32 - c.pos - c.width;
    std::string s = "struct S" + id + " {";
    if (c.pos)
        s += " unsigned a:" + std::to_string(c.pos) + ";";
    s += " " + ty + " f:" + std::to_string(c.width) + ";";
    if (rest)
        s += " unsigned b:" + std::to_string(rest) + ";";
    s += " } s" + id + ";\n";
    std::string v1 = std::to_string((0x5a5a5a5a ^ (c.width * 7919 + c.pos * 104729)) & 0x7fffffff);
    std::string f = "s" + id + ".f";
    s += "void t" + id + "() {\n register struct S" + id + " *p; int t; unsigned h;\n h = 0; p = &s" + id + ";\n";
    if (c.pos)
        s += " s" + id + ".a = -1;\n";
    if (rest)
        s += " s" + id + ".b = 0x2d2d2d2d;\n";
    s += " " + f + " = " + v1 + "; H(" + f + ");\n";
    s += " t = (" + f + " = -3); H(t); H(" + f + ");\n";
    s += " " + f + " = 5; " + f + " += 3; H(" + f + "); " + f + " -= 9; H(" + f + "); " + f + " *= 3; H(" + f +
         ");\n";
    s += " " + f + " |= 6; H(" + f + "); " + f + " &= 13; H(" + f + "); " + f + " ^= 11; H(" + f + "); " + f +
         " <<= 2; H(" + f + "); " + f + " >>= 1; H(" + f + ");\n";
    s += " " + f + " = 6; " + f + " /= 2; H(" + f + "); " + f + " %= 2; H(" + f + ");\n";
    s += " t = (" + f + " += 7); H(t); t = (" + f + " |= 9); H(t);\n";
    s += " " + f + " = 1; t = " + f + "++; H(t); H(" + f + "); t = ++" + f + "; H(t); t = " + f + "--; H(t); t = --" + f +
         "; H(t);\n";
    s += " " + f + "--; --" + f + "; H(" + f + "); " + f + "++; ++" + f + "; H(" + f + ");\n";
    s += " " + f + " = 0; " + f + "--; H(" + f + "); t = ++" + f + "; H(t); if (++" + f + " == 0) H(1);\n";
    s += " " + f + " = -1; if (++" + f + " == 0) H(7); if (" + f + "-- == 0) H(8); H(" + f + ");\n";
    s += " H(" + f + " == 1); if (" + f + ") H(2); if (!" + f + ") H(3); if (" + f + " > 1) H(4);\n";
    if (!c.uns)
        s += " if (" + f + " < 0) H(5); if (" + f + " >= 0) H(6); " + f + " = 1; if (" + f + " < 0) H(9);\n";
    s += " p->f = " + v1 + " ^ 0x333; H(p->f); p->f += 1; H(p->f); t = p->f++; H(t); t = (p->f = 2); H(t);\n";
    s += " if (p->f) H(10); if (p->f == 2) H(11);\n";
    if (c.pos)
        s += " H(s" + id + ".a);\n";
    if (rest)
        s += " H(s" + id + ".b);\n";
    s += " pru(h);\n}\n";
    return s;
}

std::string program(const std::vector<fieldcase> &all, std::size_t from, std::size_t to)
{
    std::string s = "#define H(x) h = h * 31 + (x)\n";
    for (std::size_t i = from; i < to; ++i)
        s += fieldfunc(all[i], int(i));
    s += "main() {\n";
    for (std::size_t i = from; i < to; ++i)
        s += " t" + std::to_string(i) + "();\n";
    s += " return 0;\n}\n";
    return ztest::withprelude(s);
}

std::vector<ztest::cbuild> bitbuilds()
{
    ztest::cbuild plain, cpu32, m68000, cached, cached000;
    cpu32.ccopts = {"-b"};
    m68000.m68000 = true;
    cached.ccopts = {"-c", "-b"};
    cached000.m68000 = true;
    cached000.ccopts = {"-c"};
    return {plain, cpu32, m68000, cached, cached000};
}

void runchunks(int part, int parts)
{
    if (auto why = ztest::refmissing(); !why.empty())
        GTEST_SKIP() << why;
    if (auto why = ztest::cprogskip(); !why.empty())
        GTEST_SKIP() << why;
    auto all = allfields();
    const std::size_t per = 8;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < all.size(); i += per)
        if ((i / per) % parts == std::size_t(part))
            starts.push_back(i);
    auto builds = bitbuilds();
    int jobs = int(starts.size());
    std::vector<std::string> diffs(starts.size() * builds.size());
    ztest::parallel(jobs, [&](int j) {
        std::size_t from = starts[j], to = std::min(all.size(), from + per);
        std::string src = program(all, from, to);
        auto want = ztest::runref(src);
        if (!want.built) {
            diffs[j * builds.size()] = "reference: " + want.log;
            return;
        }
        for (std::size_t b = 0; b < builds.size(); ++b) {
            auto got = ztest::runc(src, builds[b]);
            std::string d = ztest::rundiff(want, got);
            if (!d.empty())
                diffs[j * builds.size() + b] = "fields " + std::to_string(from) + "-" + std::to_string(to - 1) +
                                               ": " + d + (got.built ? "" : got.log);
        }
    });
    for (std::size_t i = 0; i < diffs.size(); ++i)
        EXPECT_EQ(diffs[i], "") << ztest::buildname(builds[i % builds.size()]);
}

TEST(bitfieldrun, every_width_and_offset_part_1) { runchunks(0, 4); }
TEST(bitfieldrun, every_width_and_offset_part_2) { runchunks(1, 4); }
TEST(bitfieldrun, every_width_and_offset_part_3) { runchunks(2, 4); }
TEST(bitfieldrun, every_width_and_offset_part_4) { runchunks(3, 4); }

// Fields of array elements through indexes and pointers, with calls and
// other fields as values.
TEST(bitfieldrun, fields_in_arrays_with_calls)
{
    if (auto why = ztest::refmissing(); !why.empty())
        GTEST_SKIP() << why;
    if (auto why = ztest::cprogskip(); !why.empty())
        GTEST_SKIP() << why;
    const std::string src = ztest::withprelude(
        "struct e { unsigned a:5; int b:7; unsigned c:12; int d:8; } v[5];\n"
        "int g(x) int x; { return x * 3 - 1; }\n"
        "main() { register int i, j; register struct e *p; int k;\n"
        " for (i = 0; i < 5; i++) { v[i].a = i * 7; v[i].b = g(i) - 20; v[i].c = g(v[i].a) * 50; v[i].d = -i; }\n"
        " for (i = 0; i < 5; i++) { j = 4 - i; v[i].b += v[j].a; v[j].c -= g(v[i].d); }\n"
        " p = v; p++; p->a = p[1].b; (p + 2)->d *= p->a; i = 3; v[i].c = v[i - 1].b++ + ++v[i + 1].a;\n"
        " for (k = 0; k < 5; k++) { pr(v[k].a); pr(v[k].b); pr(v[k].c); pr(v[k].d); }\n"
        " if (v[1].b < 0) pr(1); if (v[2].d) pr(2); if (!v[0].a) pr(3); return 0; }\n");
    auto want = ztest::runref(src);
    ASSERT_TRUE(want.built) << want.log;
    for (auto &b : bitbuilds())
        EXPECT_EQ(ztest::rundiff(want, ztest::runc(src, b)), "") << ztest::buildname(b);
}

// Values of writes are the stored ones, cut to the field: the value of an
// assignment and of an increment that wraps.
TEST(bitfieldrun, written_values_are_cut_to_the_field)
{
    if (auto why = ztest::cprogskip(); !why.empty())
        GTEST_SKIP() << why;
    const std::string src = "struct { unsigned f:3; int g:4; } s; int x;\n"
                            "main() { int r; r = 0; x = (s.f = 10); if (x == 2) r |= 1;\n"
                            " s.f = 7; if (++s.f == 0) r |= 2; s.g = 7; x = ++s.g; if (x == -8) r |= 4;\n"
                            " s.g = 7; x = (s.g += 1); if (x == -8) r |= 8; return r; }\n";
    for (auto &b : bitbuilds()) {
        auto got = ztest::runc(src, b);
        ASSERT_TRUE(got.built) << ztest::buildname(b) << got.log;
        EXPECT_EQ(got.run.status, 15) << ztest::buildname(b);
    }
}

} // namespace
