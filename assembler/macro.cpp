// Macros and repeat blocks: bodies recorded in pass 1, expanded with
// their argument escapes in both passes; repeat blocks re-read lines.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <unordered_map>

#include "kas.h"

namespace kas {

namespace {

constexpr int maxdepth = 8;
constexpr int maxargs = 9;
constexpr std::size_t maxexpanded = 254;

struct macrec {
    symnode *sym;
    long offset;        // of the body in the work file
    std::string body;   // the same bytes, expanded from here
};

// Every definition, redefinitions included, and the newest one of each
// name: a search through all of them made sources that define macros
// over and over slow down with the square of their length.
std::vector<macrec *> macros;
std::unordered_map<std::string, macrec *> newest;
macrec *defining = nullptr;

// The work file: each macro's name and NUL, its body lines, a NUL.
std::FILE *work = nullptr;
std::string workname;

struct expansion {
    macrec *mac;
    std::size_t pos;
    u16 invocation;
    std::vector<std::string> args;
};
bool active = false;
expansion cur;
std::vector<expansion> frames;
u16 invocations = 0;
bool pendingparam = false;

// Repeat block.
bool reptactive = false;
bool reptinmacro = false;
i32 reptcount = 0;
long reptfilepos = 0;
std::size_t reptmacpos = 0;
// The stream the block came from: its file, or its macro call. An endr
// read from any other stream cannot go back into it.
unsigned reptfile = 0;
std::size_t reptdepth = 0;
u16 reptcall = 0;

void workerror()
{
    if (work && std::ferror(work)) fatal("macro file error");
}

void putwork(const char *text, std::size_t n, char end)
{
    std::fwrite(text, 1, n, work);
    std::fputc(end, work);
    workerror();
}

void openwork()
{
    char name[] = "qmx.XXXXXX";
    int fd = mkstemp(name); // created exclusively, readable by its owner only
    if (fd < 0 || !(work = fdopen(fd, "w+b"))) {
        if (fd >= 0) {
            ::close(fd);
            std::remove(name);
        }
        hosterr = errno;
        fatal("can't open macro work file");
    }
    workname = name;
}

// Splits the operand field at commas: quotes group, a backslash takes
// the next character literally.
void splitargs(std::vector<std::string> &args)
{
    args.clear();
    maccallline = true;
    const char *p = opndstart;
    if (!p || !*p || *p == ' ' || *p == '\t') return;
    std::string a;
    int count = 1;
    for (;;) {
        char c = *p;
        if (c == 0 || c == ' ' || c == '\t') break;
        if (c == ',') {
            args.push_back(a);
            a.clear();
            ++count;
            ++p;
            continue;
        }
        if (c == '"' || c == '\'') {
            ++p;
            while (*p && *p != c) {
                if (*p == '\\' && p[1]) ++p;
                a += *p++;
            }
            if (!*p) {
                errline("unmatched quotes");
                break;
            }
            ++p;
            continue;
        }
        if (c == '\\' && p[1]) ++p;
        a += *p++;
    }
    args.push_back(a);
    if (count > maxargs) errline("too many args");
}

} // namespace

bool macroactive() { return active; }

void closework()
{
    if (work) {
        std::fclose(work);
        work = nullptr;
        std::remove(workname.c_str());
    }
}

void macpass()
{
    active = false;
    frames.clear();
    invocations = 0;
    reptactive = false;
    reptskip = false;
    macdefining = false;
    defining = nullptr;
    pendingparam = false;
}

bool findmacro(const char *name, std::size_t len, void **which)
{
    auto it = newest.find(std::string(name, len));
    if (it == newest.end()) return false;
    *which = it->second;
    return true;
}

int domacro()
{
    if (!haslabel) return errline("label missing");
    symnode *s = cursym;
    s->type = static_cast<u16>((s->type & ~7u) | KMAC);
    if (pass == 0) {
        if (!work) openwork();
        auto *m = new macrec{s, 0, {}};
        macros.push_back(m);
        newest[s->name] = m;
        std::fseek(work, 0, SEEK_END);
        putwork(s->name.c_str(), s->name.size(), 0);
        m->offset = std::ftell(work);
        defining = m;
    }
    macdefining = true;
    return skiprest();
}

void saveline()
{
    if (pass == 0) {
        if (defining) {
            std::size_t n = std::strlen(linebuf);
            putwork(linebuf, n, '\n');
            defining->body.append(linebuf, n);
            defining->body += '\n';
        }
        return;
    }
    if (haslabel) {
        char *p = linebuf;
        while (*p && *p != ' ' && *p != '\t') ++p;
        *p = 0;
        mnemstart = opndstart = nullptr;
    }
}

void endbody()
{
    if (pass == 0 && defining) {
        std::fputc(0, work);
        workerror();
        defining = nullptr;
    }
    macdefining = false;
}

int doendm() { return errline("\"endm\" without \"macro\""); }

void callmacro(void *which)
{
    auto *m = static_cast<macrec *>(which);
    int depth = static_cast<int>(frames.size()) + (active ? 1 : 0);
    if (depth + 1 > maxdepth) fatal("macro nesting too deep");
    if (active) frames.push_back(cur);
    expansion e;
    e.mac = m;
    e.pos = 0;
    e.invocation = ++invocations;
    splitargs(e.args);
    cur = std::move(e);
    active = true;
}

static void retmacro()
{
    if (frames.empty()) fatal("asm err: macro nest");
    cur = std::move(frames.back());
    frames.pop_back();
}

static void putarg(std::string &out, int n, bool length)
{
    if (n == 0) return;
    if (n > static_cast<int>(cur.args.size())) {
        pendingparam = true;
        return;
    }
    const std::string &a = cur.args[static_cast<std::size_t>(n - 1)];
    if (length) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(a.size()));
        out += buf;
    } else {
        out += a;
    }
}

