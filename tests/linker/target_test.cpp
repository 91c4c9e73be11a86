// Linked program modules checked by kmend and run by zrun, the stand-in
// for the target's loader: code and data pointers in initialised data,
// common blocks, the a6 bias of the data area and distant calls through
// the jump table. The code is GNU as output; the program stores what it
// finds in its data area and writes it out, so every value is checked.
#include "gasrof.h"
#include "ctool.h"
#include "gnuas.h"
#include "linkhelp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace ktest;

// The stand-in's system call numbers, as GNU as definitions.
std::string sysdefs() { return ztest::togas(ztest::libsource("sysdefs")); }

// The root psect: fifteen checks, each leaving one long in res.
const char *const rootsrc = R"(
	.text
start:
	| a code pointer in initialised data, to another psect's code
	movea.l fnptr(a6),a0
	jsr (a0)
	move.l d0,res(a6)
	| a code pointer to this psect's own code
	movea.l localptr(a6),a0
	jsr (a0)
	move.l d0,res+4(a6)
	| a data pointer to another psect's initialised data: read, then
	| written through and read back by its a6 address
	movea.l dptr(a6),a1
	move.l (a1),res+8(a6)
	move.l #0x44444444,(a1)
	move.l counter(a6),res+12(a6)
	| the pointer and the a6 address are the same place
	lea counter(a6),a0
	suba.l a1,a0
	move.l a0,res+16(a6)
	| a data pointer to this psect's uninitialised data
	movea.l bssptr(a6),a0
	lea res(a6),a1
	suba.l a1,a0
	move.l a0,res+20(a6)
	| the first uninitialised byte of the first psect lies 0x8000 below a6
	lea res(a6),a0
	suba.l a6,a0
	move.l a0,res+24(a6)
	| a common block starts zeroed and is shared with the other psect
	move.l shared(a6),res+28(a6)
	bsr.w setshared
	move.l shared+4(a6),res+32(a6)
	| calls to another psect: bsr.w, and the addresses lea and pea load
	bsr.w farfn
	move.l d0,res+36(a6)
	lea farfn(pc),a2
	jsr (a2)
	move.l d0,res+40(a6)
	pea farfn(pc)
	movea.l (sp)+,a3
	jsr (a3)
	move.l d0,res+44(a6)
	| the address lea loaded is the code pointer in initialised data
	move.l farptr(a6),d0
	sub.l a2,d0
	move.l d0,res+48(a6)
	| a common block has the largest size declared for it; one that
	| meets a data definition is that definition, with its value
	bsr.w fillbig
	move.l big+12(a6),res+52(a6)
	move.l initd(a6),res+56(a6)
	moveq #1,d0
	lea res(a6),a0
	moveq #60,d1
	trap #0
	.word F$Write
	moveq #0,d0
	trap #0
	.word F$Exit
localfn:
	move.l #0x22222222,d0
	rts
	.data
fnptr:	.long getval
localptr: .long localfn
dptr:	.long counter
bssptr:	.long res
farptr:	.long farfn
	.comm shared,8
	.comm big,4
	.comm initd,4
	.bss
res:	.skip 60
)";

const char *const farsrc = R"(
	.text
	.globl getval,farfn,setshared,fillbig,counter,initd
getval:	move.l #0x11111111,d0
	rts
farfn:	move.l #0x66666666,d0
	rts
setshared:
	move.l #0x55555555,shared+4(a6)
	rts
fillbig: move.l #0x88888888,big+12(a6)
	rts
	.data
	.long 0x77777777
counter: .long 0x33333333
initd:	.long 0x99999999
	.comm shared,8
	.comm big,16
)";

// Code and uninitialised data between the two: with the code gap the
// calls are out of a 16-bit displacement's reach; a data gap of more than
// 32 KB puts the initialised data above a6.
std::string gapsrc(unsigned code, unsigned data)
{
    return "\t.text\n\t.skip " + std::to_string(code) + "\n\t.bss\n\t.skip " + std::to_string(data) + "\n";
}

const std::string results = unhex("11111111 22222222 33333333 44444444 00000000 00000000 ffff8000"
                                  "00000000 55555555 66666666 66666666 66666666 00000000 88888888 99999999");

std::string kmendok(const std::string &name)
{
    return "Module: " + name + "\nCalculated parity matches header parity\nCalculated CRC matches module CRC\n\n";
}

// The root psect of a program module from GNU as source, entered at start.
gaspsect programroot(const std::string &src, bool m68020 = false)
{
    gaspsect root = gasrof("main", sysdefs() + src, m68020);
    root.p.typelang = 0x0101;
    root.p.attrrev = 0x8001;
    root.p.stksize = 0x400;
    root.p.execent = root.labels.at("start");
    return root;
}

