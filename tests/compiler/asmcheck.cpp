#include "asmcheck.h"

#include "runner.h"

namespace kcctest {

std::string asmfail(const std::string &asmprog, const std::string &text)
{
    ktest::tempdir dir;
    dir.write("out.a", text);
    ktest::runresult r = ktest::run(asmprog, {"-O=out.r", "out.a"}, "", dir.path, 20);
    std::string why;
    if (r.timedout || r.signaled)
        why = "the assembler did not finish";
    else if (r.status != 0)
        why = "exit status " + std::to_string(r.status);
    else if (r.out.find("Errors: 00000\n") == std::string::npos)
        why = "no error count of 0";
    else if (!dir.exists("out.r"))
        why = "no object file";
    if (why.empty())
        return "";
    return asmprog + ": " + why + "\n" + r.out + r.err + "--- source:\n" + text;
}

} // namespace kcctest
