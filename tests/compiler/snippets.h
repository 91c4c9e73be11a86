// Tables of C snippets and the consecutive output lines each must hold,
// compiled by one build with the options of the table and read back by
// that build's assembler.
#pragma once
#include <string>
#include <vector>

namespace kcctest {

struct snippet {
    std::string name;
    std::string src;
    bool on020, on000;              // the builds whose output holds the lines
    std::vector<std::string> lines; // consecutive output lines
    std::vector<std::string> opts = {};
    std::string report = ""; // a diagnostic the compilation gives; none: silent
};

// Compiles head + src of every snippet for the build (kcc020 with kas020,
// or kcc with kas) and checks its lines, its report and its assembly.
void checksnippets(const std::vector<snippet> &table, const std::string &head, bool is000);

// The same for cases written after a bare module record, whose options
// name -b where it applies (kcc has no -b: its code is always that of
// CPU32).
struct linecase {
    std::string name;
    std::string src;                // after a module record
    std::vector<std::string> opts;  // compiler options besides -s
    bool on020, on000;              // the builds whose output holds the lines
    std::vector<std::string> lines; // consecutive output lines
};

void checklines(const std::vector<linecase> &cases, bool m68000);

// Whether the lines want appear one after another in text.
bool holdslines(const std::string &text, const std::vector<std::string> &want);

} // namespace kcctest
