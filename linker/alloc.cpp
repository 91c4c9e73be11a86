#include "alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kld {

namespace {
[[noreturn]] void defaultnomem()
{
    std::fputs("out of memory\n", stdout);
    std::exit(1);
}
} // namespace

nomemfn nomemory = defaultnomem;

void *xmalloc(std::size_t n)
{
    void *p = std::malloc(n ? n : 1);
    if (!p) {
        nomemory();
        std::abort(); // a handler that returns leaves nothing sane to do
    }
    return p;
}

void xfree(void *block) { std::free(block); }

char *xstrdup(const char *s)
{
    std::size_t n = std::strlen(s) + 1;
    auto *p = static_cast<char *>(xmalloc(n));
    std::memcpy(p, s, n);
    return p;
}

} // namespace kld
