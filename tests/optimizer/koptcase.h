// Table rows for kopt: input text on standard input, exact output text.
#pragma once
#include "runner.h"

#include <string>
#include <vector>

namespace kopttest {

struct row {
    const char *name;
    std::string in;
    std::string out;
    std::vector<std::string> args = {};
};

inline void checkrows(const std::vector<row> &rows)
{
    for (auto &r : rows)
        ktest::check({r.name, "kopt", r.args, r.in, {}, r.out, "", 0, {}});
}

} // namespace kopttest
