// The run: command line and options, two passes over each source file,
// the reading of source lines and the taking apart of each line.
#include <cerrno>
#include <csignal>
#include <memory>
#include <new>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "kas.h"

namespace kas {

namespace {

constexpr int maxinputs = 32;
constexpr std::size_t maxdef = 200;   // -A text that still fits a source line

std::vector<std::string> inputs;
std::vector<std::string> cmddefs;     // newest first
bool objnamed = false;

// The bytes of the main source file's instruction lines as the first
// pass made them, for the second pass to take instead of assembling
// such a line again: only lines whose bytes follow from their text, in
// the same section at the same counter. Each record: the line's file
// offset (u32), the counter (u32), the section and the counter index
// (one u8), the length (u8) and the bytes; in the order of the offsets.
struct memobytes {
    std::unique_ptr<u8[]> b;
    std::size_t n = 0, cap = 0;
    std::size_t size() const { return n; }
    const u8 *data() const { return b.get(); }
    void reserve(std::size_t ncap)
    {
        if (ncap <= cap) return;
        std::unique_ptr<u8[]> nb(new u8[ncap]);
        if (n) std::memcpy(nb.get(), b.get(), n);
        b = std::move(nb);
        cap = ncap;
    }
    // Room for one record of the largest size at the end.
    u8 *tail()
    {
        if (n + 20 > cap) reserve(cap ? 2 * cap : 1 << 16);
        return b.get() + n;
    }
};
memobytes memos;
std::size_t memocur = 0;
bool memouse = true;   // no "opt" line changed the options the lines saw
bool linemain = false; // the line came from the main source file
u64 lineoff = 0;

bool lineinstr = false;  // the line was an instruction that put out its bytes

// The high bit of each zero byte of x; exact up to the lowest zero byte
// (a borrow may mark bytes above it).
inline u64 zerobytes(u64 x)
{
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

// x with its bytes 'A'..'Z' made lower case.
inline u64 lowerword(u64 x)
{
    constexpr u64 ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    u64 low7 = x & ~high;
    u64 geA = low7 + (0x80 - 'A') * ones;   // high bit: byte >= 'A'
    u64 gtZ = low7 + (0x7f - 'Z') * ones;   // high bit: byte > 'Z'
    u64 upper = geA & ~gtZ & ~x & high;
    return x | (upper >> 2);
}

// A source stream read in large pieces; lines are cut out of the piece.
struct srcstream {
    std::FILE *file = nullptr;
    unsigned serial = 0; // tells include files apart, even at one address
    std::vector<char> buf = std::vector<char>(1 << 16);
    std::size_t beg = 0, end = 0;
    bool eof = false;
    u64 base = 0;      // file offset of buf[0]
    u64 linestart = 0; // file offset of the line last read

    void restart()
    {
        std::rewind(file);
        beg = end = 0;
        base = 0;
        eof = false;
    }
    // The next line without its newline into linebuf: 1, 0 at the end
    // of the file; a line of more than 254 characters or without a
    // newline is fatal.
    int getline()
    {
        for (;;) {
            std::size_t left = end - beg;
            const char *p = buf.data() + beg;
            std::size_t lim = left < 255 ? left : 255;
            // copied eight bytes at a time while no byte is a newline or
            // a NUL (a NUL anywhere before the newline is fatal, at once
            // or after more is read, so it may be judged here)
            std::size_t n = 0;
            while (n + 8 <= lim) {
                u64 x;
                std::memcpy(&x, p + n, 8);
                std::memcpy(linebuf + n, &x, 8);
                u64 stop = zerobytes(x) | zerobytes(x ^ 0x0a0a0a0a0a0a0a0aull);
                if (stop) {
                    n += static_cast<std::size_t>(__builtin_ctzll(stop) / 8);
                    break;
                }
                n += 8;
            }
            while (n < lim && p[n] != '\n' && p[n] != 0) linebuf[n] = p[n], ++n;
            if (n < lim) {
                if (p[n] == 0) fatal("input line too long");
                linebuf[n] = 0;
                linestart = base + beg;
                beg += n + 1;
                return 1;
            }
            if (left >= 255) fatal("input line too long");
            if (eof) {
                if (left) fatal("input line too long");
                return 0;
            }
            std::memmove(buf.data(), p, left);
            base += beg;
            beg = 0;
            end = left;
            std::size_t got = std::fread(buf.data() + end, 1, buf.size() - end, file);
            if (got == 0) eof = true;
            end += got;
        }
    }
};

struct incframe {
    srcstream *stream;
    int lineno;
};
srcstream *srcfile = nullptr;
std::vector<incframe> incstack;

char mnemfold[sizeof linebuf];

void usage()
{
    std::printf("\n%s [opts] file [opts]\n", progname.c_str());
    static const char *const lines[] = {
        "Options:",
        "\t-A=<sym>[=<val>] Define and set symbol",
        "\t-C\t\t\tSuppress conditional assembly listing",
        "\t-D<n>\t\tSet number of listing lines per page",
        "\t-E\t\t\tSuppress printing of errors",
        "\t-F\t\t\tUse formfeed for page eject",
        "\t-G\t\t\tList all code bytes generated",
        "\t-L\t\t\tWrite assembler listing to stdout",
        "\t-N\t\t\tOmit line numbers from listing",
        "\t-O=<path>\tWrite relocatable output to file",
        "\t-S\t\t\tList symbol table to stdout",
        "\t-Q\t\t\tQuiet mode. No warnings or messages",
        cpuhelp,
        "\t-V\t\t\tPrint version/edition number",
        "\t-X\t\t\tDisplay macro expansions in listing",
    };
    for (const char *l : lines) std::printf("%s\n", l);
    std::exit(0);
}

int editnum()
{
    const char *eq = std::strchr(editmark, '=');
    return eq ? std::atoi(eq + 1) : 0;
}

void banner()
{
    std::printf("%s assembler Version %d.%d, Edition %d\n", buildname, version, revision, editnum());
}

signed char *counter(char letter)
{
    for (auto &o : opttab)
        if (o.letter == letter) return &o.count;
    return nullptr;
}

// Where doopt stopped on the command line: the group ended with O and "=".
bool endedO = false;

// A number for D, W or M: the characters after the letter, read again.
bool optnum(const std::string &name, std::size_t i, int &value)
{
    int c = static_cast<unsigned char>(*lineptr);
    if (c != 0 && c != ' ' && c != '\t') return false;
    std::string digits = name.substr(i + 1);
    if (digits.empty()) return false;
    char save[sizeof linebuf];
    std::memcpy(save, linebuf, sizeof linebuf);
    std::snprintf(linebuf, sizeof linebuf, "%s", digits.c_str());
    lineptr = linebuf;
    pushtok = -1;
    nexttok();
    bool ok = tokkind == TNUM && *lineptr == 0;
    value = tokval;
    std::memcpy(linebuf, save, sizeof linebuf);
    lineptr = linebuf + std::strlen(linebuf);
    tokkind = TEOL;
    return ok;
}

void adddef(const std::string &text)
{
    cmddefs.insert(cmddefs.begin(), text);
}

} // namespace

int skiprest()
{
    lineptr = linebuf + std::strlen(linebuf);
    pushtok = -1;
    tokkind = TEOL;
    return 1;
}

// One group of option letters from the current token on.
int doopts(bool cmd)
{
    skipws();
    int step = 1;
    if (tokkind == '-') {
        step = -1;
        nexttok();
    }
    if (tokkind != TNAME) return errline("bad option");
    endedO = false;
    for (;;) {
        std::string name = namebuf;
        for (std::size_t i = 0; i < name.size(); ++i) {
            char c = name[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            endedO = false;
            if (signed char *cnt = counter(c)) {
                *cnt = static_cast<signed char>(*cnt + step);
                if (c == 'O' && i + 1 == name.size() && *lineptr == '=') endedO = true;
                continue;
            }
            int v;
            switch (c) {
            case 'A': {
                std::string text;
                if (i + 1 < name.size())
                    text = name.substr(i + 1) + lineptr;
                else if (*lineptr)
                    text = lineptr + 1;
                if (text.empty() || text.size() > maxdef) return errline("bad option");
                adddef(text);
                skiprest();
                return 1;
            }
            case 'D':
                if (!optnum(name, i, v)) return errline("bad option");
                lpp = static_cast<u16>(v);
                return 1;
            case 'W':
                if (!optnum(name, i, v)) return errline("bad option");
                pagewidth = static_cast<u16>(v);
                return 1;
            case 'M':
                if (!optnum(name, i, v)) return errline("bad option");
                cpulevel = v & 0xff;
                return 1;
            case 'V':
                banner();
                skiprest();
                return 1;
            default:
                return errline("bad option");
            }
        }
        if (endedO && cmd) return 1;
        nexttok();
        if (tokkind == ',') nexttok();
        if (tokkind != TNAME) return 1;
    }
}

int doopt()
{
    memouse = false;
    return doopts(false);
}

static void cmdline(int argc, char **argv)
{
    for (int a = 1; a < argc; ++a) {
        const char *arg = argv[a];
        if (arg[0] != '-') {
            if (static_cast<int>(inputs.size()) >= maxinputs) fatal("too many input files");
            inputs.emplace_back(arg);
            continue;
        }
        if (arg[1] == '?') usage();
        if (std::strlen(arg) >= sizeof linebuf - 1) {
            std::printf("\"%s\" ", arg);
            fatal("bad option");
        }
        std::snprintf(linebuf, sizeof linebuf, "%s", arg + 1);
        lineptr = linebuf;
        pushtok = -1;
        nexttok();
        if (!doopts(true)) {
            std::printf("\"%s\" ", arg);
            fatal("bad option");
        }
        if (endedO && optcount_of('O') != 0) {
            if (objnamed) fatal("too many object files");
            objnamed = true;
            objname = lineptr + 1;
        }
    }
    if (inputs.empty()) fatal("no input file");
    if (!objnamed) objname = "output.r";
}

void pushuse(std::FILE *f)
{
    static unsigned opened = 0;
    incstack.push_back({srcfile, srclineno});
    srcfile = new srcstream;
    srcfile->file = f;
    srcfile->serial = ++opened;
    srclineno = 0;
}

static int popuse()
{
    if (incstack.empty()) return 0;
    if (std::fclose(srcfile->file) != 0) errline("file close error");
    delete srcfile;
    srcfile = incstack.back().stream;
    srclineno = incstack.back().lineno;
    incstack.pop_back();
    popped();
    return 1;
}

long srctell()
{
    return std::ftell(srcfile->file) - static_cast<long>(srcfile->end - srcfile->beg);
}

unsigned srcserial() { return srcfile->serial; }

void srcseek(long pos)
{
    std::fseek(srcfile->file, pos, SEEK_SET);
    srcfile->base = static_cast<u64>(pos);
    srcfile->beg = srcfile->end = 0;
    srcfile->eof = false;
}

static int srcline()
{
    linemain = false;
    if (macline()) return 1;
    while (!srcfile->getline())
        if (!popuse()) return 0;
    lineptr = linebuf;
    ++srclineno;
    linefromfile = true;
    linemain = incstack.empty();
    lineoff = srcfile->linestart;
    return 1;
}

static u16 refbase()
{
    switch (sec) {
    case SPSECT: return 0x20;
    case SRVSECT: return 0x200;
    default: return 0;
    }
}

static int sectable()
{
    switch (sec) {
    case STOP: return TTOP;
    case SPSECT: return TPSECT;
    case STOPVSECT: return TTOPVSECT;
    default: return TVSECT;
    }
}

static void linekinds()
{
    static const u16 kinds[] = {KCOD, KCOD, KDAT, KRDA, KMEM};
    static const u16 flags[] = {0xa0, 0xa4, 0xa4, 0xa4, 0xa0};
    linekind = kinds[sec];
    lineflags = flags[sec];
}

static bool isconditional(const mnent *e) { return e->handler == doif; }

static bool unreadsuffix() { return suffixptr && *suffixptr; }

// The mnemonic just read, folded to lower case into mnemfold, and its
// lookups prepared. Taken from the token's copy, whose bytes were
// stored at once, and as two words kept out of memory: reading the
// source line or an array here instead costs a stalled reload.
static void foldmnem()
{
    std::size_t n = namebuf.size() < sizeof mnemfold - 1 ? namebuf.size() : sizeof mnemfold - 1;
    const char *s = namebuf.c_str();
    u64 w0 = 0, w1 = 0;
    if (n < 16) {
        // the name is followed by at least one byte of the buffer:
        // sixteen bytes can be read, those past the name masked off
        static_assert(sizeof namebuf.s >= 16);
        std::memcpy(&w0, s, 8);
        std::memcpy(&w1, s + 8, 8);
        if (n < 8) {
            w0 &= (u64(1) << (8 * n)) - 1;
            w1 = 0;
        } else {
            w1 &= (u64(1) << (8 * (n - 8))) - 1;
        }
        w0 = lowerword(w0);
        w1 = lowerword(w1);
        std::memcpy(mnemfold, &w0, 8);
        std::memcpy(mnemfold + 8, &w1, 8);
    } else {
        // a long name is looked up without the cache: no key needed
        for (std::size_t i = 0; i < n; ++i) {
            char c = s[i];
            mnemfold[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
    }
    mnemfold[n] = 0;
    mnprepare(mnemfold, n, w0, w1);
}

int assemble()
{
    // 1. the line's state
    codelen = 0;
    std::memset(codebuf, 0, 10);
    opword = 0;
    opinbuf = false;
    nolistbytes = debugline = false;
    eamode = 0;
    idxreg = 0;
    indexscale = 0;
    pcadjust = 0;
    terms.clear();
    termbase = 0;
    experr = false;
    linerefs = refbase();
    linenerrs = 0;
    lineerrprinted = false;
    lineext = false;
    haslabel = false;
    mnemstart = opndstart = nullptr;
    suffixptr = nullptr;
    pushtok = -1;
    cpuchecked = cpuerror = false;
    haveaddr = false;
    maccallline = false;
    curent = nullptr;
    linekinds();
    fieldctr = locidx;
    macroline();
    bool skipping = skipdepth > 0;
    skippedline = skipping;
    // 2. listing
    liston = passlist && !(skipping && optcount_of('C') <= 0) && !(!linefromfile && optcount_of('X') <= 0);
    lineptr = linebuf;
    nexttok();
    // 3. comment line
    if (tokkind == TEOL || (tokkind == '*' && tokstart == linebuf)) return 1;
    // 4. label
    if (tokkind == TNAME) {
        haslabel = true;
        labeltext = namebuf;
        nexttok();
        if (tokkind == ':') {
            lineflags |= FGLOBAL;
            nexttok();
        }
    } else if (tokkind != TBLANK) {
        if (skipping || reptskip) return 1;
        return errline("bad label");
    }
    // 5. a label alone
    skipws();
    if (tokkind == TEOL) {
        if (!haslabel) return 1;
        if (macdefining) {
            saveline();
            return 1;
        }
        if (skipping || reptskip) return 1;
        return deflabel();
    }
    // 6. mnemonic
    if (tokkind != TNAME) {
        if (skipping || reptskip) return 1;
        return errline("bad mnemonic");
    }
    mnemlen = namebuf.size();
    mnemstart = tokstart;
    foldmnem();
    nexttok();
    skipws();
    opndstart = tokkind == TEOL ? nullptr : tokstart;
    // 7. macros, by the name as written
    void *mac;
    if (!skipping && !reptskip && findmacro(mnemstart, mnemlen, &mac)) {
        if (macdefining) {
            saveline();
            return 1;
        }
        if (haslabel && !deflabel()) return 0;
        callmacro(mac);
        return 1;
    }
    // 8. directives allowed everywhere
    const mnent *e = findmnem(mnemfold, TDIR);
    if (e) {
        curent = e;
        // conditional lines are listed only with C
        if ((isconditional(e) || e->handler == doelse) && optcount_of('C') <= 0) liston = false;
        if (reptskip) {
            if (e->handler != doendr) {
                liston = false;
                return 1;
            }
        } else if (macdefining) {
            if (e->handler == domacro) return errline("nested \"macro\"");
            if (e->handler == doendm)
                endbody();
            else
                saveline();
            return 1;
        } else if (skipping) {
            if (isconditional(e)) {
                ++skipdepth;
            } else if (e->handler == doelse) {
                if (e->opcode == 0) {
                    if (--skipdepth == 0) --ifdepth;
                } else if (skipdepth == 1) {
                    skipdepth = 0;
                }
            }
            return 1;
        }
        opword = e->opcode;
        if (haslabel && !deflabel()) return 0;
        if (!e->handler()) return 0;
        cpucheck(e->mask);
        // the rest of the operand field is comment for these
        if (unreadsuffix()) return errline("illegal suffix");
        return 1;
    }
    // 9. skipped lines
    if (reptskip) {
        liston = false;
        return 1;
    }
    if (macdefining) {
        saveline();
        return 1;
    }
    if (skipping) return 1;
    // 10. the section's table
    int table = sectable();
    e = findmnem(mnemfold, table);
    if (!e) return errline("bad mnemonic");
    curent = e;
    bool directive = table != TPSECT || e->handler == dodata || e->handler == dodebug;
    // 11. even counter
    bool bytesized = e->handler == dodata && (e->opcode == 1 || e->opcode == 2 || e->opcode == 3) &&
                     suffixptr && suffixptr[0] == '.' && (suffixptr[1] | 0x20) == 'b';
    if (locidx >= 0 && (ctr[locidx] & 1) && !bytesized && e->handler != dodebug) evenloc(locidx);
    // 12. label
    if (haslabel && !deflabel()) return 0;
    // 13. the line's bytes start with the operation word
    if (locidx >= 0) {
        haveaddr = true;
        listaddr = ctr[locidx];
        if (!directive) {
            codelen = 2;
            opword = e->opcode;
            opinbuf = true;
        }
    }
    fieldctr = locidx;
    // 14. handler
    if (!e->handler()) {
        codelen = 0;
        return 0;
    }
    // 15. processor
    cpucheck(e->mask);
    if (cpuerror) {
        codelen = 0;
        return 0;
    }
    // 16. nothing may be left over
    if (unreadsuffix()) {
        codelen = 0;
        return errline("illegal suffix");
    }
    if (tokkind != TEOL && tokkind != TBLANK && !directive) {
        codelen = 0;
        return errline("too many operands");
    }
    if (directive && tokkind != TEOL && tokkind != TBLANK && tokkind != '\n') {
        codelen = 0;
        return errline("too many operands");
    }
    // 17. out
    if (opinbuf) storebe(0, opword, 2);
    lineinstr = !directive && !debugline;
    if (!debugline) {
        putcode(codebuf, codelen);
    } else {
        int saved = locidx;
        u16 kind = linekind;
        locidx = CDBG;
        linekind = static_cast<u16>(linekind | 6);
        putcode(codebuf, codelen);
        locidx = saved;
        linekind = kind;
    }
    // 18. every term must have found its field
    if (pass == 1 && terms.size() > termbase) errline("illegal external reference");
    return 1;
}

static void cmddefpass()
{
    for (const std::string &d : cmddefs) {
        std::size_t eq = d.find('=');
        std::string sym = eq == std::string::npos ? d : d.substr(0, eq);
        std::string val = eq == std::string::npos ? "1" : d.substr(eq + 1);
        std::snprintf(linebuf, sizeof linebuf, "%s set %s <command line definition>", sym.c_str(), val.c_str());
        bool was = passlist;
        passlist = false;
        assemble();
        passlist = was;
        liston = false;
    }
}

static void memostart()
{
    // A record is at most 20 bytes for a line of at least 4 (a blank, a
    // mnemonic of two letters and a newline): one piece of memory of about
    // the file's size serves most sources without growing.
    struct stat st;
    if (fstat(fileno(srcfile->file), &st) == 0 && st.st_size > 0)
        memos.reserve(static_cast<std::size_t>(st.st_size) + static_cast<std::size_t>(st.st_size) / 2 + 64);
    memos.n = 0;
    memocur = 0;
    memouse = true;
}

static void memoline(bool instr, int errs, int warns)
{
    if (!instr || !linepure || haslabel || !linemain || nerrors != errs || nwarnings != warns || codelen <= 0 ||
        codelen > 10 || lineoff > 0xFFFFFFFFu || locidx < 0 || skipdepth || reptskip || macdefining)
        return;
    static u64 lastoff = 0;
    if (memos.n && lineoff <= lastoff) return;
    lastoff = lineoff;
    // copied whole, whatever the length: short copies of a variable
    // length cost more than the few bytes more
    u8 *rec = memos.tail();
    // the counter where the bytes start, after the step to an even counter
    u32 off = static_cast<u32>(lineoff), at = ctr[locidx] - static_cast<u32>(codelen);
    std::memcpy(rec, &off, 4);
    std::memcpy(rec + 4, &at, 4);
    rec[8] = static_cast<u8>(sec << 4 | locidx);
    rec[9] = static_cast<u8>(codelen);
    std::memcpy(rec + 10, codebuf, 10);
    memos.n += 10u + static_cast<std::size_t>(codelen);
}

// The second pass's line taken from the first pass's record, with what
// assemble does for such a line; false when there is none for it.
static bool memoized()
{
    if (!memouse || passlist || !linemain || skipdepth || reptskip || macdefining || locidx < 0) return false;
    u32 off = 0;
    while (memocur < memos.size()) {
        std::memcpy(&off, memos.data() + memocur, 4);
        if (off >= lineoff) break;
        memocur += 10u + memos.data()[memocur + 9];
    }
    if (memocur >= memos.size() || off != lineoff) return false;
    const u8 *rec = memos.data() + memocur;
    u32 at;
    std::memcpy(&at, rec + 4, 4);
    if (at != ctr[locidx] + (ctr[locidx] & 1) || rec[8] != static_cast<u8>(sec << 4 | locidx)) return false;
    memocur += 10u + rec[9];
    linenerrs = 0;
    lineerrprinted = false;
    macroline();
    linekinds();
    if (ctr[locidx] & 1) evenloc(locidx);
    codelen = rec[9];
    std::memcpy(codebuf, rec + 10, 10);
    liston = false;
    putcode(codebuf, codelen);
    return true;
}

static void asmpass()
{
    setsec(STOP);
    orgctr = 0;
    pagelines = pageno = 0;
    srclineno = 0;
    ifdepth = skipdepth = 0;
    nwarnings = nerrors = 0;
    psectcount = 0;
    macpass();
    if (optcount_of('Q') != 0) --*counter('E');
    passlist = pass == 1 && listreq && optcount_of('L') > 0;
    liston = passlist;
    newpage();
    cmddefpass();
    if (pass == 0) memostart();
    memocur = 0;
    while (srcline()) {
        if (pass == 1 && memoized()) continue;
        int errs = nerrors, warns = nwarnings;
        linepure = true;
        lineinstr = false;
        int ok = assemble();
        if (pass == 0 && ok) memoline(lineinstr, errs, warns);
        if (!ok && codelen > 0) haveaddr = false;
        if (objfile && std::ferror(objfile)) {
            hosterr = errno;
            fatal("error writing output file");
        }
        listline();
    }
}

// Both passes end with the data and static counters even.
static void endpass()
{
    evenloc(CDAT);
    evenloc(CSTA);
    if (ctr[CRST] & 1) ++ctr[CRST];
    setsec(STOP);
}

static void onintr(int sig)
{
    closework();
    if (objfile) {
        std::fclose(objfile);
        std::remove(objname.c_str());
    }
    std::_Exit(sig);
}

int asmmain(int argc, char **argv)
{
    starttime = std::time(nullptr);
    if (std::tm *t = std::localtime(&starttime)) starttm = *t;
    std::signal(SIGINT, onintr);
    // Every allocation of the run ends it cleanly when the heap is gone.
    std::set_new_handler([] { fatal("out of memory"); });
    progname = argc > 0 && argv[0] ? argv[0] : "kas";
    buildhash();
    cmdline(argc, argv);
    listreq = optcount_of('L') != 0;
    if (optcount_of('O') != 0) objopen();
    psectholder.type = KCOD;
    psectholder.flags = FSECT | FDEF | FRELOC;
    psectholder.name = "psect";
    vsectholder.type = KDAT;
    vsectholder.flags = FSECT | FDEF | FRELOC;
    vsectholder.name = "vsect";
    firstsrc = inputs.front();
    for (const std::string &in : inputs) {
        ++filenum;
        psectholder.deffile = vsectholder.deffile = filenum;
        static srcstream mainsrc;
        mainsrc.file = std::fopen(in.c_str(), "r");
        mainsrc.beg = mainsrc.end = 0;
        mainsrc.eof = false;
        srcfile = &mainsrc;
        if (!mainsrc.file) {
            hosterr = errno;
            std::printf("\"%s\" - ", in.c_str());
            fatal("can't open file");
        }
        if (srcdir.empty()) {
            std::size_t slash = in.rfind('/');
            srcdir = slash == std::string::npos ? "." : in.substr(0, slash);
        }
        resettitles();
        pass = 0;
        asmpass();
        if (ctr[CSTA] & 1) ++ctr[CSTA];
        if (ctr[CRST] & 1) ++ctr[CRST];
        endpass();
        srcfile->restart();
        pass = 1;
        asmpass();
        endpass();
        phasecheck();
        if (objfile && !psectstarted()) errnoline("no psect line in source file");
        puterrors();
        endobj();
        while (!incstack.empty()) popuse();
        if (std::fclose(srcfile->file) != 0) errnoline("file close error");
        srcfile = nullptr;
        if (optcount_of('S') > 0) listsyms();
    }
    closework();
    if (objfile && std::fclose(objfile) != 0) {
        hosterr = errno;
        objfile = nullptr;
        fatal("error writing output file");
    }
    objfile = nullptr;
    if (optcount_of('Q') == 0) {
        std::printf("Errors: %05d\nMemory used: %uk\n", nerrors, 0u);
        long secs = static_cast<long>(std::difftime(std::time(nullptr), starttime));
        std::printf("Elapsed time:");
        if (secs / 60) std::printf(" %ld Minute(s),", secs / 60);
        std::printf(" %ld second(s)\n", secs % 60);
    }
    if (listreq) std::putchar('\f');
    std::fflush(stdout);
    return nerrors ? 1 : 0;
}

} // namespace kas
