/*
 * Extracts the data bytes of S1, S2 and S3 records and writes them one after another in input
 * order; addresses are skipped, so gaps are not filled. main cuts the input into lines, chkline
 * checks and decodes each one, and main acts on the kind returned. A failed record is reported and
 * left out while the run goes on, and the exit status is then 1.
 */
#include "kunsrec.h"

#include "util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kunsrec {

namespace {

const char *const usage[] = {
    "Syntax: kunsrec [<opts>] [<inpath>] [<outpath>]\n",
    "Function: converts S record to binary file\n",
    nullptr,
};

// Digit values after folding to upper case; -1 for anything else.
struct hextab {
    signed char v[256];
    constexpr hextab() : v()
    {
        // Everything starts as -1 because 0 is itself a valid digit value.
        for (int i = 0; i < 256; ++i) v[i] = -1;
        for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<signed char>(i);
        for (int i = 0; i < 6; ++i) {
            v['A' + i] = static_cast<signed char>(10 + i);
            v['a' + i] = static_cast<signed char>(10 + i);
        }
    }
};
constexpr hextab hexv;

// Reads two characters unconditionally, so the caller must have checked the length. One bad digit
// makes the whole byte -1.
inline int hexbyte(const char *p)
{
    int hi = hexv.v[static_cast<unsigned char>(p[0])];
    int lo = hexv.v[static_cast<unsigned char>(p[1])];
    return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

// An option argument counts by its first letter only.
int doopts(const char *arg)
{
    if (arg[1] == '\0')
        return -1;
    if (arg[1] == '?') {
        kutil::prusage();
        return 0;
    }
    return kutil::unknownopt(arg[1]);
}

} // namespace

linekind chkline(const char *line, std::size_t len, unsigned char *data, std::size_t *n)
{
    *n = 0;
    std::size_t s = 0;
    // Text ahead of the first S, in either case, is passed over.
    while (s < len && line[s] != 'S' && line[s] != 's')
        ++s;
    if (s == len)
        return ignored;
    if (s + 1 >= len)
        return ignored;
    char type = line[s + 1];
    const char *p = line + s + 2;
    std::size_t left = len - (s + 2);
    // The checksum is tested only if a decimal digit follows the type. S1 to S3 records are parsed
    // either way, since alen is then nonzero.
    bool verify = left > 0 && p[0] >= '0' && p[0] <= '9';
    // Address bytes: 2 for S1, 3 for S2, 4 for S3, and 0 for types that carry no data here.
    std::size_t alen = (type >= '1' && type <= '3') ? static_cast<std::size_t>(type - '0' + 1) : 0;

    if (verify || alen) {
        if (left < 2)
            return failed;
        int count = hexbyte(p);
        // Two characters for the count itself and two for each byte it announces; whatever follows
        // them, such as the line ending, is ignored.
        if (count < 0 || left < 2 + 2 * static_cast<std::size_t>(count))
            return failed;
        unsigned sum = static_cast<unsigned>(count);
        for (int i = 1; i <= count; ++i) {
            int b = hexbyte(p + 2 * i);
            if (b < 0)
                return failed;
            sum += static_cast<unsigned>(b);
        }
        // The sum includes the checksum byte, so a sound record ends in FF: S104000041BA gives 04
        // + 41 + BA = FF.
        if (verify && (sum & 0xFF) != 0xFF)
            return failed;
        if (alen) {
            // The count must cover at least the address and the checksum, or the subtraction below
            // would wrap around.
            if (static_cast<std::size_t>(count) < alen + 1)
                return failed;
            std::size_t nd = static_cast<std::size_t>(count) - alen - 1;
            const char *d = p + 2 + 2 * alen;
            // These digits all passed the summing loop, so hexbyte cannot return -1 here.
            for (std::size_t i = 0; i < nd; ++i)
                data[i] = static_cast<unsigned char>(hexbyte(d + 2 * i));
            *n = nd;
            return datarec;
        }
    }
    // Only S9 ends the run; S7 and S8 lines that pass the check are read over.
    return type == '9' ? endrec : ignored;
}

int main(int argc, char **argv)
{
    kutil::toolname = "kunsrec";
    kutil::usagelines = usage;
    const char *inpath = nullptr, *outpath = nullptr;
    int st = kutil::getargs(argc, argv, doopts, &inpath, &outpath, false, "too many files\n");
    if (st >= 0)
        return st;
    std::FILE *in = stdin;
    if (inpath && !(in = std::fopen(inpath, "r")))
        return kutil::prerr(errno, "can't open \"%s\". ", inpath);
    std::FILE *out;
    st = kutil::createout(outpath, "wb", "\"%s\" already exists. ", "can't create \"%s\". ", &out);
    if (st >= 0)
        return st;
    const char *inname = inpath ? inpath : "standard input";
    const char *outname = outpath ? outpath : "standard output";

    // The input is read in large blocks and cut into lines here; a line
    // longer than linemax is taken in pieces, each as a line. A block is
    // taken as soon as it holds a whole line, so records typed at a
    // terminal are handled as they come and an S9 ends the run at once.
    constexpr std::size_t inmax = 1 << 18;
    static char ibuf[inmax];
    static unsigned char obuf[inmax];
    std::size_t ipos = 0, ilen = 0, olen = 0;
    bool ineof = false, anyfail = false;
    // Large enough because a line has at most linemax characters and each data byte takes two of
    // them.
    unsigned char data[linemax];
    int fd = fileno(in);
    for (;;) {
        std::size_t avail = ilen - ipos;
        const char *line = ibuf + ipos;
        const void *nl = std::memchr(line, '\n', avail < linemax ? avail : linemax);
        // More input is read only when the buffer holds neither a whole line nor a full linemax
        // piece.
        if (!nl && avail < linemax && !ineof) {
            // The unfinished line moves to the front to make room. This needs linemax to be no
            // larger than inmax, or the read could be asked for 0 bytes and look like end of
            // input.
            std::memmove(ibuf, line, avail);
            ipos = 0;
            ilen = avail;
            ssize_t k = ::read(fd, ibuf + ilen, inmax - ilen);
            // ipos and ilen already describe the moved text, so an interrupted read can simply be
            // retried.
            if (k < 0 && errno == EINTR)
                continue;
            if (k < 0) {
                // Saved before the bytes decoded so far are written out, which may change errno.
                int err = errno;
                std::fwrite(obuf, 1, olen, out);
                std::fflush(out);
                return kutil::prerr(err, "error reading \"%s\". ", inname);
            }
            // The loop goes round again so that a last line without a newline is still handled.
            if (k == 0)
                ineof = true;
            ilen += static_cast<std::size_t>(k);
            continue;
        }
        if (avail == 0)
            break;
        std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - line) + 1
                             : (avail < linemax ? avail : linemax);
        ipos += len;

        std::size_t n;
        linekind k = chkline(line, len, data, &n);
        if (k == failed) {
            std::fputs("checksum failure\n", stderr);
            anyfail = true;
        } else if (k == datarec) {
            // Emptying the buffer first keeps each record's bytes together and within obuf.
            if (olen + n > sizeof obuf) {
                std::fwrite(obuf, 1, olen, out);
                olen = 0;
            }
            std::memcpy(obuf + olen, data, n);
            olen += n;
        } else if (k == endrec) {
            break;
        }
    }
    std::fwrite(obuf, 1, olen, out);
    // The fallback to 1 keeps a write failure from returning 0, and it takes precedence over the
    // checksum status.
    if (std::fflush(out) != 0 || std::ferror(out))
        return kutil::prerr(errno ? errno : 1, "error writing \"%s\". ", outname);
    return anyfail ? 1 : 0;
}

} // namespace kunsrec
