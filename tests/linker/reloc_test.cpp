// Pass 2: fields patched with their range checks, the jump table under
// -a, and the loader's pointer tables. Expected bytes follow from the
// layout rules by host arithmetic.
#include "linkhelp.h"

#include <gtest/gtest.h>

namespace {

using namespace ktest;

// The root's code starts at 72 + 8 ("output" with its NUL, made even).
constexpr std::uint32_t codeat = 80;

rpsect abspsect(std::vector<rsym> syms)
{
    rpsect p;
    p.name = "abs";
    p.syms = std::move(syms);
    return p;
}

std::string where(std::uint32_t off, const char *area = "code")
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%x", off);
    return std::string("The offending operand is at offset $") + buf + " in the " + area +
           " area\nof psect 'root' in file 'a.r'.\n";
}

std::string sizeerr(const std::string &sym, std::uint32_t value, const char *kind, std::uint32_t off)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%x", value);
    return err("operand size error.\nThe value " + (sym.empty() ? std::string() : "of symbol '" + sym + "' ") + "($" +
               buf + ") is too large for a " + kind + " operand.\n" + where(off));
}

// The module the test root psect makes, before its code and data.
modspec progspec()
{
    modspec m;
    m.owner = 0x10000;
    m.name = "output";
    m.attrrev = 0x8001;
    m.edition = 1;
    m.stksize = 0x100;
    return m;
}

struct fieldcase {
    const char *name;
    std::string code;
    std::vector<rext> exts;
    std::vector<rref> locals;
    std::string out;     // empty: links
    std::string result;  // the root's code after the link
};

