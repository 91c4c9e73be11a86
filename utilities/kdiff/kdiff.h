// kdiff: byte-by-byte comparison of two files.
#pragma once
#include <cstddef>
#include <string>

namespace kdiff {

// The two-character form of a byte in the difference lines.
std::string visible(int byte);

// Number of leading bytes that a and b (n bytes each) have in common.
std::size_t samelen(const unsigned char *a, const unsigned char *b, std::size_t n);

int main(int argc, char **argv);

} // namespace kdiff
