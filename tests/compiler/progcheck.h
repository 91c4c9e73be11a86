// Program cases of the compilers: every case also checks that the run
// leaves nothing behind in its folder but the files it was given and the
// files it is expected to write (no strings work file survives a run).
#pragma once
#include "runner.h"

#include <string>
#include <vector>

namespace kcctest {

void checkclean(const ktest::progcase &c);

// The usage text of a build, for the program name the runner gives.
std::string usagetext(const std::string &prog);

// A diagnostic as the compiler prints it, with the echoed line and caret.
std::string diag(int line, const std::string &text, const std::string &src, int col);

} // namespace kcctest
