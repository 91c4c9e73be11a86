/*
 * Handles the command line, messages, input blocks and output file for the tools. A tool sets the
 * three globals before anything else, because the usage and error routines read them. getargs and
 * createout report through prerr and pass its status up as the exit status, with -1 meaning that
 * the run goes on. Input needs one initin call and then repeated fetch calls on the same inbuf,
 * which keeps surplus bytes from one call to the next.
 */
#include "util.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

namespace kutil {

const char *toolname = "";
const char *const *usagelines = nullptr;
bool errtext = false;

std::uint32_t hexval(const char *text)
{
    std::uint32_t v = 0;
    for (;; ++text) {
        int d;
        char c = *text;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else break;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

void prusage()
{
    std::fflush(stdout);
    for (const char *const *l = usagelines; l && *l; ++l)
        std::fputs(*l, stderr);
}

int prerr(int status, const char *format, ...)
{
    // Saved first, because the flush and the prints below may change errno before strerror needs
    // it.
    int err = errno;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", toolname);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    if (errtext && status > 1)
        std::fprintf(stderr, "%s\n", std::strerror(err));
    std::fflush(stderr);
    return status;
}

bool initin(inbuf &in, int fd, std::size_t size)
{
    in.fd = fd;
    in.pos = in.len = 0;
    in.eof = false;
    try {
        in.buf.resize(size);
    } catch (const std::bad_alloc &) {
        // Reported through errno, so a caller can treat it like a failed open.
        errno = ENOMEM;
        return false;
    }
    return true;
}

long fetch(inbuf &in, std::size_t want, const unsigned char **p)
{
    if (in.len - in.pos < want && !in.eof) {
        if (in.buf.size() < want)
            in.buf.resize(want);
        // The unread bytes move to the front so that the block is contiguous, which is why earlier
        // pointers go stale.
        if (in.pos) {
            std::memmove(in.buf.data(), in.buf.data() + in.pos, in.len - in.pos);
            in.len -= in.pos;
            in.pos = 0;
        }
        while (in.len < want) {
            // Asks for all the free space, not just want: with a 32768-byte buffer and blocks of
            // 2048, one full read serves 16 calls.
            ssize_t k = ::read(in.fd, in.buf.data() + in.len, in.buf.size() - in.len);
            if (k < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (k == 0) {
                in.eof = true;
                break;
            }
            in.len += static_cast<std::size_t>(k);
        }
    }
    std::size_t n = std::min(want, in.len - in.pos);
    *p = in.buf.data() + in.pos;
    in.pos += n;
    return static_cast<long>(n);
}

} // namespace kutil

namespace kutil {

int getargs(int argc, char **argv, int (*doopts)(const char *), const char **path1, const char **path2,
            bool usagefirst, const char *toomany)
{
    // A null pointer marks a free path slot, so the caller has to clear both paths first. Options
    // may stand before, between or after the paths.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            int st = doopts(argv[i]);
            if (st >= 0)
                return st;
        } else if (!*path1) {
            *path1 = argv[i];
        } else if (!*path2) {
            *path2 = argv[i];
        } else {
            if (usagefirst)
                prusage();
            // Goes through %s so that a percent sign in toomany is printed as it stands.
            return prerr(1, "%s", toomany);
        }
    }
    return -1;
}

int createout(const char *path, const char *mode, const char *existsmsg, const char *failmsg, std::FILE **out)
{
    *out = stdout;
    if (!path)
        return -1;
    // The exclusive mode makes the open itself refuse an existing file,
    // so nothing can slip in between a test and the open.
    std::string m = std::string(mode) + "x";
    *out = std::fopen(path, m.c_str());
    if (*out)
        return -1;
    if (errno == EEXIST)
        return prerr(1, existsmsg, path);
    return prerr(errno, failmsg, path);
}

} // namespace kutil

namespace kutil {

int unknownopt(char letter)
{
    prusage();
    return prerr(1, "unknown option '%c'\n", letter);
}

} // namespace kutil
