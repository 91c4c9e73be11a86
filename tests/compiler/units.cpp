/*
 * Lets a test drive single compiler routines without running the whole compiler. Source text goes
 * in through a temporary file that becomes the compiler's input, and assembly output is caught in
 * another one for as long as an outcap lives. Expression leaves are built directly with their type
 * and size, and trees are turned into short strings for comparison. All of this works on the
 * compiler's global state, so tests using it cannot overlap.
 */
#include "units.h"

#include <cstring>

namespace kcctest {

void feed(const std::string &text)
{
    // The file stays open after the return because the compiler reads from it through srcfile; the
    // next call closes it.
    static FILE *f = nullptr;
    if (f)
        std::fclose(f);
    f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    kcc::srcfile = f;
    kcc::initkeys();
    kcc::initinput();
    kcc::lineno = 0;
    kcc::errcount = 0;
    kcc::nspace = 0;
}

outcap::outcap() : f(std::tmpfile()), saved(kcc::asmout) { kcc::asmout = f; }

outcap::~outcap()
{
    // The output is redirected before the file is closed, so asmout never points to a closed
    // stream. If it was null before, it becomes stdout.
    kcc::asmout = saved ? saved : stdout;
    std::fclose(f);
}

std::string outcap::text()
{
    std::fflush(f);
    long n = std::ftell(f);
    std::string s(size_t(n), '\0');
    std::rewind(f);
    size_t got = std::fread(s.data(), 1, s.size(), f);
    s.resize(got);
    // Going back to the end lets later output append, so each call returns everything written so
    // far.
    std::fseek(f, 0, SEEK_END);
    return s;
}

kcc::exnode *var(const char *name, kcc::typeword t)
{
    using namespace kcc;
    int saved = nspace;
    nspace = 0;
    symrec *s = symlookup(name);
    nspace = saved;
    s->type = t;
    s->sclass = cglobal;
    exnode *n = newnode(tname, nullptr, nullptr, 0, 1, 0);
    n->sym = s;
    n->type = t;
    // Types not named here, such as structs, get size 4.
    n->size = t == tchar || t == tuchar ? 1 : t == tshort || t == tushort ? 2 : t == tdouble ? 8 : 4;
    return n;
}

kcc::exnode *intc(int32_t v, kcc::typeword t)
{
    kcc::exnode *n = kcc::newnode(kcc::tint_, nullptr, nullptr, v, 1, 0);
    n->type = t;
    n->size = 4;
    return n;
}

kcc::exnode *dblc(double v)
{
    kcc::exnode *n = kcc::newnode(kcc::tdouble_, nullptr, nullptr, 0, 1, 0);
    n->type = kcc::tdouble;
    n->size = 8;
    // Zero is kept as null bytes, which show and other readers must allow for.
    if (v != 0.0) {
        n->bytes = static_cast<unsigned char *>(kcc::xalloc(8));
        std::memcpy(n->bytes, &v, 8);
    }
    return n;
}

kcc::exnode konst(int32_t v)
{
    kcc::exnode n{};
    n.op = kcc::tint_;
    n.type = kcc::tint;
    n.size = 4;
    n.value = v;
    return n;
}

std::string show(const kcc::exnode *n)
{
    using namespace kcc;
    if (!n)
        return "_";
    switch (n->op) {
    case tname: return n->sym ? n->sym->name : "?";
    case tint_: return std::to_string(n->value);
    case tstring: return "str" + std::to_string(n->offset);
    case tdouble_: {
        double d = 0;
        if (n->bytes)
            std::memcpy(&d, n->bytes, 8);
        return "d" + std::to_string(d);
    }
    case targ: return "(arg" + std::to_string(n->eaword) + " " + show(n->left) + " " + show(n->right) + ")";
    case tcast: return "(cast" + std::to_string(n->type) + " " + show(n->left) + ")";
    default: break;
    }
    std::string s = "(" + std::to_string(n->op) + " " + show(n->left);
    if (n->right)
        s += " " + show(n->right);
    return s + ")";
}

} // namespace kcctest
