#include "kmend.h"

#include "bytes.h"
#include "crc.h"
#include "getbe.h"
#include "util.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kmend {

namespace {

const char *const usage[] = {
    "Syntax: kmend [<opts>] {<modname> [<opts>]}\n",
    "Function: fix module CRC and parity \n",
    "Options:\n",
    "     -ua[=]<att.rev>  fix module attribute/revision word\n",
    "     -ub              fix sysrev field for BASIC subroutine modules\n",
    "     -uo[=]<grp.usr>  change the module owner id\n",
    "     -up[=]<hex perm> change module permissions\n",
    "     -u               update invalid module parity and CRC\n",
    "     -z               get list of module names from standard input\n",
    "     -z=<file>        get list of module names from <file>\n",
    nullptr,
};

struct settings {
    bool update = false;
    bool setowner = false, setperm = false, setattr = false, setsysrev = false;
    std::uint32_t owner = 0;
    std::uint16_t perm = 0, attrrev = 0;
    bool list = false;
    const char *listpath = nullptr;
};
settings opt;

[[noreturn]] void fail(int status) { std::exit(status); }

void prwarn(const char *message) { kutil::prerr(1, "%s", message); }

void oddcount() { prwarn("odd count for crc"); }

// The decimal digits of one part of the owner, up to the end.
std::uint32_t decpart(const char *s, const char *end, const char *what)
{
    std::uint32_t v = 0;
    for (; s < end; ++s) {
        if (!std::isdigit(static_cast<unsigned char>(*s)))
            fail(kutil::prerr(1, "illegal char '%c' in %s number\n", *s, what));
        v = v * 10 + static_cast<std::uint32_t>(*s - '0');
    }
    return v;
}

// A hexadecimal word of which the first 4 digits count.
std::uint16_t hexword(const char *s, const char *what)
{
    for (const char *p = s; *p; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            fail(kutil::prerr(1, "illegal char '%c' in %s number\n", *p, what));
    char four[5] = {};
    std::strncpy(four, s, 4);
    return static_cast<std::uint16_t>(kutil::hexval(four));
}

void doopts(const char *arg)
{
    for (const char *p = arg + 1; *p; ++p) {
        const char *rest = p + 1;
        if (*rest == '=')
            ++rest;
        switch (std::tolower(static_cast<unsigned char>(*p))) {
        case 'u':
            opt.update = true;
            break;
        case 'o': {
            const char *dot = std::strchr(rest, '.');
            if (!dot)
                fail(kutil::prerr(1, "missing '.' in group user number\n"));
            std::uint32_t group = decpart(rest, dot, "group");
            std::uint32_t user = decpart(dot + 1, dot + std::strlen(dot), "user");
            opt.owner = group * 65536 + user;
            opt.setowner = true;
            return;
        }
        case 'p':
            opt.perm = hexword(rest, "permission");
            opt.setperm = true;
            return;
        case 'a':
            opt.attrrev = hexword(rest, "attribute/revision");
            opt.setattr = true;
            return;
        case 'b':
            opt.setsysrev = true;
            break;
        case 'z':
            opt.list = true;
            if (p[1] == '=') {
                opt.listpath = p + 2;
                return;
            }
            break;
        case '?':
            kutil::prusage();
            fail(0);
        default:
            fail(kutil::unknownopt(*p));
        }
    }
}

// The names of the command line, then with -z the lines of the list.
struct namesource {
    std::vector<const char *> args;
    std::size_t next = 0;
    std::FILE *list = nullptr;
    bool listdone = false;
    std::string name;
};

bool nextname(namesource &ns, std::string &name)
{
    if (ns.next < ns.args.size()) {
        name = ns.args[ns.next++];
        return true;
    }
    if (!opt.list || ns.listdone)
        return false;
    if (!ns.list) {
        if (opt.listpath) {
            ns.list = std::fopen(opt.listpath, "r");
            if (!ns.list)
                fail(kutil::prerr(errno, "can't open \"%s\".\n ", opt.listpath));
        } else {
            ns.list = stdin;
        }
    }
    // A line of the list fits the 256-byte buffer with its newline and
    // terminator; a longer one is refused rather than cut into names.
    std::string line;
    int c;
    while ((c = std::getc(ns.list)) != EOF && c != '\n') {
        if (line.size() == 254)
            fail(kutil::prerr(1, "name too long in list\n"));
        line.push_back(static_cast<char>(c));
    }
    if (line.empty()) {
        ns.listdone = true;
        return false;
    }
    name = line;
    return true;
}

// Calls visit(field, width) for the fields of the header copy in file
// order; width 12 is the spare bytes, taken as they are.
template <class H, class V> void eachfield(H &h, V visit)
{
    visit(&h.sync, 2), visit(&h.sysrev, 2), visit(&h.modsize, 4), visit(&h.owner, 4), visit(&h.nameoff, 4);
    visit(&h.perm, 2), visit(&h.typelang, 2), visit(&h.attrrev, 2), visit(&h.edition, 2);
    visit(&h.cmntoff, 4), visit(&h.symoff, 4), visit(&h.ident, 2), visit(h.spare, 12), visit(&h.parity, 2);
    visit(&h.execoff, 4), visit(&h.trapoff, 4), visit(&h.datasize, 4), visit(&h.stksize, 4);
    visit(&h.idataoff, 4), visit(&h.irefsoff, 4);
}

constexpr std::size_t copysize = 72;

// Reads the header copy of the module at offset; the bytes past the end
// of the file read as zero. Returns how many of its bytes the file holds.
std::size_t readhdr(std::FILE *f, long offset, modhdr &h)
{
    eachfield(h, [f](void *field, int width) {
        if (width == 12) {
            std::memset(field, 0, 12);
            if (std::fread(field, 1, 12, f) != 12)
                return;
        } else {
            kld::getbe(field, width, 1, f);
        }
    });
    if (std::ferror(f))
        return 0;
    long end = std::ftell(f);
    return end > offset ? static_cast<std::size_t>(end - offset) : 0;
}

// Writes the first len bytes of the header copy back, so that a module
// shorter than the copy is not lengthened.
void writehdr(std::FILE *f, const modhdr &h, std::size_t len)
{
    std::size_t pos = 0;
    eachfield(h, [f, len, &pos](const void *field, int width) {
        if (pos + static_cast<std::size_t>(width) <= len) {
            if (width == 12)
                std::fwrite(field, 1, 12, f);
            else
                kas::putbe(field, width, 1, f);
        }
        pos += static_cast<std::size_t>(width);
    });
}

// Verifies the module CRC from the module start (the stream's position)
// and with -u rewrites it; leaves the stream at the module's end.
bool chkcrc(std::FILE *f, long offset, std::uint32_t modsize)
{
    static unsigned char piece[4096];
    std::uint32_t acc = kld::crcpreset;
    std::uint32_t n = modsize;
    while (n > 4) {
        std::size_t want = n - 4 < sizeof piece ? n - 4 : sizeof piece;
        errno = 0;
        if (std::fread(piece, 1, want, f) != want) {
            if (std::ferror(f) && errno)
                fail(kutil::prerr(errno, "can't read module.\n "));
            fail(kutil::prerr(1, "incomplete module\n"));
        }
        acc = kld::updcrc(piece, want, acc);
        n -= static_cast<std::uint32_t>(want);
    }
    static const unsigned char zero = 0;
    acc = kld::updcrc(&zero, 1, acc);
    std::uint32_t stored;
    errno = 0;
    kld::getbe(&stored, 4, 1, f);
    if (std::ferror(f) && errno)
        fail(kutil::prerr(errno, "can't read module.\n "));
    if (std::feof(f))
        fail(kutil::prerr(1, "incomplete module\n"));
    std::uint32_t crc = ~acc & 0xFFFFFF;
    bool match = crc == (stored & 0xFFFFFF);
    if (!match && opt.update) {
        std::fseek(f, offset + static_cast<long>(modsize) - 4, SEEK_SET);
        std::fputs(" - Fixing module CRC", stdout);
        kas::putbe(&crc, 4, 1, f);
        if (std::fflush(f) != 0 || std::ferror(f))
            fail(kutil::prerr(errno, "can't rewrite CRC.\n "));
        std::fseek(f, 0, SEEK_CUR);
    }
    return match;
}

void fixfile(const std::string &name)
{
    std::FILE *f = std::fopen(name.c_str(), "rb+");
    if (!f)
        fail(kutil::prerr(errno, "can't open \"%s\".\n ", name.c_str()));
    long offset = 0;
    modhdr h;
    for (;;) {
        // A module with a 48- or 60-byte header may be shorter than the
        // copy; anything else shorter than the copy ends the file quietly.
        std::size_t have = readhdr(f, offset, h);
        if (have < copysize && (h.sync != 0x4AFC || have < hdrsize(h.typelang)))
            break;
        if (h.sync != 0x4AFC)
            fail(kutil::prerr(1, "module sync wrong\n"));
        // A size that cannot hold the header and the CRC would make the
        // walk stand still or the CRC land inside the header.
        if (h.modsize < hdrsize(h.typelang) + 4)
            fail(kutil::prerr(1, "module size %lu too small\n", static_cast<unsigned long>(h.modsize)));

        // A name may fill all 80 bytes (kld writes such modules) or lie
        // outside the file; what is there is shown and the checks below
        // tell whether the module is sound.
        char modname[81] = {};
        std::fseek(f, offset + static_cast<long>(h.nameoff), SEEK_SET);
        std::fread(modname, 1, 80, f);
        std::printf("Module: %s", modname);

        if (opt.setowner) h.owner = opt.owner;
        if (opt.setperm) h.perm = opt.perm;
        if (opt.setsysrev) h.sysrev |= 1;
        if (opt.setattr) h.attrrev = opt.attrrev;

        std::uint16_t parity = chkparity(h);
        bool paritymatch = parity == h.parity;
        if (!paritymatch && opt.update) {
            h.parity = parity;
            std::fputs(" - Fixing header parity", stdout);
            std::fseek(f, offset, SEEK_SET);
            writehdr(f, h, have);
            if (std::fflush(f) != 0 || std::ferror(f))
                fail(kutil::prerr(errno, "can't fix header parity\n"));
        }

        std::fseek(f, offset, SEEK_SET);
        bool crcmatch = chkcrc(f, offset, h.modsize);
        if (!opt.update) {
            std::printf("\n%s\n%s\n",
                        paritymatch ? "Calculated parity matches header parity"
                                    : "Calculated parity does not match header parity!!",
                        crcmatch ? "Calculated CRC matches module CRC"
                                 : "Calculated CRC does not match module CRC!!");
        }
        std::fputs("\n", stdout);
        offset += static_cast<long>(h.modsize);
    }
    std::fclose(f);
}

} // namespace

std::uint16_t chkparity(const modhdr &h)
{
    std::uint16_t x = static_cast<std::uint16_t>(h.sync ^ h.sysrev ^ (h.modsize >> 16) ^ h.modsize ^
                                                 (h.owner >> 16) ^ h.owner ^ (h.nameoff >> 16) ^ h.nameoff ^
                                                 h.perm ^ h.typelang ^ h.attrrev ^ h.edition ^
                                                 (h.cmntoff >> 16) ^ h.cmntoff ^ (h.symoff >> 16) ^ h.symoff ^
                                                 h.ident);
    for (int i = 0; i < 12; i += 2)
        x ^= static_cast<std::uint16_t>((h.spare[i] << 8) | h.spare[i + 1]);
    return static_cast<std::uint16_t>(~x);
}

unsigned hdrsize(std::uint16_t typelang)
{
    unsigned type = typelang >> 8, lang = typelang & 0xFF;
    if (lang != 1)
        return 48;
    return (type == 1 || type == 0x0B) ? 72 : 60;
}

int main(int argc, char **argv)
{
    kutil::toolname = "kmend";
    kutil::usagelines = usage;
    kutil::errtext = true;
    kld::crcodd = oddcount;
    namesource ns;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            doopts(argv[i]);
        else
            ns.args.push_back(argv[i]);
    }
    if (ns.args.empty() && !opt.list) {
        kutil::prusage();
        return kutil::prerr(1, "you must specify -z, file, or directory\n");
    }
    if ((opt.setowner || opt.setperm || opt.setsysrev) && !opt.update) {
        kutil::prusage();
        return kutil::prerr(1, "you must specify -u when using -o, -p, or -b\n");
    }
    std::string name;
    while (nextname(ns, name))
        fixfile(name);
    return 0;
}

} // namespace kmend
