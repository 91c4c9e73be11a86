// The driver of kld: options and name files, the shared reporters, and
// the order of the passes.
#include "alloc.h"
#include "crc.h"
#include "kld.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace kld {

linker ld;

namespace {

const char *const usagetext[] = {
    "\nkld [opts] [files] [opts]\n",
    "Options:\n",
    "\t-a\t\t\tCause distant BSRs and LEAs to access jumptable\n",
    "\t-E=<n>\n",
    "\t-e=<n>\t\tSet module edition number to <n>\n",
    "\t-g\t\t\tGenerate symbol data module for debugger\n",
    "\t-j\t\t\tPrint jumptable calculation map. Use with -a.\n",
    "\t-l=<name>\tSearch <path> as library file\n",
    "\t-m\t\t\tList module map to stdout\n",
    "\t-M=<n>[K]\tAdditional memory for stack in output module\n",
    "\t-n=<name>\tOutput module name\n",
    "\t-O=<path>\tOutput file for object code module (in data directory)\n",
    "\t-o=<path>\tOutput file for object code module (in exec directory)\n",
    "\t-p=<n>\t\tSet module header permission to <n> (hex)\n",
    "\t-r[=<base>]\tCause output module to be raw binary output\n",
    "\t\t\t\tBase address for code is <base> (in hex), default=0\n",
    "\t-s\t\t\tList module map with symbols to stdout\n",
    "\t-S\t\t\tSet module header to indicate sticky module\n",
    "\t-w\t\t\tOrder module map symbols in alpha order instead of\n",
    "\t\t\t\taddress order.  Use with -s.\n",
    "\t-z[=<path>]\tRead file names and options from stdin or file\n",
};

// fatal and onintr turn errno into the exit status, so printing must not change it.
void vsay(const char *fmt, std::va_list ap)
{
    int saved = errno;
    std::vfprintf(stdout, fmt, ap);
    errno = saved;
}

// Name files may name further name files. Nesting runs out of file
// handles as it would on a small host, so a file that names itself ends
// with the open failure instead of exhausting the stack. Standard input
// named again while it is the file being read changes nothing: the
// outer loop goes on with the same lines in the same order.
constexpr int maxnamefiles = 16;
// Counts the files open along the current chain of nesting, not all those read so far; standard
// input is not counted.
int opennamefiles = 0;
std::FILE *reading = nullptr;

// Hands each line to doarg as one whole argument, so blanks inside a line do not split it. A null
// path means standard input. doarg can come back here through -z, which is why the outer stream is
// kept in a local and restored at the end.
void namefile(const char *path)
{
    std::FILE *f = stdin;
    if (!path && reading == stdin)
        return;
    if (path) {
        if (opennamefiles >= maxnamefiles) {
            // No call has failed here, so errno is set by hand to give fatal the same reason and
            // status as a real failure to open.
            errno = EMFILE;
            fatal("can't open '%s' name file", path);
        }
        f = std::fopen(path, "r");
        if (!f)
            fatal("can't open '%s' name file", path);
        ++opennamefiles;
    }
    std::FILE *outer = reading;
    reading = f;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        // An empty rest of line is skipped here, so n below is at least 1 and p[n - 1] stays
        // inside the buffer.
        if (!*p || *p == '\n' || *p == '*')
            continue;
        // Only a line end is cut: a last line without one, or a piece of a
        // line longer than the buffer, keeps all of its characters.
        std::size_t n = std::strlen(p);
        if (p[n - 1] == '\n') {
            p[--n] = 0;
            if (n && p[n - 1] == '\r')
                p[--n] = 0;
        }
        doarg(p);
    }
    reading = outer;
    if (f != stdin) {
        std::fclose(f);
        --opennamefiles;
    }
}

[[noreturn]] void nomem() { fatal("out of memory"); }
[[noreturn]] void oddcrc() { fatal("odd count for crc"); }

} // namespace

void say(const char *fmt, ...)
{
    std::va_list ap;
    va_start(ap, fmt);
    vsay(fmt, ap);
    va_end(ap);
}

// A nonzero errno is taken as the cause: it becomes the exit status and perror adds its text. With
// errno at 0 the status is 1 and only the message appears. stdout is flushed first so that the
// message comes ahead of perror's line on stderr.
void fatal(const char *fmt, ...)
{
    int err = errno;
    int status = err ? err : 1;
    say("kld: error - ");
    std::va_list ap;
    va_start(ap, fmt);
    vsay(fmt, ap);
    va_end(ap);
    say("\n");
    std::fflush(stdout);
    if (err) {
        errno = err;
        std::perror("kld");
    }
    std::exit(status);
}

// While outopen is set, the unfinished output file is removed. _exit then ends the run without
// flushing stdio or running exit handlers.
void onintr(int)
{
    int status = errno ? errno : 1;
    if (outopen)
        unlink(ld.opt.outpath.c_str());
    _exit(status);
}

// Returns the digit in upper case, or 0 for other characters. The digit '0' is itself nonzero, so
// the loop in hexnum does not stop at it.
char hexdigit(int c)
{
    if (c >= '0' && c <= '9')
        return static_cast<char>(c);
    if (c >= 'a' && c <= 'f')
        return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'F')
        return static_cast<char>(c);
    return 0;
}

// Stops at the first character that is not a hex digit: "1f" gives 1 * 16 + 15 = 31, while "0x10"
// gives 0. Beyond eight digits the low 32 bits remain.
std::uint32_t hexnum(const char *text)
{
    std::uint32_t v = 0;
    for (; char d = hexdigit(static_cast<unsigned char>(*text)); ++text)
        v = v * 16 + static_cast<std::uint32_t>(d <= '9' ? d - '0' : d - 'A' + 10);
    return v;
}

