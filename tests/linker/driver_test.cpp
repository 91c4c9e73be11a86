/*
 * Checks kld's command line from outside and from inside. Whole runs of the program, written as
 * table rows for ktest::check, pin down messages, system error text and exit status. The other
 * tests call kld's parsing functions in this process or search the built binary. doarg adds to the
 * global kld::ld.opt, so a test resets that to a fresh kld::settings before a new case; otherwise
 * flags and file names of the case before would carry over.
 */
#include "kld.h"
#include "linkhelp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using ktest::err;

// Zero or a negative n gives an empty string. The command-line table uses it for 200000 lines of
// -z on standard input.
std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Expected output for -?, with its tabs and line ends, so a change to kld's help text has to be
// made here too.
const std::string usage =
    "\nkld [opts] [files] [opts]\n"
    "Options:\n"
    "\t-a\t\t\tCause distant BSRs and LEAs to access jumptable\n"
    "\t-E=<n>\n"
    "\t-e=<n>\t\tSet module edition number to <n>\n"
    "\t-g\t\t\tGenerate symbol data module for debugger\n"
    "\t-j\t\t\tPrint jumptable calculation map. Use with -a.\n"
    "\t-l=<name>\tSearch <path> as library file\n"
    "\t-m\t\t\tList module map to stdout\n"
    "\t-M=<n>[K]\tAdditional memory for stack in output module\n"
    "\t-n=<name>\tOutput module name\n"
    "\t-O=<path>\tOutput file for object code module (in data directory)\n"
    "\t-o=<path>\tOutput file for object code module (in exec directory)\n"
    "\t-p=<n>\t\tSet module header permission to <n> (hex)\n"
    "\t-r[=<base>]\tCause output module to be raw binary output\n"
    "\t\t\t\tBase address for code is <base> (in hex), default=0\n"
    "\t-s\t\t\tList module map with symbols to stdout\n"
    "\t-S\t\t\tSet module header to indicate sticky module\n"
    "\t-w\t\t\tOrder module map symbols in alpha order instead of\n"
    "\t\t\t\taddress order.  Use with -s.\n"
    "\t-z[=<path>]\tRead file names and options from stdin or file\n";

// The expected status is 1 for kld's own complaints and the system error number where a system
// call failed: 2 goes with "No such file or directory", 24 with "Too many open files".
TEST(kld_driver, command_line_messages_and_statuses)
{
    const std::string enoent = "kld: No such file or directory\n";
    const std::vector<ktest::progcase> cases = {
        {"usage", "kld", {"-?"}, "", {}, usage, "", 1, {}},
        {"usage after other letters", "kld", {"-am?"}, "", {}, usage, "", 1, {}},
        {"unknown letter", "kld", {"-k"}, "", {}, err("unknown option -k"), "", 1, {}},
        {"unknown after known", "kld", {"-ab"}, "", {}, err("unknown option -b"), "", 1, {}},
        {"library without =", "kld", {"-l"}, "", {}, err("error specifying library: -l\n"), "", 1, {}},
        {"library empty", "kld", {"-l="}, "", {}, err("error specifying library: -l=\n"), "", 1, {}},
        {"library after letters", "kld", {"-mlx"}, "", {}, err("error specifying library: -lx\n"), "", 1, {}},
        {"memory without =", "kld", {"-M4"}, "", {}, err("error specifying memory size: -M4\n"), "", 1, {}},
        {"memory alone", "kld", {"-M"}, "", {}, err("error specifying memory size: -M\n"), "", 1, {}},
        {"missing input", "kld", {"nofile.r"}, "", {}, err("can't open 'nofile.r'"), enoent, 2, {}},
        {"missing library", "kld", {"a.r", "-l=nolib"}, "", {{"a.r", ktest::rof(ktest::rootpsect())}},
         err("can't open 'nolib'"), enoent, 2, {}},
        {"output in a missing folder", "kld", {"a.r", "-o=nodir/prog"}, "", {{"a.r", ktest::rof(ktest::rootpsect())}},
         err("can't create output file"), enoent, 2, {}},
        {"missing name file", "kld", {"-z=names"}, "", {}, err("can't open 'names' name file"), enoent, 2, {}},
        {"nothing to link", "kld", {}, "", {}, err("no root psect found"), "", 1, {}},
        {"values without = change nothing", "kld", {"-e", "-n", "-o", "-p", "-E5", "-"}, "", {},
         err("no root psect found"), "", 1, {}},
        {"names from standard input", "kld", {"-z"}, "*comment\n\n  -k\n", {}, err("unknown option -k"), "", 1, {}},
        // Nesting ends as an open failure when the handles run out, never
        // in a crash; standard input named while it is read goes on.
        {"name file naming itself", "kld", {"-z=self"}, "", {{"self", "-z=self\n"}},
         err("can't open 'self' name file"), "kld: Too many open files\n", 24, {}},
        {"standard input naming itself", "kld", {"-z"}, repeat("-z\n", 200000) + "-k\n", {}, err("unknown option -k"),
         "", 1, {}},
    };
    for (const auto &c : cases)
        ktest::check(c);
}

