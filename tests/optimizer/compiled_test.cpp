// Compiled C programs run the same with and without kopt between the
// compiler and the assembler, on both builds, and kopt never makes their
// code larger. Skipped while the compiler does not translate function
// bodies.
#include "ctool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct cprog {
    const char *name;
    std::string src;
    int status;                           // main's result, worked out by hand
    std::string out = "";                 // what it writes
    std::vector<std::string> opts = {};   // compiler options
};

const std::vector<cprog> cprogs = {
    {"constant result", "int main() { return 6 * 7; }\n", 42},
    {"recursion", "int f(n) int n; { return n <= 1 ? 1 : n * f(n - 1); }\nint main() { return f(5); }\n", 120},
    // odd n from 10 down added (25), one taken off for each even n (5)
    {"loop with both arms of an if",
     "int f(n) int n; { int s = 0; while (n > 0) { if (n & 1) s += n; else s -= 1; n--; } return s; }\n"
     "int main() { return f(10); }\n",
     20},
    // 7 * 2 + 1 and 2 * 3 + 1: the two arms end alike
    {"arms with the same tail",
     "int h(x) int x; { if (x > 5) { x = x * 2; return x + 1; } else { x = x * 3; return x + 1; } }\n"
     "int main() { return h(7) + h(2); }\n",
     22},
    // 1 + 2 + 4 + 5 + 7 + 8: multiples of 3 skipped, the loop left at 9
    {"break and continue",
     "int main() { int i, s = 0; for (i = 1; i < 20; i++) { if (i % 3 == 0) continue; if (i > 8) break; s += i; }"
     " return s; }\n",
     27},
    {"nested loops", "int main() { int i, j, n = 0; for (i = 0; i < 5; i++) for (j = 0; j < i; j++) n++; return n; }\n",
     10},
    {"zeroed statics and a filled array",
     "int a[10];\nint main() { int i, s = 0; for (i = 0; i < 10; i++) a[i] = i; for (i = 0; i < 10; i++) s += a[i];"
     " return s; }\n",
     45},
    {"data pointer in initialised data", "static char s[] = \"abc\";\nchar *p = s;\nint main() { return p[1]; }\n", 'b'},
    {"code pointer in initialised data", "int f() { return 7; }\nint (*fp)() = f;\nint main() { return (*fp)(); }\n",
     7},
    {"signed divide and remainder", "int a = -100, b = 7;\nint main() { return (a / b + 20) * 10 + a % b + 2; }\n",
     60},
    {"early returns",
     "int g(x) int x; { if (x == 1) return 10; if (x == 2) return 20; if (x == 3) return 30; return 5; }\n"
     "int main() { return g(1) + g(2) + g(3) + g(4); }\n",
     65},
    // The compiler reads \n as a carriage return and \l as a line feed.
    {"output", "int write();\nint main() { write(1, \"hi\\l\", 3); return 0; }\n", 0, "hi\n"},
};

TEST(koptcompiled, programs_run_alike_and_never_grow)
{
    for (bool m68000 : {false, true}) {
        if (auto m = ztest::missingtools(m68000); !m.empty())
            GTEST_SKIP() << "not built yet: " << m;
        ztest::cbuild b;
        b.m68000 = m68000;
        auto probe = ztest::runc("int main() { return 0; }\n", b);
        if (!probe.built && probe.log.find("compiler error") != std::string::npos)
            GTEST_SKIP() << "the compiler does not translate function bodies yet:\n" << probe.log;
        for (auto &c : cprogs) {
            std::string name = std::string(c.name) + (m68000 ? " (68000)" : " (68020)");
            b.ccopts = c.opts;
            b.optimize = false;
            auto plain = ztest::runc(c.src, b);
            b.optimize = true;
            auto opt = ztest::runc(c.src, b);
            EXPECT_TRUE(plain.built) << name << "\n" << plain.log;
            EXPECT_TRUE(opt.built) << name << " through kopt\n" << opt.log;
            if (!plain.built || !opt.built)
                continue;
            EXPECT_EQ(plain.run.status, c.status) << name << "\n" << plain.run.err;
            EXPECT_EQ(opt.run.status, c.status) << name << " through kopt\n" << opt.run.err;
            EXPECT_EQ(plain.run.out, c.out) << name;
            EXPECT_EQ(opt.run.out, c.out) << name << " through kopt";
            EXPECT_LE(opt.codebytes, plain.codebytes) << name;
        }
    }
}

} // namespace
