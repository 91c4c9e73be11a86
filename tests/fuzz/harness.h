// Shared driver of the fuzz targets: one fuzz input becomes the files and
// the command line of one run of a program's library entry.
//
// The programs are batch tools: their state lives in globals for one run
// and every way out ends in exit() or _exit(). Rather than reset that state
// by hand or jump out of exit paths, each input runs in a forked child
// that starts from the state of a fresh process: a small server process,
// forked before libFuzzer grows (a fork costs in proportion to the
// parent's mappings), forks one child per input, so any exit path ends
// only that child. A sanitizer report, a signal, a time or memory limit
// in the child aborts the fuzzing process, so that libFuzzer saves the
// input. The child's coverage counters come back through shared memory
// when its run ends, by return, exit() or the wrapped _exit() and
// _Exit(), so the fuzzer still learns from every run; its comparison
// tracing stays in the child and is lost. A fork is far cheaper than an
// exec of the real binary and keeps the run in the sanitized,
// instrumented code; it still costs most of a run (about 100 to 250 runs
// a second per target).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kfuzz {

using entryfn = int (*)(int, char **);

// Files written into the work folder before the run, by name.
using filelist = std::vector<std::pair<std::string, std::string>>;

// Runs entry with argv = {prog, args...} in a forked child whose working
// folder holds files and nothing else; standard input reads stdinfile
// (a name in files) or /dev/null, standard output goes to the file
// stdoutfile or nowhere. Returns the child's exit status. A
// child that dies of a signal or a sanitizer report, runs too long or
// grows past the memory limit aborts the fuzzing process.
int run(entryfn entry, const char *prog, const std::vector<std::string> &args, const filelist &files,
        const std::string &stdinfile = "", const std::string &stdoutfile = "");

// A file the last run left in the work folder ("" when there is none).
std::string output(const std::string &name);

// Ends fuzzing with a crash that names what the last run did wrong.
[[noreturn]] void fault(const char *what);

// A fuzz input taken apart: its first byte chooses among the target's
// option sets, the rest is cut into pieces at each separator line.
struct input {
    unsigned choice = 0;
    std::vector<std::string> parts;
};
input split(const std::uint8_t *data, std::size_t size, std::size_t maxparts);

// Makes the work folder and the server process; the first run does it
// when the fuzzer did not.
void start();

// The separator between the files of one input, as seed files write it.
extern const std::string separator;

} // namespace kfuzz