// kmend finds a linked module sound and leaves it as it is.
void kmendcheck(const tempdir &d, const std::vector<std::string> &files, const std::string &what)
{
    std::string want, before;
    for (auto &f : files) {
        want += kmendok(f);
        before += d.read(f);
    }
    auto m = run("kmend", files, "", d.path, 20);
    EXPECT_EQ(m.out, want) << what;
    EXPECT_EQ(m.err, "") << what;
    EXPECT_EQ(m.status, 0) << what;
    std::string after;
    for (auto &f : files)
        after += d.read(f);
    EXPECT_EQ(after, before) << what << ": kmend changed a sound module";
}

// zrun's run of the module prog in d: no message, status 0, output out.
void zruncheck(const tempdir &d, const char *cpu, const std::string &out, const std::string &what)
{
    auto z = run("zrun", {cpu, "prog"}, "", d.path, 20);
    EXPECT_EQ(z.err, "") << what << " " << cpu;
    EXPECT_EQ(z.status, 0) << what << " " << cpu;
    EXPECT_EQ(hexdump(z.out), hexdump(out)) << what << " " << cpu;
}

// Links with args into prog with no message, then checks it with kmend
// and runs it.
void linkrun(const filelist &files, std::vector<std::string> args, const char *cpu, const std::string &out,
             const std::string &what)
{
    args.push_back("-o=prog");
    linked l = link(files, args, "prog");
    ASSERT_EQ(l.r.status, 0) << what << "\n" << l.r.out;
    EXPECT_EQ(l.r.out, "") << what;
    EXPECT_TRUE(validmodule(l.mod)) << what;
    tempdir d;
    d.write("prog", l.mod);
    kmendcheck(d, {"prog"}, what);
    zruncheck(d, cpu, out, what);
}

struct targetcase {
    const char *name;
    unsigned codegap, datagap;
    std::vector<std::string> args;
};

// The uninitialised data: 60 bytes of res, the common blocks of 8 and 16
// bytes, then the gap.
constexpr std::uint32_t rootmem = 60 + 8 + 16;

// What -j prints: getval (only pointed to from data), setshared, farfn
// and fillbig are out of reach of the root's code, so four entries are
// guessed; the calls and address loads use three, in the order the
// root's references name them. The table lies behind the data: the
// root's uninitialised data, the data gap, then the initialised data of
// root and far.
std::string jumpmap(const targetcase &c, const gaspsect &root, const gaspsect &far)
{
    if (std::find(c.args.begin(), c.args.end(), "-j") == c.args.end())
        return "";
    // Each psect starts at an even offset in every area.
    auto even = [](std::uint32_t n) { return n + (n & 1); };
    const std::uint32_t codestart = 72 + 6,
                        farcode = codestart + static_cast<std::uint32_t>(root.p.code.size()) + even(c.codegap);
    const std::uint32_t jtbase = static_cast<std::uint32_t>(-0x8000) + rootmem + even(c.datagap) +
                                 static_cast<std::uint32_t>(root.p.data.size() + far.p.data.size());
    std::string out = "Jumptable information: guess=4 Actual=3\n\n  Name      Offset  Indx Roff Count Data Offset\n";
    struct entry {
        const char *name;
        int uses;
    };
    const entry used[] = {{"setshared", 1}, {"farfn", 3}, {"fillbig", 1}};
    for (unsigned i = 0; i < 3; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-8.8s %08x %04x %04x %5d %x\n", used[i].name,
                      farcode + far.labels.at(used[i].name), (jtbase + 6 * i) & 0xFFFF, 6 * i + 2, used[i].uses,
                      jtbase + 6 * i + 2);
        out += line;
    }
    return out + "\f";
}

