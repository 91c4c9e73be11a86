// The pure routines of the utilities, against the values their
// definitions give.
#include "kdiff.h"
#include "kmend.h"
#include "kpeek.h"
#include "ksrec.h"
#include "kunsrec.h"
#include "util.h"

#include "runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <cstring>
#include <string>

namespace {

TEST(routines, hexval)
{
    // A character that is no digit ends the number, even in first place: "=12" gives 0, so a
    // caller that allows an equals sign has to step over it first.
    struct { const char *text; std::uint32_t value; } cases[] = {
        {"FF", 0xFF}, {"ff", 0xFF}, {"f0", 0xF0}, {"XYZ", 0}, {"", 0},
        {"1g2", 1}, {"0100", 0x100}, {"DEADBEEF", 0xDEADBEEF},
        {"123456789", 0x23456789},   // the ninth digit shifts the first out
        {"fffffffff0", 0xFFFFFFF0}, {"=12", 0}, {"7fz", 0x7F},
    };
    for (auto &c : cases)
        EXPECT_EQ(kutil::hexval(c.text), c.value) << c.text;
}

TEST(routines, visible)
{
    // The result is two characters wide in each case, which the columns of kdiff rely on. -1
    // stands for no byte and looks the same as a space. 0x1F plus 0x40 is 0x5F, hence ^_.
    struct { int byte; const char *text; } cases[] = {
        {0x0A, "^J"}, {0x41, " A"}, {0x80, "??"}, {0x00, "^@"}, {0x1F, "^_"},
        {0x20, "  "}, {0x7E, " ~"}, {0x7F, "??"}, {0xFF, "??"}, {-1, "  "},
    };
    for (auto &c : cases)
        EXPECT_EQ(kdiff::visible(c.byte), c.text) << c.byte;
}

TEST(routines, samelen)
{
    std::string a(1000, 'x');
    // The positions lie around the 8-byte and 256-byte steps samelen takes. 300 needs all three of
    // its loops: one block of 256, five words up to 296, then four single bytes.
    for (std::size_t at : {0u, 1u, 7u, 8u, 255u, 256u, 300u, 999u}) {
        std::string b = a;
        b[at] = 'y';
        auto *pa = reinterpret_cast<const unsigned char *>(a.data());
        auto *pb = reinterpret_cast<const unsigned char *>(b.data());
        EXPECT_EQ(kdiff::samelen(pa, pb, a.size()), at);
        // With the length cut to at, the differing byte lies just past the end and must not count.
        EXPECT_EQ(kdiff::samelen(pa, pb, at), at);
    }
    auto *p = reinterpret_cast<const unsigned char *>(a.data());
    EXPECT_EQ(kdiff::samelen(p, p, a.size()), a.size());
}

// The count covers address, data and checksum, so S1 with one data byte has 04. For address 2345
// and data AB the sum 04+23+45+AB is 0x117; its low byte 17 inverts to E8.
TEST(routines, putsrec)
{
    // Checksums by hand: ones' complement of count + address + data bytes.
    struct { int type; std::uint32_t addr; std::string data; const char *line; } cases[] = {
        {1, 0x0000, "\x01", "S104000001FA\n"},
        {1, 0x12345, "\xAB", "S1042345ABE8\n"},      // only the low 16 bits count
        {2, 0x123456, std::string("\x00", 1), "S205123456005E\n"},
        {3, 0x89ABCDEF, "\x10\x20", "S30789ABCDEF1020D8\n"},
        {3, 0, "", "S30500000000FA\n"},
    };
    for (auto &c : cases) {
        char out[ksrec::maxline];
        std::size_t n = ksrec::putsrec(out, c.type, c.addr, reinterpret_cast<const unsigned char *>(c.data.data()),
                                       c.data.size());
        EXPECT_EQ(std::string(out, n), c.line);
    }
}

TEST(routines, chkline)
{
    using k = kunsrec::linekind;
    // A count says how many bytes follow it, so FF with two bytes left fails. S101FE has a correct
    // checksum but no room for the two address bytes and fails as well. S9 is the end record; S7
    // and S8 are passed over.
    struct { const char *line; k kind; std::string data; } cases[] = {
        {"S104000001FA\n", kunsrec::datarec, "\x01"},
        {"s104000001fa\n", kunsrec::datarec, "\x01"},            // lower case
        {"junk S104000001FA\r\n", kunsrec::datarec, "\x01"},     // text before S
        {"S205123456005E", kunsrec::datarec, std::string("\x00", 1)},
        {"S30789ABCDEF1020D8\n", kunsrec::datarec, "\x10\x20"},
        {"S104000001FB\n", kunsrec::failed, ""},                // wrong checksum
        {"S104000101FA\n", kunsrec::failed, ""},                // one wrong digit
        {"S1040000\n", kunsrec::failed, ""},                    // short of its count
        {"S10400G001FA\n", kunsrec::failed, ""},                // not hexadecimal
        {"S1FF0000\n", kunsrec::failed, ""},                    // count past the line
        {"S101FE\n", kunsrec::failed, ""},                      // too short for its address
        {"S1A3000000\n", kunsrec::failed, ""},                  // unverified but short
        {"S0030000FC\n", kunsrec::ignored, ""},
        {"S9030000FC\n", kunsrec::endrec, ""},
        {"S804000000FB\n", kunsrec::ignored, ""},
        {"S70500000000FA\n", kunsrec::ignored, ""},
        {"S5030001FB\n", kunsrec::ignored, ""},
        {"S9030000FD\n", kunsrec::failed, ""},                  // end record verified too
        {"no record here\n", kunsrec::ignored, ""},
        {"Sample\n", kunsrec::ignored, ""},                     // 'A' is no record type
        {"S", kunsrec::ignored, ""},
        {"\n", kunsrec::ignored, ""},
    };
    for (auto &c : cases) {
        unsigned char data[kunsrec::linemax];
        // No case expects 99 bytes, so chkline has to set n itself, to 0 for ignored and failed
        // lines too.
        std::size_t n = 99;
        k got = kunsrec::chkline(c.line, std::strlen(c.line), data, &n);
        EXPECT_EQ(got, c.kind) << c.line;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(data), n), c.data) << c.line;
    }
}

