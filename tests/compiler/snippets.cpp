// The checker of snippet tables.
#include "snippets.h"

#include "asmcheck.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kcctest {

// Tries each start line and compares whole lines exactly, so a label or blank that differs breaks
// the match. An empty want is held by any text.
bool holdslines(const std::string &text, const std::vector<std::string> &want)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    // Adding on the left keeps the unsigned sizes from wrapping when the text has fewer lines than
    // want.
    for (size_t i = 0; i + want.size() <= out.size(); i++) {
        size_t k = 0;
        while (k < want.size() && out[i + k] == want[k])
            k++;
        if (k == want.size())
            return true;
    }
    return false;
}

void checksnippets(const std::vector<snippet> &table, const std::string &head, bool is000)
{
    const char *cc = is000 ? "kcc" : "kcc020";
    const char *as = is000 ? "kas" : "kas020";
    for (const snippet &s : table) {
        if (is000 ? !s.on000 : !s.on020)
            continue;
        SCOPED_TRACE(std::string(cc) + ": " + s.name);
        ktest::tempdir dir;
        std::vector<std::string> args = {"-s", "-o=out.a"};
        args.insert(args.end(), s.opts.begin(), s.opts.end());
        ktest::runresult r = ktest::run(cc, args, head + s.src, dir.path, 20);
        // A failed compilation leaves this function, so the rest of the table is not run.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        if (s.report.empty())
            EXPECT_EQ(r.out, "");
        else
            EXPECT_NE(r.out.find(s.report), std::string::npos) << r.out;
        std::string text = dir.read("out.a");
        EXPECT_TRUE(holdslines(text, s.lines)) << text;
        // The whole output is assembled, not just the wanted lines.
        EXPECT_EQ(asmfail(as, text), "");
    }
}

void checklines(const std::vector<linecase> &cases, bool m68000)
{
    std::vector<snippet> table;
    for (const linecase &c : cases) {
        // The two structs order their fields differently, so opts is filled separately below.
        // report keeps its empty default, which makes every such case demand a silent compilation.
        snippet s{c.name, c.src, c.on020, c.on000, c.lines};
        for (const std::string &o : c.opts)
            if (!m68000 || o != "-b")
                s.opts.push_back(o);
        table.push_back(s);
    }
    checksnippets(table, "#P\nprog\n1\n", m68000);
}

} // namespace kcctest