TEST(kld_target, modules_pass_kmend_and_run_on_the_target_runner)
{
    const std::vector<targetcase> cases = {
        {"distant calls through the jump table", 40000, 0x9000, {"-a", "-j"}},
        // 84 + 65394 + 32 bytes of data and 24 of jump table: its last
        // entry ends 2 bytes short of the 64 KB that a6 reaches
        {"the jump table at the top of a6's reach", 40000, 65394, {"-a", "-j"}},
        // an odd-sized psect does not leave the next one at an odd address
        {"odd-sized gaps", 40001, 0x9001, {"-a", "-j"}},
        {"near calls without a jump table", 1000, 0x9000, {}},
        {"near calls with -a leave the jump table unused", 1000, 0x9000, {"-a"}},
    };
    for (auto &c : cases) {
        gaspsect root = programroot(rootsrc);
        gaspsect gap = gasrof("gap", gapsrc(c.codegap, c.datagap));
        gaspsect far = gasrof("far", farsrc);
        auto args = c.args;
        args.insert(args.end(), {"-o=prog", "a.r", "b.r", "c.r"});
        linked l = link({{"a.r", rof(root.p)}, {"b.r", rof(gap.p)}, {"c.r", rof(far.p)}}, args, "prog");
        ASSERT_EQ(l.r.status, 0) << c.name << "\n" << l.r.out;
        EXPECT_EQ(l.r.out, jumpmap(c, root, far)) << c.name;
        EXPECT_TRUE(validmodule(l.mod)) << c.name;
        const bool jumps = c.codegap > 32767 && std::find(args.begin(), args.end(), "-a") != args.end();
        const std::uint32_t datasize = rootmem + (c.datagap + (c.datagap & 1)) +
                                       static_cast<std::uint32_t>(root.p.data.size() + far.p.data.size()) +
                                       (jumps ? 24 : 0);
        EXPECT_EQ(get32(l.mod, 56), datasize) << c.name;

        tempdir d;
        d.write("prog", l.mod);
        kmendcheck(d, {"prog"}, c.name);
        for (const char *cpu : {"--cpu=68000", "--cpu=68020"})
            zruncheck(d, cpu, results, c.name);
    }
}


// Remote initialised data past 64 KB of the data area: its pointers are
// listed in a second group of the pointer tables, which the loader must
// find to relocate them.
const char *const remotesrc = R"(
	.text
start:
	| a code pointer in remote data
	move.l #rcode,d0
	movea.l 0(a6,d0.l),a0
	jsr (a0)
	move.l d0,res(a6)
	| a data pointer in remote data to remote data
	move.l #rdata,d0
	movea.l 0(a6,d0.l),a1
	move.l (a1),res+4(a6)
	move.l #rval,d0
	lea 0(a6,d0.l),a0
	suba.l a1,a0
	move.l a0,res+8(a6)
	| a data pointer in remote data to non-remote data
	move.l #rres,d0
	movea.l 0(a6,d0.l),a0
	lea res(a6),a1
	suba.l a1,a0
	move.l a0,res+12(a6)
	| remote uninitialised data lies behind it all, zeroed
	move.l #rzero,d0
	move.l 0(a6,d0.l),res+16(a6)
	| the remote value just below 64 KB, with a pointer to itself
	move.l #rlow,d0
	movea.l 0(a6,d0.l),a0
	move.l 4(a0),res+20(a6)
	moveq #1,d0
	lea res(a6),a0
	moveq #24,d1
	trap #0
	.word F$Write
	moveq #0,d0
	trap #0
	.word F$Exit
fn:	move.l #0x12345678,d0
	rts
	.bss
res:	.skip 24
	.section .rda,"aw"
	.skip 0xffd0
rlow:	.long rlow
	.long 0x600df00d
	.skip 0x40
rcode:	.long fn
rdata:	.long rval
rres:	.long res
rval:	.long 0x0badcafe
	.section .rme,"aw",@nobits
	.skip 0x100
rzero:	.skip 4
)";

TEST(kld_target, remote_data_beyond_64k_runs_on_the_target_runner)
{
    linkrun({{"a.r", rof(programroot(remotesrc).p)}}, {"a.r"}, "--cpu=68000",
            unhex("12345678 0badcafe 00000000 00000000 00000000 600df00d"), "remote data");
}


