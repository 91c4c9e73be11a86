// Tables of C programs run through the whole toolchain on one build in
// several option sets, each compared with the lines the same program
// printed when built by the cross-compiler reference.
#pragma once
#include "ctool.h"

#include <string>
#include <vector>

namespace ztest {

struct runcase {
    const char *name;
    std::string src;
    std::string out;
    std::vector<std::vector<std::string>> modes = {}; // none: the table's own
    bool prelude = true; // the printing routines go first
};

// pr(v) and pu(v) print a signed and an unsigned int and a line feed
// through the stand-in's write().
extern const std::string printprelude;

// Runs every case with the prelude in every option set (a case's own
// sets replace the table's); a missing tool skips the test.
void runtable(const std::vector<runcase> &cases, bool m68000,
              const std::vector<std::vector<std::string>> &modes);

} // namespace ztest
