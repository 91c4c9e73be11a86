/*
 * Turns a command line into one run of a module and returns the status to exit with. The options
 * are settled first, then the file is read into memory, checked by checkmodule and passed to
 * execute. A refusal before execute prints a reason through complain or usage and gives srefused;
 * otherwise the result is whatever execute returns.
 */
#include "machine.h"

#include <cstring>
#include <fstream>

namespace zrun {

static int usage()
{
    complain("usage: zrun [--cpu=68000|68020|68030] [--steps=N] MODULE");
    return srefused;
}

int runmain(int argc, char **argv)
{
    options o;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strncmp(a, "--cpu=", 6) == 0) {
            std::string c = a + 6;
            if (c == "68000")
                o.cpu = cpumodel::m68000;
            else if (c == "68020")
                o.cpu = cpumodel::m68020;
            else if (c == "68030")
                o.cpu = cpumodel::m68030;
            else
                return usage();
        } else if (std::strncmp(a, "--steps=", 8) == 0) {
            char *end = nullptr;
            unsigned long long n = std::strtoull(a + 8, &end, 10);
            // strtoull takes blanks and a sign, and would turn -1 into a huge count, so the first
            // character must be a digit.
            if (a[8] < '0' || a[8] > '9' || *end || n == 0)
                return usage();
            o.maxsteps = n;
        } else if (a[0] == '-' || path) {
            return usage();
        } else {
            path = a;
        }
    }
    if (!path)
        return usage();
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        complain(std::string("can't open ") + path);
        return srefused;
    }
    // A module is never larger than the runner's limit, so more than that is
    // not read (which also keeps an endless device from hanging the run).
    std::string bytes(modmax + 1, '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cuts the zero padding down to what was read.
    bytes.resize(static_cast<std::size_t>(f.gcount()));
    module m;
    if (auto e = checkmodule(bytes, m); !e.empty()) {
        complain(std::string(path) + ": " + e);
        return srefused;
    }
    return execute(m, o);
}

} // namespace zrun
