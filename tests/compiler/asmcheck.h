// Running assembly text through this project's assembler, to prove that
// what the compiler writes is read back without an error.
#pragma once
#include <string>

namespace kcctest {

// Assembles text with the assembler build asmprog (kas020 or kas) into
// an object file in a fresh folder. Returns "" when the run exits 0 with
// an error count of 0 and writes the object file, else what went wrong
// with the assembler's own report.
std::string asmfail(const std::string &asmprog, const std::string &text);

} // namespace kcctest
