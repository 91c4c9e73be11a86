/*
 * Runs one program case in a temporary folder and compares its output, status and remaining files
 * with what the case expects. The text builders below supply expected output for such cases, so
 * they must match the compiler's wording to the byte.
 */
#include "progcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kcctest {

void checkclean(const ktest::progcase &c)
{
    SCOPED_TRACE("case: " + c.name);
    ktest::tempdir dir;
    namespace fs = std::filesystem;
    // Names may contain subfolders, which have to exist before the file is written.
    for (auto &[name, bytes] : c.files) {
        fs::create_directories(fs::path(dir.at(name)).parent_path());
        dir.write(name, bytes);
    }
    ktest::runresult r = ktest::run(c.prog, c.args, c.in, dir.path, 20);
    EXPECT_FALSE(r.timedout);
    EXPECT_FALSE(r.signaled) << r.err;
    // ktest::any in a case switches off that one comparison.
    if (c.out != ktest::any) {
        EXPECT_EQ(r.out, c.out);
    }
    if (c.err != ktest::any) {
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> want;
    for (auto &f : c.files)
        want.push_back(f.first);
    for (auto &[name, bytes] : c.outfiles) {
        want.push_back(name);
        EXPECT_TRUE(dir.exists(name)) << "no file " << name;
        // A missing file has already failed above; the second test avoids reading it.
        if (bytes != ktest::any && dir.exists(name)) {
            EXPECT_EQ(dir.read(name), bytes) << "file " << name;
        }
    }
    std::sort(want.begin(), want.end());
    // A file both given and rewritten by the run is listed twice, and the folder holds it once.
    want.erase(std::unique(want.begin(), want.end()), want.end());
    std::vector<std::string> have;
    // Directories are skipped, so the subfolders made above do not count as leftovers.
    for (auto &e : fs::recursive_directory_iterator(dir.path))
        if (!e.is_directory())
            have.push_back(fs::relative(e.path(), dir.path).string());
    // Directory iteration has no fixed order, so both lists are sorted before comparing.
    std::sort(have.begin(), have.end());
    EXPECT_EQ(have, want) << "files left in the folder";
}

std::string usagetext(const std::string &prog)
{
    std::string u = ktest::binpath(prog) + " {opts} [file] {opts}\nOptions:\n";
    if (prog == "kcc020")
        u += "\t-b\t\t\tGenerate code for CPU32 family\n";
    u += "\t-c\t\t\tOptimize common sub-expressions\n"
         "\t-g\t\t\tGenerate symbolic debugging code\n"
         "\t-k\t\t\tForce long PC-relative references\n"
         "\t-o=<path>\tCode output pathname\n"
         "\t-p\t\t\tGenerate profiler code\n"
         "\t-r\t\t\tSet variable storage class to REMOTE\n"
         "\t-s\t\t\tNo runtime stack checking\n"
         "\t-t\t\t\tUse math library (default uses math trap handler)\n";
    if (prog == "kcc020")
        u += "\t-t881\t\tUse 68881 math coprocessor\n";
    return u;
}

// col is the number of blanks before the caret, so 0 puts it under the first character; it must
// not be negative, since the cast would make it a huge length.
std::string diag(int line, const std::string &text, const std::string &src, int col)
{
    return "\"\", line " + std::to_string(line) + ": ****  " + text + " ****\n" + src + "\n" +
           std::string(size_t(col), ' ') + "^\n";
}

} // namespace kcctest
