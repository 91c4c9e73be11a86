// ksrec and kunsrec: records against GNU objcopy, round trips, and the
// command lines with their messages.
#include "runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <sys/stat.h>

namespace {

using ktest::any;
using ktest::progcase;

// The comparisons need this cross objcopy at exactly this path; no test is skipped when it is
// absent.
const std::string objcopy = "/usr/bin/m68k-linux-gnu-objcopy";

std::string testbytes(std::size_t n)
{
    std::string s;
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        // A linear congruential generator with a fixed start, wrapping at 32 bits, so each run
        // sees the same bytes. The bits from 16 up are used because the low bits of such a
        // generator repeat after short periods.
        x = x * 1103515245 + 12345;
        s.push_back(static_cast<char>(x >> 16));
    }
    return s;
}

// The lines of an S-record text from the second on, line ends aside.
std::string fromsecond(const std::string &text)
{
    std::string out;
    // The first line is dropped because objcopy puts a file name in its S0 record, where ksrec
    // writes an empty one. A text without a newline has no second line and gives an empty result.
    std::size_t nl = text.find('\n');
    if (nl == std::string::npos)
        return out;
    // objcopy ends its records with CR LF and ksrec with LF alone, so the CR has to go before the
    // texts can be equal.
    for (char c : text.substr(nl + 1))
        if (c != '\r')
            out.push_back(c);
    return out;
}

// 31, 32 and 33 lie around the 32 data bytes of a full record. 70000 passes 65536, so 16-bit
// addresses start over within it.
const std::size_t sizes[] = {0, 1, 31, 32, 33, 70000};

TEST(srec, matches_objcopy)
{
    // objcopy picks the shortest record type that holds the addresses. Loading at 0x10000
    // therefore makes it write S2, while S3 has to be forced. ksrec reads its address as
    // hexadecimal, so 10000 means the same place.
    struct { const char *type; const char *addr; std::vector<std::string> gnu; } forms[] = {
        {"-s1", "-a=0", {}},
        {"-s2", "-a=10000", {"--change-section-address", ".data+0x10000"}},
        {"-s3", "-a0", {"--srec-forceS3"}},
    };
    for (std::size_t n : sizes) {
        if (n == 0)
            continue;   // objcopy refuses an empty input
        for (auto &f : forms) {
            if (n > 0x10000 && std::string(f.type) == "-s1")
                continue;   // objcopy would change to S2 there
            SCOPED_TRACE(std::to_string(n) + " " + f.type);
            ktest::tempdir d;
            d.write("in.bin", testbytes(n));
            auto r = ktest::run("ksrec", {f.type, f.addr, "in.bin", "ours.s"}, "", d.path);
            ASSERT_EQ(r.status, 0) << r.err;
            // The length must equal ksrec's 32 data bytes per record, or the lines would break at
            // other places.
            std::vector<std::string> args = {"-I", "binary", "-O", "srec", "--srec-len=32"};
            args.insert(args.end(), f.gnu.begin(), f.gnu.end());
            args.push_back("in.bin");
            args.push_back("gnu.s");
            auto g = ktest::run(objcopy, args, "", d.path);
            ASSERT_EQ(g.status, 0) << g.err;
            std::string ours = d.read("ours.s");
            EXPECT_EQ(ours.substr(0, 11), "S0030000FC\n");
            EXPECT_EQ(fromsecond(ours), fromsecond(d.read("gnu.s")));
        }
    }
}

TEST(srec, round_trips)
{
    for (std::size_t n : sizes) {
        for (std::string type : {"-s1", "-s2", "-s3"}) {
            SCOPED_TRACE(std::to_string(n) + " " + type);
            ktest::tempdir d;
            std::string bytes = testbytes(n);
            d.write("in.bin", bytes);
            auto r = ktest::run("ksrec", {type, "in.bin", "rec.s"}, "", d.path);
            ASSERT_EQ(r.status, 0) << r.err;
            // S1 at 70000 bytes repeats addresses from 0000, yet the bytes must still come back,
            // since kunsrec writes the data in the order of the records.
            r = ktest::run("kunsrec", {"rec.s", "back.bin"}, "", d.path);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out + r.err, "");
            EXPECT_TRUE(d.read("back.bin") == bytes);
            // GNU objcopy reads the records back to the same bytes where
            // every address is distinct (not so for S1 past 64 KB).
            if (n == 0 || (type == "-s1" && n > 0x10000))
                continue;
            auto g = ktest::run(objcopy, {"-I", "srec", "-O", "binary", "rec.s", "gnu.bin"}, "", d.path);
            EXPECT_EQ(g.status, 0) << g.err;
            EXPECT_TRUE(d.read("gnu.bin") == bytes);
        }
    }
}

