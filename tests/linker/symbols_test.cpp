#include "kld.h"
#include "linkhelp.h"

#include <gtest/gtest.h>

namespace {

using namespace ktest;

TEST(kld_symbols, hash_chains)
{
    // The sum of the characters as signed bytes, modulo 377.
    EXPECT_EQ(kld::symhash("a"), 97);
    EXPECT_EQ(kld::symhash("ab"), (97 + 98) % 377);
    EXPECT_EQ(kld::symhash("\xff"), (65536 - 1) % 377);
    EXPECT_EQ(kld::symhash("\x80\x01"), (65536 - 128 + 1) % 377);
    // Names 377 apart in their sums share a chain and stay apart.
    kld::ld = kld::linker{};
    std::string n1 = "A", n2 = "B";
    // 'A' + 3 x 377 more, made from characters that sum to 1131.
    std::string far = "A" + std::string(9, 'z') + std::string(1, static_cast<char>(1131 - 9 * 'z'));
    ASSERT_EQ(kld::symhash(far), kld::symhash(n1));
    kld::symdef *s1 = kld::newsym(), *s2 = kld::newsym();
    s1->name = n1;
    s2->name = far;
    EXPECT_EQ(kld::install(s1), nullptr);
    EXPECT_EQ(kld::install(s2), nullptr);
    EXPECT_EQ(kld::lookup(n1), s1);
    EXPECT_EQ(kld::lookup(far), s2);
    EXPECT_EQ(kld::lookup(n2), nullptr);
    EXPECT_EQ(kld::install(s1), s1);
}

rpsect refs(const std::string &name, std::vector<rext> exts)
{
    rpsect p;
    p.name = name;
    p.code = std::string(8, '\0');
    p.exts = std::move(exts);
    return p;
}

TEST(kld_symbols, reports_that_stop_a_link)
{
    rpsect root = rootpsect();
    root.exts = {{"foo", {{rlong | rcode, 0}, {rlong | rcode, 0}, {rlong | rcode, 0}}}, {"bar", {{rlong | rcode, 0}}}};
    rpsect b = refs("b", {{"foo", {{rlong | rcode, 4}}}});
    linked l = link({{"a.r", rof(root)}, {"b.r", rof(b)}}, {"a.r", "b.r"});
    EXPECT_EQ(l.r.out, "Symbol 'bar' unresolved.\n"
                       "\tReferenced by psect 'root' in file 'a.r'\n"
                       "Symbol 'foo' unresolved.\n"
                       "\tReferenced by psect 'b' in file 'b.r'\n"
                       "\tReferenced 3 times by psect 'root' in file 'a.r'\n" +
                           err("unresolved references"));
    EXPECT_EQ(l.r.status, 1);

    rpsect r2 = rootpsect();
    r2.syms = {{"x", 4, 0}};
    rpsect d = refs("d", {});
    d.syms = {{"y", 4, 2}, {"x", 4, 0}, {"z", 4, 4}};
    l = link({{"a.r", rof(r2)}, {"d.r", rof(d)}}, {"a.r", "d.r"});
    EXPECT_EQ(l.r.out, "Symbol 'x' defined by psect 'd' in file 'd.r'\n"
                       "  has already appeared in psect 'root' in file 'a.r'\n"
                       "Symbol 'z' from psect 'd' in file 'd.r' caused name clashes.\n" +
                           err("duplicate symbol names"));
    EXPECT_EQ(l.r.status, 1);
    EXPECT_TRUE(l.mod.empty());

    rpsect c = refs("c", {});
    c.syms = {{"x", 0x100, 4}};
    l = link({{"a.r", rof(r2)}, {"c.r", rof(c)}}, {"a.r", "c.r"});
    EXPECT_EQ(l.r.out, err("common block 'x' (equ) in psect 'c' has type conflict\n\twith symbol in psect root (code)\n"));
    EXPECT_EQ(l.r.status, 1);
}

// A DAT long pointer per name lets the test read each symbol's final
// value out of the initialised data of the module.
rpsect pointers(const std::vector<std::string> &names)
{
    rpsect p = rootpsect(std::string(4, '\0'));
    p.data = std::string(4 * names.size(), '\0');
    for (std::size_t i = 0; i < names.size(); ++i)
        p.exts.push_back({names[i], {{rlong, static_cast<std::uint32_t>(4 * i)}}});
    return p;
}

std::uint32_t pointer(const std::string &mod, int i)
{
    std::uint32_t idataoff = get32(mod, 64);
    return get32(mod, idataoff + 8 + 4 * i);
}

TEST(kld_symbols, common_blocks)
{
    // Sizes 3 and 6 in a psect with 10 bytes of MEM: offsets 12 and 16,
    // the area ends at 22; two blocks of one name keep the larger size.
    rpsect root = pointers({"c3", "c6"});
    root.memsize = 10;
    root.syms = {{"c3", 0x100, 3}, {"c6", 0x100, 6}};
    rpsect other;
    other.name = "other";
    other.syms = {{"c6", 0x100, 2}};
    other.memsize = 0;
    linked l = link({{"a.r", rof(root)}, {"b.r", rof(other)}}, {"a.r", "b.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_TRUE(validmodule(l.mod));
    EXPECT_EQ(pointer(l.mod, 0), 12u);
    EXPECT_EQ(pointer(l.mod, 1), 16u);
    EXPECT_EQ(get32(l.mod, 56), 22u + 8u); // datasize: MEM 22 + DAT 8
    EXPECT_EQ(get32(l.mod, get32(l.mod, 64)), 22u);

    // A data definition replaces a common block and takes its references.
    rpsect blocks = pointers({"blk"});
    blocks.syms = {{"blk", 0x100, 10}};
    rpsect big;
    big.name = "big";
    big.syms = {{"blk", 0x100, 24}};
    rpsect def;
    def.name = "def";
    def.memsize = 2;
    def.syms = {{"blk", 0, 0}};
    l = link({{"a.r", rof(blocks)}, {"b.r", rof(big)}, {"c.r", rof(def)}}, {"a.r", "b.r", "c.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_EQ(pointer(l.mod, 0), 0u); // def's MEM is the whole MEM area
    EXPECT_EQ(get32(l.mod, 56), 2u + 4u);
}

TEST(kld_symbols, library_search)
{
    rpsect root = pointers({"one"});
    rpsect m1; // needs two, defines one
    m1.name = "m1";
    m1.memsize = 2;
    m1.syms = {{"one", 0, 0}};
    m1.exts = {{"two", {{rlong, 0}}}};
    m1.data = std::string(4, '\0');
    rpsect m2;
    m2.name = "m2";
    m2.memsize = 2;
    m2.syms = {{"two", 0, 1}};
    rpsect never; // reached only if the search went on
    never.name = "never";
    never.asmerrs = 1;

    linked l = link({{"a.r", rof(root)}, {"lib", rof({m1, m2, never})}}, {"a.r", "-l=lib", "-l=nolib"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_EQ(pointer(l.mod, 0), 0u);
    EXPECT_EQ(pointer(l.mod, 1), 3u); // two: m2's MEM starts at 2

    l = link({{"a.r", rof(root)}, {"lib", rof({m2, m1})}}, {"a.r", "-l=lib"});
    EXPECT_EQ(l.r.out, "Symbol 'two' unresolved.\n\tReferenced by psect 'm1' in file 'lib'\n" +
                           err("unresolved references"));

    // A table of absolute symbols keeps only the names wanted when it is
    // reached: k2 is not kept, so m3's k2 is no duplicate.
    rpsect wants = pointers({"k1", "z"});
    rpsect table;
    table.name = "table";
    table.syms = {{"k1", 6, 5}, {"k2", 6, 6}};
    rpsect m3;
    m3.name = "m3";
    m3.memsize = 2;
    m3.syms = {{"z", 0, 0}, {"k2", 6, 7}};
    l = link({{"a.r", rof(wants)}, {"lib", rof({table, m3})}}, {"a.r", "-l=lib"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_EQ(pointer(l.mod, 0), 5u);
    EXPECT_EQ(pointer(l.mod, 1), 0u);
}

} // namespace