// The count is in kilobytes with or without the K, since reading stops at the first other
// character: "4" and "4K" both give 4096.
std::uint32_t getkbytes(const char *text)
{
    std::uint32_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        v = v * 10 + static_cast<std::uint32_t>(*text - '0');
    return v * 1024;
}

std::int32_t decnum(const char *text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    bool neg = false;
    if (*text == '-' || *text == '+')
        neg = *text++ == '-';
    // Unsigned arithmetic wraps on a long number, where signed overflow would be undefined.
    std::uint32_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        v = v * 10 + static_cast<std::uint32_t>(*text - '0');
    return static_cast<std::int32_t>(neg ? 0u - v : v);
}

// Either separator ends a directory part, whatever the host uses.
std::string lastpart(const std::string &path)
{
    std::size_t k = path.find_last_of("\\/");
    return k == std::string::npos ? path : path.substr(k + 1);
}

// Plain flags can share one argument, as in "-as", and the loop goes on to the next letter. An
// option that takes a value uses the rest of the argument and returns. Text without a leading '-'
// is kept as a file name, in the order given.
void doarg(const std::string &arg)
{
    settings &o = ld.opt;
    if (arg.empty() || arg[0] != '-') {
        o.files.push_back(arg);
        return;
    }
    const char *p = arg.c_str() + 1;
    while (*p) {
        char c = *p++;
        switch (c) {
        case 'a': ++o.jumptab; break;
        case 'g': ++o.debug; break;
        case 'j': ++o.jmap; break;
        case 'm': ++o.map; break;
        case 'q': ++o.quiet; break;
        case 's': ++o.syms; ++o.map; break;
        case 'S': o.sticky = 0x4000; break;
        case 'w': ++o.alpha; break;
        case 'x': ++o.xref; break;
        case 'e':
        case 'E':
            if (*p == '=')
                o.edition = static_cast<std::uint16_t>(decnum(p + 1));
            return;
        case 'l':
            if (*p != '=' || !p[1])
                fatal("error specifying library: -%s\n", p - 1);
            o.libs.emplace_back(p + 1);
            return;
        case 'M':
            if (*p != '=')
                fatal("error specifying memory size: -M%s\n", p);
            // n is a multiple of 1024, so this test turns away just 0.
            if (std::uint32_t n = getkbytes(p + 1); n > 256)
                o.extrastack = n;
            return;
        case 'n':
            if (*p == '=') {
                o.modname = p + 1;
                o.nameset = true;
            }
            return;
        case 'o':
        case 'O':
            if (*p == '=') {
                o.outpath = p + 1;
                o.outset = true;
                // The first -o also names the module, unless -n came earlier. A later -o changes
                // the path but not the name, while a later -n still replaces the name.
                if (!o.nameset) {
                    o.modname = lastpart(o.outpath);
                    o.nameset = true;
                }
            }
            return;
        case 'p':
            if (*p == '=')
                o.perm = static_cast<std::uint16_t>(hexnum(p + 1));
            return;
        case 'r':
            ++o.raw;
            if (*p == '=') {
                o.rbase = hexnum(p + 1);
                return;
            }
            break;
        case 'z':
            // The name file is read at once, so its files and options take effect at this place
            // among the arguments.
            namefile(*p == '=' ? p + 1 : nullptr);
            return;
        case '?':
            for (const char *line : usagetext)
                say("%s", line);
            std::fflush(stdout);
            std::exit(1);
        default:
            fatal("unknown option -%c", c);
        }
    }
}

int kldmain(int argc, char **argv)
{
    std::signal(SIGINT, onintr);
    // The handlers must be in place before the arguments are read, because doarg already
    // allocates. Clearing errno keeps fatal from reporting a leftover value as the cause.
    crcodd = oddcrc;
    nomemory = nomem;
    std::set_new_handler(nomem);
    errno = 0;
    for (int i = 1; i < argc; ++i)
        doarg(argv[i]);
    settings &o = ld.opt;
    if (!o.outset)
        o.outpath = "output";
    if (!o.nameset)
        o.modname = "output";

    // References are checked once pass1 has run. The limits on data are tested after the layout
    // but ahead of writemod, so a refused module ends the run before that pass.
    pass1();
    if (unresolved())
        fatal("unresolved references");
    ld.namelen = even(static_cast<std::uint32_t>(o.modname.size()) + 1);

    commons();
    layoutcode();
    layoutdata();

    if (!ld.objcode && (ld.tot[MEM] || ld.tot[DAT] || ld.tot[RME] || ld.tot[RDA]))
        fatal("no data storage allocation (vsect) allowed on non-object modules");
    if (!ld.progortrap && (ld.tot[DAT] || ld.tot[RDA] || o.jumptab))
        fatal("initialized data (or jumptable) allowed only on\n\tprogram or trap handler modules");
    if (ld.duplicates)
        fatal("duplicate symbol names");

    writemod();

    if (o.raw) {
        // Going through uint32_t keeps a size with its top bit set from printing as negative where
        // long has 64 bits.
        say("minimum of %ld bytes required for data area\n", static_cast<long>(static_cast<std::uint32_t>(ld.s_dsize->value)));
        if (ld.tot[DAT])
            say("*** this module also requires %ld bytes of initialized data.  Be sure\n"
                " *** to include the appropriate code in the module to handle this as\n"
                " *** initialization is not performed automagically.\n",
                static_cast<long>(ld.tot[DAT]));
    }
    std::fflush(stdout);
    return 0;
}

} // namespace kld
