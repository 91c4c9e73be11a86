// Bad and random input: kopt answers with its message or a clean run,
// never a crash, and never loses a label that a written branch names.
#include "koptcase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <sstream>

namespace {

using ktest::progcase;

TEST(koptrobust, odd_lines)
{
    // A bra with no operand is the one row that expects status 1, beside its message; the others
    // expect 0. Both definitions of _1 and both of _2 must come out again, the second _2 on the
    // line of the rts it labels.
    progcase cases[] = {
        {"branch without target", "kopt", {}, " nop\n bra\n", {}, "kopt fatal: findlabel croak\n", "", 1, {}},
        {"label defined twice stays visible", "kopt", {}, "_1 nop\n_1: moveq #1,d0 :2\n bra _1\n_2\n_2\n rts\n", {},
         "_1 nop\n_1: moveq #1,d0 :2\n bra.s _1\n_2\n_2 rts\n", "", 0, {}},
        {"junk bytes", "kopt", {}, std::string("\x01\xff:\x80 \t\t\n:\n\t:::\n \xfe\xfe x\n", 21), {}, ktest::any, "",
         0, {}},
        {"ends without section", "kopt", {}, " ends\n ends\n nop\n", {}, " ends\n ends\n nop\n", "", 0, {}},
    };
    for (auto &c : cases)
        ktest::check(c);
}

// Cuts at the first blank, tab or colon, so "_3: nop", "_3 nop" and "_3" all give _3, the form in
// which defined holds its names.
std::string labelof(const std::string &line)
{
    std::string l;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == ':')
            break;
        l += c;
    }
    return l;
}

TEST(koptrobust, random_programs)
{
    const char *ops[] = {" moveq #1,d0 :2", " moveq #2,d0 :2", " addq.l #1,d1 :2", " unlk a5", " rts :2",
                         " rts",            " tst.l d0 :2",    " dc.w 0",          "x equ 1 :0", " move.l d0,d1 :2",
                         " vsect",          " ends",           " vsect remote",    " ifne 0",    " endc",
                         " else",           "m macro",         " endm",            " rept 2",    " endr",
                         " jmp (a0)",       " jmp _3(pc,d0.w)", " bne *+6",        " bra _2+4",  " beq _4-2",
                         " bra *",          " mymac 1",        " debug.w 1",       " lea _5(pc),a0", " dc.l _$1",
                         "_$2 equ 4"};
    // Three of the eight entries make bra, so code that cannot be reached is common; "sr" after
    // the b makes bsr.
    const char *conds[] = {"ra", "ra", "ra", "eq", "ne", "sr", "hi", "ls"};
    // The fixed seed gives the same 150 programs on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // Unsigned arithmetic wraps at 32 bits, and the shift drops the low bits, which repeat soonest
    // in such a generator. n must not be 0.
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    ktest::tempdir d;
    for (int prog = 0; prog < 150; prog++) {
        std::string text;
        std::set<std::string> defined;
        // Definitions and branches draw from the same names, at most _1 to _12, so labels repeat
        // and some targets are never defined.
        unsigned labels = 1 + rnd(12);
        unsigned n = 1 + rnd(100);
        for (unsigned k = 0; k < n; k++) {
            if (rnd(10) < 3) {
                std::string l = "_" + std::to_string(1 + rnd(labels));
                defined.insert(l);
                text += l + (rnd(10) == 0 ? ":" : "") + "\n";
            }
            if (rnd(100) < 35)
                text += std::string(" b") + conds[rnd(8)] + " _" + std::to_string(1 + rnd(labels)) + "\n";
            else
                text += std::string(ops[rnd(std::size(ops))]) + "\n";
        }
        std::vector<std::string> args;
        if (rnd(3) == 0)
            args.push_back("-i" + std::to_string(1 + rnd(20)));
        auto r = ktest::run("kopt", args, text, d.path, 20);
        ASSERT_EQ(r.status, 0) << text << r.out;
        ASSERT_EQ(r.err, "") << text;
        std::set<std::string> outdef;
        std::istringstream s(r.out);
        std::vector<std::string> targets;
        for (std::string line; std::getline(s, line);) {
            if (!line.empty() && line[0] != ' ')
                outdef.insert(labelof(line));
            // The operand follows the second blank: " bra.s _3" gives _3. With no second blank,
            // npos + 1 wraps to 0 and the whole line is taken, which names no label.
            if (line.size() > 3 && line[0] == ' ' && line[1] == 'b')
                targets.push_back(line.substr(line.find(' ', 1) + 1));
        }
        for (auto &t : targets) {
            // Operands such as _2+4 and targets the input never defined are passed over. Names
            // starting with _$ are checked as well, since kopt makes such labels itself for merged
            // tails.
            if (defined.count(t) || t.rfind("_$", 0) == 0) {
                EXPECT_TRUE(outdef.count(t)) << "lost " << t << "\n" << text << "----\n" << r.out;
            }
        }
    }
}

} // namespace
