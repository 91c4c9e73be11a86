// Running the assemblers on a source text in a fresh folder, with the
// object file read back through the independent reader.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rofreader.h"
#include "runner.h"

namespace asmtest {

struct result {
    ktest::runresult run;
    bool haveobj = false;
    std::vector<rof::psect> obj;
    std::string objbytes;
};

// Assembles src (written as "t.a") with args; when "-O" appears in args
// the object file "t.r" is read back and must be well formed.
inline result assemble(const std::string &prog, const std::string &src, std::vector<std::string> args = {},
                       const ktest::filelist &extra = {})
{
    ktest::tempdir d;
    d.write("t.a", src);
    for (auto &f : extra) d.write(f.first, f.second);
    bool obj = false;
    for (auto &a : args)
        if (a == "-O") {
            a = "-O=t.r";
            obj = true;
        }
    args.push_back("t.a");
    result r;
    r.run = ktest::run(prog, args, "", d.path, 20);
    if (obj && d.exists("t.r")) {
        r.objbytes = d.read("t.r");
        std::string why;
        r.haveobj = rof::read(r.objbytes, r.obj, why);
        EXPECT_TRUE(r.haveobj) << "object file: " << why;
    }
    return r;
}

// The code bytes of the one psect of an object, as hex.
inline std::string codehex(const result &r)
{
    if (r.obj.size() != 1) return "<no psect>";
    std::string h;
    static const char *dig = "0123456789abcdef";
    for (unsigned char c : r.obj[0].code) {
        h += dig[c >> 4];
        h += dig[c & 15];
    }
    return h;
}

inline std::string hex(const std::string &bytes)
{
    std::string h;
    static const char *dig = "0123456789abcdef";
    for (unsigned char c : bytes) {
        h += dig[c >> 4];
        h += dig[c & 15];
    }
    return h;
}

// The lines that report errors and warnings, without their context.
inline std::vector<std::string> messages(const std::string &out)
{
    std::vector<std::string> m;
    std::size_t p = 0;
    while (p < out.size()) {
        std::size_t e = out.find('\n', p);
        if (e == std::string::npos) e = out.size();
        std::string l = out.substr(p, e - p);
        if (l.rfind("*** ", 0) == 0) m.push_back(l);
        p = e + 1;
    }
    return m;
}

inline std::string psect(const std::string &body) { return " psect t,0,0,0,0,0\n" + body + " ends\n"; }

} // namespace asmtest
