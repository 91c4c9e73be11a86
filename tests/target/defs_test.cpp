// The stand-in's numbers are defined twice, once for the runner and once
// for the programs (lib/sysdefs.a); they must agree, and the math library
// must have a routine for every math function.
#include "gnuas.h"
#include "zrun.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

TEST(zrundefs, assembly_definitions_match_the_runner)
{
    std::map<std::string, unsigned long> defs;
    std::istringstream in(ztest::libsource("sysdefs"));
    std::string line;
    // Lines of the form "NAME: equ DIGITS".
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name, op, value, rest;
        if (line.empty() || line[0] == '*' || line[0] == ' ' || line[0] == '\t')
            continue;
        if (!(f >> name >> op >> value) || (f >> rest) || op != "equ" || name.back() != ':')
            continue;
        if (value.find_first_not_of("0123456789") != std::string::npos)
            continue;
        name.pop_back();
        defs[name] = std::stoul(value);
    }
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
