// kmend on modules from the independent module writer.
#include "modwriter.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

using ktest::any;
using ktest::progcase;

// Compared character for character, including the blank before the newline in the Function line.
// It comes ahead of the message when an option is unknown, -u is lacking or there is nothing to
// work on; a malformed number after -uo, -up or -ua gives its message alone.
const std::string usage =
    "Syntax: kmend [<opts>] {<modname> [<opts>]}\n"
    "Function: fix module CRC and parity \n"
    "Options:\n"
    "     -ua[=]<att.rev>  fix module attribute/revision word\n"
    "     -ub              fix sysrev field for BASIC subroutine modules\n"
    "     -uo[=]<grp.usr>  change the module owner id\n"
    "     -up[=]<hex perm> change module permissions\n"
    "     -u               update invalid module parity and CRC\n"
    "     -z               get list of module names from standard input\n"
    "     -z=<file>        get list of module names from <file>\n";

const std::string bothmatch =
    "\nCalculated parity matches header parity\nCalculated CRC matches module CRC\n\n";
const std::string nonematch =
    "\nCalculated parity does not match header parity!!\nCalculated CRC does not match module CRC!!\n\n";
const std::string paritybad =
    "\nCalculated parity does not match header parity!!\nCalculated CRC matches module CRC\n\n";
const std::string crcbad =
    "\nCalculated parity matches header parity\nCalculated CRC does not match module CRC!!\n\n";

// The type word decides the header length the tests count on: 72 bytes for the default 0x0101, 60
// for 0x0201 and 48 for 0x0400. The default code is a single rts instruction.
std::string module(const std::string &name = "test", std::uint16_t typelang = 0x0101, std::string code = "\x4E\x75")
{
    ktest::modspec m;
    m.name = name;
    m.typelang = typelang;
    m.code = code;
    return ktest::buildmodule(m);
}

// The module with the CRC made right again over whatever changed.
std::string recrc(std::string mod)
{
    // The size comes from the header, not from the string, and the CRC fills the last four bytes
    // of that size. It is computed over all bytes before them plus one zero byte in place of the
    // field's top byte, so the old CRC has no influence.
    std::uint32_t size = ktest::get32(mod, 4);
    ktest::set32(mod, size - 4, ktest::refcrc(mod.substr(0, size - 4) + std::string(1, '\0')));
    return mod;
}

std::string withparity(std::string mod, std::uint32_t parity)
{
    // The parity word lies inside the range the CRC covers, so it has to be set first; the other
    // way round the CRC would be wrong as well.
    ktest::set16(mod, 46, parity);
    return recrc(mod);
}

// Works on a copy and leaves parity and CRC as they were, so the result is a damaged module unless
// it then goes through sealed.
std::string edited(std::string mod, std::size_t off, char byte)
{
    mod[off] = byte;
    return mod;
}

std::string sealed(std::string mod)
{
    ktest::resealmodule(mod);
    return mod;
}

