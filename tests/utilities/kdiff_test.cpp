// kdiff: difference lines, summaries, lengths and the silent verdict.
#include "runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {

using ktest::progcase;

// Expected on standard error: alone with status 0 for -?, and ahead of the specific message with
// status 1 when the options or the number of files are wrong. A file that can't be opened or read
// gives its message without it.
const std::string usage =
    "Syntax: kdiff [<opts>] <path1> <path2> [<opts>]\n"
    "Function: compare two files\n"
    "Options:\n"
    "     -b=<size>  buffer size\n"
    "     -s         silent mode/aborts with error on first mismatch\n"
    "     -x         defaults to current execution directory\n";

// Wanted once, before the first difference line, however many follow; when the compared bytes are
// equal it is absent, even if one file is longer.
const std::string heading =
    "\nDifferences\n"
    "           (hex)  (ascii)\n"
    "byte      #1  #2  #1  #2\n"
    "========  ==  ==  ==  ==\n";

// Both counts are eight hex digits, so 5000 bytes are written 00001388. Counting stops at the end
// of the shorter file: abcdef against abXd gives 00000004 and 00000001.
std::string summary(const std::string &compared, const std::string &different)
{
    return "\nBytes compared:  " + compared + "\nBytes different: " + different + "\n";
}

// Each case gives a label, the program, its arguments, standard input, the files to create, then
// the expected output, error text and status. Without -s a difference still ends with status 0;
// with -s the output stays empty and a difference or an unequal length gives status 1.
TEST(kdiff, compares)
{
    std::string big(5000, 'q'), big2 = big;
    // Offset 4100 is 0x1004, four bytes past two runs of 2048, so it has to be counted over the
    // whole file and not within a buffer. The -b=1 case expects the same text, as the buffer size
    // must not show in the result.
    big2[4100] = 'r';
    std::string chunk(2048, 'p');
    progcase cases[] = {
        {"equal", "kdiff", {"a", "b"}, "", {{"a", "abc"}, {"b", "abc"}}, summary("00000003", "00000000"), "", 0, {}},
        {"both empty", "kdiff", {"a", "b"}, "", {{"a", ""}, {"b", ""}}, summary("00000000", "00000000"), "", 0, {}},
        {"byte 0", "kdiff", {"a", "b"}, "", {{"a", "Abc"}, {"b", "abc"}},
         heading + "00000000  41  61   A   a\n" + summary("00000003", "00000001"), "", 0, {}},
        {"visible forms", "kdiff", {"a", "b"}, "", {{"a", "\x0A\x41\x80"}, {"b", "\x80\x0A\x41"}},
         heading + "00000000  0a  80  ^J  ??\n00000001  41  0a   A  ^J\n00000002  80  41  ??   A\n" +
             summary("00000003", "00000003"),
         "", 0, {}},
        {"across chunks", "kdiff", {"a", "b"}, "", {{"a", big}, {"b", big2}},
         heading + "00001004  71  72   q   r\n" + summary("00001388", "00000001"), "", 0, {}},
        {"prefix of a whole chunk", "kdiff", {"a", "b"}, "", {{"a", chunk}, {"b", chunk + "tail"}},
         summary("00000800", "00000000") + "\nb is longer\n", "", 0, {}},
        {"first longer", "kdiff", {"a", "b"}, "", {{"a", "abcdef"}, {"b", "abXd"}},
         heading + "00000002  63  58   c   X\n" + summary("00000004", "00000001") + "\na is longer\n", "", 0, {}},
        {"silent prefix", "kdiff", {"-s", "a", "b"}, "", {{"a", chunk}, {"b", chunk + "tail"}}, "",
         "files are NOT the same\n", 1, {}},
        {"silent short first", "kdiff", {"a", "b", "-S"}, "", {{"a", "ab"}, {"b", "abc"}}, "",
         "files are NOT the same\n", 1, {}},
        {"silent equal", "kdiff", {"-s", "a", "b"}, "", {{"a", big}, {"b", big}}, "", "", 0, {}},
        {"silent differ", "kdiff", {"-s", "a", "b"}, "", {{"a", big}, {"b", big2}}, "", "files are NOT the same\n", 1, {}},
        {"-b=1", "kdiff", {"-b=1", "a", "b"}, "", {{"a", big}, {"b", big2}},
         heading + "00001004  71  72   q   r\n" + summary("00001388", "00000001"), "", 0, {}},
        {"-sb31", "kdiff", {"-sb31", "a", "b"}, "", {{"a", big}, {"b", big}}, "", "", 0, {}},
        {"-b=32", "kdiff", {"-b=32", "a", "b"}, "", {}, "", usage + "kdiff: missing size for -b option\n", 1, {}},
        {"-b=0", "kdiff", {"-b=0", "a", "b"}, "", {}, "", usage + "kdiff: missing size for -b option\n", 1, {}},
        {"-b absurd", "kdiff", {"-b=99999999999", "a", "b"}, "", {}, "", usage + "kdiff: missing size for -b option\n", 1, {}},
        {"-b", "kdiff", {"-b", "a", "b"}, "", {}, "", usage + "kdiff: missing size for -b option\n", 1, {}},
        {"-x", "kdiff", {"-x", "a", "b"}, "", {}, "", usage + "kdiff: unknown option 'x'\n", 1, {}},
        {"-sX", "kdiff", {"a", "b", "-sX"}, "", {}, "", usage + "kdiff: unknown option 'X'\n", 1, {}},
        {"usage", "kdiff", {"-?"}, "", {}, "", usage, 0, {}},
        {"one file", "kdiff", {"a"}, "", {}, "", usage + "kdiff: two files must be specified\n", 1, {}},
        {"three files", "kdiff", {"a", "b", "c"}, "", {}, "", usage + "kdiff: too many file names\n", 1, {}},
        {"missing first", "kdiff", {"nope", "b"}, "", {{"b", ""}}, "", "kdiff: can't open \"nope\".\n", ENOENT, {}},
        {"missing second", "kdiff", {"a", "nope"}, "", {{"a", ""}}, "", "kdiff: can't open \"nope\".\n", ENOENT, {}},
    };
    for (auto &c : cases)
        ktest::check(c);
}

