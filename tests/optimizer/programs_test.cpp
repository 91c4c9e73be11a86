// Small programs that kopt once turned into other programs: each is
// rewritten, assembled by both assemblers, linked and run, and must give
// the result worked out by hand from the input, both as read and as kopt
// writes it; kopt on its own output changes nothing further.
#include "ctool.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct prog {
    const char *name;
    std::string in;                  // code lines; the global label main starts them
    int status;                      // main's result, worked out by hand
    std::vector<std::string> keep;   // text the output must still hold
};

std::string lines(int n, const std::string &line)
{
    std::string s;
    for (int k = 0; k < n; k++)
        s += line;
    return s;
}

// The functions f1, f2 and f3 end alike; their exits merge into one.
const std::string exits = "f1 moveq #1,d1 :2\n addq.l #2,d0 :2\n rts :2\n"
                          "f2 moveq #2,d1 :2\n addq.l #2,d0 :2\n rts :2\n";

// Entries of four bytes reached at _t plus the index in d0.
const std::string bratable = "_t bra _1\n bra _2\n bra _3\n_1 moveq #10,d0 :2\n addq.l #3,d0 :2\n rts :2\n"
                             "_2 moveq #20,d0 :2\n addq.l #1,d0 :2\n rts :2\n"
                             "_3 moveq #30,d0 :2\n addq.l #2,d0 :2\n rts :2\n";

const std::vector<prog> progs = {
    // A branch to a label plus an offset goes where the offset says.
    {"label plus offset",
     "main: moveq #9,d0 :2\n tst.l d0 :2\n bne _5+4\n bra _6\n_5 moveq #1,d0 :2\n moveq #2,d0 :2\n_6 rts :2\n", 9,
     {" bne _5+4\n"}},
    {"label plus offset over a branch that must stay long",
     "main: moveq #9,d0 :2\n tst.l d0 :2\n bne _5+6\n moveq #3,d0 :2\n_5 beq _7\n moveq #4,d0 :2\n rts :2\n"
     "_7 moveq #5,d0 :2\n rts :2\n",
     9, {"_5 beq _7\n"}},
    {"offsets from the branch itself, taken",
     "main: moveq #5,d0 :2\n tst.l d0 :2\n bne *+6\n moveq #1,d0 :2\n bra *+6\n moveq #2,d0 :2\n addq.l #1,d0 :2\n"
     " rts :2\n",
     6, {" bne *+6\n", " bra *+6\n", " moveq #2,d0 :2\n"}},
    {"offsets from the branch itself, not taken",
     "main: moveq #0,d0 :2\n tst.l d0 :2\n bne *+6\n moveq #1,d0 :2\n bra *+6\n moveq #2,d0 :2\n addq.l #1,d0 :2\n"
     " rts :2\n",
     2, {}},
    {"an address counted from the line's own place",
     "main: moveq #1,d0 :2\n lea *+10(pc),a0\n bra _1\n nop\n moveq #7,d0 :2\n rts :2\n_1 jmp (a0)\n", 7,
     {" bra _1\n nop\n moveq #7,d0 :2\n"}},
    // Data and debug lines after a return stay.
    {"data after a return",
     "main: lea _8(pc),a0\n moveq #0,d0 :2\n move.w 2(a0),d0\n add.w 4(a0),d0\n_8 rts :2\n dc.w 30\n dc.w 12\n"
     " debug.w 1\n debug.l 2\n align\n dc.l 17\n",
     42, {" dc.w 30\n dc.w 12\n debug.w 1\n debug.l 2\n align\n dc.l 17\n"}},
    {"data after a bra", "main: moveq #3,d0 :2\n bra _9\n dc.w 1\n debug.w 5\n dc.l 2,3\n_9 rts :2\n", 3,
     {" dc.w 1\n debug.w 5\n dc.l 2,3\n"}},
    {"conditional blocks after a return",
     "main: moveq #1,d0 :2\n ifne 0\n moveq #2,d0 :2\n rts :2\n else\n moveq #3,d0 :2\n rts :2\n endc\n", 3,
     {" else\n moveq #3,d0 :2\n rts :2\n endc\n"}},
    {"alike tails in two conditional blocks",
     "main: moveq #1,d0 :2\n ifne 1\n addq.l #2,d0 :2\n rts :2\n else\n_7 addq.l #2,d0 :2\n rts :2\n endc\n", 3,
     {}},
    // A table of branches reached by a computed jump.
    {"bra table, second entry", "main: moveq #4,d0 :2\n jmp _t(pc,d0.w)\n" + bratable, 21,
     {"_t bra _1\n bra _2\n bra _3\n"}},
    {"bra table, last entry", "main: moveq #8,d0 :2\n jmp _t(pc,d0.w)\n" + bratable, 32, {}},
    {"switch table of the compiler's form",
     "main: moveq #2,d0 :2\n add.w d0,d0 :2\n move.w _t(pc,d0.w),d0\n jmp _t(pc,d0.w)\n_t dc.w _1-_t :2\n"
     " dc.w _2-_t :2\n dc.w _3-_t :2\n_1 moveq #10,d0 :2\n bra _4\n_2 moveq #20,d0 :2\n bra _4\n"
     "_3 moveq #30,d0 :2\n_4 rts :2\n",
     30, {}},
    // equ lines are no code lines.
    {"equ lines between functions",
     "main: bsr f1\n move.l d0,d2 :2\n bsr f2\n add.l d0,d2 :2\n bsr f3\n add.l d2,d0 :2\n add.l #_1+_2,d0 :6\n"
     " rts :2\n"
     "f1 moveq #5,d0 :2\n rts :2\n_1 equ 0x5 :0\nf2 moveq #5,d0 :2\n rts :2\n_2 equ 0x5 :0\n"
     "f3 moveq #5,d0 :2\n rts :2\n_3 equ 0x5 :0\n dc.w _1,_2\n",
     25, {"_1 equ 0x5 :0\n", "_2 equ 0x5 :0\n", "_3 equ 0x5 :0\n dc.w _1,_2\n"}},
    // Lines without a length note take their real length.
    {"unnoted movem lines, branch taken",
     "main: link a5,#-32\n moveq #0,d0 :2\n tst.l d0 :2\n beq _1\n" + lines(22, " movem.l -20(a5),d2-d4\n") +
         "_1 unlk a5\n rts :2\n",
     0, {" beq _1\n"}},
    {"unnoted movem lines, branch not taken",
     "main: link a5,#-32\n moveq #1,d0 :2\n tst.l d0 :2\n beq _1\n" + lines(22, " movem.l -20(a5),d2-d4\n") +
         "_1 unlk a5\n rts :2\n",
     1, {}},
    {"unnoted immediates and data",
     "main: moveq #7,d0 :2\n tst.l d0 :2\n bne _1\n" + lines(22, " cmpi.l #1000,d1\n") + "_1 bra _2\n" +
         lines(20, " dc.l 1,2\n") + "_2 rts :2\n",
     7, {" bne _1\n", " bra _2\n"}},
    // kopt's output read again: a short branch written as text keeps its
    // target where it is.
    {"short branch read as text",
     "main: moveq #0,d0 :2\n tst.l d0 :2\n beq.s _5\n moveq #1,d1 :2\n_5 addq.l #1,d0 :2\n rts :2\n"
     "f2 " + lines(22, " cmpi.l #1000,d1\n").substr(1) + " moveq #2,d1 :2\n addq.l #1,d0 :2\n rts :2\n",
     1, {"_5 addq.l #1,d0 :2\n rts :2\n"}},
    // Tail labels the input holds already.
    {"tail label read before the merge",
     "main: moveq #3,d0 :2\n bra _$1\n_$1 addq.l #1,d0 :2\n bsr f1\n bsr f2\n rts :2\n" + exits, 8, {"_$2"}},
    {"tail label read after the merge",
     "main: moveq #3,d0 :2\n bsr f1\n bsr f2\n bsr f3\n rts :2\n" + exits +
         "f3 tst.l d0 :2\n beq _$1\n addq.l #4,d0 :2\n_$1 rts :2\n",
     11, {}},
};

