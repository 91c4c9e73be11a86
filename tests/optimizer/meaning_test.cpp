// The rewrites keep the meaning of the code: random programs over a few
// instructions run the same way, read as written and as kopt writes them,
// on a small interpreter of just those instructions.
#include "koptcase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// One line split into its fields. The length note stays in arg: " moveq #1,d0 :2" gives op "moveq"
// and arg "#1,d0 :2".
struct line {
    std::string lab, op, arg;
    bool data = false;  // a data or debug line: not to be run
};

// All that two runs are compared by. d2 is left out, as it only serves as the index of a computed
// jump.
struct outcome {
    std::string how;             // "rts <operand>", "out <label>", "end", "loop" or what went wrong
    long d0 = 0, d1 = 0;
    std::vector<long> trace;     // d1 after every addq
    bool operator==(const outcome &o) const
    {
        // Two endless runs count as alike whatever their registers hold: the step limit cuts them
        // at different places once kopt has removed or added instructions.
        if (how == "loop" && o.how == "loop")
            return true;
        return how == o.how && d0 == o.d0 && d1 == o.d1 && trace == o.trace;
    }
};

bool blank(char c) { return c == ' ' || c == '\t'; }

// Bytes of the lines the random programs are made of, worked out from the
// instruction set: a note where there is one, else by form.
long bytes(const line &i)
{
    // A note is found only behind an operand. For " rts :2" the whole arg is ":2" with no blank
    // before it, so rts and nop get their 2 bytes from the rules by form below.
    std::size_t colon = i.arg.rfind(" :");
    if (colon != std::string::npos)
        return std::stol(i.arg.substr(colon + 2));
    if (i.op.size() > 2 && i.op.compare(i.op.size() - 2, 2, ".s") == 0)
        return 2;
    if (i.op == "nop" || i.op == "rts" || i.op == "dc.w")
        return 2;
    // Three words: the opcode, the register mask and the displacement of -20(a5).
    if (i.op == "movem.l")
        return 6;
    // Counts one value or two, which is as many as the generated lines hold.
    if (i.op == "dc.l")
        return i.arg.find(',') == std::string::npos ? 4 : 8;
    if (i.op.rfind("debug", 0) == 0)
        return 0;
    // What is left is an opcode and one extension word, such as a long branch or jmp _t(pc,d2.w).
    return 4;
}

// Labels map to an index in code, not to an address; at turns the index into bytes. A label behind
// the last line has the index code.size(), so at holds one entry more than code.
struct program {
    std::vector<line> code;
    std::map<std::string, std::size_t> labels;
    std::map<std::string, long> equs;
    std::vector<long> at;  // byte address of every line
};

// Labels collect in waiting until a line with an operation comes, so several labels in a row,
// whether on lines of their own or not, all name the same line. This makes the order in which kopt
// writes them irrelevant.
program parse(const std::string &text)
{
    program p;
    std::vector<std::string> waiting;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string l = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        std::size_t k = 0;
        line i;
        while (k < l.size() && !blank(l[k]) && l[k] != ':')
            i.lab += l[k++];
        if (k < l.size() && l[k] == ':')
            k++;
        while (k < l.size() && blank(l[k]))
            k++;
        while (k < l.size() && !blank(l[k]))
            i.op += l[k++];
        while (k < l.size() && blank(l[k]))
            k++;
        i.arg = l.substr(k);
        // An equ line takes no place in code, and its name must not join waiting or it would
        // become a branch target. Labels already waiting pass over it to the next real line. Base
        // 0 reads both 5 and 0x5, and the conversion stops before the note.
        if (i.op == "equ") {
            p.equs.emplace(i.lab, std::stol(i.arg, nullptr, 0));
            continue;
        }
        if (!i.lab.empty())
            waiting.push_back(i.lab);
        if (i.op.empty())
            continue;
        i.data = i.op.rfind("dc.", 0) == 0 || i.op.rfind("debug", 0) == 0;
        // Done before the line is appended, so code.size() is the index this line is about to get.
        for (auto &w : waiting)
            p.labels.emplace(w, p.code.size());
        waiting.clear();
        p.code.push_back(i);
    }
    for (auto &w : waiting)
        p.labels.emplace(w, p.code.size());
    long a = 0;
    for (auto &i : p.code) {
        p.at.push_back(a);
        a += bytes(i);
    }
    // The end address lets a label behind the last line, or a branch to exactly the end, be looked
    // up like any other.
    p.at.push_back(a);
    return p;
}