TEST(srec, pipes)
{
    // Standard input to standard output, both ways, in a pipe that hands
    // out partial reads.
    std::string bytes = testbytes(70000);
    ktest::tempdir d;
    auto r = ktest::run("ksrec", {"-s3"}, bytes, d.path);
    ASSERT_EQ(r.status, 0);
    auto u = ktest::run("kunsrec", {}, r.out, d.path);
    EXPECT_EQ(u.status, 0);
    EXPECT_TRUE(u.out == bytes);
}

std::string seq(int from, int to)
{
    std::string s;
    for (int i = from; i <= to; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

const std::string ksrecusage =
    "Syntax: ksrec [<opts>] [<inpath>] [<outpath>] [<opts>]\n"
    "Function: convert file to S record format\n"
    "Options:\n"
    "     -a=<num>  specify load address\n"
    "     -x        get file from execution directory\n"
    "     -s[=]<n>\t specify S-record type (1 is default)\n";

TEST(srec, ksrec_cases)
{
    // The length is given because a plain "\x00" would end at its NUL and make an empty string.
    const std::string one = std::string("\x00", 1);
    // 33 bytes at 0x1000: count 0x23 is 2 address bytes, 32 data bytes and the checksum. The last
    // byte goes to 0x1020, and 04+10+20+20 is 0x54, which inverts to AB.
    const std::string rec33 =
        "S0030000FC\n"
        "S1231000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FDC\n"
        "S104102020AB\n"
        "S9030000FC\n";
    // In -xaf0 the letter x is followed by a, which takes the rest as the hexadecimal number F0.
    // S1 keeps the low 16 bits of 1FFF0, and 04+FF+F0+55 is 0x248, so the checksum is B7. A
    // refused output leaves the existing file as it was.
    progcase cases[] = {
        {"empty input", "ksrec", {"in", "out"}, "", {{"in", ""}}, "", "", 0, {{"out", "S0030000FC\nS9030000FC\n"}}},
        {"empty S2", "ksrec", {"-s2"}, "", {}, "S0030000FC\nS804000000FB\n", "", 0, {}},
        {"empty S3", "ksrec", {"-s=3"}, "", {}, "S0030000FC\nS70500000000FA\n", "", 0, {}},
        {"33 bytes", "ksrec", {"-a=1000", "in"}, "", {{"in", seq(0, 32)}}, rec33, "", 0, {}},
        {"options after names", "ksrec", {"in", "-A=1000"}, "", {{"in", seq(0, 32)}}, rec33, "", 0, {}},
        {"S1 above 64K", "ksrec", {"-s1", "-a=1FFF0"}, "U", {}, "S0030000FC\nS104FFF055B7\nS9030000FC\n", "", 0, {}},
        {"-a=FF", "ksrec", {"-a=FF"}, one, {}, "S0030000FC\nS10400FF00FC\nS9030000FC\n", "", 0, {}},
        {"-aFF", "ksrec", {"-aFF"}, one, {}, "S0030000FC\nS10400FF00FC\nS9030000FC\n", "", 0, {}},
        {"-af0", "ksrec", {"-xaf0"}, one, {}, "S0030000FC\nS10400F0000B\nS9030000FC\n", "", 0, {}},
        {"-aXYZ", "ksrec", {"-aXYZ"}, one, {}, "S0030000FC\nS104000000FB\nS9030000FC\n", "", 0, {}},
        {"usage", "ksrec", {"-?"}, "", {}, "", ksrecusage, 0, {}},
        {"unknown", "ksrec", {"-xQ"}, "", {}, "", ksrecusage + "ksrec: unknown option 'Q'\n", 1, {}},
        {"type 4", "ksrec", {"-s4"}, "", {}, "", "ksrec: S-record types 1, 2, or 3 only\n", 1, {}},
        {"type 0", "ksrec", {"-s=0"}, "", {}, "", "ksrec: S-record types 1, 2, or 3 only\n", 1, {}},
        {"type absurd", "ksrec", {"-s99999999999"}, "", {}, "", "ksrec: S-record types 1, 2, or 3 only\n", 1, {}},
        {"type missing", "ksrec", {"-s"}, "", {}, "", "ksrec: S-record types 1, 2, or 3 only\n", 1, {}},
        {"too many", "ksrec", {"a", "b", "c"}, "", {}, "", ksrecusage + "ksrec: too many files\n", 1, {}},
        {"missing input", "ksrec", {"nope", "out"}, "", {}, "", "ksrec: can't open \"nope\". ", ENOENT, {}},
        {"existing output", "ksrec", {"in", "out"}, "", {{"in", "x"}, {"out", "keep"}}, "",
         "ksrec: \"out\" already exists\n", 1, {{"out", "keep"}}},
        {"output not creatable", "ksrec", {"in", "no/out"}, "", {{"in", "x"}}, "", "ksrec: can't open \"no/out\". ",
         ENOENT, {}},
    };
    for (auto &c : cases)
        ktest::check(c);
}

// Printed for -? and before an unknown option, but not before the message about too many files,
// where ksrec does print its usage.
const std::string kunsrecusage =
    "Syntax: kunsrec [<opts>] [<inpath>] [<outpath>]\n"
    "Function: converts S record to binary file\n";

TEST(srec, kunsrec_cases)
{
    const std::string good = "S104000001FA\n";
    // The record after S9 has a wrong checksum, so reading on would show. A failed record is left
    // out and the rest go on, with status 1 at the end. The two long lines fix the piece length at
    // 100 characters: after 100 x's the record starts a new piece, after 98 the first piece ends
    // in S1, a failure, and the remaining digits are no record.
    progcase cases[] = {
        {"header only", "kunsrec", {"in", "out"}, "", {{"in", "S0030000FC\n"}}, "", "", 0, {{"out", ""}}},
        {"stops at S9", "kunsrec", {}, "S104000001FA\nS9030000FC\nS104000001FB\n", {}, "\x01", "", 0, {}},
        {"reads past S7 and S8", "kunsrec", {}, "S70500000000FA\nS804000000FB\nS104000001FA\n", {}, "\x01", "", 0, {}},
        {"addresses not used", "kunsrec", {}, "S1041000AB40\nS104000001FA\n", {}, "\xAB\x01", "", 0, {}},
        {"one wrong digit", "kunsrec", {}, "S104000001FA\nS104000102F9\nS104000003F8\n", {}, "\x01\x03",
         "checksum failure\n", 1, {}},
        {"short record", "kunsrec", {}, "S1100000414243\nS104000001FA\n", {}, "\x01", "checksum failure\n", 1, {}},
        {"not hexadecimal", "kunsrec", {}, "S1040000:1FA\n", {}, "", "checksum failure\n", 1, {}},
        {"lower case", "kunsrec", {}, "s1050000abcd82\n", {}, "\xAB\xCD", "", 0, {}},
        {"CR LF and no last newline", "kunsrec", {}, "S104000001FA\r\nS104000002F9", {}, "\x01\x02", "", 0, {}},
        {"long line in pieces", "kunsrec", {}, std::string(100, 'x') + good, {}, "\x01", "", 0, {}},
        {"long line cut", "kunsrec", {}, std::string(98, 'x') + good, {}, "", "checksum failure\n", 1, {}},
        {"lone dash", "kunsrec", {"-", "in"}, "", {{"in", good}}, "\x01", "", 0, {}},
        {"usage", "kunsrec", {"-?"}, "", {}, "", kunsrecusage, 0, {}},
        {"unknown", "kunsrec", {"-q"}, "", {}, "", kunsrecusage + "kunsrec: unknown option 'q'\n", 1, {}},
        {"too many", "kunsrec", {"a", "b", "c"}, "", {}, "", "kunsrec: too many files\n", 1, {}},
        {"missing input", "kunsrec", {"nope"}, "", {}, "", "kunsrec: can't open \"nope\". ", ENOENT, {}},
        {"existing output", "kunsrec", {"in", "out"}, "", {{"in", good}, {"out", "keep"}}, "",
         "kunsrec: \"out\" already exists. ", 1, {{"out", "keep"}}},
        {"output not creatable", "kunsrec", {"in", "no/out"}, "", {{"in", good}}, "",
         "kunsrec: can't create \"no/out\". ", ENOENT, {}},
    };
    for (auto &c : cases)
        ktest::check(c);
}

TEST(srec, garbage)
{
    // Noise, cut records and every cut of a good record: each line is a
    // record, a failure or nothing, never a read past its end.
    std::string noise = testbytes(5000);
    std::string rec = "S1130000437D9BD9BE9150D65F09917442F731125A\n";
    std::string cuts;
    // The cuts run from 0 to 41 characters, so the whole record of 42 is not among them and none
    // may yield data.
    for (std::size_t n = 0; n + 1 < rec.size(); ++n)
        cuts += rec.substr(0, n) + "\n";
    for (const std::string &in : {noise, cuts, std::string("S1"), std::string("s"), std::string(1000, 'S')}) {
        ktest::tempdir d;
        auto r = ktest::run("kunsrec", {}, in, d.path);
        EXPECT_FALSE(r.signaled);
        EXPECT_TRUE(r.status == 0 || r.status == 1);
    }
    ktest::tempdir d;
    auto r = ktest::run("kunsrec", {}, cuts, d.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string fails;
    // The empty line and a lone S are ignored, which leaves the 40 cuts of 2 to 41 characters as
    // failures.
    for (std::size_t n = 2; n + 1 < rec.size(); ++n)   // "S1" on: too short for the count
        fails += "checksum failure\n";
    EXPECT_EQ(r.err, fails);
}

TEST(srec, end_record_ends_at_once)
{
    // Records from an input that stays open: the S9 line ends the run
    // without waiting for more input.
    ktest::tempdir d;
    // The writer holds the FIFO open for 4 seconds after the S9 line. Its other streams go to
    // /dev/null, so that it does not keep the test's own pipes open after kunsrec ends.
    std::string script = "mkfifo f; (printf 'S104000001FA\\nS9030000FC\\n'; sleep 4) >f 2>/dev/null </dev/null & exec " +
                         ktest::binpath("kunsrec") + " f";
    auto t0 = std::chrono::steady_clock::now();
    auto r = ktest::run("/bin/sh", {"-c", script}, "", d.path);
    auto secs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.out, "\x01");
    EXPECT_EQ(r.status, 0);
    // The measured time is in milliseconds. The limit lies below the writer's 4 seconds, so a run
    // that waits for the end of the input fails.
    EXPECT_LT(secs, 3000);
}

TEST(srec, unreadable_and_full)
{
    ktest::tempdir d;
    ASSERT_EQ(mkdir(d.at("dir").c_str(), 0755), 0);
    // A directory can be opened for reading but not read, so the failure comes at the first read,
    // and its errno is the status.
    auto r = ktest::run("ksrec", {"dir", "out"}, "", d.path);
    EXPECT_EQ(r.err, "ksrec: error reading \"dir\". ");
    EXPECT_EQ(r.status, EISDIR);
    // Another output name keeps clear of a file the run before may have left, which would draw
    // "already exists" instead.
    r = ktest::run("kunsrec", {"dir", "out2"}, "", d.path);
    EXPECT_EQ(r.err, "kunsrec: error reading \"dir\". ");
    EXPECT_EQ(r.status, EISDIR);
    // A full device must not pass for a finished conversion.
    r = ktest::run("/bin/sh", {"-c", "exec " + ktest::binpath("ksrec") + " >/dev/full"}, "abc", d.path);
    // Opening /dev/full works and each write to it fails with ENOSPC. Output this small may wait
    // in a buffer until the end, so the error has to be caught there too.
    EXPECT_EQ(r.err, "ksrec: error writing \"standard output\". ");
    EXPECT_EQ(r.status, ENOSPC);
    r = ktest::run("/bin/sh", {"-c", "exec " + ktest::binpath("kunsrec") + " >/dev/full"}, "S104000001FA\n", d.path);
    EXPECT_EQ(r.err, "kunsrec: error writing \"standard output\". ");
    EXPECT_EQ(r.status, ENOSPC);
}

} // namespace