TEST(kmend, checks)
{
    const std::string good = module();
    const std::string other = module("second", 0x0B01, std::string(100, 'c'));
    ktest::modspec sp;
    sp.spare = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C";
    const std::string spare = ktest::buildmodule(sp);
    // One flipped bit makes the parity word wrong under a matching CRC. Mending the word changes
    // bytes the CRC covers, so the update case expects both to be fixed and the file to equal good
    // again.
    const std::string badparity = withparity(good, ktest::get16(good, 46) ^ 0x0100);
    // Flips a bit of the stored CRC itself, so mending gives back good; largebad below changes a
    // code byte, and mending fits a new CRC to the changed code instead of restoring it.
    const std::string badcrc = edited(good, good.size() - 1, static_cast<char>(good.back() ^ 1));
    // 71 leftover bytes are passed over silently, while the case with 72 takes them for another
    // module and fails on the sync.
    const std::string trailer = good + std::string(71, '\x4A');
    const std::string cmd = std::string("Module: test");
    ktest::modspec s0;
    // Starting from 0 makes the work of -b visible: the last case expects byte 3 to become 1, and
    // byte 21 to become 2 from the revision 8002.
    s0.sysrev = 0;
    s0.code = "\x4E\x75";
    const std::string sysrev0 = ktest::buildmodule(s0);
    // Code long enough that the CRC runs over several pieces of the file.
    std::string longcode;
    // i * 7 alone repeats every 256 bytes; adding i >> 8 shifts each block, so i = 256 gives 1
    // where i = 0 gave 0. Pieces skipped, swapped or taken twice then show in the CRC.
    for (int i = 0; i < 10000; ++i)
        longcode.push_back(static_cast<char>(i * 7 + (i >> 8)));
    const std::string large = module("large", 0x0400, longcode);
    const std::string largebad = edited(large, 5000, static_cast<char>(large[5000] ^ 0x10));
    // Owner numbers are decimal: 12.34 puts 0x0C in byte 9 and 0x22 in byte 11. Permissions are
    // hex and stop after four digits, so 12345 gives 0x12 and 0x34 in bytes 16 and 17. With -a but
    // no -u the new word only shows up as a parity mismatch in the report; the file is not
    // written.
    progcase cases[] = {
        {"good", "kmend", {"m"}, "", {{"m", good}}, cmd + bothmatch, "", 0, {{"m", good}}},
        {"header byte changed", "kmend", {"m"}, "", {{"m", edited(good, 23, 9)}}, cmd + nonematch, "", 0,
         {{"m", edited(good, 23, 9)}}},
        {"parity only", "kmend", {"m"}, "", {{"m", badparity}}, cmd + paritybad, "", 0, {{"m", badparity}}},
        {"crc only", "kmend", {"m"}, "", {{"m", badcrc}}, cmd + crcbad, "", 0, {}},
        {"two modules", "kmend", {"m"}, "", {{"m", good + other}}, cmd + bothmatch + "Module: second" + bothmatch,
         "", 0, {}},
        {"two files", "kmend", {"a", "b"}, "", {{"a", other}, {"b", good}},
         "Module: second" + bothmatch + cmd + bothmatch, "", 0, {}},
        {"48 and 60 byte headers", "kmend", {"m"}, "",
         {{"m", module("data", 0x0400, std::string(30, 'd')) + module("sub", 0x0201, std::string(20, 's'))}},
         "Module: data" + bothmatch + "Module: sub" + bothmatch, "", 0, {}},
        {"large module", "kmend", {"m"}, "", {{"m", large + good}}, "Module: large" + bothmatch + cmd + bothmatch, "", 0,
         {}},
        {"large module mended", "kmend", {"-u", "m"}, "", {{"m", largebad}}, "Module: large - Fixing module CRC\n", "", 0,
         {{"m", sealed(largebad)}}},
        {"spare bytes", "kmend", {"m"}, "", {{"m", spare}}, cmd + bothmatch, "", 0, {}},
        {"short trailer", "kmend", {"m"}, "", {{"m", trailer}}, cmd + bothmatch, "", 0, {}},
        {"trailer without sync", "kmend", {"m"}, "", {{"m", good + std::string(72, '\x4A')}}, cmd + bothmatch,
         "kmend: module sync wrong\n", 1, {}},
        {"-a without -u", "kmend", {"-a=8002", "m"}, "", {{"m", good}}, cmd + paritybad, "", 0, {{"m", good}}},
        {"update good", "kmend", {"-u", "m"}, "", {{"m", good}}, "Module: test\n", "", 0, {{"m", good}}},
        {"update parity", "kmend", {"m", "-U"}, "", {{"m", badparity}},
         "Module: test - Fixing header parity - Fixing module CRC\n", "", 0, {{"m", good}}},
        {"update crc", "kmend", {"-u", "m"}, "", {{"m", badcrc}}, "Module: test - Fixing module CRC\n", "", 0,
         {{"m", good}}},
        {"owner", "kmend", {"-uo=12.34", "m"}, "", {{"m", good}},
         "Module: test - Fixing header parity - Fixing module CRC\n", "", 0,
         {{"m", sealed(edited(edited(good, 9, 0x0C), 11, 0x22))}}},
        {"owner without =", "kmend", {"-uo1.0", "m"}, "", {{"m", good}}, any, "", 0,
         {{"m", sealed(edited(good, 9, 1))}}},
        {"perm, first 4 digits", "kmend", {"-up=12345", "m"}, "", {{"m", good}}, any, "", 0,
         {{"m", sealed(edited(edited(good, 16, 0x12), 17, 0x34))}}},
        {"attrrev and sysrev", "kmend", {"-ubua8002", "m"}, "", {{"m", sysrev0}}, any, "", 0,
         {{"m", sealed(edited(edited(sysrev0, 3, 1), 21, 2))}}},
    };
    for (auto &c : cases)
        ktest::check(c);
}

