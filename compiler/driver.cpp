// The compiler's run: command line, input and output, the single pass
// over the external definitions, and every way the run can end.
#include "kcc.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace kcc {

namespace {

// Copies of what the interrupt handler needs, made before it can run, so
// that it only reads plain memory and calls async-signal-safe routines.
char *volatile sigstrpath = nullptr;
char *volatile sigoutpath = nullptr;
volatile sig_atomic_t sigstropen = 0;
volatile sig_atomic_t sigoutfd = 1;

const char failmark[] = "\n fail source errors\n";

char *keepcopy(const std::string &s)
{
    char *p = new char[s.size() + 1];
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// The handler stops seeing the path before its copy goes.
void dropoutpath()
{
    char *p = sigoutpath;
    sigoutpath = nullptr;
    delete[] p;
}

extern "C" void oninterrupt(int)
{
    int status = errno ? errno : 1;
    if (sigstropen && sigstrpath)
        unlink(sigstrpath);
    if (sigoutpath) {
        unlink(sigoutpath);
    } else {
        ssize_t r = write(sigoutfd, failmark, sizeof failmark - 1);
        (void)r;
    }
    _exit(status);
}

// A run that fails must not leave output that looks usable: the strings
// work file goes, and the assembly output is removed when it is a file of
// ours or else ends with the mark the assembler refuses.
void failoutput()
{
    if (strfile) {
        std::fclose(strfile);
        strfile = nullptr;
        sigstropen = 0;
        std::remove(strpath.c_str());
    }
    if (!asmout)
        return; // closed already, and removed when it was ours
    if (asmout != stdout && outisfile) {
        dropoutpath();
        std::fclose(asmout);
        asmout = nullptr;
        std::remove(outpath.c_str());
    } else {
        std::fflush(stdout);
        std::fputs(failmark, asmout);
        std::fflush(asmout);
    }
}

const char *const usagelines[] = {
    "Options:\n",
    hascpu32opt ? "\t-b\t\t\tGenerate code for CPU32 family\n" : nullptr,
    "\t-c\t\t\tOptimize common sub-expressions\n",
    "\t-g\t\t\tGenerate symbolic debugging code\n",
    "\t-k\t\t\tForce long PC-relative references\n",
    "\t-o=<path>\tCode output pathname\n",
    "\t-p\t\t\tGenerate profiler code\n",
    "\t-r\t\t\tSet variable storage class to REMOTE\n",
    "\t-s\t\t\tNo runtime stack checking\n",
    "\t-t\t\t\tUse math library (default uses math trap handler)\n",
    has881 ? "\t-t881\t\tUse 68881 math coprocessor\n" : nullptr,
};

// Opens the -o file; a path that names a regular file (or nothing yet)
// is one the run may remove when it fails.
void openoutput(const char *path)
{
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    bool regular = ec || st.type() == std::filesystem::file_type::not_found ||
                   st.type() == std::filesystem::file_type::regular;
    FILE *f = std::fopen(path, "w");
    if (!f) {
        std::printf("can't open %s\n", path);
        errexit();
    }
    if (asmout && asmout != stdout) {
        // A later -o wins; the file an earlier one created is not output.
        std::fclose(asmout);
        if (outisfile && outpath != path)
            std::remove(outpath.c_str());
    }
    asmout = f;
    outpath = path;
    outisfile = regular;
    delete[] sigoutpath;
    sigoutpath = regular ? keepcopy(outpath) : nullptr;
    sigoutfd = fileno(f);
}

void options(const char *arg)
{
    for (const char *p = arg + 1; *p; p++) {
        switch (*p) {
        case 'b':
            if (!hascpu32opt)
                goto unknown;
            cpu020 = 0;
            break;
        case 'c':
            cseopt = 1;
            if (p[1]) {
                std::fputs("no 'c' option qualifiers implemented\n", stdout);
                errexit();
            }
            break;
        case 'g': debugopt++; break;
        case 'k': longpcrel++; break;
        case 'n': nflag++; break;
        case 'o':
            if (p[1] == '=')
                openoutput(p + 2);
            return;
        case 'p': profopt = 1; break;
        case 'r': defclass = cremglobal; break;
        case 's': nostkcheck = 1; break;
        case 't':
            if (has881 && std::strncmp(p + 1, "881", 3) == 0) {
                p += 3;
                mathmode = 2;
            } else {
                mathmode = 1;
            }
            break;
        case '?':
            usage();
            errexit();
        default:
        unknown:
            std::printf("unknown flag : -%c\n", *p);
            usage();
            errexit();
        }
    }
}

} // namespace

namespace {
bool passstarted = false;
}

// An option or file error ends the run before any output is written: an
// output file it already created goes too.
void errexit()
{
    std::fflush(stdout);
    if (!passstarted && asmout && asmout != stdout && outisfile) {
        std::fclose(asmout);
        asmout = nullptr;
        std::remove(outpath.c_str());
    }
    std::exit(1);
}

// A read error of the input ends the run as failed.
void inputfail()
{
    std::fflush(stdout);
    failoutput();
    std::exit(1);
}

void usage()
{
    std::printf("%s {opts} [file] {opts}\n", progname);
    for (const char *l : usagelines)
        if (l)
            std::fputs(l, stdout);
}

void cleanup()
{
    int status = errno ? errno : 1;
    failoutput();
    std::_Exit(status);
}

void installsignals() { std::signal(SIGINT, oninterrupt); }

// Called by the writer when the strings work file is created or closed.
void strfileopen(bool open)
{
    if (open) {
        delete[] sigstrpath;
        sigstrpath = keepcopy(strpath);
    }
    sigstropen = open ? 1 : 0;
}

void fatalrecord()
{
    std::fflush(stdout);
    failoutput();
    std::exit(1);
}

int runcompiler(int argc, char **argv)
{
    if (argc > 0 && argv[0] && argv[0][0])
        progname = argv[0];
    installsignals();
    srcfile = stdin;
    asmout = stdout;
    cpu020 = 1;
    defclass = cglobal;
    bool havefile = false;
    std::string dir;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] == '-') {
            options(a);
        } else if (!havefile) {
            havefile = true;
            if (!std::freopen(a, "r", stdin)) {
                std::fputs("can't open input file\n", stdout);
                errexit();
            }
            srcfile = stdin;
            const char *slash = std::strrchr(a, '/');
            dir = slash ? std::string(a, size_t(slash - a + 1)) : std::string();
        }
    }
    if (has881 && mathmode == 2 && cpu020 == 0) {
        std::fputs("CPU32 has no coprocessor interface\n", stdout);
        errexit();
    }
    // The work file's name is completed when it is created (writer).
    strpath = dir + "ctmp.";

    passstarted = true;
    initkeys();
    initinput();
    reglock |= uint16_t((1u << 13) | (1u << 14) | (1u << 15));
    gettok();
    while (token != teof)
        extdef();
    finish();
    if (std::ferror(asmout))
        fatal(33);
    if (asmout != stdout) {
        int r = std::fclose(asmout);
        asmout = nullptr;
        if (r != 0) {
            // The data never reached the file (disk full): the run failed.
            dropoutpath();
            if (outisfile)
                std::remove(outpath.c_str());
            fatal(33);
        }
    } else if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        fatal(33);
    }
    std::fflush(stdout);
    dbgclose();
    if (errcount) {
        std::printf("errors in compilation : %d\n", int(errcount));
        errexit();
    }
    std::exit(0);
}

} // namespace kcc