// Parsing stops at the first character that does not fit and keeps what came before: 12.5 reads as
// 12, or as 0x12 in hexadecimal. getkbytes counts in units of 1024 with or without a K, so 400S
// gives 409600, and FFk, with no decimal digit in front, gives 0.
TEST(kld_driver, number_parsers)
{
    struct { const char *text; std::uint32_t hex, kbytes; std::int32_t dec; } rows[] = {
        {"", 0, 0, 0},
        {"1f", 0x1F, 1024, 1},
        {"FFk", 0xFF, 0, 0},
        {"400S", 0x400, 400 * 1024, 400},
        {"4K", 4, 4096, 4},
        {"12.5", 0x12, 12 * 1024, 12},
        {"ffffffff", 0xFFFFFFFF, 0, 0},
    };
    for (auto &r : rows) {
        EXPECT_EQ(kld::hexnum(r.text), r.hex) << r.text;
        EXPECT_EQ(kld::getkbytes(r.text), r.kbytes) << r.text;
        EXPECT_EQ(kld::decnum(r.text), r.dec) << r.text;
    }
    EXPECT_EQ(kld::decnum("  -12x"), -12);
    EXPECT_EQ(kld::decnum("+7"), 7);
    // hexdigit returns the upper-case character, not its value, which leaves 0 free to mean "no
    // hexadecimal digit".
    EXPECT_EQ(kld::hexdigit('a'), 'A');
    EXPECT_EQ(kld::hexdigit('g'), 0);
    EXPECT_EQ(kld::lastpart("dir\\prog"), "prog");
    EXPECT_EQ(kld::lastpart("a/b\\c/prog"), "prog");
    EXPECT_EQ(kld::lastpart("prog"), "prog");
}

// The part before the dot fills the upper 16 bits and the part after it the lower 16; an empty
// part counts as 0. Both wrap at 16 bits, so 65537.65538 becomes 1 and 2, which is 0x10002.
// Malformed text and a null pointer give the default 0x10000.
TEST(kld_driver, owner_from_grpuser)
{
    struct { const char *value; std::uint32_t owner; } rows[] = {
        {"12.34", 12 * 65536 + 34}, {"12.x", 0x10000}, {".5", 5}, {"7.", 7 * 65536},
        {"12", 0x10000},            {"", 0x10000},     {"1.2.3", 0x10000}, {"65537.65538", 0x10002},
    };
    for (auto &r : rows)
        EXPECT_EQ(kld::parseowner(r.value), r.owner) << r.value;
    EXPECT_EQ(kld::parseowner(nullptr), 0x10000u);
}

// Arguments for one fresh kld::settings and the values expected afterwards. Settings that a row
// does not touch must show their defaults, such as 0x555 for perm.
struct optcase {
    std::vector<std::string> args;
    int syms, map, xref, raw;
    std::uint32_t rbase, stack;
    std::uint16_t sticky, edition, perm;
    std::string name, out;
};