TEST(routines, dumpline)
{
    const unsigned char b[] = {0x4A, 0xFC, 0x00, 0x41, 0x7F, 0xC1, 0x20, 0x0A,
                               0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37};
    // The text column drops the high bit first: FC becomes 7C, '|', and C1 becomes 41, 'A'. What
    // is then a control character or 7F shows as a dot.
    EXPECT_EQ(kpeek::dumpline(0, b, 16),
              "0000  4afc 0041 7fc1 200a 3031 3233 3435 3637 J|.A.A .01234567\n");
    EXPECT_EQ(kpeek::dumpline(0x12345, b, 3),
              "2345  4afc 00" + std::string(33, ' ') + "J|.\n");
    EXPECT_EQ(kpeek::dumpline(0xFFF0, b, 2),
              "fff0  4afc " + std::string(35, ' ') + "J|\n");
}

TEST(routines, parity_and_kinds)
{
    kmend::modhdr h{};
    h.sync = 0x4AFC;
    EXPECT_EQ(kmend::chkparity(h), static_cast<std::uint16_t>(~0x4AFC));
    h.modsize = 0x12345678;
    h.ident = 0x8001;
    // modsize enters as the words 0x1234 and 0x5678, and the spare bytes pair up high byte first,
    // as 0x0102 and 0x1020.
    std::memcpy(h.spare, "\x01\x02\0\0\0\0\0\0\0\0\x10\x20", 12);
    h.parity = 0xFFFF;   // the parity word itself never enters
    h.execoff = 0xFFFFFFFF;  // nor anything past the spare bytes
    std::uint16_t x = 0x4AFC ^ 0x1234 ^ 0x5678 ^ 0x8001 ^ 0x0102 ^ 0x1020;
    // The operand of ~ is widened to int, so the cast is needed to get back to 16 bits: x is
    // 0x9F93 and the parity 0x606C.
    EXPECT_EQ(kmend::chkparity(h), static_cast<std::uint16_t>(~x));
    // Both bytes of the word count: 0x0101 has a 72-byte header, but 0x0102 falls to 48.
    struct { std::uint16_t typelang; unsigned size; } kinds[] = {
        {0x0101, 72}, {0x0B01, 72}, {0x0201, 60}, {0x0E01, 60}, {0x0400, 48}, {0x0102, 48},
    };
    for (auto &c : kinds)
        EXPECT_EQ(kmend::hdrsize(c.typelang), c.size) << c.typelang;
}

TEST(routines, edition_marks)
{
    struct { const char *prog; const char *mark; } cases[] = {{"kmend", "_sysedit=13"}, {"ksrec", "_sysedit=14"}};
    for (auto &c : cases) {
        std::ifstream f(ktest::binpath(c.prog), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        std::string bytes = s.str();
        // The NUL in the search text makes the mark end there, so a longer number such as 130 does
        // not match 13.
        std::size_t at = bytes.find(std::string(c.mark) + '\0');
        ASSERT_NE(at, std::string::npos) << c.prog;
        EXPECT_TRUE(at == 0 || bytes[at - 1] != '@') << c.prog;
    }
}

} // namespace