// A short branch must reach its target: not itself plus two, and within a
// signed byte.
std::string shortranges(const program &p)
{
    for (std::size_t k = 0; k < p.code.size(); k++) {
        const line &i = p.code[k];
        if (i.op.size() < 3 || i.op[0] != 'b' || i.op.compare(i.op.size() - 2, 2, ".s") != 0)
            continue;
        // The name ends at the first blank, which drops a length note.
        auto f = p.labels.find(i.arg.substr(0, i.arg.find(' ')));
        if (f == p.labels.end())
            return "short branch out of the program";
        if (i.arg.find_first_of("+*") != std::string::npos)
            return "short branch with an offset";
        // Displacements count from two bytes past the start of the branch. Zero can't be used
        // because a zero byte in the opcode announces a word displacement. A beq.s at 10 can thus
        // reach 14 (displacement 2) but not 12.
        long disp = p.at[f->second] - (p.at[k] + 2);
        if (disp == 0 || disp < -128 || disp > 127)
            return "short branch out of reach";
    }
    return "";
}

// Runs the text from its first line with d0 given and d1 zero. A bad short branch ends it before
// the first step, so such output fails even where the branch would not be taken. Operations that
// match no case, such as nop and movem.l, use up a step and change nothing.
outcome interpret(const std::string &text, long d0)
{
    program p = parse(text);
    const std::vector<line> &prog = p.code;
    outcome o;
    o.how = shortranges(p);
    if (!o.how.empty())
        return o;
    o.d0 = d0;
    long d2 = 0;
    // Only tst.l changes z here, so before the first tst.l a bne is taken and a beq is not.
    bool z = false;
    std::size_t pc = 0;
    for (int steps = 0; steps < 400; steps++) {
        if (pc >= prog.size()) {
            o.how = "end";
            return o;
        }
        const line &i = prog[pc++];
        if (i.data) {
            o.how = "data run";
            return o;
        }
        if (i.op == "moveq") {
            // Takes the text between # and the comma: "#12,d2 :2" gives "12". A leading underscore
            // means the name of an equ.
            std::string v = i.arg.substr(1, i.arg.find(',') - 1);
            long n = 0;
            if (v[0] == '_') {
                auto e = p.equs.find(v);
                if (e == p.equs.end()) {
                    o.how = "no equ " + v;
                    return o;
                }
                n = e->second;
            } else {
                n = std::stol(v);
            }
            (i.arg.find(",d2") != std::string::npos ? d2 : o.d0) = n;
        } else if (i.op == "addq.l") {
            o.trace.push_back(++o.d1);
        } else if (i.op == "subq.l") {
            o.d0--;
        } else if (i.op == "tst.l") {
            z = o.d0 == 0;
        } else if (i.op == "rts") {
            // The operand is kept, so a return with a note and one without count as different
            // endings.
            o.how = "rts " + i.arg;
            return o;
        } else if (i.op == "jmp") {
            // jmp _t(pc,d2.w): to the line d2 bytes past _t.
            auto f = p.labels.find(i.arg.substr(0, i.arg.find('(')));
            if (f == p.labels.end()) {
                o.how = "no table";
                return o;
            }
            // Walks from the table label to the line that starts exactly d2 bytes on, passing
            // lines of no length. With d2 = 4 this is the second entry as long as the first is a
            // 4-byte bra; had kopt shortened that entry, the jump would land elsewhere and the
            // runs could differ.
            std::size_t t = f->second;
            while (t < prog.size() && (p.at[t] < p.at[f->second] + d2 || bytes(prog[t]) == 0))
                t++;
            if (t >= prog.size() || p.at[t] != p.at[f->second] + d2) {
                o.how = "jump between lines";
                return o;
            }
            pc = t;
        } else if (i.op[0] == 'b') {
            // Two letters after the b are the condition, so beq and beq.s run alike; their
            // difference in length shows only in the addresses.
            std::string c = i.op.substr(1, 2);
            std::string t = i.arg.substr(0, i.arg.find(' '));
            if (c == "ra" || (c == "eq" && z) || (c == "ne" && !z)) {
                // A label, or * or a label plus an offset in bytes.
                std::size_t plus = t.find('+');
                long off = plus == std::string::npos ? 0 : std::stol(t.substr(plus + 1));
                std::string base = t.substr(0, plus);
                long to;
                if (base == "*") {
                    // pc has already moved on, so the branch itself is at pc - 1. A bne *+6 at
                    // address 10 goes to 16.
                    to = p.at[pc - 1] + off;
                } else {
                    auto f = p.labels.find(base);
                    if (f == p.labels.end()) {
                        // Leaving for an undefined label ends the run, and the label is recorded
                        // so that both texts must leave for the same place.
                        o.how = "out " + t;
                        return o;
                    }
                    // Without an offset the index is used directly. It may equal the size of prog,
                    // which the next step reports as "end".
                    if (plus == std::string::npos) {
                        pc = f->second;
                        continue;
                    }
                    to = p.at[f->second] + off;
                }
                // The line at that address that takes bytes (debug lines
                // take none in the code).
                std::size_t k = 0;
                while (k < prog.size() && (p.at[k] < to || bytes(prog[k]) == 0))
                    k++;
                // k may have run to the size of prog; at still has an entry there, so a branch to
                // the very end passes and one beyond it is reported.
                if (p.at[k] != to) {
                    o.how = "branch between lines";
                    return o;
                }
                pc = k;
            }
        }
    }
    o.how = "loop";
    return o;
}

