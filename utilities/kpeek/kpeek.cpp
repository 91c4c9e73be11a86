/*
 * Reads a file or standard input in 16-byte blocks and prints each as a line of hex and
 * characters, folding repeats into a count. main parses the arguments, moves to the start offset
 * and keeps the last two blocks for comparison. A pending count goes out through duplicates before
 * the next differing line and again at the end.
 */
#include "kpeek.h"

#include "util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kpeek {

namespace {

const char *const usage[] = {
    "Syntax: kpeek [opts] <path> [<starting byte>] [opts]\n",
    "Function: formatted display of contents of a device\n",
    "Options:\n",
    "  -c = don't compress duplicate lines\n",
    "  -d = path is a directory\n",
    "  -x = path implies execution directory\n",
    nullptr,
};

const char hexdigits[] = "0123456789abcdef";

bool compress = true;
long linecount = 0;

[[noreturn]] void prusage()
{
    for (const char *const *l = usage; *l; ++l)
        std::fputs(*l, stdout);
    std::exit(0);
}

void heading()
{
    std::fputs("\nAddr   0 1  2 3  4 5  6 7  8 9  A B  C D  E F 0 2 4 6 8 A C E\n"
               "----  ---- ---- ---- ---- ---- ---- ---- ---- ----------------\n",
               stdout);
}

void printline(std::uint32_t offset, const unsigned char *bytes, std::size_t n)
{
    // The duplicates note also advances linecount, so headings are spaced by printed lines, not by
    // input blocks.
    if (linecount % 16 == 0)
        heading();
    ++linecount;
    std::string l = dumpline(offset, bytes, n);
    std::fwrite(l.data(), 1, l.size(), stdout);
}

void duplicates(long &count)
{
    if (count) {
        std::printf("         *** %5ld. duplicate lines ***\n", count);
        ++linecount;
        count = 0;
    }
}

// Moves the input to the start offset: by seeking where the input can
// seek, else by reading past the bytes before it.
int skipto(kutil::inbuf &in, std::uint32_t offset)
{
    // A pipe or terminal refuses the seek, and the bytes are then read and dropped in steps of up
    // to 4096.
    if (::lseek(in.fd, static_cast<off_t>(offset), SEEK_SET) >= 0)
        return 0;
    while (offset) {
        const unsigned char *p;
        long k = kutil::fetch(in, offset < 4096 ? offset : 4096, &p);
        if (k < 0)
            return -1;
        // Input that ends before the offset is no error; the main loop then finds nothing to
        // print.
        if (k == 0)
            break;
        offset -= static_cast<std::uint32_t>(k);
    }
    return 0;
}

} // namespace

std::string dumpline(std::uint32_t offset, const unsigned char *bytes, std::size_t n)
{
    std::string l = "0000  ";
    // Only the low 16 bits are shown, so offset 0x12345 prints as 2345.
    for (int i = 0; i < 4; ++i)
        l[3 - i] = hexdigits[(offset >> (4 * i)) & 15];
    for (std::size_t i = 0; i < 16; ++i) {
        if (i < n) {
            l += hexdigits[bytes[i] >> 4];
            l += hexdigits[bytes[i] & 15];
        } else {
            // Blanks stand in for absent bytes to keep the character column aligned on a short
            // last line.
            l += "  ";
        }
        if (i & 1)
            l += ' ';
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The top bit is dropped before the test, so 0xC1 shows as 'A'.
        unsigned c = bytes[i] & 0x7F;
        l += (c < 0x20 || c == 0x7F) ? '.' : static_cast<char>(c);
    }
    l += '\n';
    return l;
}

int main(int argc, char **argv)
{
    const char *path = nullptr, *start = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (a[0] == '-') {
            for (const char *p = a + 1; *p; ++p) {
                if (*p == 'c')
                    compress = false;
                else
                    prusage();
            }
        } else if (!path) {
            path = a;
        } else {
            start = a;
        }
    }

    int fd = 0;
    if (path && (fd = ::open(path, O_RDONLY)) < 0) {
        // Saved first because printf may change errno.
        int err = errno;
        std::printf("can't open %s\n", path);
        return err;
    }
    kutil::inbuf in;
    kutil::initin(in, fd, 1 << 16);
    std::uint32_t offset = 0;
    if (start) {
        offset = kutil::hexval(start);
        if (skipto(in, offset) < 0)
            return errno;
    }

    unsigned char blocks[2][16];
    int cur = 0;
    // Zero differs from the length of any block read, so the first one is printed without
    // comparing against the unset buffer.
    std::size_t prevn = 0;
    long dups = 0;
    for (;;) {
        const unsigned char *p;
        long k = kutil::fetch(in, 16, &p);
        if (k < 0)
            return errno;
        if (k == 0)
            break;
        // Switching buffers leaves the previous block intact for the comparison.
        cur ^= 1;
        std::size_t n = static_cast<std::size_t>(k);
        std::memcpy(blocks[cur], p, n);
        // Three equal blocks in a row print one line, then a count of 2.
        if (!compress || n != prevn || std::memcmp(blocks[cur], blocks[cur ^ 1], n) != 0) {
            duplicates(dups);
            printline(offset, blocks[cur], n);
        } else {
            ++dups;
        }
        prevn = n;
        offset += static_cast<std::uint32_t>(n);
    }
    duplicates(dups);
    return 0;
}

} // namespace kpeek