// Some rows fix an order or a limit: -M=0 after -M=8 leaves 8192 in place, -n beats the name taken
// from -o whichever comes first, the S in -r=400S ends the number instead of setting sticky, and
// -3 is kept in 16 bits as 0xFFFD.
TEST(kld_driver, option_settings)
{
    const std::vector<optcase> rows = {
        {{"-sx"}, 1, 1, 1, 0, 0, 0, 0, 0, 0x555, "", ""},
        {{"-rS"}, 0, 0, 0, 1, 0, 0, 0x4000, 0, 0x555, "", ""},
        {{"-r=400S"}, 0, 0, 0, 1, 0x400, 0, 0, 0, 0x555, "", ""},
        {{"-M=4"}, 0, 0, 0, 0, 0, 4096, 0, 0, 0x555, "", ""},
        {{"-M=4K"}, 0, 0, 0, 0, 0, 4096, 0, 0, 0x555, "", ""},
        {{"-M=8", "-M=0"}, 0, 0, 0, 0, 0, 8192, 0, 0, 0x555, "", ""},
        {{"-e=  -3x", "-p=1fz"}, 0, 0, 0, 0, 0, 0, 0, 0xFFFD, 0x1F, "", ""},
        {{"-E=12"}, 0, 0, 0, 0, 0, 0, 0, 12, 0x555, "", ""},
        {{"-o=dir\\prog"}, 0, 0, 0, 0, 0, 0, 0, 0, 0x555, "prog", "dir\\prog"},
        {{"-o=dir/prog"}, 0, 0, 0, 0, 0, 0, 0, 0, 0x555, "prog", "dir/prog"},
        {{"-n=x", "-o=y"}, 0, 0, 0, 0, 0, 0, 0, 0, 0x555, "x", "y"},
        {{"-o=y", "-n=x"}, 0, 0, 0, 0, 0, 0, 0, 0, 0x555, "x", "y"},
        {{"-O=d/z"}, 0, 0, 0, 0, 0, 0, 0, 0, 0x555, "z", "d/z"},
    };
    for (const auto &r : rows) {
        kld::ld.opt = kld::settings{};
        for (auto &a : r.args)
            kld::doarg(a);
        const auto &o = kld::ld.opt;
        std::string label = r.args[0];
        EXPECT_EQ(o.syms, r.syms) << label;
        EXPECT_EQ(o.map, r.map) << label;
        EXPECT_EQ(o.xref, r.xref) << label;
        EXPECT_EQ(o.raw, r.raw) << label;
        EXPECT_EQ(o.rbase, r.rbase) << label;
        EXPECT_EQ(o.extrastack, r.stack) << label;
        EXPECT_EQ(o.sticky, r.sticky) << label;
        EXPECT_EQ(o.edition, r.edition) << label;
        EXPECT_EQ(o.perm, r.perm) << label;
        EXPECT_EQ(o.modname, r.name) << label;
        EXPECT_EQ(o.outpath, r.out) << label;
    }
}

// Comment lines and empty lines are skipped, leading blanks are dropped, and -m acts as it would
// on the command line. The line "inner" stays a plain file name although such a file exists: a
// list is read through -z.
TEST(kld_driver, name_file_lines)
{
    ktest::tempdir d;
    d.write("names", "* a comment\n\n   -m\n\tone.r\ninner\ntwo.r \r\nzlib.l");
    d.write("inner", "y.r\nz.r");
    kld::ld.opt = kld::settings{};
    kld::doarg("-z=" + d.at("names"));
    const auto &o = kld::ld.opt;
    EXPECT_EQ(o.map, 1);
    // Only line ends are cut: trailing blanks stay, and the last line of
    // each file keeps all of its characters without a newline.
    EXPECT_EQ(o.files, (std::vector<std::string>{"one.r", "inner", "two.r ", "zlib.l"}));
    kld::ld.opt = kld::settings{};
    kld::doarg("-z=" + d.at("inner"));
    EXPECT_EQ(kld::ld.opt.files, (std::vector<std::string>{"y.r", "z.r"}));
}

TEST(kld_driver, edition_mark_in_the_binary)
{
    std::ifstream f(ktest::binpath("kld"), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    // The added zero byte is part of the search, so a longer number that merely begins with 65
    // does not match.
    EXPECT_NE(s.str().find(std::string("@_sysedit=65") + '\0'), std::string::npos);
}

} // namespace
