#include "units.h"

namespace kcctest {

void feed(const std::string &text)
{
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
    std::fseek(f, 0, SEEK_END);
    return s;
}

} // namespace kcctest
