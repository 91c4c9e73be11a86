// kpeek: the dump form, duplicate folding and headings.
#include "runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

using ktest::progcase;

// The leading newline sets a blank line before each heading, so a second one later in a dump is
// this same string again.
const std::string heading =
    "\nAddr   0 1  2 3  4 5  6 7  8 9  A B  C D  E F 0 2 4 6 8 A C E\n"
    "----  ---- ---- ---- ---- ---- ---- ---- ---- ----------------\n";

const std::string usage =
    "Syntax: kpeek [opts] <path> [<starting byte>] [opts]\n"
    "Function: formatted display of contents of a device\n"
    "Options:\n"
    "  -c = don't compress duplicate lines\n"
    "  -d = path is a directory\n"
    "  -x = path implies execution directory\n";

// A full line of 16 equal bytes b (b printable or shown as '.').
std::string line(unsigned off, unsigned b)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x  ", off & 0xFFFF);
    char pair[8];
    // Each group shows two bytes and a space. Eight of them make 16 bytes in 40 columns, with the
    // last space setting off the text column.
    std::snprintf(pair, sizeof pair, "%02x%02x ", b, b);
    std::string l = hex;
    for (int i = 0; i < 8; ++i)
        l += pair;
    // Bytes from 0x80 up would pass unchanged here, while kpeek shows them with the high bit off,
    // so b stays below 0x80 and the high bit case spells out its line.
    char c = (b < 0x20 || b == 0x7F) ? '.' : static_cast<char>(b);
    return l + std::string(16, c) + "\n";
}

std::string dup(int n)
{
    char s[64];
    // n counts the repeats left out, not the line printed before them: 48 zeros give one line and
    // dup(2).
    std::snprintf(s, sizeof s, "         *** %5d. duplicate lines ***\n", n);
    return s;
}

std::string rows(int from, int to)   // lines of bytes from..to, 16 each
{
    std::string s;
    for (int b = from; b <= to; ++b)
        s += std::string(16, static_cast<char>(b));
    return s;
}

TEST(kpeek, dumps)
{
    std::string seventeen, seventeenout = heading;
    for (int k = 0; k < 17; ++k) {
        seventeen += std::string(16, static_cast<char>('A' + k));
        // A heading covers 16 lines, so the 17th line, at offset 0x100, gets a new one.
        if (k == 16)
            seventeenout += heading;
        seventeenout += line(16 * static_cast<unsigned>(k), 'A' + static_cast<unsigned>(k));
    }
    // 15 lines, a folded run counted as the 16th line, then a heading.
    std::string folded = rows('a', 'o') + rows('o', 'o') + rows('o', 'o') + rows('p', 'p');
    std::string foldedout = heading;
    for (int k = 0; k < 15; ++k)
        foldedout += line(16 * static_cast<unsigned>(k), 'a' + static_cast<unsigned>(k));
    foldedout += dup(2) + heading + line(0x110, 'p');
    std::string wrap = std::string(0x10000, '\0') + std::string(16, 'A');
    // Short lines are padded so that the text column stays put, five columns per missing pair: 24
    // zeros leave four pairs, 20 columns, to fill on the second line, and the single byte 41
    // leaves 38.
    progcase cases[] = {
        {"empty", "kpeek", {"f"}, "", {{"f", ""}}, "", "", 0, {}},
        {"48 zeros", "kpeek", {"f"}, "", {{"f", std::string(48, '\0')}}, heading + line(0, 0) + dup(2), "", 0, {}},
        {"48 zeros -c", "kpeek", {"-c", "f"}, "", {{"f", std::string(48, '\0')}},
         heading + line(0, 0) + line(0x10, 0) + line(0x20, 0), "", 0, {}},
        {"short last block", "kpeek", {"f"}, "", {{"f", std::string(24, '\0')}},
         heading + line(0, 0) + "0010  0000 0000 0000 0000 " + std::string(20, ' ') + "........\n", "", 0, {}},
        {"17 lines", "kpeek", {"f"}, "", {{"f", seventeen}}, seventeenout, "", 0, {}},
        {"duplicate message is a line", "kpeek", {"f"}, "", {{"f", folded}}, foldedout, "", 0, {}},
        {"start offset", "kpeek", {"f", "100"}, "", {{"f", std::string(0x100, 'x') + "0123456789abcdef"}},
         heading + "0100  3031 3233 3435 3637 3839 6162 6364 6566 0123456789abcdef\n", "", 0, {}},
        {"later argument replaces the offset", "kpeek", {"f", "8", "10"}, "", {{"f", rows('a', 'b')}},
         heading + line(0x10, 'b'), "", 0, {}},
        {"offsets modulo 64K", "kpeek", {"f", "fff0"}, "", {{"f", wrap}}, heading + line(0xFFF0, 0) + line(0, 'A'), "",
         0, {}},
        {"standard input", "kpeek", {}, std::string(48, '\0'), {}, heading + line(0, 0) + dup(2), "", 0, {}},
        {"high bit characters", "kpeek", {"f"}, "", {{"f", std::string(16, '\xC1')}}, heading +
         "0000  c1c1 c1c1 c1c1 c1c1 c1c1 c1c1 c1c1 c1c1 AAAAAAAAAAAAAAAA\n", "", 0, {}},
        {"-d", "kpeek", {"-d", "f"}, "", {}, usage, "", 0, {}},
        {"-x", "kpeek", {"f", "-cx"}, "", {}, usage, "", 0, {}},
        {"lone dash", "kpeek", {"-", "f"}, "", {{"f", "A"}}, heading + "0000  41" + std::string(38, ' ') + "A\n", "", 0, {}},
        {"missing", "kpeek", {"nope"}, "", {}, "can't open nope\n", "", ENOENT, {}},
    };
    for (auto &c : cases)
        ktest::check(c);
}

TEST(kpeek, pipes_and_errors)
{
    ktest::tempdir d;
    std::string kpeek = ktest::binpath("kpeek");
    // Bytes that reach a pipe in two writes still fill one line.
    auto r = ktest::run("/bin/sh", {"-c", "(printf abc; sleep 0.2; printf def) | " + kpeek}, "", d.path);
    // Six bytes take 14 columns as hexadecimal, and 26 spaces bring the text to its usual column.
    EXPECT_EQ(r.out, heading + "0000  6162 6364 6566" + std::string(26, ' ') + "abcdef\n");
    // A start offset on a pipe skips the bytes before it.
    r = ktest::run("/bin/sh", {"-c", "printf 0123456789abcdefXY | " + kpeek + " /dev/stdin 10"}, "", d.path);
    // The offset 10 is hexadecimal, so 16 of the 18 bytes are skipped and X and Y remain, still
    // labelled with their offset in the input.
    EXPECT_EQ(r.out, heading + "0010  5859" + std::string(36, ' ') + "XY\n");
    ASSERT_EQ(mkdir(d.at("dir").c_str(), 0755), 0);
    // Reading a directory fails with EISDIR, which becomes the exit status. No heading may appear,
    // since no data came before the failure.
    r = ktest::run("kpeek", {"dir"}, "", d.path);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, EISDIR);
}

} // namespace
