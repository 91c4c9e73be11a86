// kunsrec: Motorola S-records to a binary file.
#pragma once
#include <cstddef>

namespace kunsrec {

// Longest piece of an input line taken as one line.
constexpr std::size_t linemax = 100;

enum linekind { ignored, failed, datarec, endrec };

// Takes one line (len characters, newline included if any) apart.
// A data record's bytes go to data (at least linemax / 2 bytes) and
// their count to *n. A record that is short of the bytes its count
// promises, holds other than hexadecimal digits where bytes belong, or
// fails its checksum is a failure.
linekind chkline(const char *line, std::size_t len, unsigned char *data, std::size_t *n);

int main(int argc, char **argv);

} // namespace kunsrec