TEST(kdiff, pipes_and_errors)
{
    ktest::tempdir d;
    d.write("f", "abcd");
    std::string kdiff = ktest::binpath("kdiff");
    // A pipe that hands its bytes over in two reads is still one file.
    auto r = ktest::run("/bin/sh", {"-c", "(printf ab; sleep 0.2; printf cd) | " + kdiff + " f /dev/stdin"}, "", d.path);
    // Taking the first short read as the end of the file would give 00000002 here and report f as
    // longer.
    EXPECT_EQ(r.out, summary("00000004", "00000000"));
    EXPECT_EQ(r.status, 0);
    r = ktest::run("/bin/sh", {"-c", "(printf ab; sleep 0.2; printf cd) | " + kdiff + " -s /dev/stdin f"}, "", d.path);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // In silent mode the first difference ends the reading, so an endless
    // second file does not keep it going.
    r = ktest::run("/bin/sh", {"-c", "yes 2>/dev/null | " + kdiff + " -s f /dev/stdin"}, "", d.path, 10);
    // The first byte from yes is y against the a in f, so the verdict is settled at once; a kdiff
    // that read on would never reach an end of file.
    EXPECT_FALSE(r.timedout);
    EXPECT_EQ(r.err, "files are NOT the same\n");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(mkdir(d.at("dir").c_str(), 0755), 0);
    // A directory can be opened for reading but not read, so the message is a read error and the
    // status is the errno value EISDIR.
    r = ktest::run("kdiff", {"f", "dir"}, "", d.path);
    EXPECT_EQ(r.err, "kdiff: read error on \"dir\".\n");
    EXPECT_EQ(r.status, EISDIR);
}

} // namespace
