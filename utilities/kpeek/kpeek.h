// kpeek: hexadecimal and character dump of a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kpeek {

// One dump line of n (1 to 16) bytes at the offset, newline included.
std::string dumpline(std::uint32_t offset, const unsigned char *bytes, std::size_t n);

int main(int argc, char **argv);

} // namespace kpeek
