/*
 * Compares two files byte by byte and lists each differing byte or, in silent mode, stops at the
 * first. main parses the options, then draws chunks of equal size from both inputs; samelen skips
 * each equal run and difference prints a row for the byte that ends it. Position, count and mode
 * are variables shared by the option parser, the loop and the reports, and they are not reset, so
 * a process makes one comparison. Options must be parsed before the chunk size is worked out from
 * bufsize.
 */
#include "kdiff.h"

#include "util.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kdiff {

namespace {

const char *const usage[] = {
    "Syntax: kdiff [<opts>] <path1> <path2> [<opts>]\n",
    "Function: compare two files\n",
    "Options:\n",
    "     -b=<size>  buffer size\n",
    "     -s         silent mode/aborts with error on first mismatch\n",
    "     -x         defaults to current execution directory\n",
    nullptr,
};

const char hexdigits[] = "0123456789abcdef";

std::uint16_t bufsize = 4096;
bool silent = false;
bool differ = false;
bool headed = false;
// Index of the last byte compared, not a count. It starts one below 0, so five equal bytes bring
// it to 4, and summary adds one to get 5.
std::uint32_t compared = 0xFFFFFFFF;
std::uint32_t different = 0;

// One option group; returns -1 to go on, else the exit status.
int doopts(const char *arg)
{
    for (const char *p = arg + 1; *p; ++p) {
        switch (std::tolower(static_cast<unsigned char>(*p))) {
        case '?':
            kutil::prusage();
            return 0;
        case 's':
            silent = true;
            break;
        case 'b': {
            if (p[1] == '=') ++p;
            // Wraps like the 16-bit size it is; no overflow on absurd numbers.
            auto kb = static_cast<unsigned long>(std::strtol(p + 1, nullptr, 10));
            // -b32 gives 0x8000, negative as a signed value, and is refused like 0 or a missing
            // number; -b31 still passes. -b65 wraps to 1024 and passes too.
            auto size = static_cast<std::uint16_t>(kb * 1024);
            if (static_cast<std::int16_t>(size) <= 0) {
                kutil::prusage();
                return kutil::prerr(1, "missing size for -b option\n");
            }
            bufsize = size;
            // The number took the rest of the group, so no letters are left to read.
            return -1;
        }
        default:
            return kutil::unknownopt(*p);
        }
    }
    return -1;
}

void difference(int b1, int b2)
{
    if (!headed) {
        std::fputs("\nDifferences\n"
                   "           (hex)  (ascii)\n"
                   "byte      #1  #2  #1  #2\n"
                   "========  ==  ==  ==  ==\n",
                   stdout);
        headed = true;
    }
    // "%08lx  %02x  %02x  %02s  %02s\n", formatted by hand: a file with
    // many differences prints a line per byte.
    char l[32];
    // A row is 25 characters, which fits l. compared must already stand on the differing byte,
    // since its eight hexadecimal digits are the offset shown.
    char *o = l;
    for (int i = 7; i >= 0; --i)
        *o++ = hexdigits[(compared >> (4 * i)) & 15];
    std::string v1 = visible(b1), v2 = visible(b2);
    *o++ = ' '; *o++ = ' ';
    *o++ = hexdigits[b1 >> 4]; *o++ = hexdigits[b1 & 15];
    *o++ = ' '; *o++ = ' ';
    *o++ = hexdigits[b2 >> 4]; *o++ = hexdigits[b2 & 15];
    *o++ = ' '; *o++ = ' ';
    *o++ = v1[0]; *o++ = v1[1];
    *o++ = ' '; *o++ = ' ';
    *o++ = v2[0]; *o++ = v2[1];
    *o++ = '\n';
    std::fwrite(l, 1, static_cast<std::size_t>(o - l), stdout);
    ++different;
}

void summary()
{
    std::printf("\nBytes compared:  %08lx\n", static_cast<unsigned long>(static_cast<std::uint32_t>(compared + 1)));
    std::printf("Bytes different: %08lx\n", static_cast<unsigned long>(different));
}

// Reads up to n bytes, fewer only at the end of the file.
long readchunk(kutil::inbuf &in, std::size_t n, const unsigned char **p, const char *path)
{
    long k = kutil::fetch(in, n, p);
    if (k < 0)
        std::exit(kutil::prerr(errno, "read error on \"%s\".\n", path));
    return k;
}

} // namespace

