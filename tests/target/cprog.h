// Proving compiled C against the reference: one C program built by our
// toolchain in every build and mode, each run compared with the run of
// the same text built by the cross compiler under qemu.
#pragma once
#include "ctool.h"
#include "reference.h"

#include <functional>
#include <string>
#include <vector>

namespace ztest {

// The builds and modes a program goes through: kcc020 and kcc, each
// without options, with -c (the register cache), with -s (no stack
// check) and with both.
std::vector<cbuild> allbuilds();
std::string buildname(const cbuild &b); // "kcc020 -c"

// The output routines pr and pru (tests/target/cprogs/prelude.c) ahead
// of a program's text.
std::string withprelude(const std::string &csrc);
// A file of tests/target/cprogs.
std::string cprogfile(const std::string &name);

// Why our compilers cannot build C programs here ("" when they can): a
// tool not built, or a compiler that does not translate function bodies
// yet. Probed once per test program.
std::string compilerskip();

// csrc (the text of t.c) through cpp and the compiler of build b: the
// assembly text, or "" with the messages in log.
std::string compilec(const std::string &csrc, const cbuild &b, std::string &log);

// Why the C programs cannot be proved here ("" when they can): a tool not
// built, a compiler that does not translate function bodies yet, or no
// reference. Probed once per test program.
std::string cprogskip();

// What differs between the reference's run and ours, "" when they agree
// (standard output, standard error empty, exit status).
std::string rundiff(const refrun &want, const crun &got);

// Calls f(0) ... f(n-1) on up to jobs threads at once.
void parallel(int n, const std::function<void(int)> &f, int jobs = 4);

} // namespace ztest
