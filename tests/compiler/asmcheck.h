// Running assembly text through this project's assembler, to prove that
// what the compiler writes is read back without an error.
#pragma once
#include <string>
#include <vector>

namespace kcctest {

// Assembles text with the assembler build asmprog (kas020 or kas) into
// an object file in a fresh folder. Returns "" when the run exits 0 with
// an error count of 0 and writes the object file, else what went wrong
// with the assembler's own report.
std::string asmfail(const std::string &asmprog, const std::string &text);

// The code bytes the assembler asmprog puts out for each of the lines,
// every line assembled alone in a psect of its own (tail is added to each
// psect after its line, for the labels the line names). On failure
// returns false with the assembler's report in why.
bool asmbytes(const std::string &asmprog, const std::vector<std::string> &lines,
              const std::string &tail, std::vector<std::string> &code, std::string &why);

// The length a line's note gives: the number after " :" at its end, or 4.
int notelen(const std::string &line);

// The same lines in GNU as (Motorola syntax, -m68020 -m68881) for an
// independent look at their encoding: the .text bytes, or false.
bool gnubytes(const std::vector<std::string> &lines, std::string &code, std::string &why);

} // namespace kcctest
