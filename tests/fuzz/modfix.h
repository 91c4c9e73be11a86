// Memory modules made to pass their own checks, so that fuzzing reaches
// what lies behind the header parity and the module CRC.
#pragma once
#include <string>

namespace kfuzz {

// Rewrites the header parity and the CRC of the module at the start of
// file when its size fits the file; leaves anything else as it is.
// validmodule (modwriter.h) is the matching check.
void fixmodule(std::string &file);

} // namespace kfuzz
