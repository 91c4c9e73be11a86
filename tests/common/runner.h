// Running the built programs on small fixtures in a fresh folder and
// comparing what they print, exit with and write, byte for byte.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ktest {

// Path of a built program: in the bin folder of this build tree, or in
// the folder that the environment variable ZTEST_BIN names.
std::string binpath(const std::string &prog);

// A fresh temporary folder, removed with everything in it on destruction.
struct tempdir {
    std::string path;
    tempdir();
    ~tempdir();
    tempdir(const tempdir &) = delete;
    tempdir &operator=(const tempdir &) = delete;
    std::string at(const std::string &name) const { return path + "/" + name; }
    void write(const std::string &name, const std::string &bytes) const;
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;
    std::vector<std::string> list() const; // names in the folder, sorted
};

struct runresult {
    std::string out;
    std::string err;
    int status = -1;     // exit status, or 128 + signal
    bool signaled = false;
    bool timedout = false;
};

// Runs prog (a name under the bin folder, or a path with a slash) with
// args in folder cwd, feeding in to standard input. A program still
// running after timeout seconds is killed and reported as timed out.
runresult run(const std::string &prog, const std::vector<std::string> &args,
              const std::string &in, const std::string &cwd, int timeout = 60,
              const std::map<std::string, std::string> &env = {});

using filelist = std::vector<std::pair<std::string, std::string>>;

// One row of a table of program cases. An expected field set to
// ktest::any is not compared.
struct progcase {
    std::string name;
    std::string prog;
    std::vector<std::string> args;
    std::string in;
    filelist files;     // written into the folder before the run
    std::string out;
    std::string err;
    int status = 0;
    filelist outfiles;  // compared after the run
};

extern const std::string any;

// Runs one case in a fresh folder and records every mismatch as a
// GoogleTest failure naming the case.
void check(const progcase &c);

// Hex text ("4a fc 00 01", blanks ignored) to bytes, for fixtures.
std::string unhex(const std::string &hex);
std::string hexdump(const std::string &bytes);

} // namespace ktest