TEST(kld_reloc, field_widths_and_ranges)
{
    const std::uint16_t cb = rbyte | rcode, cw = rword | rcode, cl = rlong | rcode;
    const std::vector<fieldcase> rows = {
        {"byte 0x10 + 0xF0", unhex("1000"), {{"xf0", {{cb, 0}}}}, {}, sizeerr("xf0", 0x100, "byte", 0), ""},
        {"byte 0x10 + 0xEF", unhex("1000"), {{"xef", {{cb, 0}}}}, {}, "", unhex("ff00")},
        {"byte -128", unhex("0000"), {{"m128", {{cb, 0}}}}, {}, "", unhex("8000")},
        {"byte -129", unhex("0000"), {{"m129", {{cb, 0}}}}, {}, sizeerr("m129", 0xffffff7f, "byte", 0), ""},
        {"word 65535", unhex("0000"), {{"w65535", {{cw, 0}}}}, {}, "", unhex("ffff")},
        {"word 65536", unhex("0000"), {{"w65536", {{cw, 0}}}}, {}, sizeerr("w65536", 0x10000, "word", 0), ""},
        {"word -32768", unhex("0000"), {{"m32768", {{cw, 0}}}}, {}, "", unhex("8000")},
        {"word -32769", unhex("0000"), {{"m32769", {{cw, 0}}}}, {}, sizeerr("m32769", 0xffff7fff, "word", 0), ""},
        // A displacement from a6 (the symbol mem lies at -32768): the
        // assembler wrapped an addend of 65499 to 0xFFDB, the sum -32805
        // holds the displacement 0x7FDB in its low 16 bits; a sum is
        // refused only below -65536.
        {"a6 word past 32 KB", unhex("ffdb"), {{"mem", {{cw, 0}}}}, {}, "", unhex("7fdb")},
        {"a6 word at -65536", unhex("8000"), {{"mem", {{cw, 0}}}}, {}, "", unhex("0000")},
        {"a6 word below -65536", unhex("ffff"), {{"mem", {{cw, 0}, {cw, 0}}}}, {}, sizeerr("mem", 0xfffeffff, "word", 0),
         ""},
        {"a6 word past 32 KB, local", unhex("ffdb"), {}, {{0 | cw, 0}}, "", unhex("7fdb")},
        // +0x1000, -40000, +30000: the field passes below the word range
        // on the way and ends at -5904.
        {"word through a negative value", unhex("0000 0000"),
         {{"a1000", {{cw, 0}}}, {"b40000", {{cw | rneg, 0}}}, {"c30000", {{cw, 0}}}}, {}, "",
         unhex("e8f0 0000")},
        {"word left below range", unhex("0000"), {{"a1000", {{cw, 0}}}, {"b40000", {{cw | rneg, 0}}}}, {},
         sizeerr("b40000", 0xffff73c0, "word", 0), ""},
        {"long wraps", unhex("ffffffff"), {{"one", {{cl, 0}}}}, {}, "", unhex("00000000")},
        {"no width", unhex("0000"), {{"one", {{rcode, 0}}}}, {}, err("reference location error(20)"), ""},
        {"past the end", unhex("0000 0000"), {{"one", {{cw, 3}}}}, {}, err("reference location error(30)"), ""},
        {"far past the end", unhex("0000"), {{"one", {{cl, 0xFFFFFFFE}}}}, {}, err("reference location error(38)"), ""},
        {"unknown area", unhex("0000 0000"), {}, {{5 | cl, 0}}, err("unknown reference type 05"), ""},
        {"pc relative to equ", unhex("0000 0000"), {{"one", {{cw | rpcrel, 2}}}}, {},
         err("relative reference to symbol 'one' in the absolute (equ) area\n" + where(2)), ""},
        {"pc relative to static", unhex("0000 0000"), {{"mem", {{cw | rpcrel, 2}}}}, {},
         err("relative reference to symbol 'mem' in the non-remote static data area\n" + where(2)), ""},
        {"local code base", unhex("0000 0010"), {}, {{4 | cl, 0}}, "", unhex("0000 0060")},
    };
    rpsect abs = abspsect({{"xf0", 6, 0xF0},
                           {"xef", 6, 0xEF},
                           {"m128", 6, 0xFFFFFF80},
                           {"m129", 6, 0xFFFFFF7F},
                           {"w65535", 6, 65535},
                           {"w65536", 6, 65536},
                           {"m32768", 6, 0xFFFF8000},
                           {"m32769", 6, 0xFFFF7FFF},
                           {"a1000", 6, 0x1000},
                           {"b40000", 6, 40000},
                           {"c30000", 6, 30000},
                           {"one", 6, 1},
                           {"mem", 0, 0}});
    abs.memsize = 2;
    for (const auto &r : rows) {
        rpsect root = rootpsect(r.code);
        root.exts = r.exts;
        root.locals = r.locals;
        linked l = link({{"a.r", rof(root)}, {"b.r", rof(abs)}}, {"a.r", "b.r"});
        EXPECT_EQ(l.r.out, r.out) << r.name;
        // No system error is pending (the ident probe that failed before
        // pass 2 leaves none behind).
        EXPECT_EQ(l.r.status, r.out.empty() ? 0 : 1) << r.name;
        EXPECT_EQ(l.r.err, "") << r.name;
        if (r.out.empty()) {
            EXPECT_EQ(hexdump(l.mod.substr(codeat, r.code.size())), hexdump(r.result)) << r.name;
            EXPECT_TRUE(validmodule(l.mod)) << r.name;
        }
    }
}

