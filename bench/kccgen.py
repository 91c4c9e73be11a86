#!/usr/bin/env python3
"""Generated C for timing the compilers: one declaration a line, the
names many and distinct as in real programs, with a few member names
(next, len, flags) that every struct shares.

Usage: kccgen.py LINES OUT.i OUT.c [bodies]
OUT.i is the compiler's input (a module record before the C text), OUT.c
the same C for a peer compiler. With "bodies" about half the lines are
function bodies with loops, calls and arithmetic."""
import sys

DECLS = [
    "struct s{i} {{ int a{i}; char name[8]; struct s{i} *next; short len; unsigned flags : 3; unsigned mode : 5; }};",
    "int v{i} = {i};",
    "static short w{i}[4] = {{1, 2, 3, {m}}};",
    "struct s{i} g{i} = {{{i}, \"n{i}\", 0, 5, 1, 2}};",
    "struct s{i} *p{i} = &g{i};",
    "char *str{i} = \"text {i}\";",
    "double d{i} = {i}.5;",
    "extern int e{i};",
    "typedef struct s{i} t{i};",
    "t{i} *q{i};",
    "enum en{i} {{ E{i}a, E{i}b = {m}, E{i}c }};",
    "unsigned char buf{i}[{k}];",
    "float f{i} = 0.25;",
    "long tab{i}[3] = {{{i}, -{i}, {m}}};",
]

BODY = [
    "int fn{i}(a, b) int a; int b;",
    "{{",
    "    int k, s;",
    "    s = 0;",
    "    for (k = 0; k < a; k++) {{",
    "        s = s + k * b - (k >> 1);",
    "        if (s > {m}) s = s - a;",
    "    }}",
    "    while (s & 7) s = s + fn{j}(s, k);",
    "    v{i} = s;",
    "    return s + g{i}.len;",
    "}}",
]


def generate(lines, bodies):
    out = []
    i = 0
    while len(out) < lines:
        for d in DECLS:
            out.append(d.format(i=i, m=i % 1000, k=i % 50 + 1))
        if bodies:
            j = i - 1 if i > 0 else 0
            for b in BODY:
                out.append(b.format(i=i, j=j, m=i % 1000))
        i += 1
    return out[:lines] if not bodies else out


def main():
    lines = int(sys.argv[1])
    bodies = len(sys.argv) > 4 and sys.argv[4] == "bodies"
    text = "\n".join(generate(lines, bodies)) + "\n"
    if bodies:
        # A forward declaration, so that the first call has a prototype
        # in both compilers.
        text = "int fn0();\n" + text
    with open(sys.argv[2], "w") as f:
        f.write("#P\nbench\n1\n" + text)
    with open(sys.argv[3], "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
