// The independent reference for compiled C: the same program built by
// the Debian m68k cross compiler (m68k-linux-gnu-gcc -O0, K&R C) and run
// under qemu-m68k. A prelude of its own gives the program the write and
// exit that the stand-in's cio library gives it on zrun, so one source
// serves both.
#pragma once
#include "runner.h"

#include <string>

namespace ztest {

// Why the reference cannot run here ("" when gcc-m68k and qemu-m68k are
// both installed).
std::string refmissing();

struct refrun {
    bool built = false;   // gcc compiled and linked the program
    std::string log;      // gcc's messages
    ktest::runresult run; // the run under qemu
};

// Builds csrc (the text of t.c) for the 68020, or the 68000, and runs it.
refrun runref(const std::string &csrc, bool m68000 = false);

} // namespace ztest
