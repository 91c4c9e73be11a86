/*
 * Builds C or assembly source into a target program in a temporary folder, one tool after another,
 * and for C also runs it. runc goes through cpp, cinput, the compiler, optionally kopt, the
 * assembler and the linker to zrun; asmprogram enters at the assembler and returns the linked
 * bytes. Both keep their state in a pipeline, whose folder passes results between steps under
 * fixed names such as t.a, t.r and prog, so the order of the steps matters. A failed step ends the
 * build, and its messages are in the log.
 */
#include "ctool.h"

#include "gnuas.h"

#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <unistd.h>

namespace ztest {

std::string missingtools(const std::vector<std::string> &progs)
{
    std::string missing;
    for (auto &p : progs)
        if (access(ktest::binpath(p).c_str(), X_OK) != 0)
            missing += (missing.empty() ? "" : " ") + p;
    return missing;
}

std::string compilerpath(bool m68000)
{
    // An empty KTEST_CC_BIN counts as unset; with /x in it the 68020 compiler is /x/kcc020.
    const char *cc = m68000 ? "kcc" : "kcc020";
    const char *dir = std::getenv("KTEST_CC_BIN");
    return dir && *dir ? std::string(dir) + "/" + cc : ktest::binpath(cc);
}

std::string missingtools(bool m68000)
{
    // The compiler is tested apart from the others because KTEST_CC_BIN can move it out of the
    // folder that binpath gives.
    std::string missing = missingtools({m68000 ? "kas" : "kas020", "kld"});
    if (access(compilerpath(m68000).c_str(), X_OK) != 0)
        missing = (m68000 ? "kcc " : "kcc020 ") + missing;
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
        // Names such as <built-in> are cpp's own and not files, so they neither open nor close a
        // record.
        if (file.empty() || file[0] == '<')
            continue;
        int flag = 0, f;
        while (m >> f)
            if (f == 1 || f == 2)
                flag = f;
        // The first marker comes without flag 1, so the empty stack opens the main file. After
        // that, # 1 "a.h" 1 writes #7 for a.h and #5 with 0, and # 4 "t.c" 2 writes #8 for a.h and
        // #5 with 3.
        if (flag == 1 || files.empty()) {
            files.push_back(file);
            out += "#7\n" + file + "\n\n";
        } else if (flag == 2 && files.size() > 1) {
            // The file being left is on top of the stack; the marker itself names the one returned
            // to. The main file stays open until the loop at the end.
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

namespace {

// The steps of one build in one folder, with what each printed.
struct pipeline {
    ktest::tempdir dir;
    std::string log;
    bool m68000;
    int timeout = 60;
    explicit pipeline(bool m) : m68000(m) {}

    bool step(const std::string &prog, const std::vector<std::string> &args)
    {
        auto r = ktest::run(prog, args, "", dir.path, timeout);
        log += "$ " + prog;
        for (auto &a : args)
            log += " " + a;
        log += "\n" + r.out + r.err;
        if (r.timedout)
            log += "(timed out)\n";
        if (r.status != 0)
            log += "(exit status " + std::to_string(r.status) + ")\n";
        return r.status == 0;
    }

    bool assemble(const std::string &name)
    {
        return step(m68000 ? "kas" : "kas020", {"-q", "-O=" + name + ".r", name + ".a"});
    }

    // t.r linked after the start-up, with the libraries as one library
    // file, into prog.
    bool link(const std::vector<std::string> &libs)
    {
        dir.write("start.a", libsource("start"));
        if (!assemble("start"))
            return false;
        // The object files are joined in the order of libs, which decides what a single
        // front-to-back search can resolve.
        std::string lib;
        for (auto &l : libs) {
            dir.write(l + ".a", libsource(l));
            if (!assemble(l))
                return false;
            lib += dir.read(l + ".r");
        }
        dir.write("zlib.l", lib);
        return step("kld", {"-o=prog", "start.r", "t.r", "-l=zlib.l"});
    }
};

} // namespace

long rofcodsize(const std::string &rof)
{
    // The size is the big-endian long word at offset 28: bytes 0, 0, 1, 44 give 300. The cast
    // keeps bytes from 128 up from counting as negative.
    long n = 0;
    for (std::size_t k = 28; k < 32 && rof.size() >= 32; k++)
        n = n * 256 + static_cast<unsigned char>(rof[k]);
    return n;
}

crun runc(const std::string &csrc, const cbuild &b)
{
    crun res;
    pipeline p(b.m68000);
    p.timeout = b.timeout;
    p.dir.write("t.c", csrc);
    auto pp = ktest::run("/usr/bin/cpp", {"-nostdinc", "-undef", "t.c"}, "", p.dir.path);
    if (pp.status != 0) {
        res.log = "cpp failed:\n" + pp.err;
        return res;
    }
    p.dir.write("t.i", cinput(pp.out, "t"));
    std::vector<std::string> ccargs = b.ccopts;
    ccargs.insert(ccargs.end(), {"-o=t.a", "t.i"});
    res.built = p.step(compilerpath(b.m68000), ccargs);
    if (res.built && b.optimize) {
        res.built = p.step("kopt", {"t.a", "o.a"});
        if (res.built)
            p.dir.write("t.a", p.dir.read("o.a"));
    }
    res.built = res.built && p.assemble("t");
    if (res.built) {
        res.codebytes = rofcodsize(p.dir.read("t.r"));
        res.built = p.link({"stkcheck", "mathlib", "intlib", "cio", "sysdefs"});
    }
    res.log = p.log;
    if (res.built)
        res.run = ktest::run("zrun", {b.m68000 ? "--cpu=68000" : "--cpu=68020", "prog"}, "", p.dir.path, b.timeout);
    const char *alike = std::getenv("KTEST_KOPT");
    if (res.built && !b.optimize && alike && *alike) {
        // The copy has optimize set, so the nested call cannot come back here and the recursion
        // ends after one level.
        cbuild o = b;
        o.optimize = true;
        crun k = runc(csrc, o);
        // The first difference found is the one reported; equal code size passes.
        std::string why = !k.built                           ? "does not build"
                          : k.run.status != res.run.status   ? "exits with " + std::to_string(k.run.status)
                          : k.run.out != res.run.out         ? "writes \"" + k.run.out + "\""
                          : k.run.err != res.run.err         ? "reports \"" + k.run.err + "\""
                          : k.codebytes > res.codebytes      ? "has more code bytes"
                                                             : "";
        if (!why.empty()) {
            res.built = false;
            res.log += "through kopt the program " + why + ":\n" + k.log;
        }
    }
    return res;
}

std::string asmprogram(const std::string &prog, const std::vector<std::string> &libs, bool m68000,
                       std::uint32_t datasize, std::string &log)
{
    pipeline p(m68000);
    // The directives start with a blank because a name in the first column would be a label.
    std::string src = " psect t,0,0,1,0,0\n" + prog;
    if (datasize)
        src += " vsect\nzbuf ds.b " + std::to_string(datasize) + "\n ends\n";
    p.dir.write("t.a", src + " ends\n");
    // The library is searched once, front to back: the definitions the
    // other members need come last.
    std::vector<std::string> all = libs;
    all.push_back("sysdefs");
    bool ok = p.assemble("t") && p.link(all);
    log = p.log;
    return ok ? p.dir.read("prog") : "";
}

} // namespace ztest
