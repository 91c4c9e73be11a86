// ksrec: a binary file to Motorola S-records.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ksrec {

// Longest data record line: "S3", count, 8 address digits, 32 data
// bytes, checksum and newline.
constexpr std::size_t maxline = 2 + 2 + 8 + 64 + 2 + 1;

// Formats one data record of n (1 to 32) bytes at addr for record type
// 1, 2 or 3 into out (at least maxline bytes); returns its length.
std::size_t putsrec(char *out, int type, std::uint32_t addr, const unsigned char *data, std::size_t n);

int main(int argc, char **argv);

} // namespace ksrec
