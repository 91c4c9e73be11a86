// End-to-end runs of C programs: GNU cpp's output is framed as the
// compiler's input, compiled with kcc020 (or kcc), assembled with kas020
// (kas), linked by kld with the stand-in's start-up and libraries, and run
// by zrun on the 68020 (68000).
#pragma once
#include "runner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ztest {

struct cbuild {
    bool m68000 = false;              // kcc, kas and the 68000
    std::vector<std::string> ccopts;  // compiler options such as "-t", "-t881", "-s"
    bool optimize = false;            // the compiler's output through kopt
    int timeout = 60;                 // seconds for each step and for the run
};

// The compiler comes from the bin folder, or from the folder that the
// environment variable KTEST_CC_BIN names (to try another build of it).
std::string compilerpath(bool m68000);

// Those of the programs named that are not in the bin folder yet,
// separated by blanks; "" when all are there.
std::string missingtools(const std::vector<std::string> &progs);
// The same for the programs a C build needs.
std::string missingtools(bool m68000);

// Preprocessor output (GNU cpp's, with its line markers) as the compiler
// input protocol: a module record for name, file and file end records
// around the files and a line number record at every marker.
std::string cinput(const std::string &cppout, const std::string &name);

struct crun {
    bool built = false;   // every step before the run succeeded
    std::string log;      // what the steps printed, for failure messages
    ktest::runresult run; // the program's run
    long codebytes = -1;  // the code size of t.r once it is assembled
};

// The code size in the header of an object file (0 when it is too short).
long rofcodsize(const std::string &rof);

// Builds csrc (the text of t.c) and runs it. With the environment
// variable KTEST_KOPT set, a build without kopt is made and run once more
// through kopt; when that run differs, or kopt made the code larger, the
// result is a failed build whose log tells so.
crun runc(const std::string &csrc, const cbuild &b = {});

// An assembly program (its psect line is added; a global label main
// starts it), assembled with kas020 (kas) and linked by kld with the
// start-up and the libraries named. With datasize not 0 its psect gets a
// vsect of that many bytes, the first of the data area. Returns the module
// bytes, or "" with the steps' messages in log.
std::string asmprogram(const std::string &prog, const std::vector<std::string> &libs, bool m68000,
                       std::uint32_t datasize, std::string &log);

} // namespace ztest