TEST(kmend, modules_shorter_than_the_header_copy)
{
    // A module with a 48- or 60-byte header can be shorter than the 72
    // bytes of the copy: it is checked and mended like any other, and
    // the mending never makes the file longer.
    const std::string data = module("d", 0x0400, "");
    const std::string sub = module("s", 0x0201, "\x4E\x75");
    // If the writer ever padded these modules to 72 bytes, the cases below would pass without
    // testing short ones.
    ASSERT_LT(data.size(), 72u);
    ASSERT_LT(sub.size(), 72u);
    const std::string badcrc = edited(data, data.size() - 1, static_cast<char>(data.back() ^ 1));
    const std::string badparity = withparity(sub, ktest::get16(sub, 46) ^ 0x0100);
    // How short is too short depends on the type: 50 bytes of the data module hold its 48-byte
    // header and name, so it is named and called incomplete, while 47 bytes, or 71 of a program
    // module, are ignored with status 0.
    progcase cases[] = {
        {"48-byte header", "kmend", {"m"}, "", {{"m", data}}, "Module: d" + bothmatch, "", 0, {{"m", data}}},
        {"60-byte header", "kmend", {"m"}, "", {{"m", sub}}, "Module: s" + bothmatch, "", 0, {{"m", sub}}},
        {"short modules end to end", "kmend", {"m"}, "", {{"m", data + sub + data}},
         "Module: d" + bothmatch + "Module: s" + bothmatch + "Module: d" + bothmatch, "", 0, {}},
        {"crc mended", "kmend", {"-u", "m"}, "", {{"m", badcrc}}, "Module: d - Fixing module CRC\n", "", 0,
         {{"m", data}}},
        {"parity mended", "kmend", {"-u", "m"}, "", {{"m", badparity}},
         "Module: s - Fixing header parity - Fixing module CRC\n", "", 0, {{"m", sub}}},
        {"cut short", "kmend", {"m"}, "", {{"m", data.substr(0, 50)}}, "Module: d", "kmend: incomplete module\n", 1,
         {{"m", data.substr(0, 50)}}},
        {"cut inside the base header", "kmend", {"-u", "m"}, "", {{"m", data.substr(0, 47)}}, "", "", 0,
         {{"m", data.substr(0, 47)}}},
        {"a program module cut short of its header", "kmend", {"-u", "m"}, "", {{"m", module().substr(0, 71)}}, "",
         "", 0, {{"m", module().substr(0, 71)}}},
    };
    for (auto &c : cases)
        ktest::check(c);
}

TEST(kmend, update_then_check)
{
    ktest::tempdir d;
    // Byte 23 is in the header, so the first module needs both fixes; the sound second one shows
    // that the update goes on past a mended module and leaves the next alone.
    d.write("m", edited(module(), 23, 9) + module("second", 0x0B01));
    auto r = ktest::run("kmend", {"-u", "m"}, "", d.path);
    EXPECT_EQ(r.out, "Module: test - Fixing header parity - Fixing module CRC\nModule: second\n");
    r = ktest::run("kmend", {"m"}, "", d.path);
    EXPECT_EQ(r.out, "Module: test" + bothmatch + "Module: second" + bothmatch);
    std::string fixed = d.read("m");
    EXPECT_TRUE(ktest::validmodule(fixed));
    EXPECT_TRUE(ktest::validmodule(fixed.substr(ktest::get32(fixed, 4))));
}

TEST(kmend, odd_length)
{
    // One byte more than whole words before the CRC: the last piece's
    // final byte is left out of the CRC, with a warning.
    std::string mod = module("x", 0x0400, std::string(30, 'a'));
    std::uint32_t size = ktest::get32(mod, 4);
    // The extra byte goes in front of the CRC, which moves up to size - 3. The size must be set
    // before the parity that covers it, and the CRC comes last as it covers both. refcrc gets only
    // size - 4 bytes of the module, so z is left out, just as the test expects of kmend.
    mod.insert(size - 4, "z");
    ktest::set32(mod, 4, size + 1);
    ktest::set16(mod, 46, ktest::refparity(mod.substr(0, 46)));
    ktest::set32(mod, size - 3, ktest::refcrc(mod.substr(0, size - 4) + std::string(1, '\0')));
    progcase c = {"odd", "kmend", {"m"}, "", {{"m", mod}}, "Module: x" + bothmatch, "kmend: odd count for crc", 0, {}};
    ktest::check(c);
}