// Every kind of module kld writes, and the symbol data module of -g, is
// sound to kmend: header sizes 72, 60 and 48, the name before or after
// the code, pointer tables full, partly used or empty.
TEST(kld_target, kmend_finds_every_module_kind_sound)
{
    struct kindcase {
        const char *name;
        std::uint16_t typelang;
        const char *src;
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    const char *const withdata = "\t.text\nstart:\tlea p(pc),a0\n\trts\n\t.data\np:\t.long start\n\t.long q\n"
                                 "\t.bss\nq:\t.skip 6\n";
    const char *const codeptrs = "\t.text\nstart:\trts\n\t.data\n\t.long start\n\t.long start\n";
    const char *const dataptrs = "\t.text\nstart:\trts\n\t.data\np:\t.long p\n";
    const char *const codeonly = "\t.text\nstart:\tmoveq #1,d0\n\trts\n\t.globl start\n";
    const std::vector<kindcase> cases = {
        {"program with pointers and the symbol module", 0x0101, withdata, {"-g"}, {"prog", "prog.stb"}},
        {"program without data", 0x0101, codeonly, {}, {"prog"}},
        {"program with code pointers only", 0x0101, codeptrs, {}, {"prog"}},
        {"program with data pointers only", 0x0101, dataptrs, {}, {"prog"}},
        {"program with an empty jump table", 0x0101, codeonly, {"-a"}, {"prog"}},
        {"trap handler", 0x0B01, withdata, {}, {"prog"}},
        {"other object code", 0x0201, codeonly, {}, {"prog"}},
        {"non-object module", 0x0400, codeonly, {}, {"prog"}},
        {"sticky module with its own edition and permissions", 0x0201, codeonly, {"-S", "-e=7", "-p=777"}, {"prog"}},
    };
    for (auto &c : cases) {
        gaspsect root = gasrof("main", c.src);
        root.p.typelang = c.typelang;
        root.p.attrrev = 0x8001;
        root.p.execent = root.labels.at("start");
        auto args = c.args;
        args.insert(args.end(), {"-o=prog", "a.r"});
        linked l = link({{"a.r", rof(root.p)}}, args, "prog");
        ASSERT_EQ(l.r.status, 0) << c.name << "\n" << l.r.out;
        tempdir d;
        for (auto &f : c.files) {
            ASSERT_EQ(l.files.count(f), 1u) << c.name << ": no " << f;
            EXPECT_TRUE(validmodule(l.files[f])) << c.name << ": " << f;
            d.write(f, l.files[f]);
        }
        kmendcheck(d, c.files, c.name);
    }
}


// A module name of 80 characters, the most kmend shows, is as sound to
// kmend as any other.
TEST(kld_target, kmend_checks_a_module_with_a_long_name)
{
    gaspsect root = programroot("\t.text\nstart:\tmoveq #0,d0\n\ttrap #0\n\t.word F$Exit\n");
    const std::string name(80, 'n');
    linked l = link({{"a.r", rof(root.p)}}, {"-n=" + name, "-o=prog", "a.r"}, "prog");
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    tempdir d;
    d.write("prog", l.mod);
    auto m = run("kmend", {"prog"}, "", d.path, 20);
    EXPECT_EQ(m.out, kmendok(name));
    EXPECT_EQ(m.err, "");
    EXPECT_EQ(m.status, 0);
}

// 68020 code reaches past 64 KB of code with 32-bit PC-relative fields
// (bsr.l, and (bd,pc) whose base is the extension word before the field)
// and addresses data by 32-bit displacements from a6.
const char *const longsrc = R"(
	.text
start:
	bsr.l farfn
	move.l d0,res(a6)
	lea (farfn,pc),a0
	jsr (a0)
	move.l d0,res+4(a6)
	move.l farptr(a6),d0
	sub.l a0,d0
	move.l d0,res+8(a6)
	moveq #1,d0
	lea res(a6),a0
	moveq #12,d1
	trap #0
	.word F$Write
	moveq #0,d0
	trap #0
	.word F$Exit
	.data
farptr:	.long farfn
	.bss
res:	.skip 12
)";

TEST(kld_target, long_pc_relative_calls_run_on_the_68020)
{
    linkrun({{"a.r", rof(programroot(longsrc, true).p)},
             {"b.r", rof(gasrof("gap", gapsrc(70000, 0)).p)},
             {"c.r", rof(gasrof("far", farsrc).p)}},
            {"a.r", "b.r", "c.r"}, "--cpu=68020", unhex("66666666 66666666 00000000"), "long calls");
}

// Library members linked in as the search finds them run with their
// pointers relocated: the first member needs the second, an empty member
// gives an absolute value, and an unneeded one stays out (it would clash
// with the second).
TEST(kld_target, library_members_run_on_the_target_runner)
{
    const char *const prog = R"(
	.text
start:	bsr.w libfn
	move.l d0,res(a6)
	move.l #magic,res+4(a6)
	moveq #1,d0
	lea res(a6),a0
	moveq #8,d1
	trap #0
	.word F$Write
	moveq #0,d0
	trap #0
	.word F$Exit
	.bss
res:	.skip 8
)";
    const char *const libfn = R"(
	.text
	.globl libfn
libfn:	movea.l hptr(a6),a0
	move.l (a0),d0
	movea.l cptr(a6),a1
	jsr (a1)
	rts
	.data
hptr:	.long hval
cptr:	.long hfn
)";
    const char *const helper = R"(
	.text
	.globl hfn,hval
hfn:	addq.l #1,d0
	rts
	.data
