// The source reader: the compiler input protocol of C text lines and
// control records, turned into the one-character stream of the scanner.
#include "kcc.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace kcc {

void fatalrecord();
void inputfail();

namespace {

textbuf linea, lineb;

// The names in force outside each included file still open, so that a
// file end record brings back the name of the file that included it.
std::vector<std::string> outernames;

constexpr size_t caretmax = 255;

// The text of a data line without its newline.
std::string chomp(const textbuf &b)
{
    std::string s = b.base ? b.base : "";
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

void setsrcname(const textbuf &b)
{
    srcname = chomp(b);
    if (srcname.size() > srcnamemax)
        srcname.resize(srcnamemax);
}

void endopenline()
{
    if (lineopen)
        putnl();
}

// A whole line of in-line text, given its newline when the input ended
// without one, so that the next line of output stays a line of its own.
void writetext(const char *s)
{
    putstr(s);
    size_t n = std::strlen(s);
    if (n == 0 || s[n - 1] != '\n')
        putnl();
}

void message(int code)
{
    fetchline(*curline);
    std::string text = curline->base;
    fetchline(*curline);
    int32_t line = readnum(curline->base);
    fetchline(*curline);
    int32_t col = readnum(curline->base);
    fetchline(*curline);
    std::string msg = chomp(*curline);
    std::fflush(asmout);
    if (line != 0)
        std::printf("%s : line %u ", srcname.c_str(), unsigned(line));
    else
        std::fputs("argument : ", stdout);
    std::printf("**** %s ****\n", msg.c_str());
    if (!text.empty()) {
        std::fputs(text.c_str(), stdout);
        // The column comes from outside: the caret stands at most just
        // past the echoed text, or within a usual line's width of its
        // start, so a wild column cannot flood the output.
        size_t width = std::max(text.size() - (text.back() == '\n' ? 1 : 0), caretmax);
        size_t blanks = col < 0 ? 0 : std::min(size_t(col), width);
        for (size_t i = 0; i < blanks; i++)
            std::putchar(' ');
        std::fputs("^\n", stdout);
    }
    if (code == '1')
        fatalrecord();
}

void record(int code)
{
    switch (code) {
    case '0':
    case '1':
        message(code);
        break;
    case '2':
        fetchline(*curline);
        endopenline();
        if (flushpending)
            flushpending();
        lineno++;
        asmline();
        break;
    case '5':
        fetchline(*curline);
        lineno = uint32_t(readnum(curline->base));
        break;
    case '6':
        fetchline(*curline);
        endopenline();
        putstr("* ");
        writetext(curline->base);
        break;
    case '7': {
        fetchline(*curline);
        outernames.push_back(srcname);
        setsrcname(*curline);
        // The date follows the last blank of the whole line, which the
        // bound on the name could cut off.
        std::string nameline = chomp(*curline);
        fetchline(*curline);
        if (debugopt) {
            dbgfile(nameline);
            srcname = nameline.substr(0, srcnamemax);
        }
        break;
    }
    case '8': {
        fetchline(*curline);
        setsrcname(*curline);
        // Without a file record to match, the record's own name is all
        // there is to go on.
        if (!outernames.empty()) {
            srcname = outernames.back();
            outernames.pop_back();
        }
        fetchline(*curline);
        if (debugopt)
            dbgendfile();
        break;
    }
    case 'P': {
        fetchline(*curline);
        std::string name = chomp(*curline);
        fetchline(*curline);
        int ed = int16_t(readnum(curline->base));
        putstr(" psect " + name + ",0,0," + std::to_string(ed) + ",0,0\n");
        putstr(" nam " + name + "\n");
        break;
    }
    default:
        fetchline(*curline);
        break;
    }
}

// The member named by name in the member list of tag, or null.
symrec *findmember(const symrec *tag, const std::string &name)
{
    if (!tag)
        return nullptr;
    for (memcell *m = tag->members; m; m = m->next)
        if (m->member && name == m->member->name)
            return m->member;
    return nullptr;
}

// A name of a backquoted path: everything up to a ".", a backquote or the
// line's end, cut to the length identifiers keep.
std::string pathname(const char *&p)
{
    std::string name;
    while (*p && *p != '.' && *p != '`' && *p != '\n') {
        if (name.size() < namemax)
            name += *p;
        p++;
    }
    return name;
}

} // namespace

void initinput()
{
    curline = &linea;
    prevline = &lineb;
    linea.cur = 0;
    bufputs(linea, "\n");
    linea.cur = 0;
    curch = ' ';
    nlflag = false;
    outernames.clear();
}

void nextch()
{
    textbuf &b = *curline;
    int c = b.base ? (unsigned char)b.base[b.cur] : 0;
    if (c == 0) {
        curch = 0;
        return;
    }
    b.cur++;
    if (c == '\n')
        c = getsrcline();
    curch = c;
}

void skipblanks()
{
    while (curch == ' ' || curch == '\t' || curch == '\f' || curch == '\v')
        nextch();
}

// Every newline reaches the scanner as two blanks, so that no token runs
// across a line end and the line of the last token stays current while
// its end is scanned.
int getsrcline()
{
    if (!nlflag) {
        nlflag = true;
        curline->cur--;
        return ' ';
    }
    nlflag = false;
    std::swap(curline, prevline);
    for (;;) {
        fetchline(*curline);
        if (curline->base[0] != '#')
            break;
        record((unsigned char)curline->base[1]);
    }
    lineno++;
    return ' ';
}

void bufgrow(textbuf &b)
{
    // Grows by at least 256 bytes and by doubling, so a line of any length
    // is read in linear time; only the capacity is kept, never its width.
    size_t step = b.cap < 256 ? 256 : (b.cap + 255) / 256 * 256;
    b.base = static_cast<char *>(xrealloc(b.base, b.cap + step));
    b.cap += step;
}

void bufputc(textbuf &b, int c)
{
    if (b.cur >= b.cap)
        bufgrow(b);
    b.base[b.cur++] = char(c);
}

void bufputs(textbuf &b, std::string_view s)
{
    for (char c : s)
        bufputc(b, c);
    bufputc(b, 0);
    b.cur--;
}

// Reads one line, its newline included, however long. A last line
// without a newline is not a line of the protocol and reads as the end.
bool bufgets(textbuf &b, FILE *f)
{
    b.cur = 0;
    if (b.cap == 0)
        bufgrow(b);
    for (;;) {
        int c = std::getc(f);
        if (c == EOF) {
            b.cur = 0;
            b.base[0] = 0;
            return false;
        }
        bufputc(b, c);
        if (c == '\n')
            break;
    }
    bufputc(b, 0);
    b.cur--;
    return true;
}

void fetchline(textbuf &b)
{
    b.cur = 0;
    if (!bufgets(b, srcfile)) {
        if (std::ferror(srcfile)) {
            std::fputs("INPUT FILE ERROR : TEMPORARY FILE\n", stdout);
            inputfail();
        }
        bufputs(b, "");
    }
    b.cur = 0;
}

int32_t readnum(const char *s)
{
    uint32_t v = 0;
    while (s && *s >= '0' && *s <= '9')
        v = v * 10 + uint32_t(*s++ - '0');
    return int32_t(v);
}

// An in-line assembler line, with every backquoted struct path replaced
// by the byte offset it names.
void asmline()
{
    const char *src = curline->base;
    if (src[0] == '*' || !std::strchr(src, '`')) {
        writetext(src);
        return;
    }
    textbuf &out = *prevline;
    out.cur = 0;
    const char *p = src;
    while (*p && *p != '\n') {
        char c = *p;
        if (c == '"' || c == '\'') {
            bufputc(out, *p++);
            bool closed = false;
            while (*p && *p != '\n') {
                if (*p == '\\' && p[1] && p[1] != '\n') {
                    bufputc(out, *p++);
                    bufputc(out, *p++);
                    continue;
                }
                if (*p == c) {
                    bufputc(out, *p++);
                    closed = true;
                    break;
                }
                bufputc(out, *p++);
            }
            if (!closed) {
                if (closequoterun)
                    bufputc(out, c);
                break;
            }
            continue;
        }
        if (c != '`') {
            bufputc(out, *p++);
            continue;
        }
        p++;
        int32_t col = int32_t(p - src);
        std::string name = pathname(p);
        symrec *tag = symfind(2, name);
        symrec *cur = tag && tag->sclass == ctag ? tag : nullptr;
        bool structtype = cur != nullptr;
        uint16_t sum = 0;
        bool malformed = false;
        while (*p == '.') {
            if (!structtype) {
                report(derror, lineno, col, 78);
                malformed = true;
                break;
            }
            p++;
            col = int32_t(p - src);
            std::string mname = pathname(p);
            symrec *m = findmember(cur, mname);
            if (!m) {
                report(derror, lineno, col, 58);
                structtype = false;
                cur = nullptr;
                continue;
            }
            sum = uint16_t(sum + uint16_t(m->value));
            structtype = isstruct(m->type) && m->tag;
            cur = m->tag;
        }
        if (!malformed && *p == '`') {
            p++;
            for (char d : std::to_string(sum))
                bufputc(out, d);
            continue;
        }
        report(derror, lineno, col, 1, "`");
        while (*p && *p != '\n' && *p != '`')
            p++;
        if (*p == '`')
            p++;
    }
    bufputc(out, '\n');
    bufputc(out, 0);
    out.cur = 0;
    std::swap(curline, prevline);
    putstr(curline->base);
}

} // namespace kcc
