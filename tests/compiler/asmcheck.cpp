/*
 * Writes assembly text into a temporary folder, runs an assembler there and judges the result by
 * its exit status and, for this project's assemblers, also by their error count and object file.
 * asmbytes goes on to take the object file apart with rof::read and gives one code string per
 * line, in input order, while gnubytes gets the bytes of all lines in one string from GNU as and
 * objcopy. No state outlives a call: the folder goes away with its tempdir, so results are read
 * before that.
 */
#include "asmcheck.h"

#include "runner.h"
#include "../assembler/rofreader.h"

#include <algorithm>

namespace kcctest {

std::string asmfail(const std::string &asmprog, const std::string &text)
{
    ktest::tempdir dir;
    dir.write("out.a", text);
    ktest::runresult r = ktest::run(asmprog, {"-O=out.r", "out.a"}, "", dir.path, 20);
    std::string why;
    // The first check that fails gives the reason; a killed run comes first, since its status says
    // nothing about the text.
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

namespace kcctest {

bool asmbytes(const std::string &asmprog, const std::vector<std::string> &lines,
              const std::string &tail, std::vector<std::string> &code, std::string &why)
{
    // After a failure code may still hold the bytes of lines that came before the failing one.
    code.clear();
    // The assemblers take at most 32 source files a run.
    for (size_t first = 0; first < lines.size(); first += 32) {
        // The last batch may be short: 70 lines run as 32, 32 and 6.
        size_t n = std::min<size_t>(32, lines.size() - first);
        ktest::tempdir dir;
        std::vector<std::string> args = {"-O=out.r"};
        for (size_t i = 0; i < n; i++) {
            std::string name = "l" + std::to_string(i) + ".a";
            dir.write(name, " psect m" + std::to_string(i) + ",0,0,1,0,0\n" + lines[first + i] + "\n" + tail +
                                " ends\n");
            args.push_back(name);
        }
        ktest::runresult r = ktest::run(asmprog, args, "", dir.path, 60);
        if (r.status != 0 || r.out.find("Errors: 00000\n") == std::string::npos || !dir.exists("out.r")) {
            why = asmprog + " failed:\n" + r.out + r.err;
            return false;
        }
        std::vector<rof::psect> ps;
        if (!rof::read(dir.read("out.r"), ps, why))
            return false;
        // Psects are matched to lines by position alone, so one too few or too many would pair
        // code with the wrong line.
        if (ps.size() != n) {
            why = "psect count " + std::to_string(ps.size());
            return false;
        }
        // Each source file has its own error count: the one in its psect.
        for (size_t i = 0; i < n; i++) {
            if (ps[i].asmerrs != 0) {
                why = asmprog + ": " + std::to_string(ps[i].asmerrs) + " errors in " + lines[first + i] + "\n" +
                      r.out;
                return false;
            }
            code.push_back(ps[i].code);
        }
    }
    return true;
}

int notelen(const std::string &line)
{
    // " asr.b #5,d0 :2" gives 2. The blank before the colon matters: the colon inside {3:6} is not
    // taken for a note.
    size_t at = line.rfind(" :");
    if (at == std::string::npos)
        return 4;
    return std::stoi(line.substr(at + 2));
}

bool gnubytes(const std::vector<std::string> &lines, std::string &code, std::string &why)
{
    ktest::tempdir dir;
    std::string src;
    for (const std::string &l : lines) {
        std::string t = l;
        // The length note is for notelen only and is cut off before GNU as sees the line.
        size_t at = t.rfind(" :");
        if (at != std::string::npos)
            t.resize(at);
        src += t + "\n";
    }
    dir.write("x.s", src);
    ktest::runresult r = ktest::run("/usr/bin/m68k-linux-gnu-as",
                                    {"-m68020", "-m68881", "--register-prefix-optional", "-o", "x.o", "x.s"},
                                    "", dir.path);
    if (r.status != 0) {
        why = "GNU as failed:\n" + r.out + r.err + src;
        return false;
    }
    r = ktest::run("/usr/bin/m68k-linux-gnu-objcopy", {"-O", "binary", "-j", ".text", "x.o", "x.bin"}, "",
                   dir.path);
    if (r.status != 0) {
        why = "objcopy failed:\n" + r.out + r.err;
        return false;
    }
    code = dir.read("x.bin");
    return true;
}

} // namespace kcctest
