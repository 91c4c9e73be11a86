// Running kld on object files made by the test writer.
#pragma once
#include "modwriter.h"
#include "rofwriter.h"
#include "runner.h"

#include <map>
#include <string>
#include <vector>

namespace ktest {

struct linked {
    runresult r;
    std::string mod; // the output file, empty when none was written
    std::map<std::string, std::string> files;
};

// An empty GRPUSER is not of the accepted form, so the owner is the
// default whatever the environment of the test run holds.
inline linked link(const filelist &files, const std::vector<std::string> &args, const std::string &out = "output",
                   const std::map<std::string, std::string> &env = {{"GRPUSER", ""}})
{
    tempdir d;
    for (auto &[name, bytes] : files)
        d.write(name, bytes);
    linked l;
    l.r = run("kld", args, "", d.path, 20, env);
    if (d.exists(out))
        l.mod = d.read(out);
    for (auto &name : d.list())
        l.files[name] = d.read(name);
    return l;
}

inline std::string err(const std::string &msg) { return "kld: error - " + msg + "\n"; }

} // namespace ktest
