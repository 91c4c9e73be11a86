// Every program carries its edition mark in its binary: "@_sysedit="
// and the edition in decimal, or the same without "@" in kmend and ksrec.
#include "runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

TEST(edition, marks_in_the_binaries)
{
    struct row {
        const char *prog;
        std::string mark;
    };
    const row rows[] = {
        {"kcc020", "@_sysedit=357"}, {"kcc", "@_sysedit=358"}, {"kas020", "@_sysedit=96"},
        {"kas", "@_sysedit=68"},     {"kld", "@_sysedit=65"},  {"kmend", "_sysedit=13"},
        {"ksrec", "_sysedit=14"},   {"kopt", "@_sysedit=20"},
    };
    for (auto &r : rows) {
        std::ifstream f(ktest::binpath(r.prog), std::ios::binary);
        ASSERT_TRUE(f) << r.prog;
        std::stringstream s;
        s << f.rdbuf();
        std::string bin = s.str();
        auto at = bin.find(r.mark + '\0');
        EXPECT_NE(at, std::string::npos) << r.prog;
        if (r.mark[0] != '@' && at != std::string::npos) {
            EXPECT_TRUE(at == 0 || bin[at - 1] != '@') << r.prog;
        }
    }
}

} // namespace
