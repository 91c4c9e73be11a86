// The shared runner of the C program tables.
#include "runtable.h"

#include <gtest/gtest.h>

namespace ztest {

// pu fills prbuf from the back, with the line feed in slot 15, and its do loop still writes one
// digit for 0. The ten digits of 4294967295 reach down to slot 5, so write gets 11 bytes from
// there.
const std::string printprelude = R"(int write();
char prbuf[16];
pu(v) unsigned v; {
    int i;
    i = 15;
    prbuf[i] = 10;
    do { i = i - 1; prbuf[i] = '0' + v % 10; v = v / 10; } while (v != 0);
    write(1, prbuf + i, 16 - i);
}
pr(v) int v; {
    if (v < 0) { write(1, "-", 1); pu(-v); } else pu(v);
}
)";

void runtable(const std::vector<runcase> &cases, bool m68000, const std::vector<std::vector<std::string>> &modes)
{
    if (auto m = missingtools(m68000); !m.empty())
        GTEST_SKIP() << "not built yet: " << m;
    for (auto &c : cases)
        for (auto &opts : c.modes.empty() ? modes : c.modes) {
            cbuild b;
            b.m68000 = m68000;
            b.ccopts = opts;
            auto r = runc((c.prelude ? printprelude : "") + c.src, b);
            std::string mode;
            for (auto &o : opts)
                mode += " " + o;
            // A failed build returns from runtable and drops the remaining modes and cases, while
            // a wrong status or output is reported and the loop goes on.
            ASSERT_TRUE(r.built) << c.name << mode << "\n" << r.log;
            EXPECT_EQ(r.run.status, 0) << c.name << mode << "\n" << r.run.err;
            EXPECT_EQ(r.run.out, c.out) << c.name << mode;
        }
}

} // namespace ztest
