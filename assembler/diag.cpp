// Errors, warnings and fatal errors in the flow of the listing; the
// listing itself and the symbol table listing.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kas.h"

namespace kas {

// Begins a new page when fewer than room lines are left: with lpp 66 and room 3, once pagelines
// passes 63.
static void pagecheck(int room)
{
    if (pagelines > lpp - room) newpage();
}

// newpage returns at once when liston is off, so it is turned on for the call and then put back. A
// pagelines of 0 means no page has begun yet.
static void forcepage(int room)
{
    bool was = liston;
    liston = true;
    if (pagelines == 0 || pagelines > lpp - room) newpage();
    liston = was;
}

// Returns 0 so that a handler can report and fail in one statement. The first pass counts but
// prints nothing, and asmpass clears the count before the second. After two messages for a line,
// further errors still raise nerrors but are not printed.
int errline(const char *text)
{
    ++nerrors;
    if (pass == 0) return 0;
    if (linenerrs >= 2) return 0;
    ++linenerrs;
    forcepage(5);
    std::printf("*** error - %s ***\n", text);
    bool nonum = optcount_of('N') > 0;
    if (!nonum) std::printf("%05d ", srclineno);
    std::printf("%s\n", linebuf);
    int col = static_cast<int>(tokstart - linebuf);
    if (col < 0 || col > static_cast<int>(sizeof linebuf)) col = 0;
    // The width includes the caret and the newline. With line numbers, column 4 gives width 12:
    // ten blanks, then the caret under the fifth character, since the number and its blank take
    // six.
    std::printf("%*s", (nonum ? 2 : 8) + col, "^\n");
    pagelines += 3;
    // The source line has just been printed, so listline must not print it again.
    liston = false;
    lineerrprinted = true;
    return 0;
}

// An error that belongs to no source line.
int errnoline(const char *text)
{
    ++nerrors;
    if (pass == 0) return 0;
    std::printf("*** error - %s ***\n", text);
    ++pagelines;
    return 0;
}

// Counts in both passes but prints in the second, if the E count is above 0 and the line has no
// printed error. It leaves liston on so that listline can show the source line below.
void warnline(const char *text)
{
    ++nwarnings;
    if (pass == 0 || optcount_of('E') <= 0 || lineerrprinted) return;
    liston = true;
    if (pagelines == 0 || pagelines > lpp - 4) newpage();
    std::printf("*** warning - %s ***\n", text);
    ++pagelines;
}

void interr(const char *tag, u32 value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "assembler error \"%s:%04lx\"", tag, static_cast<unsigned long>(value));
    errline(buf);
}

void fatal(const char *text)
{
    // The macro work file never outlives the run.
    closework();
    std::printf("%s fatal: %s\n", progname.c_str(), text);
    std::fflush(stdout);
    if (hosterr) std::fprintf(stderr, "kas fatal: %s\n", std::strerror(hosterr));
    std::exit(1);
}

void newpage()
{
    if (pass == 0 || !liston) return;
    // At 0 there is no old page to finish; otherwise a form feed or blank lines up to lpp end it.
    if (pagelines > 0) {
        if (optcount_of('F') != 0) {
            std::putchar('\f');
        } else {
            for (; pagelines < lpp; ++pagelines) std::putchar('\n');
        }
    }
    ++pageno;
    const std::tm &t = starttm;
    std::printf("%s assembler Version %d.%d  %02d/%02d/%02d %02d:%02d:%02d  Page %d\n", buildname, version,
                revision, t.tm_year % 100, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, pageno);
    std::printf(" %s\n", firstsrc.c_str());
    std::printf("%s - %s\n", namtext.c_str(), ttltext.c_str());
    pagelines = 3;
}

void listeol()
{
    if (pass == 0 || !liston) return;
    pagecheck(3);
    std::putchar('\n');
    ++pagelines;
}

// The operand field runs to the first blank outside quotes.
static const char *opndend(const char *p)
{
    char q = 0;
    for (; *p; ++p) {
        if (q) {
            if (*p == q) q = 0;
        } else if (*p == '"' || *p == '\'') {
            q = *p;
        } else if (*p == ' ' || *p == '\t') {
            break;
        }
    }
    return p;
}

void listline()
{
    if (!liston) return;
    pagecheck(3);
    bool nonum = optcount_of('N') > 0;
    if (!nonum) std::printf("%05d ", srclineno);
    int nbytes = nolistbytes ? 0 : codelen;
    bool hasmnem = mnemstart != nullptr;
    const char *comment = linebuf;
    if (haslabel || hasmnem || nbytes > 0) {
        if (haveaddr) {
            // The address column is nine wide either way: four digits, a mark and four for the
            // bytes, or a mark and eight digits.
            if (nbytes)
                std::printf("%04lx", static_cast<unsigned long>(listaddr & 0xffff));
            else
                std::printf("%c%08lx", lineext ? '+' : ' ', static_cast<unsigned long>(listaddr));
        } else {
            std::printf(nbytes ? "%4s" : "%9s", "");
        }
        if (nbytes) {
            std::putchar(lineext ? '=' : ' ');
            if (nbytes == 1)
                std::printf("  %02x", codebuf[0]);
            else
                std::printf("%02x%02x", codebuf[0], codebuf[1]);
        }
    }
    if (haslabel || hasmnem) {
        std::string opnd;
        comment = "";
        if (opndstart) {
            const char *e = opndend(opndstart);
            opnd.assign(opndstart, e);
            while (*e == ' ' || *e == '\t') ++e;
            comment = e;
        } else if (hasmnem) {
            const char *e = mnemstart + mnemlen;
            while (*e == ' ' || *e == '\t') ++e;
            comment = e;
        }
        char mark = skippedline ? '-' : (!linefromfile && !maccallline ? '+' : ' ');
        std::printf("%c%-10s %-8.*s %-14s ", mark, haslabel ? labeltext.c_str() : "", hasmnem ? static_cast<int>(mnemlen) : 0,
                    hasmnem ? mnemstart : "", opnd.c_str());
    }
    std::printf("%s\n", comment);
    ++pagelines;
    // The first two bytes stand on the line itself; a line of 7 bytes goes on with a row of four
    // and a row of one.
    if (optcount_of('G') > 0 && nbytes > 2) {
        for (int i = 2; i < nbytes; i += 4) {
            pagecheck(3);
            std::printf(nonum ? "%5s" : "%11s", "");
            for (int j = i; j < i + 4 && j < nbytes; ++j) std::printf("%02x", codebuf[j]);
            std::putchar('\n');
            ++pagelines;
        }
    }
    // A second call for the same line prints nothing, which matters after douse has listed its own
    // line.
    liston = false;
}

static void listsym(symnode *s)
{
    if (colcount > 0) std::printf("  |");
    std::printf("  %-9s %04x-%04x %08lx", s->name.c_str(), s->type, s->flags,
                static_cast<unsigned long>(static_cast<u32>(s->value)));
    colcount += 29;
    // With pagewidth at 52, the first entry brings colcount to 29 and the second to 58, which ends
    // the row.
    if (pagewidth < colcount || optcount_of('N') != 0) {
        std::putchar('\n');
        colcount = 0;
    }
}

void listsyms()
{
    std::printf("\nSymbol Table\n");
    pagewidth -= 28;
    colcount = 0;
    walkall(listsym);
    if (colcount > 0) std::putchar('\n');
    std::putchar('\n');
}

} // namespace kas