TEST(koptmeaning, random_programs_run_alike)
{
    const char *ops[] = {" moveq #1,d0 :2", " moveq #0,d0 :2", " addq.l #1,d1 :2", " subq.l #1,d0 :2",
                         " rts :2",         " rts",            " tst.l d0 :2",     " nop"};
    const char *conds[] = {"ra", "ra", "eq", "ne"};
    // A fixed seed gives the same programs on each run, so a failure can be repeated. Changing the
    // number or order of rnd calls changes all programs that follow.
    std::uint32_t seed = 4711;
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, so they are shifted out
        // before the remainder is taken.
        return (seed >> 8) % n;
    };
    ktest::tempdir d;
    int merged = 0;
    for (int prog = 0; prog < 200; prog++) {
        // Each label is defined once, in order; branches may also go to a
        // label that is never defined (out of the program).
        std::string text;
        // Targets are drawn from _1 to one past planned. With n = 20, planned is 6 and branches
        // name _1 to _7, while about 6 labels get defined, so most targets exist and some do not.
        unsigned n = 1 + rnd(60), planned = n / 4 + 1, next = 1;
        for (unsigned k = 0; k < n; k++) {
            if (rnd(10) < 3)
                text += "_" + std::to_string(next++) + "\n";
            if (rnd(100) < 35)
                text += std::string(" b") + conds[rnd(4)] + " _" + std::to_string(1 + rnd(planned + 1)) + "\n";
            else
                text += std::string(ops[rnd(8)]) + "\n";
        }
        text += " rts\n";
        std::vector<std::string> args;
        // About a quarter of the programs use a small window of 1 to 10, the rest the default.
        if (rnd(4) == 0)
            args.push_back("-i" + std::to_string(1 + rnd(10)));
        auto r = ktest::run("kopt", args, text, d.path, 20);
        ASSERT_EQ(r.status, 0) << text << r.out;
        merged += r.out.find("_$") != std::string::npos;
        // With these starts tst.l sees zero as well as nonzero values, and loops that count d0
        // down end after different numbers of rounds.
        for (long d0 : {0L, 1L, 3L}) {
            outcome a = interpret(text, d0), b = interpret(r.out, d0);
            EXPECT_TRUE(a == b) << "d0=" << d0 << ": " << a.how << " / " << b.how << "\n" << text << "----\n"
                                << r.out;
        }
    }
    EXPECT_GT(merged, 0);  // the tail rules took part
}

} // namespace

namespace {

// The data, debug and equ lines of a text, in order.
std::vector<std::string> datalines(const std::string &text)
{
    std::vector<std::string> r;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string l = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        // The text is kept from the first blank on, so a label moved to a line of its own makes no
        // difference: "_e1 equ 3 :0" is compared as " equ 3 :0".
        for (const char *d : {" dc.", " debug.", " equ "})
            if (l.find(d) != std::string::npos)
                r.push_back(l.substr(l.find(' ')));
    }
    return r;
}