// The parity is made right so that the size is the only fault in the header. The CRC is left
// alone: with a size of 0, recrc would compute its place as 0 - 4, which wraps round to an offset
// far outside the string.
std::string sized(std::uint32_t modsize)
{
    std::string mod = module();
    ktest::set32(mod, 4, modsize);
    ktest::set16(mod, 46, ktest::refparity(mod.substr(0, 46)));
    return mod;
}

TEST(kmend, names_of_any_length)
{
    // The name is shown up to 80 characters, whatever follows them, and
    // the module is checked like any other.
    const std::string n80(80, 'n');
    std::string farname = module();
    // Moves the name offset far outside the file. The edit is not sealed, so parity and CRC both
    // mismatch, and the name is expected to come out empty rather than as an error.
    ktest::set32(farname, 12, 100000);
    progcase cases[] = {
        {"79 characters", "kmend", {"m"}, "", {{"m", module(n80.substr(1))}}, "Module: " + n80.substr(1) + bothmatch, "", 0, {}},
        {"80 characters", "kmend", {"m"}, "", {{"m", module(n80)}}, "Module: " + n80 + bothmatch, "", 0, {}},
        {"100 characters", "kmend", {"m"}, "", {{"m", module(n80 + std::string(20, 'x'))}}, "Module: " + n80 + bothmatch,
         "", 0, {}},
        {"80 characters, mended", "kmend", {"-u", "m"}, "", {{"m", withparity(module(n80), 0)}},
         "Module: " + n80 + " - Fixing header parity - Fixing module CRC\n", "", 0, {{"m", module(n80)}}},
        {"name past the end", "kmend", {"m"}, "", {{"m", farname}}, "Module: " + nonematch, "", 0, {}},
    };
    for (auto &c : cases)
        ktest::check(c);
}

TEST(kmend, refused)
{
    const std::string good = module();
    std::string farname = good;
    ktest::set32(farname, 12, 100000);
    const std::string enoent = std::string(std::strerror(ENOENT)) + "\n";
    // A size of 75 is refused because a 72-byte header and the four CRC bytes need 76. Some option
    // cases create no file m and still expect the option's message, so options have to be checked
    // before files are opened. For a file that can't be opened the status is the errno value.
    progcase cases[] = {
        {"size 0", "kmend", {"m"}, "", {{"m", sized(0)}}, "", "kmend: module size 0 too small\n", 1, {}},
        {"size below header", "kmend", {"m"}, "", {{"m", sized(75)}}, "", "kmend: module size 75 too small\n", 1, {}},
        {"size past the end", "kmend", {"m"}, "", {{"m", sized(static_cast<std::uint32_t>(good.size()) + 100)}},
         "Module: test", "kmend: incomplete module\n", 1, {}},
        {"ends inside the crc", "kmend", {"-u", "m"}, "", {{"m", sized(static_cast<std::uint32_t>(good.size()) + 2)}},
         "Module: test", "kmend: incomplete module\n", 1, {{"m", sized(static_cast<std::uint32_t>(good.size()) + 2)}}},
        {"no sync", "kmend", {"m"}, "", {{"m", edited(good, 0, 0x4B)}}, "", "kmend: module sync wrong\n", 1, {}},
        {"missing", "kmend", {"nope"}, "", {}, "", "kmend: can't open \"nope\".\n " + enoent, ENOENT, {}},
        {"missing list", "kmend", {"-z=nolist"}, "", {}, "", "kmend: can't open \"nolist\".\n " + enoent, ENOENT, {}},
        {"nothing to do", "kmend", {"-u"}, "", {}, "", usage + "kmend: you must specify -z, file, or directory\n", 1, {}},
        {"-o without -u", "kmend", {"-o=1.0", "m"}, "", {{"m", good}}, "",
         usage + "kmend: you must specify -u when using -o, -p, or -b\n", 1, {{"m", good}}},
        {"-p without -u", "kmend", {"-p=1", "m"}, "", {}, "", usage + "kmend: you must specify -u when using -o, -p, or -b\n", 1, {}},
        {"-b without -u", "kmend", {"-b", "m"}, "", {}, "", usage + "kmend: you must specify -u when using -o, -p, or -b\n", 1, {}},
        {"usage", "kmend", {"-?"}, "", {}, "", usage, 0, {}},
        {"unknown", "kmend", {"m", "-uq"}, "", {}, "", usage + "kmend: unknown option 'q'\n", 1, {}},
        {"owner without dot", "kmend", {"-uo=12"}, "", {}, "", "kmend: missing '.' in group user number\n", 1, {}},
        {"bad group", "kmend", {"-uo=1x.2"}, "", {}, "", "kmend: illegal char 'x' in group number\n", 1, {}},
        {"bad user", "kmend", {"-uo=1.2y"}, "", {}, "", "kmend: illegal char 'y' in user number\n", 1, {}},
        {"bad perm", "kmend", {"-up=12g"}, "", {}, "", "kmend: illegal char 'g' in permission number\n", 1, {}},
        {"bad attr", "kmend", {"-ua=.1"}, "", {}, "", "kmend: illegal char '.' in attribute/revision number\n", 1, {}},
    };
    for (auto &c : cases)
        ktest::check(c);

    ktest::tempdir d;
    ASSERT_EQ(mkdir(d.at("dir").c_str(), 0755), 0);
    auto r = ktest::run("kmend", {"dir"}, "", d.path);
    EXPECT_EQ(r.err, "kmend: can't open \"dir\".\n " + std::string(std::strerror(EISDIR)) + "\n");
    EXPECT_EQ(r.status, EISDIR);
}

