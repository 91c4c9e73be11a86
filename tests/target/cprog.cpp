/*
 * Supplies the steps for comparing compiled C with a reference run: listing the builds, preparing
 * and compiling the source, and describing differences. A test first asks cprogskip whether it can
 * run, then takes the builds from allbuilds and gives each result to rundiff, possibly on several
 * threads through parallel. An empty string means no obstacle from the skip functions and no
 * difference from rundiff.
 */
#include "cprog.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace ztest {

std::vector<cbuild> allbuilds()
{
    std::vector<cbuild> bs;
    for (bool m68000 : {false, true})
        for (auto &opts : std::vector<std::vector<std::string>>{{}, {"-c"}, {"-s"}, {"-c", "-s"}})
            bs.push_back({m68000, opts});
    return bs;
}

std::string buildname(const cbuild &b)
{
    std::string s = b.m68000 ? "kcc" : "kcc020";
    for (auto &o : b.ccopts)
        s += " " + o;
    return s;
}

std::string cprogfile(const std::string &name)
{
    std::ifstream f(std::string(CPROG_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string withprelude(const std::string &csrc)
{
    static const std::string prelude = cprogfile("prelude.c");
    return prelude + csrc;
}

std::string compilerskip()
{
    // The lambda runs on the first call only and its answer is kept. Tools for both processors are
    // looked for before either compiler is tried.
    static const std::string why = [] {
        for (bool m68000 : {false, true})
            if (auto m = missingtools(m68000); !m.empty())
                return "not built yet: " + m;
        for (bool m68000 : {false, true}) {
            cbuild b;
            b.m68000 = m68000;
            auto probe = runc("int main() { return 0; }\n", b);
            if (!probe.built && probe.log.find("compiler error") != std::string::npos)
                return "the compiler does not translate function bodies yet:\n" + probe.log;
        }
        return std::string();
    }();
    return why;
}

std::string cprogskip()
{
    auto why = compilerskip();
    return why.empty() ? refmissing() : why;
}

std::string compilec(const std::string &csrc, const cbuild &b, std::string &log)
{
    ktest::tempdir dir;
    dir.write("t.c", csrc);
    auto pp = ktest::run("/usr/bin/cpp", {"-nostdinc", "-undef", "t.c"}, "", dir.path);
    if (pp.status != 0) {
        log = "cpp failed:\n" + pp.err;
        return "";
    }
    dir.write("t.i", cinput(pp.out, "t"));
    std::vector<std::string> args = b.ccopts;
    args.insert(args.end(), {"-o=t.a", "t.i"});
    auto r = ktest::run(b.m68000 ? "kcc" : "kcc020", args, "", dir.path);
    log = r.out + r.err;
    // The log is filled on success too, so warnings are kept; a failed compile gives "" whatever
    // it wrote.
    return r.status == 0 ? dir.read("t.a") : "";
}

std::string rundiff(const refrun &want, const crun &got)
{
    // Without a build there is no run to compare, so the log is the whole answer.
    if (!got.built)
        return "the build failed:\n" + got.log;
    std::string d;
    if (got.run.timedout)
        d += "timed out\n";
    if (got.run.out != want.run.out)
        d += "output:\n" + got.run.out + "\nreference output:\n" + want.run.out + "\n";
    if (!got.run.err.empty())
        d += "standard error: " + got.run.err + "\n";
    if (got.run.status != want.run.status)
        d += "exit status " + std::to_string(got.run.status) + ", reference " + std::to_string(want.run.status) + "\n";
    return d;
}

void parallel(int n, const std::function<void(int)> &f, int jobs)
{
    std::atomic<int> next{0};
    std::vector<std::thread> ts;
    for (int j = 0; j < std::min(jobs, n); ++j)
        ts.emplace_back([&] {
            // The atomic counter gives each index to one thread only. Calls of f overlap, so each
            // should write only to its own slot, as diffs[i] does.
            for (int i; (i = next++) < n;)
                f(i);
        });
    for (auto &t : ts)
        t.join();
}

} // namespace ztest