TEST(kld_reloc, notes_are_kept_per_area)
{
    // A code word and a data word at the same offset: the data word's
    // way below the range must not change how the code word is read.
    rpsect root = rootpsect(unhex("0000 0010"));
    root.data = unhex("0000 0020");
    const std::uint16_t cw = rword | rcode, dw = rword;
    root.exts = {{"a1000", {{dw, 2}}}, {"b40000", {{dw | rneg, 2}}}, {"one", {{cw, 2}}}, {"c30000", {{dw, 2}}}};
    rpsect abs = abspsect({{"a1000", 6, 0x1000}, {"b40000", 6, 40000}, {"c30000", 6, 30000}, {"one", 6, 1}});
    linked l = link({{"a.r", rof(root)}, {"b.r", rof(abs)}}, {"a.r", "b.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_EQ(hexdump(l.mod.substr(codeat, 4)), hexdump(unhex("0000 0011")));
    std::uint32_t idataoff = get32(l.mod, 64);
    EXPECT_EQ(get16(l.mod, idataoff + 8 + 2), (0x20u + 0x1000 - 40000 + 30000) & 0xFFFF);
}

// root calls far1 and far2 across a 40000-byte psect.
struct farlink {
    std::vector<rpsect> psects;
    std::uint32_t far1, far2;
};

farlink distant(const std::string &rootcode, std::vector<rext> exts)
{
    farlink f;
    rpsect root = rootpsect(rootcode);
    root.exts = std::move(exts);
    rpsect gap;
    gap.name = "gap";
    gap.code = std::string(40000, '\0');
    rpsect far;
    far.name = "far";
    far.code = unhex("4e75 4e75");
    far.syms = {{"far1", 4, 0}, {"far2", 4, 2}};
    f.psects = {root, gap, far};
    f.far1 = codeat + static_cast<std::uint32_t>(rootcode.size()) + 40000;
    f.far2 = f.far1 + 2;
    return f;
}

filelist files(const farlink &f)
{
    return {{"a.r", rof(f.psects[0])}, {"b.r", rof(f.psects[1])}, {"c.r", rof(f.psects[2])}};
}

TEST(kld_reloc, jump_table_rewrites)
{
    const std::uint16_t pc = rword | rcode | rpcrel;
    const std::string code = unhex("6100 0000  43fa 0000  487a 0000  4e75 0000");
    farlink f = distant(code, {{"far1", {{pc, 2}, {pc, 6}}}, {"far2", {{pc, 10}}}});
    linked l = link(files(f), {"-a", "-j", "a.r", "b.r", "c.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    // Slots from the jump-table base, 0x8000 below the data area start.
    EXPECT_EQ(l.r.out, "Jumptable information: guess=2 Actual=2\n\n"
                       "  Name      Offset  Indx Roff Count Data Offset\n"
                       "  far1     00009ca0 8000 0002     2 ffff8002\n"
                       "  far2     00009ca2 8006 0008     1 ffff8008\n\f");
    ASSERT_EQ(f.far1, 0x9CA0u);
    modspec m = progspec();
    m.code = unhex("4eae 8000  226e 8002  2f2e 8008  4e75 0000") + std::string(40000, '\0') + unhex("4e75 4e75");
    std::string jt;
    put16(jt, 0x4EF9);
    put32(jt, f.far1);
    put16(jt, 0x4EF9);
    put32(jt, f.far2);
    m.idata = jt;
    m.datasize = 12;
    m.coderefs = {2, 8};
    EXPECT_EQ(hexdump(l.mod), hexdump(buildmodule(m)));

    // Without -a the call cannot reach; with -a a branch that is not a
    // call, lea or pea is never turned into something else.
    l = link(files(f), {"a.r", "b.r", "c.r"});
    EXPECT_EQ(l.r.out, sizeerr("far1", f.far1 - (codeat + 2), "pc relative (word)", 2));
    farlink bra = distant(unhex("6000 0000 4e75"), {{"far1", {{pc, 2}}}});
    l = link(files(bra), {"-a", "a.r", "b.r", "c.r"});
    EXPECT_EQ(l.r.out, sizeerr("far1", bra.far1 - (codeat + 2), "pc relative (word)", 2));
    // A field at the very start of the code has no opcode before it.
    farlink first = distant(unhex("0000 4e75"), {{"far1", {{pc, 0}}}});
    l = link(files(first), {"-a", "a.r", "b.r", "c.r"});
    EXPECT_EQ(l.r.out, sizeerr("far1", first.far1 - codeat, "pc relative (word)", 0));
}

TEST(kld_reloc, jump_table_guess_and_unused_entries)
{
    const std::uint16_t pc = rword | rcode | rpcrel;
    farlink f = distant(unhex("6100 0000 4e75 4e75"), {{"far1", {{pc, 2}}}});
    rpsect c1;
    c1.name = "c1";
    c1.code = unhex("6100 0000");
    c1.exts = {{"far1", {{pc, 2}}}};
    rpsect c2 = c1;
    c2.name = "c2";
    // far2 is referenced only within reach... from far itself, so the
    // guess holds far1 alone, called from three psects.
    linked l = link({{"a.r", rof(f.psects[0])}, {"x.r", rof(c1)}, {"y.r", rof(c2)}, {"b.r", rof(f.psects[1])},
                     {"c.r", rof(f.psects[2])}},
                    {"-aj", "a.r", "x.r", "y.r", "b.r", "c.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    const std::string info = "Jumptable information: guess=1 Actual=1\n\n";
    EXPECT_EQ(l.r.out.substr(0, info.size()), info);
    EXPECT_TRUE(validmodule(l.mod));

    // A guess larger than the use: the spare entries carry address 0 and
    // are code pointers all the same. far2's caller lies out of reach
    // only by the guess's measure (its psect's far end), the call itself
    // reaches.
    rpsect near;
    near.name = "near";
    near.code = std::string(40000, '\0') + unhex("6100 0000");
    near.exts = {{"far2", {{pc, 40002}}}};
    rpsect root = rootpsect(unhex("6100 0000"));
    root.exts = {{"far1", {{pc, 2}}}};
    rpsect far = f.psects[2];
    l = link({{"a.r", rof(root)}, {"n.r", rof(near)}, {"c.r", rof(far)}}, {"-a", "a.r", "n.r", "c.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    std::uint32_t idataoff = get32(l.mod, 64);
    EXPECT_EQ(get32(l.mod, idataoff + 4), 12u);
    EXPECT_EQ(get16(l.mod, idataoff + 8 + 6), 0x4EF9u);
    EXPECT_EQ(get32(l.mod, idataoff + 8 + 8), 0u);
    std::uint32_t irefsoff = get32(l.mod, 68);
    EXPECT_EQ(hexdump(l.mod.substr(irefsoff, 16)), hexdump(unhex("0000 0002 0002 0008 0000 0000 0000 0000")));
    EXPECT_TRUE(validmodule(l.mod));
}

TEST(kld_reloc, jump_table_counts_toward_a6_reach)
{
    const std::uint16_t pc = rword | rcode | rpcrel;
    farlink f = distant(unhex("6100 0000"), {{"far1", {{pc, 2}}}});
    f.psects[1].data = std::string(65530, '\0');
    linked l = link(files(f), {"-a", "a.r", "b.r", "c.r"});
    EXPECT_EQ(l.r.out, err("non-remote data allocation of 65536 bytes value exceeds 64k"));
    f.psects[1].data = std::string(65528, '\0');
    l = link(files(f), {"-a", "a.r", "b.r", "c.r"});
    EXPECT_EQ(l.r.status, 0) << l.r.out;
}

TEST(kld_reloc, pointer_tables)
{
    rpsect root = rootpsect(unhex("4e75 0000"));
    root.memsize = 2;
    root.syms = {{"c", 4, 0}, {"c2", 4, 2}, {"d", 0, 0}, {"k", 6, 0x1234}};
    root.data = unhex("00000000 00000000 00000000 00000000");
    root.exts = {{"d", {{rlong, 0}}}, {"c", {{rlong, 4}, {rlong, 12}}}, {"k", {{rlong, 8}}}, {"c2", {{rlong | rneg, 12}}}};
    linked l = link({{"a.r", rof(root)}}, {"a.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    modspec m = progspec();
    m.code = unhex("4e75 0000");
    m.datasize = 2 + 16;
    m.idatapos = 2;
    // d unbiased; c at the code start; k as it is; c - c2 with no entry
    m.idata = unhex("00000000 00000050 00001234 fffffffe");
    m.coderefs = {2 + 4};
    m.datarefs = {2 + 0};
    EXPECT_EQ(hexdump(l.mod), hexdump(buildmodule(m)));

    // Fields the loader cannot patch.
    struct row {
        const char *name;
        std::vector<rext> exts;
        std::uint32_t off;
        const char *sym;
    } bad[] = {
        {"word pointer", {{"d", {{rword, 0}}}}, 0, "d"},
        {"negated pointer", {{"d", {{rlong | rneg, 0}}}}, 0, "d"},
        {"added twice", {{"c", {{rlong, 4}, {rlong, 4}}}}, 4, "c"},
        {"code and data", {{"c", {{rlong, 8}}}, {"d", {{rlong, 8}}}}, 8, "c"},
    };
    for (auto &r : bad) {
        rpsect p = root;
        p.exts = r.exts;
        l = link({{"a.r", rof(p)}}, {"a.r"});
        EXPECT_EQ(l.r.out, err(std::string("operand size error.\nThe value of symbol '") + r.sym +
                               "' must be a long operand added once for the loader to relocate it.\n" +
                               where(r.off, "data")))
            << r.name;
    }
}

TEST(kld_reloc, debug_file_and_linker_symbols)
{
    // The debug bytes follow a 10-byte header that ends with the module
    // CRC; their references are applied like those of the code.
    rpsect root = rootpsect(unhex("4e75 0000"));
    root.memsize = 6;
    root.debug = unhex("0000 0000 0000 0001");
    root.data = std::string(8, '\0');
    root.exts = {{"main", {{rlong | rcode | rremote, 0}}}, {"end", {{rlong, 0}}}, {"_jmptbl", {{rlong, 4}}}};
    root.syms = {{"main", 4, 2}};
    linked l = link({{"a.r", rof(root)}}, {"-g", "a.r", "-o=prog"}, "prog");
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    ASSERT_EQ(l.files.count("prog.dbg"), 1u);
    std::string crc = l.mod.substr(l.mod.size() - 4);
    EXPECT_EQ(hexdump(l.files["prog.dbg"]),
              hexdump(unhex("beefcafe 0000") + crc + unhex("0000 0050 0000 0001"))); // main: 72 + 6 + 2
    // "end" is the end of the data area and "_jmptbl" the table's place,
    // right behind DAT when there is no jump table: both unbiased here.
    std::uint32_t idataoff = get32(l.mod, 64);
    EXPECT_EQ(get32(l.mod, idataoff + 8), 6u + 8u);
    EXPECT_EQ(get32(l.mod, idataoff + 12), 6u + 8u);
    EXPECT_EQ(get32(l.mod, 56), 14u);

    // -g without debug bytes writes no debug file.
    root.debug.clear();
    root.exts.erase(root.exts.begin());
    l = link({{"a.r", rof(root)}}, {"-g", "a.r", "-o=prog"}, "prog");
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_EQ(l.files.count("prog.dbg"), 0u);
}

TEST(kld_reloc, pointer_tables_beyond_64k)
{
    rpsect root = rootpsect(unhex("4e75 0000"));
    root.syms = {{"c", 4, 0}};
    root.data = std::string(16, '\0');
    root.rdata = std::string(0x10010, '\0');
    root.exts = {{"c", {{rlong, 0}, {rlong | rremote, 0x10000}, {rlong | rremote, 4}}}};
    linked l = link({{"a.r", rof(root)}}, {"a.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    modspec m = progspec();
    m.code = unhex("4e75 0000");
    m.datasize = 16 + 0x10010;
    m.idata = std::string(16 + 0x10010, '\0');
    for (std::uint32_t at : {0u, 16u + 0x10000u, 16u + 4u})
        set32(m.idata, at, codeat);
    m.coderefs = {0, 16 + 0x10000, 16 + 4};
    EXPECT_EQ(hexdump(l.mod), hexdump(buildmodule(m)));
}

} // namespace