// The text with the labels of each line sorted: kopt writes the labels of
// one line newest first, so that a second pass reverses their order and
// nothing else.
std::string labelsorted(const std::string &text)
{
    std::string out, line;
    std::vector<std::string> group;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        std::size_t blank = line.find(' ');
        if (!line.empty() && line[0] != ' ')
            group.push_back(line.substr(0, blank));
        if (blank == std::string::npos)
            continue;
        std::sort(group.begin(), group.end());
        for (auto &g : group)
            out += g + "\n";
        out += line.substr(blank) + "\n";
        group.clear();
    }
    for (auto &g : group)
        out += g + "\n";
    return out;
}

TEST(koptprograms, rewritten_programs_run_alike)
{
    if (auto m = ztest::missingtools({"kas020", "kas", "kld", "zrun"}); !m.empty())
        GTEST_SKIP() << "not built yet: " << m;
    ktest::tempdir d;
    for (auto &p : progs) {
        auto r = ktest::run("kopt", {}, p.in, d.path);
        ASSERT_EQ(r.status, 0) << p.name << "\n" << r.out;
        const std::string out = r.out;
        for (auto &k : p.keep)
            EXPECT_NE(out.find(k), std::string::npos) << p.name << ": lost\n" << k << "----\n" << out;
        auto again = ktest::run("kopt", {}, out, d.path);
        EXPECT_EQ(labelsorted(again.out), labelsorted(out)) << p.name << ": a second pass changed the output";
        for (bool m68000 : {false, true}) {
            for (const std::string *text : {&p.in, &out}) {
                std::string log;
                std::string mod = ztest::asmprogram(*text, {}, m68000, 0, log);
                const char *which = text == &out ? "kopt output" : "input";
                EXPECT_FALSE(mod.empty()) << p.name << " (" << which << ")\n" << log << *text;
                if (mod.empty())
                    continue;
                ktest::tempdir run;
                run.write("prog", mod);
                auto z = ktest::run("zrun", {m68000 ? "--cpu=68000" : "--cpu=68020", "prog"}, "", run.path, 20);
                EXPECT_EQ(z.status, p.status) << p.name << " (" << which << (m68000 ? ", 68000" : ", 68020")
                                              << ")\n" << z.err << *text;
            }
        }
    }
}

} // namespace

namespace {

// Thousands of functions ending alike: each merge hands the tail label
// on to the next copy, and no branch already written may be taken out of
// the reach of a word displacement.
TEST(koptprograms, long_chains_of_merged_tails_stay_in_reach)
{
    std::string in = " psect t,0,0,1,0,0\n";
    for (int k = 1; k <= 3000; k++)
        in += "f" + std::to_string(k) + ": link a5,#0\n move.l #" + std::to_string(100000 + k) +
              ",d0 :6\n unlk a5\n rts :2\n";
    in += " ends\n";
    ktest::tempdir d;
    d.write("in.a", in);
    auto r = ktest::run("kopt", {"in.a", "out.a"}, "", d.path);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string out = d.read("out.a");
    EXPECT_NE(out.find(" bra _$1\n"), std::string::npos) << "the tails were not merged";
    for (const char *as : {"kas020", "kas"}) {
        auto a = ktest::run(as, {"-O=out.r", "out.a"}, "", d.path);
        EXPECT_EQ(a.status, 0) << as << "\n" << a.out.substr(0, 2000);
    }
}

} // namespace