int macline()
{
    while (active) {
        const std::string &b = cur.mac->body;
        if (macdefining) std::printf("****** blub ******\n");
        if (cur.pos >= b.size()) {
            if (frames.empty()) {
                active = false;
                return 0;
            }
            retmacro();
            continue;
        }
        std::string out;
        std::size_t p = cur.pos;
        while (p < b.size() && b[p] != '\n') {
            char c = b[p++];
            if (c != '\\' || lineskipping() || p >= b.size() || b[p] == '\n') {
                out += c;
                continue;
            }
            char e = b[p++];
            char buf[16];
            if (e >= '0' && e <= '9') {
                putarg(out, e - '0', false);
            } else if (e == '#') {
                std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(cur.args.size()));
                out += buf;
            } else if (e == '@') {
                std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(cur.invocation));
                out += buf;
            } else if ((e == 'L' || e == 'l') && p < b.size() && b[p] >= '0' && b[p] <= '9') {
                putarg(out, b[p++] - '0', true);
            } else {
                out += e;
            }
        }
        cur.pos = p < b.size() ? p + 1 : p;
        // Arguments may make a line longer than any source line.
        if (out.size() > maxexpanded) fatal("input line too long");
        std::memcpy(linebuf, out.c_str(), out.size() + 1);
        lineptr = linebuf;
        if (optcount_of('X') != 0) ++srclineno;
        linefromfile = false;
        return 1;
    }
    return 0;
}

void macroline()
{
    if (pendingparam) {
        pendingparam = false;
        errline("no param for arg");
    }
}

int dorept()
{
    if (reptactive || reptskip) return errline("nested \"rept\"");
    i32 n = absoperand();
    if (experr) return 0;
    reptcount = static_cast<i16>(n);
    if (reptcount == 0) {
        reptskip = true;
        return 1;
    }
    reptactive = true;
    reptinmacro = !linefromfile;
    if (reptinmacro) {
        reptmacpos = cur.pos;
        reptdepth = frames.size();
        reptcall = cur.invocation;
    } else {
        reptfilepos = srctell();
        reptfile = srcserial();
    }
    return 1;
}

int doendr()
{
    if (reptskip) {
        reptskip = false;
        return 1;
    }
    if (!reptactive) return errline("\"endr\" without \"rept\"");
    // Seeking another file or body back to the block's position would
    // read unrelated lines, and can repeat them without end.
    bool samestream = reptinmacro ? !linefromfile && frames.size() == reptdepth && cur.invocation == reptcall
                                  : linefromfile && srcserial() == reptfile;
    if (!samestream) {
        reptactive = false;
        return errline("\"endr\" without \"rept\"");
    }
    if (--reptcount > 0) {
        if (reptinmacro)
            cur.pos = reptmacpos;
        else
            srcseek(reptfilepos);
        liston = false;
        return 1;
    }
    reptactive = false;
    return 1;
}

} // namespace kas
