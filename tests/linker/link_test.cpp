// Whole links: module layouts and header values checked against the
// independent module writer, the root and object-file checks, and the
// 64 KB limit of non-remote data.
#include "linkhelp.h"

#include <gtest/gtest.h>

namespace {

using namespace ktest;

// Two no-ops, a return and two zero bytes: an even 8 bytes, so that no padding enters the expected
// layouts.
const std::string code8 = unhex("4e71 4e71 4e75 0000");

// The module kld should write for a plain root psect with no options. The tests change just the
// fields their case affects, then compare the result of buildmodule with kld's output byte for
// byte.
modspec expected(const std::string &name, const std::string &code)
{
    modspec m;
    m.owner = 0x10000;
    m.name = name;
    m.code = code;
    m.attrrev = 0x8001;
    m.edition = 1;
    m.stksize = 0x100;
    return m;
}

TEST(kld_module, program_module_layout)
{
    // The entry is given as an offset in the psect's code, and -M=1 adds 1024 bytes to the psect's
    // own stack of 256, giving 1280.
    rpsect root = rootpsect(code8);
    root.execent = 2;
    linked l = link({{"a.r", rof(root)}}, {"-o=prog", "a.r", "-M=1"}, "prog");
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_EQ(l.r.out, "");
    modspec m = expected("prog", code8);
    m.entry = 2;
    m.stksize = 0x100 + 1024;
    EXPECT_EQ(hexdump(l.mod), hexdump(buildmodule(m)));
    EXPECT_TRUE(validmodule(l.mod));

    // Code and data pointers in initialised data, MEM before DAT, the
    // a6 bias taken off again in the stored pointers.
    rpsect p = rootpsect(code8);
    // Four uninitialised bytes come first, so the eight initialised ones start at 4 and datasize
    // is 12. The two pointers therefore lie at data offsets 4 and 8, which is what coderefs and
    // datarefs list.
    p.memsize = 4;
    p.syms = {{"start", 4, 2}, {"buf", 0, 2}};
    p.data = unhex("00000002 00000002");
    p.locals = {{rlong | 4, 0}, {rlong | 0, 4}};
    // The backslash is part of the output file's name here, while the module is named by the last
    // part, prog.
    l = link({{"a.r", rof(p)}}, {"a.r", "-o=dir\\prog"}, "dir\\prog");
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    m = expected("prog", code8);
    m.datasize = 12;
    m.idatapos = 4;
    m.idata = unhex("00000050 00000002"); // code start 72 + 6, plus 2
    m.coderefs = {4};
    m.datarefs = {8};
    EXPECT_EQ(hexdump(l.mod), hexdump(buildmodule(m)));
}

// Different type and language words with and without a trap entry. 0xFFFFFFFF in the psect means
// that there is none, and the header then holds 0.
TEST(kld_module, module_kinds)
{
    struct row {
        std::uint16_t typelang;
        std::uint32_t trapent;
    } rows[] = {{0x0B01, 4}, {0x0201, 6}, {0x0400, 0xFFFFFFFF}, {0x0100, 0xFFFFFFFF}};
    for (auto r : rows) {
        rpsect root = rootpsect(code8, r.typelang);
        root.trapent = r.trapent;
        root.execent = 2;
        linked l = link({{"a.r", rof(root)}}, {"a.r", "-o=mod"}, "mod");
        ASSERT_EQ(l.r.status, 0) << l.r.out;
        modspec m = expected("mod", code8);
        m.typelang = r.typelang;
        m.entry = 2;
        m.trapent = r.trapent == 0xFFFFFFFF ? 0 : r.trapent;
        // The stack size belongs to the 72-byte header; kinds with another header size have no
        // place for it.
        if (headersize(r.typelang) != 72)
            m.stksize = 0;
        EXPECT_EQ(hexdump(l.mod), hexdump(buildmodule(m))) << std::hex << r.typelang;
        EXPECT_TRUE(validmodule(l.mod));
    }
}

// Symbols win over options: _sysedit beats -e=3 and _sysperm beats -p=123. The edition keeps the
// low 16 bits, so 0x10007 becomes 7, whereas the 16-bit _syscmnt is sign-extended, so 0xFFF0
// becomes 0xFFFFFFF0. -S adds 0x4000 to the usual 0x8001.
TEST(kld_module, header_values_from_symbols_and_options)
{
    rpsect root = rootpsect(code8);
    root.syms = {{"_sysedit", 6, 0x10007}, {"_syscmnt", 6, 0xFFF0}, {"_sysperm", 6, 0x777}};
    linked l = link({{"a.r", rof(root)}}, {"a.r", "-e=3", "-S", "-p=123"}, "output", {{"GRPUSER", "12.34"}});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_EQ(get32(l.mod, 8), 12u * 65536 + 34);
    EXPECT_EQ(get16(l.mod, 16), 0x777u);
    EXPECT_EQ(get16(l.mod, 20), 0xC001u);
    EXPECT_EQ(get16(l.mod, 22), 7u);
    EXPECT_EQ(get32(l.mod, 24), 0xFFFFFFF0u);
    EXPECT_TRUE(validmodule(l.mod));

    // The same options without the symbols now take effect, and without -S the sticky bit is
    // clear.
    l = link({{"a.r", rof(rootpsect(code8))}}, {"a.r", "-e=3", "-p=123"});
    EXPECT_EQ(get16(l.mod, 16), 0x123u);
    EXPECT_EQ(get16(l.mod, 22), 3u);
    EXPECT_EQ(get16(l.mod, 20), 0x8001u);
}

TEST(kld_module, raw_binary_output)
{
    const std::string zero4 = unhex("4e71 4e71 0000 0000");
    rpsect root = rootpsect(zero4);
    // btext resolves to the base given by -r, read as hexadecimal, so the long at offset 4 becomes
    // 0x1000. The 24 bytes are 8 of code, 8 of idatablk and 4 for each table.
    root.exts = {{"btext", {{rlong | rcode, 4}}}};
    root.stksize = 0x100;
    linked l = link({{"a.r", rof(root)}}, {"-r=1000", "a.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    // code, the 8-byte idatablk and two empty tables; no header, no name
    EXPECT_EQ(hexdump(l.mod), hexdump(unhex("4e71 4e71 00001000  00000000 00000000  00000000 00000000")));
    EXPECT_EQ(l.r.out, "code size = 24 (0x18) bytes\nminimum of 512 bytes required for data area\n");

    rpsect d = rootpsect(zero4);
    d.data = unhex("0000 0004");
    d.syms = {{"v", 1, 0}};
    d.exts = {{"v", {{rlong | rcode, 4}}}};
    // With 4 bytes of data this makes 252, reported as 256, while the 256 of the link above are
    // reported as 512. The four data bytes also raise the code size from 24 to 28.
    d.stksize = 0xF8;
    l = link({{"a.r", rof(d)}}, {"-r", "a.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    // Unbiased data offsets; one table of nothing and one of nothing.
    EXPECT_EQ(hexdump(l.mod), hexdump(unhex("4e71 4e71 00000000  00000000 00000004 00000004  00000000 00000000")));
    EXPECT_EQ(l.r.out, "code size = 28 (0x1C) bytes\nminimum of 256 bytes required for data area\n"
                       "*** this module also requires 4 bytes of initialized data.  Be sure\n"
                       " *** to include the appropriate code in the module to handle this as\n"
                       " *** initialization is not performed automagically.\n");
}

// One damaged or unsuitable property per row. An empty expected output means that the link must
// succeed with status 0.
TEST(kld_module, object_file_checks)
{
    rpsect root = rootpsect(code8);
    rpsect errs = root;
    errs.asmerrs = 2;
    rpsect v10 = root;
    v10.rofver = 10;
    rpsect foreign = root;
    foreign.sync = 0x12345678;
    rpsect m6809 = root;
    m6809.sync = 0x62CD2387;
    rpsect plain;
    plain.code = code8;
    // The same 40000 bytes of code are refused in version 3 and accepted in version 4, which shows
    // that the limit depends on the format version and not on the size alone.
    rpsect old3 = root, old4 = root;
    old3.rofver = 3;
    old3.code = std::string(40000, '\0');
    old4.rofver = 4;
    old4.code = old3.code;
    rpsect longname = errs;
    longname.name = std::string(255, 'n');
    // A valid file to cut at different points. A file that ends inside its first header is no
    // relocatable module; once that header has been read, running out of bytes is a read error,
    // also in the header of a second psect.
    const std::string good = rof(root);
    struct row {
        const char *name;
        std::string bytes;
        std::string out;
    } rows[] = {
        {"errors", rof(errs), err("psect 'root' in file 'x.r' contains assembly errors")},
        {"255-character name", rof(longname),
         err("psect '" + std::string(255, 'n') + "' in file 'x.r' contains assembly errors")},
        {"too new", rof(v10), err("psect 'root' in file 'x.r' created by assembler too new for this linker")},
        {"foreign", rof(foreign), err("file 'x.r' is not a relocatable module")},
        {"6809", rof(m6809), err("file 'x.r' contains a 6809 module")},
        {"no root", rof(plain), err("no root psect found")},
        {"two roots", rof({root, root}), err("root psect found in both x.r and x.r")},
        {"rof 3 big code", rof(old3), err("psect 'root' in file 'x.r' rof<4 and code>32k.\n\tMust be re-assembled.")},
        {"rof 4 big code", rof(old4), ""},
        {"empty file", "", err("file 'x.r' is not a relocatable module")},
        {"short file", good.substr(0, 20), err("file 'x.r' is not a relocatable module")},
        {"short second header", good + good.substr(0, 30), err("error reading input file x.r")},
        {"short body", good.substr(0, good.size() - 30), err("error reading input file x.r")},
        {"short tail", good.substr(0, good.size() - 3), err("error reading input file x.r")},
    };
    for (auto &r : rows) {
        linked l = link({{"x.r", r.bytes}}, {"x.r"});
        EXPECT_EQ(l.r.out, r.out) << r.name;
        EXPECT_EQ(l.r.status, r.out.empty() ? 0 : 1) << r.name;
        EXPECT_EQ(l.r.err, "") << r.name;
    }
}

TEST(kld_module, names_of_255_characters)
{
    // A psect, a definition and an external reference whose names fill
    // the 255 characters the object format allows; the definition lies
    // at code offset 2 of the second psect, whose code follows the root's
    // 4 bytes.
    const std::string p255(255, 'p'), s255(255, 's');
    rpsect root = rootpsect();
    root.name = p255;
    root.exts = {{s255, {{rlong | rcode, 0}}}};
    rpsect other;
    other.name = std::string(254, 'q') + "r";
    other.code = unhex("4e71 4e75");
    other.syms = {{s255, 4, 2}};
    linked l = link({{"a.r", rof(root)}, {"b.r", rof(other)}}, {"a.r", "b.r", "-m"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    // Code starts at 80, after the 72-byte header and the default name "output" with its zero
    // byte, padded to 8. The reference is the first long of the code.
    EXPECT_EQ(get32(l.mod, 80), 80u + 4 + 2);
    EXPECT_NE(l.r.out.find(p255), std::string::npos);
    EXPECT_TRUE(validmodule(l.mod));
}

TEST(kld_module, root_psect_not_first)
{
    // Both psects in command-line order; the entry is measured from the
    // root psect's own code.
    rpsect lead;
    lead.name = "lead";
    lead.code = unhex("4e71 4e71 4e");
    rpsect root = rootpsect(unhex("4e71 4e75"));
    root.execent = 2;
    linked l = link({{"a.r", rof(lead)}, {"b.r", rof(root)}}, {"a.r", "b.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    // The first psect's 5 bytes are padded to 6, so the root's code starts at 86 and the entry at
    // header offset 48 is 88.
    EXPECT_EQ(hexdump(l.mod.substr(80, 10)), hexdump(unhex("4e71 4e71 4e00 4e71 4e75")));
    EXPECT_EQ(get32(l.mod, 48), 80u + 6 + 2);
    EXPECT_TRUE(validmodule(l.mod));
}

TEST(kld_module, old_format_versions)
{
    // Versions below 5, 8 and 9 end the header before rmesize, rdasize
    // and dbgsize.
    for (std::uint16_t v : {4, 5, 7, 8, 9}) {
        rpsect root = rootpsect(code8);
        root.rofver = v;
        root.memsize = 6;
        linked l = link({{"a.r", rof(root)}}, {"a.r"});
        ASSERT_EQ(l.r.status, 0) << v << l.r.out;
        // Offset 56 holds the data size, here just memsize. Reading a field that a version's
        // header lacks would take the bytes after it for that field.
        EXPECT_EQ(get32(l.mod, 56), 6u) << v;
    }
}

// Non-object modules may have no data of any sort, and subroutine modules may have uninitialised
// data but not initialised data.
TEST(kld_module, module_kind_checks)
{
    rpsect nonobj = rootpsect(code8, 0x0400);
    nonobj.memsize = 2;
    rpsect nonobjrda = rootpsect(code8, 0x0400);
    nonobjrda.rdata = "ab";
    rpsect sub = rootpsect(code8, 0x0201);
    sub.data = "ab";
    rpsect subrda = rootpsect(code8, 0x0201);
    subrda.rdata = "ab";
    rpsect subrme = rootpsect(code8, 0x0201);
    subrme.rmesize = 4;
    // Remote and non-remote uninitialised data add up in the header: 4 + 2 gives the 6 checked
    // below.
    subrme.memsize = 2;
    const std::string initmsg = err("initialized data (or jumptable) allowed only on\n\tprogram or trap handler modules");
    struct row {
        const char *name;
        rpsect p;
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        {"vsect in non-object", nonobj, {}, err("no data storage allocation (vsect) allowed on non-object modules")},
        {"remote data in non-object", nonobjrda, {}, err("no data storage allocation (vsect) allowed on non-object modules")},
        {"data in subroutine", sub, {}, initmsg},
        {"remote data in subroutine", subrda, {}, initmsg},
        {"jump table in subroutine", rootpsect(code8, 0x0201), {"-a"}, initmsg},
        {"uninitialised data in subroutine", subrme, {}, ""},
    };
    for (auto &r : rows) {
        std::vector<std::string> args = r.args;
        args.push_back("a.r");
        linked l = link({{"a.r", rof(r.p)}}, args);
        EXPECT_EQ(l.r.out, r.out) << r.name;
        if (r.out.empty()) {
            EXPECT_EQ(get32(l.mod, 56), 6u) << r.name;
            EXPECT_TRUE(validmodule(l.mod)) << r.name;
        }
    }
}

// The limit applies to uninitialised and initialised non-remote data together: 65535 bytes pass,
// and 65534 + 2 fail just as 65536 do. The 100000 remote bytes in the third row do not count.
TEST(kld_module, non_remote_data_limit)
{
    struct row {
        std::uint32_t mem, dat, rme;
        std::string out;
    } rows[] = {
        {0, 65535, 0, ""},
        {0, 65536, 0, err("non-remote data allocation of 65536 bytes value exceeds 64k")},
        {65535, 0, 100000, ""},
        {65534, 2, 0, err("non-remote data allocation of 65536 bytes value exceeds 64k")},
    };
    for (auto &r : rows) {
        rpsect root = rootpsect(code8);
        root.memsize = r.mem;
        root.data = std::string(r.dat, '\x11');
        root.rmesize = r.rme;
        linked l = link({{"a.r", rof(root)}}, {"a.r"});
        EXPECT_EQ(l.r.out, r.out) << r.dat;
        if (r.out.empty()) {
            EXPECT_TRUE(validmodule(l.mod));
        }
    }
}

TEST(kld_module, psects_start_even)
{
    // Odd code and data sizes: the second psect still starts at an even
    // address in each area, and the pad byte is zero.
    rpsect root = rootpsect(unhex("4e71 4e"));
    // Nine bytes make the second psect's data start at 10 instead of 9. They also hold the two
    // references, to b at 0 and to bd at 4.
    root.data = std::string(9, '\0');
    root.exts = {{"b", {{rlong, 0}}}, {"bd", {{rlong, 4}}}};
    rpsect two;
    two.name = "two";
    two.code = unhex("4e75");
    two.data = "y";
    two.syms = {{"b", 4, 0}, {"bd", 1, 0}};
    linked l = link({{"a.r", rof(root)}, {"b.r", rof(two)}}, {"a.r", "b.r", "-o=pr"}, "pr");
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_TRUE(validmodule(l.mod));
    // Header offset 64 leads to the initialised data block: a long for the data offset, a long for
    // the length, then the bytes. Code starts at 76, as "pr" and its zero byte are padded to 4,
    // and takes 3 bytes padded to 4 plus 2.
    std::uint32_t idataoff = get32(l.mod, 64);
    EXPECT_EQ(idataoff, 72u + 4 + 6);
    EXPECT_EQ(hexdump(l.mod.substr(72 + 4, 6)), hexdump(unhex("4e71 4e00 4e75")));
    EXPECT_EQ(get32(l.mod, idataoff + 8), 72u + 4 + 4); // b
    EXPECT_EQ(get32(l.mod, idataoff + 4 + 8), 10u);     // bd: after 9 bytes padded to 10
    // 10 bytes up to the second psect plus its single byte make 11, padded to 12.
    EXPECT_EQ(get32(l.mod, idataoff + 4), 12u);             // idatalen
    // The explicit length 2 keeps the zero byte, which a plain string literal would lose.
    EXPECT_EQ(l.mod.substr(idataoff + 8 + 10, 2), std::string("y\0", 2));
}

} // namespace
