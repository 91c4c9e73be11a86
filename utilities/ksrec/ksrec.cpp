/*
 * Turns a binary file or standard input into S-record text: an S0 line, data records of up to 32
 * bytes, and the end record matching the chosen type. The options set rectype and loadaddr before
 * any output; main then advances loadaddr by the bytes in each record that putsrec formats.
 */
#include "ksrec.h"

#include "util.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ksrec {

namespace {

const char *const usage[] = {
    "Syntax: ksrec [<opts>] [<inpath>] [<outpath>] [<opts>]\n",
    "Function: convert file to S record format\n",
    "Options:\n",
    "     -a=<num>  specify load address\n",
    "     -x        get file from execution directory\n",
    "     -s[=]<n>\t specify S-record type (1 is default)\n",
    nullptr,
};

// End records by type, entry address 0.
const char *const endrec[] = {nullptr, "S9030000FC\n", "S804000000FB\n", "S70500000000FA\n"};

const char hexdigits[] = "0123456789ABCDEF";

int rectype = 1;
std::uint32_t loadaddr = 0;

// Writes two digits without a terminator and returns the position after them, so calls can be
// chained.
inline char *hex2(char *o, unsigned v)
{
    o[0] = hexdigits[(v >> 4) & 15];
    o[1] = hexdigits[v & 15];
    return o + 2;
}

// One option group; returns -1 to go on, else the exit status.
int doopts(const char *arg)
{
    for (const char *p = arg + 1; *p; ++p) {
        switch (std::tolower(static_cast<unsigned char>(*p))) {
        case '?':
            kutil::prusage();
            return 0;
        case 'a':
            if (p[1] == '=') ++p;
            loadaddr = kutil::hexval(p + 1);
            // The rest of the argument was the value, so no further option letters are looked for
            // in it.
            return -1;
        case 's': {
            if (p[1] == '=') ++p;
            long t = std::strtol(p + 1, nullptr, 10);
            // The range also guards the endrec lookup, whose entry 0 is null. Text without a
            // leading number converts to 0 and is refused here.
            if (t < 1 || t > 3)
                return kutil::prerr(1, "S-record types 1, 2, or 3 only\n");
            rectype = static_cast<int>(t);
            return -1;
        }
        case 'x':
            break;
        default:
            return kutil::unknownopt(*p);
        }
    }
    return -1;
}

} // namespace

std::size_t putsrec(char *out, int type, std::uint32_t addr, const unsigned char *data, std::size_t n)
{
    // The count covers type + 1 address bytes, the data and the checksum byte: a full S1 record
    // has 32 + 1 + 2 = 35, written as 23.
    unsigned count = static_cast<unsigned>(n) + static_cast<unsigned>(type) + 2;
    unsigned sum = count;
    char *o = out;
    *o++ = 'S';
    *o++ = static_cast<char>('0' + type);
    o = hex2(o, count);
    // Address bytes go out high byte first, and only the low type + 1 of them, so S1 carries 16
    // bits of addr.
    for (int i = type; i >= 0; --i) {
        unsigned b = (addr >> (8 * i)) & 0xFF;
        sum += b;
        o = hex2(o, b);
    }
    for (std::size_t i = 0; i < n; ++i) {
        sum += data[i];
        o = hex2(o, data[i]);
    }
    // The complement makes count, address, data and checksum add up to FF in the low byte. One
    // byte 41 at address 0 as S1 sums to 04 + 41 = 45, giving checksum BA and the line
    // S104000041BA.
    o = hex2(o, ~sum & 0xFF);
    *o++ = '\n';
    return static_cast<std::size_t>(o - out);
}

int main(int argc, char **argv)
{
    kutil::toolname = "ksrec";
    kutil::usagelines = usage;
    const char *inpath = nullptr, *outpath = nullptr;
    int st = kutil::getargs(argc, argv, doopts, &inpath, &outpath, true, "too many files\n");
    if (st >= 0)
        return st;
    std::FILE *in = stdin;
    if (inpath && !(in = std::fopen(inpath, "rb")))
        return kutil::prerr(errno, "can't open \"%s\". ", inpath);
    std::FILE *out;
    st = kutil::createout(outpath, "w", "\"%s\" already exists\n", "can't open \"%s\". ", &out);
    if (st >= 0)
        return st;
    const char *inname = inpath ? inpath : "standard input";
    const char *outname = outpath ? outpath : "standard output";

    // Whole blocks of 32 bytes are read at once and the text is gathered
    // in a large buffer, so each system call carries many records.
    constexpr std::size_t recs = 2048;
    static unsigned char data[32 * recs];
    // One maxline slot for each 32-byte piece of data, so a full block cannot overrun the text.
    static char text[maxline * recs];
    std::fputs("S0030000FC\n", out);
    int status = 0;
    for (;;) {
        std::size_t got = std::fread(data, 1, sizeof data, in);
        char *o = text;
        // The block size is a multiple of 32, so only the last block read can yield a shorter
        // record.
        for (std::size_t k = 0; k < got; k += 32) {
            std::size_t n = got - k < 32 ? got - k : 32;
            o += putsrec(o, rectype, loadaddr, data + k, n);
            loadaddr += static_cast<std::uint32_t>(n);
        }
        std::fwrite(text, 1, static_cast<std::size_t>(o - text), out);
        // A short count means end of input or an error. Records from the bytes that did arrive are
        // already written by then.
        if (got < sizeof data) {
            if (std::ferror(in))
                status = kutil::prerr(errno, "error reading \"%s\". ", inname);
            break;
        }
    }
    // After a read error the output is left without an end record.
    if (status)
        return status;
    std::fputs(endrec[rectype], out);
    // Buffered write errors may surface only at the flush. The fallback to 1 keeps a failure from
    // returning 0 when errno is unset.
    if (std::fflush(out) != 0 || std::ferror(out))
        return kutil::prerr(errno ? errno : 1, "error writing \"%s\". ", outname);
    return 0;
}

} // namespace ksrec