std::string visible(int byte)
{
    if (byte < 0)
        return "  ";
    if (byte < 0x20)
        return std::string{'^', static_cast<char>(byte + 0x40)};
    if (byte < 0x7F)
        return std::string{' ', static_cast<char>(byte)};
    return "??";
}

std::size_t samelen(const unsigned char *a, const unsigned char *b, std::size_t n)
{
    std::size_t k = 0;
    while (k + 256 <= n && std::memcmp(a + k, b + k, 256) == 0)
        k += 256;
    // A block that differs is searched again in words and then in single bytes, which find the
    // exact position. memcpy loads the words without needing aligned pointers.
    while (k + 8 <= n) {
        std::uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y)
            break;
        k += 8;
    }
    while (k < n && a[k] == b[k])
        ++k;
    return k;
}

int main(int argc, char **argv)
{
    kutil::toolname = "kdiff";
    kutil::usagelines = usage;
    const char *path1 = nullptr, *path2 = nullptr;
    int st = kutil::getargs(argc, argv, doopts, &path1, &path2, true, "too many file names\n");
    if (st >= 0)
        return st;
    // getargs fills path1 first, so this covers a missing path1 too.
    if (!path2) {
        kutil::prusage();
        return kutil::prerr(1, "two files must be specified\n");
    }

    // Each file gets half of the buffer size as its chunk. The reads
    // underneath go in larger blocks, which only saves system calls.
    std::size_t chunk = (bufsize & ~1u) / 2;
    kutil::inbuf in1, in2;
    if (!kutil::initin(in1, -1, 1 << 15) || !kutil::initin(in2, -1, 1 << 15))
        return kutil::prerr(errno, "memory allocation error.\n");
    if ((in1.fd = ::open(path1, O_RDONLY)) < 0)
        return kutil::prerr(errno, "can't open \"%s\".\n", path1);
    if ((in2.fd = ::open(path2, O_RDONLY)) < 0)
        return kutil::prerr(errno, "can't open \"%s\".\n", path2);

    std::size_t n1 = 0, n2 = 0, i = 0;
    for (;;) {
        const unsigned char *a, *b;
        // Both sides ask for the same amount and come up short only at the end of a file, so equal
        // counts keep the files in step and unequal ones mean that one has ended.
        n1 = static_cast<std::size_t>(readchunk(in1, chunk, &a, path1));
        n2 = static_cast<std::size_t>(readchunk(in2, chunk, &b, path2));
        i = 0;
        if (n1 == 0 || n2 == 0)
            break;
        std::size_t m = n1 < n2 ? n1 : n2;
        bool stop = false;
        while (i < m) {
            std::size_t same = samelen(a + i, b + i, m - i);
            compared += static_cast<std::uint32_t>(same);
            i += same;
            if (i == m)
                break;
            // Steps onto the differing byte, so that difference prints the right offset and the
            // byte counts as compared.
            ++compared;
            if (silent) {
                differ = true;
                stop = true;
                break;
            }
            difference(a[i], b[i]);
            ++i;
        }
        if (stop)
            break;
        if (n1 != n2)
            break;
    }
    if (n1 != n2 && silent)
        differ = true;
    if (!silent) {
        summary();
        // i is where the common part of the last chunks ended, so a file with bytes beyond it is
        // the longer one. For 3000 and 2048 bytes in chunks of 2048, the second round has n1 =
        // 952, n2 = 0 and i = 0.
        if (n1 > i)
            std::printf("\n%s is longer\n", path1);
        if (n2 > i)
            std::printf("\n%s is longer\n", path2);
    }
    ::close(in1.fd);
    ::close(in2.fd);
    if (silent && differ) {
        std::fflush(stdout);
        std::fputs("files are NOT the same\n", stderr);
    }
    // differ is set in silent mode alone; the listing mode exits 0 even when bytes differ.
    return differ ? 1 : 0;
}

} // namespace kdiff
