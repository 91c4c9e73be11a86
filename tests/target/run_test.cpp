// Running hand-built modules: output and exit status, the loader's data
// area and pointer tables, and every kind of fault the runner reports.
#include "gnuas.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {

// Writes mod under the name prog in a temporary directory and runs zrun there, with the options in
// args ahead of the module name. args is a copy, so adding the name to it leaves the caller's list
// alone. dir has to live until the run has ended, since the module is loaded from it.
ktest::runresult runmod(const std::string &mod, std::vector<std::string> args = {})
{
    ktest::tempdir dir;
    dir.write("prog", mod);
    args.push_back("prog");
    return ktest::run("zrun", args, "", dir.path, 30);
}

// Callers pass the same flag here that they gave the assembler, so that the code and the processor
// it runs on match.
std::string cpuarg(bool m68000)
{
    return m68000 ? "--cpu=68000" : "--cpu=68020";
}

// A program module of "test" (name padded to 6 bytes): the code starts at
// module offset 78, which the loader puts at 0x10000 + 78.
constexpr unsigned codeat = 78;

// Writes an address inside the module the way the runner's messages do, from its offset in the
// module and not in the code: callers add codeat themselves. addr(codeat + 4) is offset 82 and
// gives "0x00010052 (module+0x52)".
std::string addr(unsigned off)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%08x (module+0x%x)", 0x10000 + off, off);
    return buf;
}

TEST(zrun, hello_through_the_startup)
{
    // F$Write takes the path in d0, the count in d1 and the text's address in a0; 6 is the five
    // letters and the newline. main then returns with rts instead of exiting itself, so the status
    // 3 also shows that the start-up passes main's d0 on to the exit.
    const std::string prog = "main lea msg(pc),a0\n"
                             " moveq #1,d0\n"
                             " moveq #6,d1\n"
                             " zorvik F$Write\n"
                             " moveq #3,d0\n"
                             " rts\n"
                             "msg dc.b \"hello\",10\n";
    for (const char *cpu : {"--cpu=68000", "--cpu=68020", "--cpu=68030"}) {
        auto r = runmod(ztest::gasprogram(prog, {}, cpu[8] == '0'), {cpu});
        EXPECT_EQ(r.out, "hello\n") << cpu;
        EXPECT_EQ(r.err, "") << cpu;
        EXPECT_EQ(r.status, 3) << cpu;
    }
}

