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

struct line {
    std::string op, arg;
};

struct outcome {
    std::string how;             // "rts <operand>", "out <label>", "end" or "loop"
    long d0 = 0, d1 = 0;
    std::vector<long> trace;     // d1 after every addq
    bool operator==(const outcome &o) const
    {
        if (how == "loop" && o.how == "loop")
            return true;
        return how == o.how && d0 == o.d0 && d1 == o.d1 && trace == o.trace;
    }
};

bool blank(char c) { return c == ' ' || c == '\t'; }

outcome interpret(const std::string &text, long d0)
{
    std::vector<line> prog;
    std::map<std::string, std::size_t> labels;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        std::string l = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        std::size_t k = 0;
        std::string lab, op, arg;
        while (k < l.size() && !blank(l[k]) && l[k] != ':')
            lab += l[k++];
        if (k < l.size() && l[k] == ':')
            k++;
        while (k < l.size() && blank(l[k]))
            k++;
        while (k < l.size() && !blank(l[k]))
            op += l[k++];
        while (k < l.size() && blank(l[k]))
            k++;
        arg = l.substr(k);
        if (!lab.empty())
            labels.emplace(lab, prog.size());
        if (!op.empty())
            prog.push_back({op, arg});
    }
    outcome o;
    o.d0 = d0;
    bool z = false;
    std::size_t pc = 0;
    for (int steps = 0; steps < 400; steps++) {
        if (pc >= prog.size()) {
            o.how = "end";
            return o;
        }
        const line &i = prog[pc++];
        if (i.op == "moveq")
            o.d0 = i.arg[1] - '0';
        else if (i.op == "addq.l")
            o.trace.push_back(++o.d1);
        else if (i.op == "subq.l")
            o.d0--;
        else if (i.op == "tst.l")
            z = o.d0 == 0;
        else if (i.op == "rts") {
            o.how = "rts " + i.arg;
            return o;
        } else if (i.op[0] == 'b') {
            std::string c = i.op.substr(1, 2);
            std::string t = i.arg.substr(0, i.arg.find(' '));
            if (c == "ra" || (c == "eq" && z) || (c == "ne" && !z)) {
                auto f = labels.find(t);
                if (f == labels.end()) {
                    o.how = "out " + t;
                    return o;
                }
                pc = f->second;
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
    std::uint32_t seed = 4711;
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    ktest::tempdir d;
    int merged = 0;
    for (int prog = 0; prog < 200; prog++) {
        // Each label is defined once, in order; branches may also go to a
        // label that is never defined (out of the program).
        std::string text;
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
        if (rnd(4) == 0)
            args.push_back("-i" + std::to_string(1 + rnd(10)));
        auto r = ktest::run("kopt", args, text, d.path, 20);
        ASSERT_EQ(r.status, 0) << text << r.out;
        merged += r.out.find("_$") != std::string::npos;
        for (long d0 : {0L, 1L, 3L}) {
            outcome a = interpret(text, d0), b = interpret(r.out, d0);
            EXPECT_TRUE(a == b) << "d0=" << d0 << ": " << a.how << " / " << b.how << "\n" << text << "----\n"
                                << r.out;
        }
    }
    EXPECT_GT(merged, 0);  // the tail rules took part
}

} // namespace
