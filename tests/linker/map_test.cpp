// The linkage map, the cross reference and the symbol data module of a
// small two-psect link; every value follows from the layout rules.
#include "linkhelp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

using namespace ktest;

// The root refers to one symbol, fn, which the second psect defines, so the link has a reference
// across psects to resolve and list. Its symbols cover four types: 4 is code, 0 the MEM area, 1
// initialised data and 6 an absolute value.
filelist twopsects()
{
    rpsect root = rootpsect(unhex("4e71 4e71 0000 0000"));
    // Four bytes of MEM push the initialised data to offset 4, so tab at 0 in its own area is
    // shown as 4.
    root.memsize = 4;
    root.data = unhex("0000 0000");
    root.syms = {{"start", 4, 0}, {"buf", 0, 0}, {"tab", 1, 0}, {"k", 6, 5}};
    // The reference covers the last four code bytes, the zero long at offset 4.
    root.exts = {{"fn", {{rlong | rcode, 4}}}};
    rpsect two;
    two.name = "two";
    two.code = unhex("4e75");
    two.syms = {{"fn", 4, 0}};
    return {{"a.r", rof(root)}, {"b.r", rof(two)}};
}

// Only the first heading comes without a form feed; later pages put \f in front of theirs.
const std::string heading1 = "Linkage map for module 'prog' in file prog                              Page 1\n\n";

// Code addresses start at 0x4e: a 72-byte header plus "prog" and its NUL, made even, is 78. The
// root's 8 code bytes then place the second psect at 0x56.
TEST(kld_map, map_with_symbols_and_cross_reference)
{
    linked l = link(twopsects(), {"-sx", "a.r", "b.r", "-o=prog"}, "prog");
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    // Symbols by value, data ones shown without the bias: the linker's
    // own symbols sit at the head of the root's list.
    EXPECT_EQ(l.r.out, heading1 +
                           "\n'root' psect from file: a.r\n"
                           "\tC:0000004e M:00000000 D:00000004 RM:00000008 RD:00000008\n"
                           " buf       MEM 00000000 | tab       DAT 00000004 | _jmptbl   DAT 00000008 |\n"
                           " end       DAT 00000008 | btext     COD 00000000 | k         ABS 00000005 |\n"
                           " bname     COD 00000048 | start     COD 0000004e | etext     COD 00000070 |\n"
                           "\n'two' psect from file: b.r\n"
                           "\tC:00000056 M:00000004 D:00000008 RM:00000008 RD:00000008\n"
                           " fn        COD 00000056 |\n"
                           "\fSymbol psect Cross Reference for module prog\n\n"
                           "Linkage map for module 'prog' in file prog                              Page 2\n\n"
                           "root - a.r\n"
                           "two - b.r\n"
                           "\tfn          :   root\n");

    // The cross reference needs the map: -x alone prints nothing.
    l = link(twopsects(), {"-x", "a.r", "b.r", "-o=prog"}, "prog");
    EXPECT_EQ(l.r.out, "");
    l = link(twopsects(), {"-mw", "a.r", "b.r", "-o=prog"}, "prog");
    EXPECT_EQ(l.r.out, heading1 +
                           "\n'root' psect from file: a.r\n"
                           "\tC:0000004e M:00000000 D:00000004 RM:00000008 RD:00000008\n"
                           "\n'two' psect from file: b.r\n"
                           "\tC:00000056 M:00000004 D:00000008 RM:00000008 RD:00000008\n");
}

TEST(kld_map, pages)
{
    // The symbols' values run up to 398, far past these 4 code bytes, and the link must still
    // succeed.
    rpsect root = rootpsect(std::string(4, '\0'));
    for (int i = 0; i < 400; ++i) {
        std::string name = "s";
        name += std::to_string(i);
        // Clearing the low bit makes neighbours share a value, so s0 and s1 are both 0.
        root.syms.push_back({name, 4, static_cast<std::uint32_t>(i & ~1)});
    }
    linked l = link({{"a.r", rof(root)}}, {"-s", "a.r", "-o=prog"}, "prog");
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_EQ(l.r.out.substr(0, heading1.size()), heading1);
    const std::string page2 = "Linkage map for module 'prog' in file prog                              Page 2\n\n";
    // 57 symbol lines fill the first page: the 58th is followed by the
    // next page's heading.
    std::string ff2 = "\f";
    ff2 += page2;
    std::size_t at = l.r.out.find(ff2);
    ASSERT_NE(at, std::string::npos);
    std::string first = l.r.out.substr(0, at);
    // Three symbols share a line and each is followed by a bar, so 58 lines give 174.
    EXPECT_EQ(std::count(first.begin(), first.end(), '|'), 58 * 3);
    EXPECT_NE(l.r.out.find("\fLinkage map for module 'prog' in file prog                              Page 3\n\n"),
              std::string::npos);
}

