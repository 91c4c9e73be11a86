#include "snippets.h"

#include "asmcheck.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kcctest {

bool holdslines(const std::string &text, const std::vector<std::string> &want)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    for (std::size_t i = 0; i + want.size() <= out.size(); ++i) {
        std::size_t k = 0;
        while (k < want.size() && out[i + k] == want[k])
            ++k;
        if (k == want.size())
            return true;
    }
    return false;
}

void checklines(const std::vector<linecase> &cases, bool m68000)
{
    const char *cc = m68000 ? "kcc" : "kcc020";
    const char *as = m68000 ? "kas" : "kas020";
    for (const linecase &c : cases) {
        if (m68000 ? !c.on000 : !c.on020)
            continue;
        SCOPED_TRACE(std::string(cc) + ": " + c.name);
        // kcc has no -b: its code is always that of CPU32.
        std::vector<std::string> args;
        for (const std::string &o : c.opts)
            if (!m68000 || o != "-b")
                args.push_back(o);
        args.push_back("-s");
        args.push_back("-o=out.a");
        ktest::tempdir dir;
        ktest::runresult r = ktest::run(cc, args, "#P\nprog\n1\n" + c.src, dir.path, 20);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        std::string text = dir.read("out.a");
        EXPECT_TRUE(holdslines(text, c.lines)) << text;
        EXPECT_EQ(asmfail(as, text), "");
    }
}

} // namespace kcctest
