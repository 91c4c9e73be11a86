// The stand-in's numbers are defined twice, once for the runner and once
// for the programs (lib/sysdefs.a); they must agree, and the math library
// must have a routine for every math function.
#include "gnuas.h"
#include "zrun.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

namespace {

TEST(zrundefs, assembly_definitions_match_the_runner)
{
    std::map<std::string, unsigned long> defs;
    std::istringstream in(ztest::libsource("sysdefs"));
    std::string line;
    std::regex equ(R"(^([A-Za-z_][A-Za-z0-9_$]*):\s+equ\s+([0-9]+)\s*$)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, equ))
            defs[m[1]] = std::stoul(m[2]);
    std::size_t want = zrun::syscalls.size() + zrun::mathcalls.size() + 1;
    EXPECT_EQ(defs.size(), want);
    EXPECT_EQ(defs["T$Math1"], unsigned(zrun::mathtrap));
    for (auto &c : zrun::syscalls)
        EXPECT_EQ(defs[c.name], c.code) << c.name;
    std::string lib = ztest::libsource("mathlib");
    for (auto &c : zrun::mathcalls) {
        EXPECT_EQ(defs[c.name], c.code) << c.name;
        std::string fn = std::string(c.name).substr(2);
        EXPECT_NE(lib.find("_T$" + fn + ": tcall T$Math1,T$" + fn + "\n rts\n"), std::string::npos) << fn;
    }
}

} // namespace
