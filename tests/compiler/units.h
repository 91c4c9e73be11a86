// Support for unit tests of the compiler's routines: feeding source text
// to the reader and catching what the writer puts out.
#pragma once
#include "kcc.h"

#include <string>

namespace kcctest {

// Makes text the compiler's input, from its first line, with a fresh
// error count.
void feed(const std::string &text);

// Sends the assembly output to a buffer for the life of the object.
struct outcap {
    FILE *f;
    FILE *saved;
    outcap();
    ~outcap();
    std::string text();
};

// Leaves for hand-built trees: a global name of a type, an int constant
// and a double constant.
kcc::exnode *var(const char *name, kcc::typeword t);
kcc::exnode *intc(int32_t v, kcc::typeword t);
kcc::exnode *dblc(double v);
// An int constant operand as the code generator hands one over.
kcc::exnode konst(int32_t v);

// A tree in prefix form: "(op left right)"; leaves as names or values.
std::string show(const kcc::exnode *n);

} // namespace kcctest