TEST(kmend, truncated)
{
    // Every cut of a module: short of a header nothing happens, past it
    // the module is incomplete, with as much of its name as is there.
    const std::string good = module();
    // The limits 72 and 77 below rest on this offset: the name follows the header directly, and
    // test with its ending NUL fills bytes 72 to 76.
    ASSERT_EQ(ktest::get32(good, 12), 72u);
    for (std::size_t len = 0; len < good.size(); ++len) {
        SCOPED_TRACE(len);
        ktest::tempdir d;
        d.write("m", good.substr(0, len));
        auto r = ktest::run("kmend", {"-u", "m"}, "", d.path);
        if (len < 72) {
            EXPECT_EQ(r.out + r.err, "");
            EXPECT_EQ(r.status, 0);
        } else if (len < 77) {
            // A cut at 74 leaves two bytes of the name, so te is printed; at 72 nothing follows
            // the label.
            EXPECT_EQ(r.out, "Module: " + std::string("test").substr(0, len - 72));
            EXPECT_EQ(r.err, "kmend: incomplete module\n");
            EXPECT_EQ(r.status, 1);
        } else {
            EXPECT_EQ(r.out, "Module: test");
            EXPECT_EQ(r.err, "kmend: incomplete module\n");
            EXPECT_EQ(r.status, 1);
        }
        EXPECT_TRUE(d.read("m") == good.substr(0, len));
    }
}

TEST(kmend, lists)
{
    const std::string a = module("alpha"), b = module("beta");
    // The explicit length 2 keeps the NUL in the list; a plain literal would end there and give an
    // empty list. The NUL cuts the name short, so an empty name is tried and fails, unlike an
    // empty line, which ends the list. A name may have 254 characters; 255 are refused as too
    // long.
    progcase cases[] = {
        {"stdin list stops at an empty line", "kmend", {"-z"}, "a\n\nb\n", {{"a", a}, {"b", b}}, "Module: alpha" + bothmatch,
         "", 0, {}},
        {"names first, then the list", "kmend", {"b", "-z=list"}, "", {{"a", a}, {"b", b}, {"list", "a\n"}},
         "Module: beta" + bothmatch + "Module: alpha" + bothmatch, "", 0, {}},
        {"last line without newline", "kmend", {"-zu"}, "b\na", {{"a", a}, {"b", b}}, "Module: beta\nModule: alpha\n",
         "", 0, {}},
        {"NUL in the list", "kmend", {"-z"}, std::string("\0\n", 2), {}, "",
         "kmend: can't open \"\".\n " + std::string(std::strerror(ENOENT)) + "\n", ENOENT, {}},
        {"longest name", "kmend", {"-z"}, std::string(254, 'n') + "\n", {}, "",
         "kmend: can't open \"" + std::string(254, 'n') + "\".\n " + std::string(std::strerror(ENOENT)) + "\n",
         ENOENT, {}},
        {"name too long", "kmend", {"-z"}, std::string(255, 'n') + "\n", {}, "", "kmend: name too long in list\n", 1, {}},
    };
    for (auto &c : cases)
        ktest::check(c);
}

} // namespace
