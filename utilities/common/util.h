// Routines the five utilities share: hexadecimal text, usage and error
// reporting, and reading a file descriptor in full blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kutil {

// Value of the leading hexadecimal digits of text; stops silently at the
// first other character. Digits beyond eight shift the first ones out.
std::uint32_t hexval(const char *text);

// The running tool's name for prerr, its usage lines for prusage, and
// whether prerr follows a status above 1 with the system's error text.
extern const char *toolname;
extern const char *const *usagelines;
extern bool errtext;

// Flushes standard output, then writes the usage lines to standard error.
void prusage();

// Flushes standard output, writes "<tool>: " and the formatted message
// (no newline added) to standard error and returns status.
int prerr(int status, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Input from a file descriptor in blocks that are short only at the end
// of the input, whatever the descriptor is (pipes and terminals hand out
// partial reads).
struct inbuf {
    int fd = -1;
    std::vector<unsigned char> buf;
    std::size_t pos = 0, len = 0;
    bool eof = false;
};

// Sets *p to up to want contiguous bytes and returns their count: fewer
// only at the end of the input, 0 at its end, -1 on a read error (errno
// tells which). The bytes stay valid until the next call.
long fetch(inbuf &in, std::size_t want, const unsigned char **p);

// Opens the descriptor with a block of at least size bytes; false when
// the block cannot be allocated.
bool initin(inbuf &in, int fd, std::size_t size);

} // namespace kutil

namespace kutil {

// Walks a command line of option groups (handed to doopts, which returns
// -1 to go on or an exit status) and up to two paths. A third path draws
// toomany, after the usage when usagefirst. Returns -1 to go on, else
// the exit status.
int getargs(int argc, char **argv, int (*doopts)(const char *), const char **path1, const char **path2,
            bool usagefirst, const char *toomany);

// Creates the output file, never over an existing one; no path gives
// standard output. Returns -1 when *out is open, else the exit status
// after existsmsg (status 1) or failmsg (the system's error number).
int createout(const char *path, const char *mode, const char *existsmsg, const char *failmsg, std::FILE **out);

} // namespace kutil

namespace kutil {

// The usage, then "unknown option" with the letter as given; returns 1.
int unknownopt(char letter);

} // namespace kutil