hval:	.long 0x41414141
)";
    const char *const unused = "\t.text\n\t.globl hfn\nhfn:\tillegal\n";
    const char *const absolute = "\t.globl magic\n\tmagic = 0x1234\n";
    std::string lib = rof({gasrof("libfn", libfn).p, gasrof("helper", helper).p, gasrof("unused", unused).p,
                           gasrof("abs", absolute).p});
    linkrun({{"a.r", rof(programroot(prog).p)}, {"lib.l", lib}}, {"a.r", "-l=lib.l"}, "--cpu=68000",
            unhex("41414142 00001234"), "library");
}

// The stack the module asks for is the psects' stacks with -M's
// kilobytes on top; the runner gives exactly that much.
TEST(kld_target, stack_size_reaches_the_target_runner)
{
    struct stackcase {
        std::vector<std::string> args;
        int need;
        int status;
    } cases[] = {
        {{}, 1536, 0}, {{}, 1537, 131}, {{"-M=2"}, 3584, 0}, {{"-M=2K"}, 3585, 131}, {{"-M=2", "-M=0"}, 3584, 0},
    };
    gaspsect other = gasrof("other", "\t.text\n\trts\n");
    other.p.stksize = 512;
    for (auto &c : cases) {
        std::string what = "stack of " + std::to_string(c.need);
        for (auto &a : c.args)
            what += " " + a;
        gaspsect root = programroot("\t.text\nstart:\tmove.l #-" + std::to_string(c.need) +
                                    ",d0\n\ttrap #0\n\t.word F$StkChk\n\tmoveq #0,d0\n\ttrap #0\n\t.word F$Exit\n");
        auto args = c.args;
        args.insert(args.end(), {"-o=prog", "a.r", "b.r"});
        linked l = link({{"a.r", rof(root.p)}, {"b.r", rof(other.p)}}, args, "prog");
        ASSERT_EQ(l.r.status, 0) << what << "\n" << l.r.out;
        tempdir d;
        d.write("prog", l.mod);
        auto z = run("zrun", {"--cpu=68000", "prog"}, "", d.path, 20);
        EXPECT_EQ(z.status, c.status) << what << "\n" << z.err;
        if (c.status) {
            EXPECT_EQ(z.err.rfind("zrun: stack overflow: " + std::to_string(c.need) + " bytes asked for", 0), 0u)
                << what << "\n" << z.err;
        } else {
            EXPECT_EQ(z.err, "") << what;
        }
    }
}

// A program whose data fills the 64 KB that a6 reaches (65534 bytes of
// the most the linker allows) stores into its
// last bytes by displacements from a6 past 32 KB, which the assembler
// keeps as negative words, and finds them again through an address
// register. Built by this toolchain's assembler: GNU as takes no such
// displacement for the 68000.
TEST(kld_target, top_of_the_data_area_runs_on_the_target_runner)
{
    if (auto m = ztest::missingtools({"kas", "kld"}); !m.empty())
        GTEST_SKIP() << "not built yet: " << m;
    const char *const prog = R"(main: move.b #7,zbuf+65499(a6)
 move.w #$1234,zbuf+65520(a6)
 move.b #9,zbuf+65533(a6)
 lea zbuf(a6),a0
 adda.l #65499,a0
 move.b (a0),zbuf(a6)
 lea zbuf(a6),a0
 adda.l #65533,a0
 move.b (a0),zbuf+1(a6)
 lea zbuf(a6),a0
 adda.l #65520,a0
 move.w (a0),zbuf+2(a6)
 moveq #1,d0
 lea zbuf(a6),a0
 moveq #4,d1
 zorvik F$Write
 moveq #0,d0
 rts
)";
    std::string log;
    std::string mod = ztest::asmprogram(prog, {}, true, 65534, log);
    ASSERT_NE(mod, "") << log;
    EXPECT_TRUE(validmodule(mod));
    EXPECT_EQ(get32(mod, 56), 65534u);
    tempdir d;
    d.write("prog", mod);
    kmendcheck(d, {"prog"}, "top of the data area");
    zruncheck(d, "--cpu=68000", unhex("07091234"), "top of the data area");
}

// A root psect that is not first in link order is still entered at its
// own entry point.
TEST(kld_target, root_psect_after_another_runs)
{
    linkrun({{"a.r", rof(programroot(rootsrc).p)}, {"b.r", rof(gasrof("gap", gapsrc(1000, 0)).p)},
             {"c.r", rof(gasrof("far", farsrc).p)}},
            {"b.r", "a.r", "c.r"}, "--cpu=68000", results, "root second");
}

} // namespace
