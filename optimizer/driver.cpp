// Command line, line reader, section pass-through and the fatal reporter.
#include "kopt.h"

#include "alloc.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kopt {

namespace {

constexpr int fieldmax = 1023;

bool endspending;
int sectkind;               // 0 none, 1 vsect, 2 vsect remote
int blockdepth;             // open macro definitions and repeat blocks
optlabel *pending;
unsigned winsize = 300;

[[noreturn]] void nomem()
{
    fatal("out of memory");
}

const char *skipblanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

void writeline(const char *line)
{
    std::fputs(line, out);
    std::fputc('\n', out);
}

void emitall()
{
    while (win.next != &win)
        emitoldest();
}

[[noreturn]] void unknownoption(const char *from)
{
    fatal("unknown option '%s'\n", from);
}

} // namespace

void fatal(const char *fmt, ...)
{
    std::fflush(out);
    std::fputs("kopt fatal: ", stdout);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::exit(1);
}

void writefail()
{
    fatal("error writing output file");
}

void *xmalloc(std::size_t n)
{
    return kld::xmalloc(n);
}

const char *getfield(int kind, const char *text, char *&field, bool &global)
{
    std::string f;
    const char *p = text;
    auto take = [&](char c) {
        if (f.size() < fieldmax)
            f += c;
    };
    switch (kind) {
    case 1:
        if (*p == ' ' || *p == '\t' || !*p) {
            field = nullptr;
            return text;
        }
        take(*p++);
        while (identchar(*p))
            take(*p++);
        if (*p == ':') {
            global = true;
            p++;
        }
        break;
    case 2:
        p = skipblanks(p);
        while (identchar(*p))
            take(*p++);
        break;
    case 3:
        p = skipblanks(p);
        while (*p)
            take(*p++);
        break;
    default:
        fatal("parse type error: %d", kind);
    }
    field = f.empty() ? nullptr : kld::xstrdup(f.c_str());
    return p;
}

void closesect()
{
    if (!endspending)
        return;
    if (sectkind != 0)
        sectkind = 0;
    else
        emitall();
    writeline(" ends");
    endspending = false;
}

namespace {

// A label read on a code line goes to the head of the pending labels.
void takelabel(const char *label, bool global)
{
    // A label defined again while its first line is still waiting keeps
    // that place for the branches to it; the second definition is written
    // all the same, outside the label rings, so that the assembler
    // reports it.
    optlabel *l = findlabel(label);
    if (!l)
        l = inslabel(label);
    else if (l->at || (l->flags & lpending))
        l = shadowlabel(label);
    if (global)
        l->flags |= 1;
    l->flags |= lpending;
    l->nextlab = pending;
    pending = l;
}

void runrules(inst *i)
{
    if (i) {
        foldprev(win.prev);
        if (win.prev != &win)
            tryrules(win.prev);
    }
    if (wincount > 0 && static_cast<unsigned>(wincount) >= winsize)
        emitoldest();
}

// A code line that is not an instruction. Data and macro calls take the
// labels before them; the other directives are written as read, label
// field and all, and labels waiting before a conditional or a block are
// set down ahead of it on a line of their own.
void codeline(int kind, const char *label, bool global, const char *opcode, const char *operand,
              const std::string &line)
{
    if (kind == kdata || kind == kmacro) {
        if (label)
            takelabel(label, global);
        runrules(addline(kind, opcode, operand, nullptr, pending));
        return;
    }
    if (pending && kind != kequ)
        runrules(addline(kinst, "", nullptr, nullptr, pending));
    runrules(addline(kind, opcode, nullptr, line.c_str(), pending));
}

} // namespace

void optimize()
{
    char buf[1024];
    std::string text;
    while (std::fgets(buf, sizeof buf, stdin)) {
        text = buf;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text.empty() || text[0] == '*')
            continue;
        notetails(text);
        const char *line = text.c_str();

        char *label = nullptr, *opcode = nullptr;
        bool global = false;
        const char *p = getfield(1, line, label, global);
        p = getfield(2, p, opcode, global);
        const char *rest = skipblanks(p);
        std::string op = opcode ? opcode : "";
        // The lines of a macro definition or a repeat block are kept as
        // they stand, up to the line that closes the block.
        bool inblock = blockdepth > 0;
        int kind = inblock ? kopen : opcode ? linekind(opcode) : kinst;
        if (opcode && (inblock || kind == kopen)) {
            int k = linekind(opcode);
            blockdepth += k == kopen ? 1 : k == kclose ? -1 : 0;
        }

        if (inblock) {
            closesect();
            if (sectkind != 0)
                writeline(line);
            else
                codeline(kopen, label, global, opcode ? opcode : "", nullptr, text);
        } else if (op == "ends") {
            closesect();
            endspending = true;
        } else if (op == "info" || op == "nam") {
            writeline(line);
        } else if (op == "psect") {
            closesect();
            writeline(line);
        } else if (op == "ttl") {
            // dropped
        } else if (op == "vsect") {
            int vk = std::strcmp(rest, "remote") == 0 ? 2 : 1;
            if (endspending && sectkind == vk) {
                endspending = false;
            } else {
                closesect();
                sectkind = vk;
                writeline(line);
            }
        } else {
            closesect();
            if (sectkind != 0) {
                writeline(line);
            } else if (kind != kinst) {
                char *operand = nullptr;
                bool dummy = false;
                getfield(3, p, operand, dummy);
                codeline(kind, label, global, opcode ? opcode : "", operand, text);
                kld::xfree(operand);
            } else {
                if (label)
                    takelabel(label, global);
                if (opcode) {
                    char *operand = nullptr;
                    bool dummy = false;
                    getfield(3, p, operand, dummy);
                    inst *i = readinst(opcode, operand, pending);
                    kld::xfree(operand);
                    runrules(i);
                }
            }
        }
        kld::xfree(label);
        kld::xfree(opcode);
    }
    if (pending)
        addinst(&win, "nop", nullptr, pending);
    closesect();
    emitall();
}

int main(int argc, char **argv)
{
    out = stdout;
    kld::nomemory = nomem;
    const char *files[2] = {nullptr, nullptr};
    int nfiles = 0;
    for (int k = 1; k < argc; k++) {
        const char *a = argv[k];
        if (a[0] != '-') {
            if (nfiles == 2)
                fatal("too many files");
            files[nfiles++] = a;
            continue;
        }
        switch (a[1]) {
        case 0:
        case 'g':
            break;
        case 'i': {
            const char *p = a + 2;
            if (*p == '=')
                p++;
            std::uint16_t size = 0;
            for (; *p; p++)
                size = static_cast<std::uint16_t>(10 * size + (*p - '0'));
            winsize = size;
            break;
        }
        case 'm': {
            const char *p = a + 2;
            const char *from = a + 1;
            if (*p == '=')
                from = p++;
            if (*p != '0' && *p != '1')
                unknownoption(from);
            break;
        }
        default:
            unknownoption(a);
        }
    }
    if (files[0] && !std::freopen(files[0], "r", stdin))
        fatal("can't open %s", files[0]);
    if (files[1]) {
        out = std::fopen(files[1], "w");
        if (!out) {
            out = stdout;
            fatal("can't open %s", files[1]);
        }
    }
    initlabels();
    initwindow();
    initrules();
    optimize();
    // A write that fails only when the buffer is flushed must not pass as
    // success.
    if (std::fflush(out) != 0 || std::ferror(out))
        writefail();
    if (out != stdout && std::fclose(out) != 0) {
        out = stdout;
        writefail();
    }
    return 0;
}

} // namespace kopt