TEST(koptmeaning, programs_with_data_tables_and_long_lines)
{
    // Besides the lines above: data and debug lines after a return or a
    // bra, equ lines anywhere that moveq reads, tables of bra entries
    // reached by a computed jump, long lines without a note, and branches
    // to * or a label plus an offset.
    const char *ops[] = {" moveq #1,d0 :2",  " moveq #0,d0 :2", " addq.l #1,d1 :2",        " subq.l #1,d0 :2",
                         " tst.l d0 :2",     " nop",            " movem.l -20(a5),d2-d4", " movem.l -20(a5),d2-d4",
                         " moveq #_e1,d0 :2"};
    const char *after[] = {" dc.w 7", " dc.l 1,2", " debug.w 3", " debug.l 4", " dc.l 9"};
    const char *conds[] = {"ra", "ra", "eq", "ne"};
    std::uint32_t seed = 90210;
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    ktest::tempdir d;
    int tables = 0, shortened = 0;
    for (int prog = 0; prog < 250; prog++) {
        std::string text;
        // equs and tabs number the names _e1, _t1 and so on within one program, apart from the
        // plain labels counted by next.
        unsigned n = 1 + rnd(70), planned = n / 4 + 1, next = 1, equs = 0, tabs = 0;
        auto label = [&] { return " _" + std::to_string(1 + rnd(planned + 1)); };
        for (unsigned k = 0; k < n; k++) {
            if (rnd(10) < 3)
                text += "_" + std::to_string(next++) + "\n";
            // Shares in percent: 28 branches, 5 returns or bra with up to two data lines behind, 4
            // equ lines, 1 branch with an offset, 3 jump tables and 59 plain instructions.
            unsigned pick = rnd(100);
            if (pick < 28) {
                text += std::string(" b") + conds[rnd(4)] + label() + "\n";
            } else if (pick < 33) {
                text += rnd(2) ? " rts :2\n" : std::string(" bra") + label() + "\n";
                for (unsigned m = rnd(3); m > 0; m--)
                    text += std::string(after[rnd(5)]) + "\n";
            } else if (pick < 37) {
                text += "_e" + std::to_string(++equs) + " equ " + std::to_string(rnd(8)) + " :0\n";
            } else if (pick < 38) {
                const char *offs[] = {"+2", "+4", "+6", "+8"};
                // The offset need not meet the start of a line. The interpreter then stops with
                // "branch between lines", an outcome that must also be the same for kopt's output.
                text += std::string(" b") + conds[rnd(4)] + " " +
                        (rnd(2) ? std::string("*") : "_" + std::to_string(1 + rnd(planned + 1))) + offs[rnd(4)] + "\n";
            } else if (pick < 41) {
                std::string t = "_t" + std::to_string(++tabs);
                // The index is 0, 4 or 8, which picks one of three bra entries of 4 bytes each. It
                // holds only while kopt leaves the entries long and in place.
                text += " moveq #" + std::to_string(4 * rnd(3)) + ",d2 :2\n jmp " + t + "(pc,d2.w)\n" + t + " bra" +
                        label() + "\n bra" + label() + "\n bra" + label() + "\n";
            } else {
                std::string op = ops[rnd(9)];
                // Until the first equ line has been written, _e1 might never be defined, so a nop
                // takes the place of the moveq.
                if (op.find("_e1") != std::string::npos && equs == 0)
                    op = " nop";
                text += op + "\n";
            }
        }
        text += " rts\n";
        std::vector<std::string> args;
        if (rnd(4) == 0)
            args.push_back("-i" + std::to_string(1 + rnd(10)));
        auto r = ktest::run("kopt", args, text, d.path, 20);
        ASSERT_EQ(r.status, 0) << text << r.out;
        tables += text.find(" jmp ") != std::string::npos;
        shortened += r.out.find(".s ") != std::string::npos;
        // Compared apart from the runs, because a lost data line that is never reached would not
        // change any outcome.
        EXPECT_EQ(datalines(r.out), datalines(text)) << text << "----\n" << r.out;
        // kopt's output read again, with another window: its short
        // branches must stay in reach, its tail labels unique.
        std::vector<std::string> args2;
        if (rnd(2) == 0)
            args2.push_back("-i" + std::to_string(1 + rnd(400)));
        auto r2 = ktest::run("kopt", args2, r.out, d.path, 20);
        ASSERT_EQ(r2.status, 0) << r.out << r2.out;
        for (long d0 : {0L, 1L, 3L}) {
            // The second pass is measured against the original text, not the first output, so an
            // error in either pass shows.
            outcome a = interpret(text, d0), b = interpret(r.out, d0), c = interpret(r2.out, d0);
            EXPECT_TRUE(a == b) << "d0=" << d0 << ": " << a.how << " / " << b.how << "\n" << text << "----\n"
                                << r.out;
            EXPECT_TRUE(a == c) << "second pass, d0=" << d0 << ": " << a.how << " / " << c.how << "\n" << r.out
                                << "----\n" << r2.out;
        }
    }
    // Guards against a test that passes without exercising anything: enough programs must hold a
    // jump table, and enough outputs a short branch.
    EXPECT_GT(tables, 20);
    EXPECT_GT(shortened, 50);
}

} // namespace
