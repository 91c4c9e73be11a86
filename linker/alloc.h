// The checked allocator of the linker, also linked by kopt.
#pragma once
#include <cstddef>

namespace kld {

// Called when the heap has no block left; must not return. Each program
// points it at its own fatal reporter ("out of memory").
using nomemfn = void (*)();
extern nomemfn nomemory;

void *xmalloc(std::size_t n);
void xfree(void *block);
char *xstrdup(const char *s);

} // namespace kld
