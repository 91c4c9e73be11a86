/*
 * Checks byte order at both ends: numbers written through kas::putbe and its fixed-size forms must
 * reach a file with the high byte first, and kld::getbe4 and getbe2 must rebuild them. Temporary
 * files carry the bytes, while swapbytes is tested in memory.
 */
#include "bytes.h"
#include "getbe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs fn on an empty temporary file and returns every byte it wrote. The rewind is required
// between writing and reading the same stream; fclose also deletes the file.
std::string written(void (*fn)(std::FILE *))
{
    std::FILE *f = std::tmpfile();
    fn(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s.push_back(static_cast<char>(c));
    std::fclose(f);
    return s;
}

TEST(putbe, writes_most_significant_byte_first)
{
    EXPECT_EQ(written([](std::FILE *f) { kas::putbe4(0x12345678, f); }), "\x12\x34\x56\x78");
    EXPECT_EQ(written([](std::FILE *f) { kas::putbe2(0xABCD, f); }), "\xAB\xCD");
    // Any size but 2 writes four bytes.
    EXPECT_EQ(written([](std::FILE *f) {
                  std::uint32_t v = 0xDEADFACE;
                  kas::putbe(&v, 3, 1, f);
              }),
              "\xDE\xAD\xFA\xCE");
}

TEST(swapbytes, reverses_and_twice_restores)
{
    unsigned char w[2] = {1, 2};
    kas::swapbytes(w, 2);
    EXPECT_EQ(w[0], 2);
    EXPECT_EQ(w[1], 1);
    unsigned char l[4] = {1, 2, 3, 4};
    kas::swapbytes(l, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(l), 4), "\x04\x03\x02\x01");
    kas::swapbytes(l, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(l), 4), "\x01\x02\x03\x04");
    // A size of 3 must leave the bytes as they are.
    unsigned char o[3] = {1, 2, 3};
    kas::swapbytes(o, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(o), 3), "\x01\x02\x03");
}

TEST(getbe, reads_back_and_flags_short_input)
{
    std::FILE *f = std::tmpfile();
    std::fwrite("\x12\x34\x56\x78\x9A\xBC\x01", 1, 7, f);
    std::rewind(f);
    EXPECT_EQ(kld::getbe4(f), 0x12345678u);
    EXPECT_EQ(kld::getbe2(f), 0x9ABCu);
    EXPECT_FALSE(std::feof(f));
    // Six of the seven bytes are used, so this read runs out after one; feof turns true only once
    // a read has hit the end.
    kld::getbe4(f);
    EXPECT_TRUE(std::feof(f));
    std::fclose(f);
}

} // namespace