TEST(zrun, c_callable_output_and_exit)
{
    // write(2, msg, 4) as compiled code calls it, then exit(count + 5);
    // a0 must survive the call.
    const std::string prog = "main movea.l #0x1234,a0\n"
                             " moveq #2,d0\n"
                             " lea msg(pc),a1\n"
                             " move.l a1,d1\n"
                             " pea 4.w\n"
                             " bsr.w write\n"
                             " addq.l #4,sp\n"
                             " cmpa.l #0x1234,a0\n"
                             " bne.s bad\n"
                             " addq.l #5,d0\n"
                             " bsr.w exit\n"
                             "bad moveq #1,d0\n"
                             " rts\n"
                             "msg dc.b \"oops\"\n";
    // The expected 9 is the count 4 that write returns in d0 plus the 5 added to it. A changed a0
    // would branch to bad and end with 1, and so would an exit that came back, since the code runs
    // on into bad. The text's address goes through a1 because a0 holds the marker 0x1234.
    auto r = runmod(ztest::gasprogram(prog, {"cio"}, true), {"--cpu=68000"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "oops");
    EXPECT_EQ(r.status, 9);
}

// Code at the module's start (no start-up), so fault addresses are known.
struct faultcase {
    const char *name;
    std::string code;
    // Chooses both how the code is assembled and which processor the runner plays, so the same
    // text can fault in one row and run in another.
    bool m68000;
    int status;
    std::string err;  // expected standard error, "" for none
    // Runner options for this row alone, put ahead of the --cpu one; the default lets most rows
    // leave it out.
    std::vector<std::string> args = {};
};

// The exit status tells the kinds of fault apart: 126 for an instruction that cannot run, 127 an
// address error, 128 a bus error, 129 the step limit, 130 a zero divide, privilege violation or
// unexpected trap, and 132 a bad system or math call. A row with an empty err ends through F$Exit
// with a status of its own.
TEST(zrun, faults_are_reported_with_what_and_where)
{
    // Without the start-up there is no caller to return to, so code that should end well has to
    // call F$Exit itself; an rts at the entry point reads past the stack's top and is a bus error.
    const std::string exit0 = " moveq #0,d0\n zorvik F$Exit\n";
    // Addresses follow from instruction lengths and from the empty stack's top at 0x00e00000. In
    // the odd word read, a0 is the top less 7, 0x00dffff9, and two 2-byte instructions come first,
    // so the pc is codeat + 4. In the odd jump, lea counts from the word after its opcode, so
    // 7(pc) is codeat + 2 + 7. For the condition codes, neg.l of 1 sets N and C, and the write of
    // 0 bytes must leave both set or a branch goes to bad.
    const std::vector<faultcase> cases = {
        {"run into an illegal instruction", " moveq #1,d0\n nop\n dc.w 0x4afc\n", false, 126,
         "zrun: illegal instruction 0x4afc at " + addr(codeat + 4) + "\n"},
        {"illegal instruction on the 68000", " nop\n dc.w 0x4afc\n", true, 126,
         "zrun: illegal instruction 0x4afc at " + addr(codeat + 2) + "\n"},
        {"line 1010 instruction", " nop\n dc.w 0xa123\n", true, 126,
         "zrun: line 1010 instruction 0xa123 at " + addr(codeat + 2) + "\n"},
        {"line 1111 instruction", " dc.w 0xfe00\n", true, 126,
         "zrun: line 1111 instruction 0xfe00 at " + addr(codeat) + "\n"},
        {"odd word read on the 68000", " move.l sp,a0\n subq.l #7,a0\n move.w (a0),d1\n" + exit0, true, 127,
         "zrun: address error: read of 2 bytes at odd address 0x00dffff9 (stack top-0x7), pc " + addr(codeat + 4) + "\n"},
        {"odd word read on the 68020 is fine", " move.l sp,a0\n subq.l #7,a0\n move.w (a0),d1\n" + exit0,
         false, 0, ""},
        {"odd long write on the 68000", " move.l sp,a0\n subq.l #3,a0\n move.l d0,(a0)\n" + exit0, true, 127,
         "zrun: address error: write of 4 bytes at odd address 0x00dffffd (stack top-0x3), pc " + addr(codeat + 4) + "\n"},
        {"byte access at an odd address is fine", " move.l sp,a0\n subq.l #3,a0\n move.b d0,(a0)\n" + exit0,
         true, 0, ""},
        {"jump to an odd address", " lea 7(pc),a0\n jmp (a0)\n", false, 127,
         "zrun: address error: instruction fetch of 2 bytes at odd address " + addr(codeat + 9) + ", pc " +
             addr(codeat + 9) + "\n"},
        {"read of unmapped memory", " suba.l a0,a0\n move.l (a0),d0\n" + exit0, false, 128,
         "zrun: bus error: read at unmapped address 0x00000000, pc " + addr(codeat + 2) + "\n"},
        {"write past the top of the stack", " move.l d0,(sp)\n" + exit0, true, 128,
         "zrun: bus error: write at unmapped address 0x00e00000, pc " + addr(codeat) + "\n"},
        {"return from the entry point", " rts\n", false, 128,
         "zrun: bus error: read at unmapped address 0x00e00000, pc " + addr(codeat) + "\n"},
        {"zero divide", " moveq #0,d1\n divu.w d1,d0\n" + exit0, true, 130,
         "zrun: zero divide at " + addr(codeat + 2) + "\n"},
        {"privileged instruction", " move.w #0x2700,sr\n" + exit0, false, 130,
         "zrun: privilege violation at " + addr(codeat) + "\n"},
        {"endless loop", "loop bra.s loop\n", false, 129,
         "zrun: step limit of 1000 instructions reached at " + addr(codeat) + "\n", {"--steps=1000"}},
        {"unknown system call", " zorvik 999\n", false, 132,
         "zrun: unknown system call 0x03e7 at " + addr(codeat) + "\n"},
        {"unknown math function", " tcall T$Math1,999\n", false, 132,
         "zrun: unknown math function 0x03e7 at " + addr(codeat) + "\n"},
        {"trap to no handler", " trap #5\n", false, 130, "zrun: unexpected trap #5 at " + addr(codeat) + "\n"},
        {"write to an unknown path", " moveq #7,d0\n zorvik F$Write\n", false, 132,
         "zrun: F$Write to unknown path 7 at " + addr(codeat + 2) + "\n"},
        {"write from unmapped memory", " suba.l a0,a0\n moveq #1,d0\n moveq #4,d1\n zorvik F$Write\n", false,
         132,
         "zrun: F$Write of 4 bytes from 0x00000000 reaches unmapped memory, at " + addr(codeat + 6) + "\n"},
        {"68881 code on the 68020",
         " fmove.l #3,fp0\n fmul.l #7,fp0\n fmove.l fp0,d0\n zorvik F$Exit\n", false, 21, ""},
        {"system calls keep the condition codes",
         " moveq #1,d0\n moveq #0,d1\n moveq #1,d2\n neg.l d2\n zorvik F$Write\n bpl.s bad\n bcc.s bad\n"
         " moveq #0,d0\n zorvik F$Exit\nbad moveq #1,d0\n zorvik F$Exit\n",
         true, 0, ""},
        {"write of too many bytes", " moveq #1,d0\n moveq #-1,d1\n zorvik F$Write\n", false, 132,
         "zrun: F$Write of 4294967295 bytes, more than the 1 MB the runner takes, at " + addr(codeat + 4) + "\n"},
        {"exit status is the low byte of d0", " move.l #0x1234,d0\n zorvik F$Exit\n", true, 0x34, ""},
    };
    for (auto &c : cases) {
        ktest::modspec spec;
        // gascode yields bare code, which becomes the module's code from its first byte. With
        // gasprogram the start-up would be in the module too, and the offsets from codeat in the
        // table would not hold.
        spec.code = ztest::gascode({c.code}, c.m68000).code;
        auto args = c.args;
        args.push_back(cpuarg(c.m68000));
        auto r = runmod(ktest::buildmodule(spec), args);
        EXPECT_EQ(r.status, c.status) << c.name;
        // The whole of standard error is compared, so any change to the wording of a message in
        // the runner has to be made in the table as well.
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

// 68881 general instructions on a data register: packed, double and
// extended sizes are illegal there and end the run as a line 1111
// instruction; the other sizes, other operands and the same words where
// no instruction starts run on.
TEST(zrun, illegal_68881_forms_on_data_registers)
{
    // 5 differs from the fault status 126, so it proves that the run got past the words under test
    // and reached the exit.
    const std::string exit5 = " moveq #5,d0\n zorvik F$Exit\n";
    struct row {
        const char *op, *cmd;
        bool illegal;
    } rows[] = {
        {"0xf200", "0x4c00", true},  {"0xf200", "0x5400", true},  {"0xf200", "0x4800", true},
        {"0xf207", "0x4c22", true},  {"0xf203", "0x5780", true},  {"0xf200", "0x6c00", true},
        {"0xf201", "0x747f", true},  {"0xf200", "0x6800", true},  {"0xf200", "0x7c70", true},
        {"0xf200", "0x4000", false}, {"0xf200", "0x4400", false}, {"0xf200", "0x5800", false},
        {"0xf200", "0x5000", false}, {"0xf200", "0x5c00", false}, {"0xf200", "0x6400", false},
        {"0xf210", "0x4800", false}, {"0xf210", "0x5400", false}, {"0xf200", "0x0080", false},
    };
    for (const row &w : rows) {
        // The flag changes the assembler's mode and the runner's processor, but not what is
        // expected: a row has the same outcome on both.
        for (bool m68000 : {false, true}) {
            std::string what = std::string(w.op) + "," + w.cmd + (m68000 ? " on the 68000" : "");
            ktest::modspec spec;
            // The lea takes 4 bytes, which puts the tested words at codeat + 4, the address the
            // message must name. It also points a0 into the stack, so that a form that goes
            // through a0 has memory to use. The words are given with dc.w, so the assembler does
            // not judge them as an instruction.
            spec.code = ztest::gascode({" lea -64(sp),a0\n dc.w " + std::string(w.op) + "," + w.cmd + "\n" + exit5},
                                       m68000)
                            .code;
            auto r = runmod(ktest::buildmodule(spec), {cpuarg(m68000)});
            if (w.illegal) {
                EXPECT_EQ(r.status, 126) << what;
                EXPECT_EQ(r.err, std::string("zrun: line 1111 instruction ") + w.op + " at " + addr(codeat + 4) + "\n")
                    << what;
            } else {
                EXPECT_EQ(r.status, 5) << what << "\n" << r.err;
                EXPECT_EQ(r.err, "") << what;
            }
        }
    }
    // The address of the jmp in the last case below: the two pushes before it take 6 bytes each,
    // hence 12. That message names the bare address without the module offset, so addr does not
    // fit here.
    char pc[32];
    std::snprintf(pc, sizeof pc, "0x%08x", 0x10000 + codeat + 12);
    // The first two cases hold the illegal words where they are never executed: behind the exit,
    // and as the immediate operand of a move. The third builds them on the stack and jumps there.
    // The nops are pushed first because the stack grows down, which leaves them after the illegal
    // words in memory.
    const std::vector<faultcase> cases = {
        {"the words as data", exit5 + " dc.w 0xf200,0x4c00\n", true, 5, ""},
        {"the words inside an instruction", " move.l #0xf2004c00,d1\n" + exit5, true, 5, ""},
        {"the words written at run time", " move.l #0x4e714e71,-(sp)\n move.l #0xf2004c00,-(sp)\n jmp (sp)\n",
         false, 126, std::string("zrun: the emulator gave up on an instruction after pc ") + pc + "\n"},
    };
    for (auto &c : cases) {
        ktest::modspec spec;
        spec.code = ztest::gascode({c.code}, c.m68000).code;
        auto r = runmod(ktest::buildmodule(spec), {cpuarg(c.m68000)});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST(zrun, stack_check_against_the_stack_left)
{
    // _stkcheck is called with the negative amount a function needs; the
    // stack is 1024 bytes and the call itself has pushed 4 of them.
    struct row {
        // Negative, as _stkcheck takes it in d0. Of the 1024 bytes 1020 are left inside the call,
        // so -1020 just fits and -1021 is the first to fail.
        int need;
        int status;
    } rows[] = {{-100, 0}, {-1020, 0}, {-1021, 131}, {-100000, 131}};
    for (auto &w : rows) {
        std::string prog = "main move.l #" + std::to_string(w.need) + ",d0\n bsr.w _stkcheck\n moveq #0,d0\n rts\n";
        ktest::modspec spec;
        spec.stksize = 1024 + 4;  // the start-up's call of main takes 4 more
        auto r = runmod(ztest::gasprogram(prog, {"stkcheck"}, true, spec), {"--cpu=68000"});
        EXPECT_EQ(r.status, w.status) << w.need;
        // The message gives the amount as a positive number, hence the minus sign. Only its
        // beginning is looked for, as more text may follow.
        if (w.status) {
            EXPECT_NE(r.err.find("zrun: stack overflow: " + std::to_string(-w.need) + " bytes asked for"),
                      std::string::npos)
                << r.err;
        }
    }
}

TEST(zrun, data_area_and_pointer_tables)
{
    // Data area of 64 bytes: 16 uninitialised bytes, then the initialised
    // ones: a code pointer at 16, a data pointer at 20, a text at 24.
    const std::string prog = "main move.l 16-32768(a6),a0\n"
                             " lea hello(pc),a1\n"
                             " cmpa.l a0,a1\n"
                             " bne.s bad\n"
                             " jsr (a0)\n"
                             " move.l 20-32768(a6),a0\n"
                             " lea 24-32768(a6),a1\n"
                             " cmpa.l a0,a1\n"
                             " bne.s bad\n"
                             " moveq #1,d0\n"
                             " moveq #5,d1\n"
                             " zorvik F$Write\n"
                             " move.l -32768(a6),d0\n"
                             " or.l 12-32768(a6),d0\n"
                             " or.l 60-32768(a6),d0\n"
                             " rts\n"
                             "bad moveq #99,d0\n"
                             " rts\n"
                             "hello lea msg(pc),a0\n"
                             " moveq #1,d0\n"
                             " moveq #5,d1\n"
                             " zorvik F$Write\n"
                             " rts\n"
                             "msg dc.b \"code\",10\n";
    // Both modes are assembled afresh, since instruction lengths, and with them the offset of
    // hello, may differ.
    for (bool m68000 : {true, false}) {
        // The code offset of hello is only known once assembled.
        ztest::gasout g;
        // This first pass is only for the symbols in g, and its module is thrown away. The program
        // is assembled again below from the same text and mode, so the offset still holds when the
        // data goes in.
        ztest::gasprogram(prog, {}, m68000, {}, &g);
        ktest::modspec spec;
        spec.datasize = 64;
        spec.idatapos = 16;
        std::string idata;
        // The stored pointers are offsets, from the module's start for code and from the data
        // area's start for data. The loader has to add the real addresses, at the places that
        // coderefs and datarefs list.
        ktest::put32(idata, codeat + g.syms.at("hello"));
        ktest::put32(idata, 24);
        idata += "data\n";
        spec.idata = idata;
        // These are positions in the data area, not in idata: the first long of idata lies at
        // idatapos, 16, and the second at 20.
        spec.coderefs = {16};
        spec.datarefs = {20};
        auto r = runmod(ztest::gasprogram(prog, {}, m68000, spec), {cpuarg(m68000)});
        EXPECT_EQ(r.out, "code\ndata\n") << m68000;
        EXPECT_EQ(r.err, "") << m68000;
        EXPECT_EQ(r.status, 0) << m68000;
    }
}

TEST(zrun, many_system_calls_run_quickly)
{
    // 400000 traps, each a stop and a restart of the emulator.
    const std::string prog = "main move.l #200000,d2\n"
                             "lp moveq #-64,d0\n"
                             " bsr.w _stkcheck\n"
                             " tcall T$Math1,T$FAdd\n"
                             " subq.l #1,d2\n"
                             " bne.s lp\n"
                             " moveq #5,d0\n"
                             " rts\n";
    auto mod = ztest::gasprogram(prog, {"stkcheck"}, false);
    // Started after the module is assembled, so only the run and its set-up are timed.
    auto t0 = std::chrono::steady_clock::now();
    auto r = runmod(mod);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Checked along with the time, because a run that broke off early would be quick too.
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_LT(secs, 10.0);
}

} // namespace
