#include "alloc.h"
#include "crc.h"
#include "modwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

std::uint32_t crcof(const std::string &s)
{
    auto *p = reinterpret_cast<const unsigned char *>(s.data());
    std::uint32_t acc = kld::updcrc(p, s.size(), kld::crcpreset);
    return ~acc & 0xFFFFFF;
}

TEST(updcrc, check_values)
{
    // updcrc takes words, so the nine-byte check value is for the bitwise
    // reference; updcrc is held to that reference on even runs below.
    EXPECT_EQ(ktest::refcrc("123456789"), 0x200FA5u);
    EXPECT_EQ(crcof(""), 0u);
    EXPECT_EQ(ktest::refcrc(""), 0u);
}

TEST(updcrc, matches_bitwise_reference_on_even_runs)
{
    std::mt19937 rng(7);
    for (int len : {2, 4, 46, 48, 100, 4096, 4098}) {
        std::string s;
        for (int i = 0; i < len; ++i)
            s.push_back(static_cast<char>(rng()));
        EXPECT_EQ(crcof(s), ktest::refcrc(s)) << len;
    }
}

TEST(updcrc, single_zero_byte_and_pieces)
{
    std::string s = "ABCDEFGH";
    auto *p = reinterpret_cast<const unsigned char *>(s.data());
    std::uint32_t acc = kld::updcrc(p, 4, 0xFFFFFFFF);
    acc = kld::updcrc(p + 4, 4, acc | 0xAB000000); // the top byte is ignored
    const unsigned char zero = 0;
    acc = kld::updcrc(&zero, 1, acc);
    EXPECT_EQ(acc >> 24, 0u);
    EXPECT_EQ(~acc & 0xFFFFFF, ktest::refcrc(s + std::string(1, '\0')));
}

int oddcalls = 0;

TEST(updcrc, odd_count_calls_handler_and_takes_whole_words)
{
    oddcalls = 0;
    auto saved = kld::crcodd;
    kld::crcodd = [] { ++oddcalls; };
    std::string s = "ABCDE";
    auto *p = reinterpret_cast<const unsigned char *>(s.data());
    std::uint32_t acc = kld::updcrc(p, 5, 0xFFFFFFFF);
    EXPECT_EQ(oddcalls, 1);
    EXPECT_EQ(acc, ktest::refcrcreg("ABCD"));
    const unsigned char one = 1;
    kld::updcrc(&one, 1, 0xFFFFFFFF); // a single nonzero byte is odd too
    EXPECT_EQ(oddcalls, 2);
    kld::crcodd = saved;
}

TEST(hdrparity, rule_and_high_ident)
{
    unsigned char h[48] = {};
    h[0] = 0x4A;
    h[1] = 0xFC;
    h[32] = 0x80; // ident 0x8000: nothing special
    std::uint16_t p = kld::hdrparity(h);
    EXPECT_EQ(p, static_cast<std::uint16_t>(~(0x4AFC ^ 0x8000)));
    h[46] = 0xFF; // the parity field itself is never included
    EXPECT_EQ(kld::hdrparity(h), p);
    std::string hs(reinterpret_cast<char *>(h), 48);
    EXPECT_EQ(ktest::refparity(hs), p);
}

TEST(alloc, xstrdup_copies)
{
    char *s = kld::xstrdup("hello");
    EXPECT_STREQ(s, "hello");
    kld::xfree(s);
}

} // namespace
