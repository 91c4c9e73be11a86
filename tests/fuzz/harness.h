// Shared driver of the fuzz targets: one fuzz input becomes the files and
// the command line of one run of a program's library entry.
//
// The programs are batch tools: their state lives in globals for one run
// and every way out ends in exit() or _exit(). Rather than reset that state
// by hand or jump out of exit paths, each input runs in a forked child of
// the fuzzing process, which itself never touches the program's state:
// every run starts from the state a fresh process has, any exit path ends
// only the child, and a sanitizer report or a signal in the child is
// turned into a crash of the parent, so that libFuzzer saves the input.
// The child's coverage counters are copied back to the parent through
// shared memory when the run ends, so the fuzzer still learns from every
// run (its comparison tracing stays in the child and is lost). A fork is
// far cheaper than an exec of the real binary and keeps the run inside
// the sanitized, instrumented code.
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
