// Random C programs of integer expressions for proving the code generator
// against the reference: the types char to unsigned long and pointers to
// them, globals, autos and register variables, expressions nested several
// levels with every operator, assignments, steps, ?:, && and ||, calls,
// and if, while, do and for with break and continue. Each program is
// free of undefined behaviour and its meaning does not hang on the
// integer promotions: every value is worked out while the program is made
// (with C's rules), and a candidate whose value would be undefined, or
// whose operators would read narrow operands that promotions widen, is
// made again. Each function prints a checksum of all its variables.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ztest {

struct randopts {
    int funcs = 12;  // functions per program, each run once by main; more
                     // would take kcc's calls out of bsr's reach
    int stmts = 10;  // statements at the top of a function
    int depth = 4;   // nesting of expressions
};

struct randast;

struct randprogram {
    std::shared_ptr<randast> ast;
    int funcs() const;
    int stmts(int func) const; // first values and body
};

randprogram makeprogram(std::uint64_t seed, const randopts &o = {});

// The program's text: the globals, the functions named in funcs (all when
// empty) and main calling them in order, each printing its checksum on a
// line. With one function, the statements numbered in drop (those that
// give the variables their first values, then the body) are left out;
// that changes later values, so such a text is only sound when
// ztest::sound says so.
std::string programtext(const randprogram &p, const std::vector<int> &funcs = {}, const std::vector<int> &drop = {});

// Whether function func without the statements drop is still free of
// undefined behaviour.
bool sound(const randprogram &p, int func, const std::vector<int> &drop);

// The checksum lines the whole program prints, as worked out while it was
// made: a check of the generator itself against the reference.
std::string expected(const randprogram &p);

} // namespace ztest
