// Floating-point expressions.
#include "kcc.h"

namespace kcc {

void floats(exnode *n) { unsupported(n, "floats"); }
int trandrel(int cond, exnode *, exnode *) { return cond; }
void floaddreg(exnode *, int) {}
void fload(exnode *, int, int) {}
int fmathreg(const exnode *) { return -1; }

} // namespace kcc
