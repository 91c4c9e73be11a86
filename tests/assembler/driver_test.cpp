// The command line, the fatal errors, the source lines and their limits,
// the error and warning reports and the listing.
#include "asmtest.h"

namespace {

using ktest::binpath;

// The first heading line carries the date; the tests drop it.
std::string nodate(const std::string &out)
{
    std::string r;
    std::size_t p = 0;
    while (p < out.size()) {
        std::size_t e = out.find('\n', p);
        // A tail without a newline is taken up to the last character: for "ab" e becomes 1, l is
        // "ab" and p moves to 2, which ends the loop.
        if (e == std::string::npos) e = out.size() - 1;
        std::string l = out.substr(p, e - p + 1);
        // Both texts must be present for a line to be dropped. The -V banner holds the version
        // text but no page number, so it stays and can be compared; a form feed in front of a
        // heading goes with the line.
        if (l.find(" Cross assembler Version ") == std::string::npos || l.find("Page") == std::string::npos) r += l;
        p = e + 1;
    }
    return r;
}

// The two %s take the path of the program and the -M line, the one place where the expected help
// of kas020 and kas differs. A percent sign added to this text has to be doubled, as fmt hands it
// to snprintf as the format.
const char *usage020 =
    "\n%s [opts] file [opts]\nOptions:\n\t-A=<sym>[=<val>] Define and set symbol\n"
    "\t-C\t\t\tSuppress conditional assembly listing\n\t-D<n>\t\tSet number of listing lines per page\n"
    "\t-E\t\t\tSuppress printing of errors\n\t-F\t\t\tUse formfeed for page eject\n"
    "\t-G\t\t\tList all code bytes generated\n\t-L\t\t\tWrite assembler listing to stdout\n"
    "\t-N\t\t\tOmit line numbers from listing\n\t-O=<path>\tWrite relocatable output to file\n"
    "\t-S\t\t\tList symbol table to stdout\n\t-Q\t\t\tQuiet mode. No warnings or messages\n"
    "%s\n\t-V\t\t\tPrint version/edition number\n\t-X\t\t\tDisplay macro expansions in listing\n";

std::string fmt(const char *f, const std::string &a, const std::string &b)
{
    // snprintf cuts what does not fit, so the filled-in help text must stay under 2048 characters;
    // a longer one would fail the comparison.
    char buf[2048];
    std::snprintf(buf, sizeof buf, f, a.c_str(), b.c_str());
    return buf;
}

TEST(driver, usage_banner_and_fatal_errors)
{
    ktest::tempdir d;
    d.write("ok.a", "");
    struct row {
        const char *prog;
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // The programs put their own path into the help and the fatal errors, so the expected texts
    // have to be built at run time.
    std::string k20 = binpath("kas020"), k = binpath("kas");
    // Several rows pin how an option is read. The number follows D directly, so -D40 passes while
    // -D and -D=40 are refused. Letters may be lower case and may share an argument, as in -lsq,
    // and a comma may stand between them, as in -L,S. In the last row ok.a is empty, so only the
    // headings, the symbol table title and the closing form feed are left.
    const row rows[] = {
        {"kas020", {"-?"}, fmt(usage020, k20, "\t-M[=]<n>\tTarget CPU. (0=68000, 1=68010, 2=68020, 3=68030)"), 0},
        {"kas", {"-?"}, fmt(usage020, k, "\t-M[=]<n>\tTarget CPU. (0=68000, 1=68010)"), 0},
        {"kas020", {"-V", "-Q", "ok.a"}, "68020 Cross assembler Version 2.9, Edition 96\n", 0},
        // After V the rest of the argument is not read.
        {"kas", {"-vq", "ok.a"}, "68000 Cross assembler Version 1.9, Edition 68\nErrors: 00000\nMemory used: 0k\nElapsed time: 0 second(s)\n", 0},
        {"kas020", {}, k20 + " fatal: no input file\n", 1},
        {"kas020", {"-Z", "ok.a"}, "\"-Z\" " + k20 + " fatal: bad option\n", 1},
        {"kas020", {"-D", "ok.a"}, "\"-D\" " + k20 + " fatal: bad option\n", 1},
        {"kas020", {"-D=40", "ok.a"}, "\"-D=40\" " + k20 + " fatal: bad option\n", 1},
        {"kas", {"-W", "ok.a"}, "\"-W\" " + k + " fatal: bad option\n", 1},
        {"kas", {"-M", "ok.a"}, "\"-M\" " + k + " fatal: bad option\n", 1},
        {"kas", {"-A", "ok.a"}, "\"-A\" " + k + " fatal: bad option\n", 1},
        {"kas020", {"-O=a.r", "-O=b.r", "ok.a"}, k20 + " fatal: too many object files\n", 1},
        {"kas020", {"none.a"}, "\"none.a\" - " + k20 + " fatal: can't open file\n", 1},
        {"kas020", {"-D40", "-W100", "-M3", "-lsq", "-L,S", "-Q", "ok.a"}, " ok.a\n - \n\nSymbol Table\n\n\f", 0},
    };
    for (const row &r : rows) {
        auto res = ktest::run(r.prog, r.args, "", d.path, 20);
        EXPECT_EQ(nodate(res.out), r.out) << r.prog << " " << (r.args.empty() ? "" : r.args[0]);
        EXPECT_EQ(res.status, r.status) << r.prog << " " << (r.args.empty() ? "" : r.args[0]);
    }
    // The file exists and is accepted elsewhere, so the count of 33 alone can cause the error.
    std::vector<std::string> many(33, "ok.a");
    auto res = ktest::run("kas", many, "", d.path, 20);
    EXPECT_EQ(res.out, k + " fatal: too many input files\n");
    EXPECT_EQ(res.status, 1);
}

TEST(driver, object_file_only_with_O)
{
    ktest::tempdir d;
    d.write("t.a", " psect t,0,0,0,0,0\n nop\n ends\n");
    // The order of the runs matters: the directory list can show t.a alone only while no run has
    // written an object file.
    ktest::run("kas020", {"-Q", "t.a"}, "", d.path, 20);
    EXPECT_EQ(d.list(), std::vector<std::string>{"t.a"});
    ktest::run("kas020", {"-Q", "-o", "t.a"}, "", d.path, 20);
    EXPECT_TRUE(d.exists("output.r"));
    // x does not exist, so the system cannot open this path, and the name must not be shortened to
    // t.r. The run has to come before the next one, which does create t.r.
    ktest::run("kas020", {"-Q", "-O=x/../t.r", "t.a"}, "", d.path, 20);
    EXPECT_FALSE(d.exists("t.r"));
    ktest::run("kas020", {"-Q", "-O=t.r", "t.a"}, "", d.path, 20);
    EXPECT_TRUE(d.exists("t.r"));
}

TEST(driver, line_length_limits)
{
    // 4 characters and 250 blanks make 254, the longest line taken, not counting its newline; the
    // blank added for bad makes 255.
    std::string l254 = " nop" + std::string(250, ' ');
    auto ok = asmtest::assemble("kas020", asmtest::psect(l254 + "\n"), {"-Q", "-O"});
    EXPECT_EQ(ok.run.status, 0);
    EXPECT_EQ(asmtest::codehex(ok), "4e71");
    std::string k20 = binpath("kas020");
    auto bad = asmtest::assemble("kas020", asmtest::psect(l254 + " \n"), {"-Q"});
    EXPECT_EQ(bad.run.out, k20 + " fatal: input line too long\n");
    EXPECT_EQ(bad.run.status, 1);
    // The last line has no newline. It is reported as too long although it is short, so a source
    // file has to end in a newline.
    auto nonl = asmtest::assemble("kas020", " psect t,0,0,0,0,0\n nop", {"-Q"});
    EXPECT_EQ(nonl.run.out, k20 + " fatal: input line too long\n");
    // A NUL byte anywhere before the newline, in the first eight bytes
    // of a line or past them.
    for (std::size_t at : {1u, 7u, 8u, 20u}) {
        std::string line = " dc.b 1,2,3,4,5,6,7,8,9";
        // The string keeps its length, so the NUL becomes part of the source text. Offsets 1 and 7
        // lie in the first eight bytes, 8 is the first one past them and 20 is further along.
        line[at] = '\0';
        auto nul = asmtest::assemble("kas020", asmtest::psect(line + "\n"), {"-Q"});
        EXPECT_EQ(nul.run.out, k20 + " fatal: input line too long\n") << at;
        EXPECT_EQ(nul.run.status, 1) << at;
    }
    // Characters from 128 up belong to no class: refused, never looked up.
    auto high = asmtest::assemble("kas020", asmtest::psect(" dc.b \xe9\n"), {"-Q"});
    EXPECT_EQ(asmtest::messages(high.run.out), std::vector<std::string>{"*** error - bad operand ***"});
}

TEST(driver, error_reports)
{
    // A star opens a comment in column 1; here a blank precedes it, so it is read as a mnemonic.
    auto r = asmtest::assemble("kas020", " * x\n");
    // The caret stands under the star: five digits and a blank put six characters before the
    // source line, and the star is the second character of that line, which makes seven blanks.
    // The -N run below prints no number, so one blank remains.
    EXPECT_EQ(nodate(r.run.out), " t.a\n - \n*** error - bad mnemonic ***\n00001  * x\n       ^\n"
                                 "Errors: 00001\nMemory used: 0k\nElapsed time: 0 second(s)\n");
    EXPECT_EQ(r.run.status, 1);
    auto n = asmtest::assemble("kas020", " * x\n", {"-N", "-Q"});
    EXPECT_EQ(nodate(n.run.out), " t.a\n - \n*** error - bad mnemonic ***\n * x\n ^\n");
    // Three errors on one line: two printed, three counted.
    auto three = asmtest::assemble("kas020", asmtest::psect(" dc.b 256,256,256\n"), {"-Q", "-O"});
    // Each 256 is one above the largest byte, 255. The object module carries the full count of 3,
    // not the number of printed messages.
    EXPECT_EQ(asmtest::messages(three.run.out).size(), 2u);
    ASSERT_EQ(three.obj.size(), 1u);
    EXPECT_EQ(three.obj[0].asmerrs, 3);
    // A bad label, a column-1 star comment and a blank line.
    auto lab = asmtest::assemble("kas", "*comment\n\n   \n1abc nop\n", {"-Q"});
    // The star comment, the empty line and the line of blanks pass silently; only 1abc, which
    // starts with a digit, is refused.
    EXPECT_EQ(asmtest::messages(lab.run.out), std::vector<std::string>{"*** error - bad label ***"});
}

TEST(driver, label_rules_across_passes)
{
    auto twice = asmtest::assemble("kas020", asmtest::psect("lab nop\nlab nop\n dc.w lab\n"), {"-Q", "-O"});
    EXPECT_EQ(asmtest::messages(twice.run.out),
              (std::vector<std::string>{"*** error - redefined label ***", "*** error - redefined label ***"}));
    // The last word is 0000: lab keeps the offset of its first definition, not the 2 of the second
    // one.
    EXPECT_EQ(asmtest::codehex(twice), "4e714e710000");
    // A forward count changes a length between the passes: the label
    // behind it and the end of the psect are reported.
    auto phase = asmtest::assemble("kas020", asmtest::psect(" addq.w #n,d0\nlab nop\nn equ 2\n"), {"-Q", "-O"});
    // n is still unknown when the first pass meets addq.w #n, and the length counted there is not
    // the one the second pass gets with n equal to 2. How many messages follow is left open:
    // ASSERT_GE guards m[0], and only the first is pinned.
    auto m = asmtest::messages(phase.run.out);
    ASSERT_GE(m.size(), 1u);
    EXPECT_EQ(m[0], "*** error - phasing error ***");
    ASSERT_EQ(phase.obj.size(), 1u);
    EXPECT_NE(phase.obj[0].asmerrs, 0);
    EXPECT_EQ(phase.run.status, 1);
    // A condition on a forward symbol is false in the first pass only.
    auto fresh = asmtest::assemble("kas020", asmtest::psect(" ifne x\nnewlab nop\n endc\nx equ 1\n"), {"-Q"});
    // The first pass skips the block, so newlab is not recorded there; the second pass knows x as
    // 1, enters the block and finds a label it has not seen.
    m = asmtest::messages(fresh.run.out);
    ASSERT_GE(m.size(), 1u);
    EXPECT_EQ(m[0], "*** error - new label during second pass ***");
    auto ds = asmtest::assemble("kas020", asmtest::psect(" vsect\nx ds.b m\ny ds.b 2\n ends\nm equ 4\n"), {"-Q", "-O"});
    // The size of x hangs on m, which is defined at the end, so the offset of y changes between
    // the passes.
    m = asmtest::messages(ds.run.out);
    ASSERT_GE(m.size(), 1u);
    EXPECT_EQ(m[0], "*** error - phasing error ***");
}

TEST(driver, second_pass_messages_on_lines_without_symbols)
{
    // Lines whose bytes the first pass already knows still get the
    // messages only the second pass gives, and their bytes are those of
    // the second pass wherever they stand.
    auto r = asmtest::assemble("kas020",
                               asmtest::psect(" nop\n move.l 200(a0,d1),d0\n moveq #1/0,d0\n move.w 4(a0),d2\n"
                                              " ifne x\n nop\n endc\n move.w 4(a0),d2\nx equ 1\n"),
                               {"-Q", "-O"});
    // The displacement 200 is above 127, the most that the byte of this indexed form can hold. The
    // phasing error comes from the nop under ifne x, which is assembled in the second pass alone
    // and moves the end of the psect by 2 bytes. The same move.w stands before and after it, once
    // in place and once shifted.
    EXPECT_EQ(asmtest::messages(r.run.out),
              (std::vector<std::string>{"*** error - value out of range ***", "*** error - divide by zero ***",
                                        "*** error - phasing error ***"}));
    EXPECT_EQ(r.run.status, 1);
}

TEST(driver, command_line_definitions)
{
    // The last -A is assembled first, so the first one given wins.
    auto r = asmtest::assemble("kas020", asmtest::psect(" dc.w x,y,z\n"), {"-Q", "-O", "-A=x=5", "-Ax=6", "-Ay=7", "-Az"});
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    // x keeps the first value given, 5, and z without a value becomes 1. The second definition of
    // x must not raise an error either, or the status above would not be 0.
    EXPECT_EQ(asmtest::codehex(r), "000500070001");
    auto too = asmtest::assemble("kas020", "", {"-A" + std::string(300, 'x')});
    EXPECT_EQ(too.run.status, 1);
    EXPECT_NE(too.run.out.find("fatal: bad option"), std::string::npos);
}

TEST(driver, quiet_and_last_file_errors)
{
    ktest::tempdir d;
    d.write("bad.a", " * x\n");
    d.write("good.a", "");
    // bad.a has an error, yet the run ends with 0, because the status and the count searched for
    // below are those of the last file.
    auto r = ktest::run("kas", {"bad.a", "good.a"}, "", d.path, 20);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Errors: 00000\n"), std::string::npos);
    auto q = ktest::run("kas", {"-q", "good.a"}, "", d.path, 20);
    EXPECT_EQ(q.out, "");
}

TEST(driver, warnings_and_cpu_levels)
{
    struct row {
        const char *prog;
        const char *opt;
        const char *line;
        std::vector<std::string> msgs;
    };
    // The same line can be judged differently by program and level: link.l warns on kas020 at -M0,
    // is an error on kas at -M0 and a warning on kas at -M1, while bfextu is no mnemonic at all
    // for kas. On the MMU rows the level counts both ways: pvalid warns at -M3, pmovefd at -M2.
    // The row with -Q shows the pea warning gone.
    const row rows[] = {
        {"kas020", "-M0", " movec d0,vbr", {"*** warning - 68010/68020 instruction ***"}},
        {"kas020", "-M0", " bfextu d0{0:8},d1", {"*** warning - 68020 instruction ***"}},
        {"kas020", "-M1", " extb.l d0", {"*** warning - 68020 instruction ***"}},
        {"kas020", "-M2", " trapeq", {}},
        {"kas020", "-M2", " pmovefd (a0),tc", {"*** warning - 68030-only instruction ***"}},
        {"kas020", "-M3", " pvalid val,(a0)", {"*** warning - 68020-only instruction ***"}},
        {"kas020", "-M2", " pmove tt0,(a0)", {"*** warning - 68030-only instruction ***"}},
        {"kas020", "-M3", " pmove bac3,(a0)", {"*** warning - 68020-only instruction ***"}},
        {"kas020", "-M3", " pmove (a0),bad1", {"*** warning - 68020-only instruction ***"}},
        {"kas020", "-M3", " pmove tc,(a0)", {}},
        {"kas020", "-M0", " fadd.x fp0,fp1", {"*** warning - 68020 instruction ***"}},
        {"kas020", "-M2", " movec d0,vbr", {}},
        {"kas020", "-M0", " chk.l (4,a0,d0),d1", {"*** warning - 68020 instruction ***"}},
        {"kas020", "-M0", " tst.l 4(pc)", {"*** warning - 68020 instruction ***"}},
        {"kas020", "-M0", " link.l a6,#-8", {"*** warning - 68020 instruction ***"}},
        {"kas020", "-M0", " move.w ccr,d0", {"*** warning - 68010/68020 instruction ***"}},
        {"kas", "-M0", " movec d0,vbr", {"*** warning - 68010/68020 instruction ***"}},
        {"kas", "-M0", " link.l a6,#-8", {"*** error - 68020 instruction ***"}},
        {"kas", "-M1", " link.l a6,#-8", {"*** warning - 68020 instruction ***"}},
        {"kas", "-M0", " bfextu d0{0:8},d1", {"*** error - bad mnemonic ***"}},
        {"kas", "-M0", " move.l (a0,d0*4),d1", {"*** error - illegal addressing mode ***"}},
        {"kas020", "-M2", " pea 5.w", {"*** warning - absolute addressing ***"}},
        {"kas020", "-Q", " pea 5.w", {}},
        {"kas020", "-M2", " move.w sr,d0", {"*** warning - super-state only on 68010/68020 ***"}},
    };
    for (const row &r : rows) {
        auto res = asmtest::assemble(r.prog, asmtest::psect(std::string(r.line) + "\n"), {r.opt});
        EXPECT_EQ(asmtest::messages(res.run.out), r.msgs) << r.prog << " " << r.opt << r.line;
    }
    // The super-state attribute of the psect silences the privileged move.
    auto s = asmtest::assemble("kas020", " psect t,0,$2000,0,0,0\n move.w sr,d0\n ends\n");
    EXPECT_TRUE(asmtest::messages(s.run.out).empty());
    // opt -e turns warnings off for the rest of the run, from the first
    // pass on, so the second pass prints none.
    auto o = asmtest::assemble("kas020", asmtest::psect(" pea 5.w\n opt -e\n pea 6.w\n"));
    EXPECT_EQ(asmtest::messages(o.run.out).size(), 0u);
}

TEST(driver, listing_forms)
{
    auto r = asmtest::assemble("kas020", " nam Title\n ttl Sub\n psect t,0,0,0,0,0\n"
                                         "start: moveq #1,d0 comment here\n"
                                         " move.l #$12345678,(4,a0,d1.w*4)\n"
                                         " dc.b 7\n"
                                         "* a comment line\n"
                                         "ext dc.l undef\n"
                                         " ends\n",
                               {"-L", "-G", "-Q"});
    // The offsets can be followed: the move.l at 0002 takes 12 bytes, 21bc and the ten that -G
    // spreads over extra lines, so dc.b stands at 000e. Its single byte is followed by a pad, dc.l
    // starts at 0010, and four bytes later the psect ends at 00000014. The title is already on top
    // of the page that lists nam and ttl themselves. The line with the unresolved undef has =
    // after its offset.
    EXPECT_EQ(nodate(r.run.out), " t.a\n"
                                 "Title - Sub\n"
                                 "00001                      nam      Title          \n"
                                 "00002                      ttl      Sub            \n"
                                 "00003                      psect    t,0,0,0,0,0    \n"
                                 "00004 0000 7001 start      moveq    #1,d0          comment here\n"
                                 "00005 0002 21bc            move.l   #$12345678,(4,a0,d1.w*4) \n"
                                 "           12345678\n"
                                 "           15300000\n"
                                 "           0004\n"
                                 "00006 000e   07            dc.b     7              \n"
                                 "00007 * a comment line\n"
                                 "00008 0010=0000 ext        dc.l     undef          \n"
                                 "           0000\n"
                                 "00009  00000014            ends                    \n"
                                 "\f");
}

TEST(driver, symbol_table_listing)
{
    auto r = asmtest::assemble("kas", " psect t,0,0,0,0,0\nb: nop\na nop\n ends\n", {"-S", "-Q"});
    // a is printed before b although b is defined first: the table goes by name. The output is
    // compared without nodate, since -S without -L prints no page heading.
    EXPECT_EQ(r.run.out, "\nSymbol Table\n  a         0004-01a4 00000002  |  b         0004-01ac 00000000\n\n");
}

} // namespace

namespace {

// A page holds its lines per page: after lines - 3 of them a new page
// starts, padded with newlines, or with a form feed under -F.
TEST(driver, listing_pages)
{
    std::string src = " psect t,0,0,0,0,0\n";
    for (int i = 0; i < 6; ++i) src += " nop\n";
    src += " ends\n";
    auto r = asmtest::assemble("kas", src, {"-Q", "-L", "-D10", "-N"});
    const std::string page2 = "0008 4e71            nop                     \n";
    // Three heading lines, one of them dropped by nodate, five source lines and two newlines make
    // the ten lines of -D10. The second page goes on at 0008, and ends shows 0000000c, six nops of
    // 2 bytes. The closing form feed comes without -F too.
    EXPECT_EQ(nodate(r.run.out), " t.a\n - \n"
                                 "                     psect    t,0,0,0,0,0    \n"
                                 "0000 4e71            nop                     \n"
                                 "0002 4e71            nop                     \n"
                                 "0004 4e71            nop                     \n"
                                 "0006 4e71            nop                     \n"
                                 "\n\n"
                                 " t.a\n - \n" +
                                     page2 +
                                     "000a 4e71            nop                     \n"
                                     " 0000000c            ends                    \n\f");
    // The raw output is searched because nodate removes the line with the page number.
    EXPECT_NE(r.run.out.find("Page 2\n"), std::string::npos);
    auto f = asmtest::assemble("kas", src, {"-Q", "-L", "-D10", "-N", "-F"});
    EXPECT_NE(f.run.out.find("0006 4e71            nop                     \n\f68000 Cross assembler"), std::string::npos)
        << f.run.out;
}

} // namespace

namespace {

// Conditional lines and the lines they skip are listed with C only,
// skipped ones marked "-"; macro expansions with X only, marked "+".
TEST(driver, listing_of_conditionals_and_expansions)
{
    const char *src = " psect t,0,0,0,0,0\n ifeq 1\n nop\n endc\nm macro\n dc.b 1\n endm\n m\n ends\n";
    auto plain = asmtest::assemble("kas", src, {"-Q", "-L", "-N"});
    // The byte of the expansion is counted though its line is hidden: ends shows 00000002, one
    // byte made even.
    EXPECT_EQ(nodate(plain.run.out), " t.a\n - \n"
                                     "                     psect    t,0,0,0,0,0    \n"
                                     "          m          macro                   \n"
                                     "                     dc.b     1              \n"
                                     "                     endm                    \n"
                                     "                     m                       \n"
                                     " 00000002            ends                    \n\f");
    auto cx = asmtest::assemble("kas", src, {"-Q", "-L", "-N", "-C", "-X"});
    // The ifeq line prints its operand value, 00000001, ahead of the source text. The endc that
    // closes the skipped block is marked as skipped as well.
    EXPECT_EQ(nodate(cx.run.out), " t.a\n - \n"
                                  "                     psect    t,0,0,0,0,0    \n"
                                  " 00000001            ifeq     1              \n"
                                  "         -           nop                     \n"
                                  "         -           endc                    \n"
                                  "          m          macro                   \n"
                                  "                     dc.b     1              \n"
                                  "                     endm                    \n"
                                  "                     m                       \n"
                                  "0000   01+           dc.b     1              \n"
                                  " 00000002            ends                    \n\f");
}

} // namespace

namespace {

// spc lists its count of blank lines and not itself; a count that is no
// number is refused.
TEST(driver, spc_lines)
{
    auto r = asmtest::assemble("kas020", asmtest::psect(" nop\n spc 2\n nop\n"), {"-L", "-N", "-Q"});
    std::string out = r.run.out;
    std::size_t a = out.find("nop");
    ASSERT_NE(a, std::string::npos);
    std::size_t b = out.find("nop", a + 3);
    ASSERT_NE(b, std::string::npos);
    std::string between = out.substr(a, b - a);
    EXPECT_EQ(between.find("spc"), std::string::npos);
    std::size_t eol = between.find('\n');
    ASSERT_NE(eol, std::string::npos);
    // One newline ends the nop line and two are the blank lines of spc 2. The next check rules out
    // a fourth.
    EXPECT_EQ(between.substr(eol, 3), "\n\n\n");
    EXPECT_EQ(between.find_first_not_of('\n', eol), eol + 3);
    auto bad = asmtest::assemble("kas020", asmtest::psect(" spc x\n"), {"-Q"});
    EXPECT_EQ(asmtest::messages(bad.run.out), std::vector<std::string>{"*** error - constant definition ***"});
}

} // namespace
