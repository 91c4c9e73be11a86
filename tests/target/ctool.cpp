#include "ctool.h"

#include "gnuas.h"

#include <iomanip>
#include <sstream>
#include <unistd.h>

namespace ztest {

std::string missingtools(bool m68000)
{
    std::string missing;
    for (const char *p : {m68000 ? "kcc" : "kcc020", m68000 ? "kas" : "kas020", "kld"})
        if (access(ktest::binpath(p).c_str(), X_OK) != 0)
            missing += std::string(missing.empty() ? "" : " ") + p;
    return missing;
}

std::string cinput(const std::string &cppout, const std::string &name)
{
    std::string out = "#P\n" + name + "\n1\n";
    std::vector<std::string> files;
    std::istringstream in(cppout);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '#') {
            out += line + "\n";
            continue;
        }
        // A line marker: # N "file" flags. Other directives are dropped.
        std::istringstream m(line.substr(1));
        long n;
        std::string file;
        if (!(m >> n >> std::quoted(file)))
            continue;
        if (file.empty() || file[0] == '<')
            continue;
        int flag = 0, f;
        while (m >> f)
            if (f == 1 || f == 2)
                flag = f;
        if (flag == 1 || files.empty()) {
            files.push_back(file);
            out += "#7\n" + file + "\n\n";
        } else if (flag == 2 && files.size() > 1) {
            out += "#8\n" + files.back() + "\n\n";
            files.pop_back();
        }
        // The marker names the number of the next line; the record the one
        // before it.
        if (n > 0)
            out += "#5\n" + std::to_string(n - 1) + "\n";
    }
    while (!files.empty()) {
        out += "#8\n" + files.back() + "\n\n";
        files.pop_back();
    }
    return out;
}

crun runc(const std::string &csrc, const cbuild &b)
{
    crun res;
    ktest::tempdir dir;
    auto step = [&](const std::string &prog, const std::vector<std::string> &args) {
        auto r = ktest::run(prog, args, "", dir.path, 60);
        res.log += "$ " + prog;
        for (auto &a : args)
            res.log += " " + a;
        res.log += "\n" + r.out + r.err;
        if (r.status != 0)
            res.log += "(exit status " + std::to_string(r.status) + ")\n";
        return r.status == 0;
    };
    dir.write("t.c", csrc);
    auto pp = ktest::run("/usr/bin/cpp", {"-nostdinc", "-undef", "t.c"}, "", dir.path);
    if (pp.status != 0) {
        res.log = "cpp failed:\n" + pp.err;
        return res;
    }
    dir.write("t.i", cinput(pp.out, "t"));
    std::string cc = b.m68000 ? "kcc" : "kcc020", as = b.m68000 ? "kas" : "kas020";
    std::vector<std::string> ccargs = b.ccopts;
    ccargs.insert(ccargs.end(), {"-o=t.a", "t.i"});
    if (!step(cc, ccargs) || !step(as, {"-q", "-O=t.r", "t.a"}))
        return res;
    std::string lib;
    for (const char *l : {"start", "sysdefs", "stkcheck", "mathlib", "intlib", "cio"}) {
        std::string src = std::string(l) + ".a", obj = std::string(l) + ".r";
        dir.write(src, libsource(l));
        if (!step(as, {"-q", "-O=" + obj, src}))
            return res;
        if (std::string(l) != "start")
            lib += dir.read(obj);
    }
    dir.write("zlib.l", lib);
    if (!step("kld", {"-o=prog", "start.r", "t.r", "-l=zlib.l"}))
        return res;
    res.built = true;
    res.run = ktest::run("zrun", {b.m68000 ? "--cpu=68000" : "--cpu=68020", "prog"}, "", dir.path, 60);
    return res;
}

} // namespace ztest