TEST(kld_map, symbol_data_module)
{
    linked l = link(twopsects(), {"-g", "a.r", "b.r", "-o=prog"}, "prog");
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    ASSERT_EQ(l.files.count("prog.stb"), 1u);
    // This refers into l.files, so it must not be used once l is assigned again below; the later
    // checks look the file up anew.
    const std::string &stb = l.files["prog.stb"];

    std::string x(48, '\0');
    x += std::string("prog.stb\0\0", 10);
    // The last four bytes of the linked module are its CRC, which ties the symbol file to that
    // module. They land at offset 60.
    x += unhex("01 00") + l.mod.substr(l.mod.size() - 4);
    put32(x, 80);
    // Nine entries of 10 bytes start at 80; the absolute symbol k is left out.
    put32(x, 9);
    x.resize(80, '\0');
    // value, type, name offset; the names start at 80 + 90
    struct ent {
        // Data values carry the bias here, unlike in the map: tab at 4 becomes 0xFFFF8004. Entries
        // are ordered as signed values, which puts data before code.
        std::uint32_t value;
        // The low digit is the symbol's type. The 0x2000 bit is set for fn as well, so it does not
        // mark the linker's own symbols alone.
        std::uint16_t type;
        const char *name;
    } ents[] = {{0xFFFF8000, 0x0000, "buf"},   {0xFFFF8004, 0x0001, "tab"}, {0xFFFF8008, 0x2001, "_jmptbl"},
                {0xFFFF8008, 0x2001, "end"},   {0, 0x2004, "btext"},        {72, 0x2004, "bname"},
                {78, 0x0004, "start"},         {86, 0x2004, "fn"},          {112, 0x2004, "etext"}};
    std::uint32_t at = 170;
    std::string names;
    for (auto &e : ents) {
        put32(x, e.value);
        put16(x, e.type);
        put32(x, at);
        at += static_cast<std::uint32_t>(std::strlen(e.name)) + 1;
        names += e.name;
        names.push_back('\0');
    }
    x += names;
    // The names take 47 bytes and end at 217, so one pad byte follows.
    if (x.size() & 1)
        x.push_back('\0');
    x += std::string(4, '\0');
    set16(x, 0, 0x4AFC);
    set16(x, 2, 1);
    // Taken after the four tail bytes are added: 218 + 4 = 222.
    set32(x, 4, static_cast<std::uint32_t>(x.size()));
    set32(x, 8, 0x10000);
    set32(x, 12, 48);
    set16(x, 16, 0x555);
    set16(x, 18, 0x0400);
    set16(x, 20, 0x8001);
    set16(x, 22, 1);
    // Offset of the block behind the 10 name bytes at 48, the one that holds the CRC and the entry
    // count.
    set32(x, 28, 58);
    resealmodule(x);
    EXPECT_EQ(hexdump(stb), hexdump(x));
    EXPECT_TRUE(validmodule(stb));

    // After raw output the CRC fields hold 0xFFFFFFFF.
    l = link(twopsects(), {"-g", "-r", "a.r", "b.r", "-o=prog"}, "prog");
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    EXPECT_EQ(get32(l.files["prog.stb"], 60), 0xFFFFFFFFu);
    EXPECT_TRUE(validmodule(l.files["prog.stb"]));
}

TEST(kld_map, symbol_and_debug_files_prefer_an_stb_folder)
{
    // The folder stb beside the output is tried first, then the output's
    // own folder.
    struct row {
        const char *out, *mkdir, *stb, *dbg;
    } rows[] = {
        {"prog", "stb", "stb/prog.stb", "stb/prog.dbg"},
        {"prog", "", "prog.stb", "prog.dbg"},
        {"out/prog", "out/stb", "out/stb/prog.stb", "out/stb/prog.dbg"},
        {"out/prog", "out", "out/prog.stb", "out/prog.dbg"},
    };
    rpsect root = rootpsect();
    // Without debug bytes no .dbg file would be written, even under -g.
    root.debug = unhex("1234");
    for (const row &r : rows) {
        // A new directory for each row keeps one row's files out of the next. The run is started
        // directly because the folders must exist before the link.
        tempdir d;
        d.write("a.r", rof(root));
        if (*r.mkdir)
            std::filesystem::create_directories(d.at(r.mkdir));
        runresult res = run("kld", {"-g", "a.r", std::string("-o=") + r.out}, "", d.path, 20, {{"GRPUSER", ""}});
        ASSERT_EQ(res.status, 0) << r.out << res.out;
        std::vector<std::string> made;
        // The search covers the whole tree, so a second copy left in the other folder would fail
        // the comparison too.
        for (auto &e : std::filesystem::recursive_directory_iterator(d.path)) {
            std::string name = e.path().filename().string();
            if (name.ends_with(".stb") || name.ends_with(".dbg"))
                made.push_back(std::filesystem::relative(e.path(), d.path).generic_string());
        }
        // Directory order is unspecified; sorted, .dbg comes before .stb, as in the expected list.
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, (std::vector<std::string>{r.dbg, r.stb})) << r.out << " " << r.mkdir;
    }
}

} // namespace
