// Exact line sequences of the code generator: a snippet compiled by a
// build with its options must hold its lines one after another, and the
// whole output must assemble.
#pragma once
#include <string>
#include <vector>

namespace kcctest {

struct linecase {
    std::string name;
    std::string src;                // after a module record
    std::vector<std::string> opts;  // compiler options besides -s
    bool on020, on000;              // the builds whose output holds the lines
    std::vector<std::string> lines; // consecutive output lines
};

// Runs every case of the table on kcc020 (assembled by kas020) or kcc
// (kas), as a GoogleTest check of each.
void checklines(const std::vector<linecase> &cases, bool m68000);

// Whether the lines want appear one after another in text.
bool holdslines(const std::string &text, const std::vector<std::string> &want);

} // namespace kcctest
