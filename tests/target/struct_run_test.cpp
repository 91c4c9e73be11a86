// Struct and union values through the whole toolchain on both builds:
// block copies of every size from 1 to 40 bytes and of 131072 bytes,
// aligned and at odd addresses, with every byte of the copy and the bytes
// on both sides of it compared, in assignments, chains, arguments,
// returned values and the arms of ?:. The expected lines are those of the
// cross-compiler reference (-O0 under qemu-m68k).
#include "runtable.h"

#include <gtest/gtest.h>

namespace {

using ztest::runcase;

// Each size n gets a type, a wrapper with guard bytes before and after
// the object, and a test function that copies it in eight ways and counts
// the bytes that differ from what they should be: every test prints 0.
const std::string copyframe = R"(char *pd, *ps;
int bad;
fill(p, n, seed) char *p; int n, seed; {
    int i;
    for (i = 0; i < n; i++) p[i] = i * seed + 1;
}
/* The wrapper d after a copy of n bytes at offset off from the wrapper s:
   the copied bytes equal s's, every other byte is still d's own fill. */
chk(d, s, len, off, n) char *d, *s; int len, off, n; {
    int i;
    char want;
    for (i = 0; i < len; i++) {
        if (i >= off && i < off + n) want = s[i]; else want = i * 5 + 1;
        if (d[i] != want) bad++;
    }
}

#define TEST(K, T, W, N, PAD) \
struct W { char pre[PAD]; K T x; char post[3]; } s##T, d##T, o##T, t##T; \
K T r##T(p) K T *p; { return *p; } \
int v##T(a, x, b) int a; K T x; int b; { d##T.x = x; return a * 10 + b; } \
int w##T(x, b) K T x; int b; { d##T.x = x; return b; } \
int t##T##f(k) int k; { \
    int e, len, off; \
    K T *q, *z; \
    len = sizeof s##T; \
    off = (char *)&s##T.x - (char *)&s##T; \
    fill((char *)&s##T, len, N + 2); fill((char *)&o##T, len, N + 7); \
    fill((char *)&d##T, len, 5); d##T.x = s##T.x; chk((char *)&d##T, (char *)&s##T, len, off, N); \
    fill((char *)&d##T, len, 5); q = &d##T.x; z = &s##T.x; *q = *z; chk((char *)&d##T, (char *)&s##T, len, off, N); \
    fill((char *)&d##T, len, 5); fill((char *)&t##T, len, 5); d##T.x = t##T.x = s##T.x; \
    chk((char *)&d##T, (char *)&s##T, len, off, N); chk((char *)&t##T, (char *)&s##T, len, off, N); \
    fill((char *)&d##T, len, 5); if (v##T(3, s##T.x, 4) != 34) bad++; chk((char *)&d##T, (char *)&s##T, len, off, N); \
    fill((char *)&d##T, len, 5); if (w##T(s##T.x, 9) != 9) bad++; chk((char *)&d##T, (char *)&s##T, len, off, N); \
    fill((char *)&d##T, len, 5); d##T.x = r##T(&s##T.x); chk((char *)&d##T, (char *)&s##T, len, off, N); \
    fill((char *)&d##T, len, 5); d##T.x = k ? s##T.x : o##T.x; chk((char *)&d##T, k ? (char *)&s##T : (char *)&o##T, len, off, N); \
    fill((char *)&d##T, len, 5); d##T.x = k ? o##T.x : s##T.x; chk((char *)&d##T, k ? (char *)&o##T : (char *)&s##T, len, off, N); \
    e = bad; bad = 0; return e; \
}

#define BYTES(N) struct b##N { char c[N]; }; TEST(struct, b##N, gb##N, N, 3)
#define ALIGNED(N) struct a##N { short h[N / 2]; }; TEST(struct, a##N, ga##N, N, 2)
#define UNION(N) union u##N { char c[N - 1]; short h; }; TEST(union, u##N, gu##N, N, 2)
#define RUNB(N) pr(tb##N##f(1));
#define RUNA(N) pr(ta##N##f(0));
#define RUNU(N) pr(tu##N##f(1));
)";

// One row becomes one C program built on copyframe. The strings are pasted into its source as
// macro names and macro arguments, so a misspelt one shows up as a failed build of that program
// and not as an error here.
struct sizeset {
    // kind is the copyframe macro that defines a type with its test function, and run is the one
    // that prints that function's result. They must belong together: BYTES makes tb3f for size 3
    // and RUNB calls tb3f, while RUNA would call ta3f. sizes is a list of X(n), where X is left
    // open so that the same list can be expanded once with kind and once with run.
    const char *name, *kind, *run, *sizes;
};

// Each row holds ten sizes, because allcases expects ten lines of 0 from every one of these
// programs; a row of another length needs its own expected text. The ALIGNED and UNION rows take
// even sizes only. ALIGNED(N) declares N / 2 shorts, so 5 would give a struct of 4 bytes while chk
// still looked for 5 copied ones. UNION(N) has N - 1 chars beside a short, so for 4 the 3 chars
// are padded up to 4 bytes. The 3 guard bytes of BYTES put the object at an odd offset, the 2 of
// the others at an even one.
const sizeset sets[] = {
    {"byte structs of 1 to 10 bytes at odd addresses", "BYTES", "RUNB", "X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10)"},
    {"byte structs of 11 to 20 bytes at odd addresses", "BYTES", "RUNB", "X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20)"},
    {"byte structs of 21 to 30 bytes at odd addresses", "BYTES", "RUNB", "X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30)"},
    {"byte structs of 31 to 40 bytes at odd addresses", "BYTES", "RUNB", "X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40)"},
    {"aligned structs of 2 to 20 bytes", "ALIGNED", "RUNA", "X(2) X(4) X(6) X(8) X(10) X(12) X(14) X(16) X(18) X(20)"},
    {"aligned structs of 22 to 40 bytes", "ALIGNED", "RUNA", "X(22) X(24) X(26) X(28) X(30) X(32) X(34) X(36) X(38) X(40)"},
    {"unions of 2 to 20 bytes", "UNION", "RUNU", "X(2) X(4) X(6) X(8) X(10) X(12) X(14) X(16) X(18) X(20)"},
    {"unions of 22 to 40 bytes", "UNION", "RUNU", "X(22) X(24) X(26) X(28) X(30) X(32) X(34) X(36) X(38) X(40)"},
};

const std::vector<runcase> fixed = {
    {"copies of 131072 bytes in remote data, structs inside structs and arrays, autos passed on and returned, register pointers, ?: of calls as an argument",
     R"(#ifndef REMOTE
#define REMOTE remote
#endif
struct wide { int w[32768]; };
struct narrow { char c[131072]; };
REMOTE struct wide w1, w2;
REMOTE struct narrow n1, n2;
struct pt { short x, y; };
struct rec { char tag; struct pt at[3]; int n; };
struct odd { char c[7]; };
struct rec recs[5];
struct odd odds[6];
int sumb(p, n) char *p; int n; {
    int i, s;
    s = 0;
    for (i = 0; i < n; i++) s = s + (p[i] & 255) * (i % 7 + 1);
    return s;
}
struct rec mk(t, k) int t, k; {
    struct rec r;
    int i;
    r.tag = t;
    for (i = 0; i < 3; i++) { r.at[i].x = k + i; r.at[i].y = k * i; }
    r.n = t * k;
    return r;
}
int use(a, r, b) int a; struct rec r; int b; {
    return a * 1000 + r.n + r.at[2].x * 10 + r.tag + b;
}
int pass(r, a) struct rec r; int a; {
    return use(a, r, 7);
}
struct odd flip(o) struct odd o; {
    struct odd t;
    int i;
    for (i = 0; i < 7; i++) t.c[i] = o.c[6 - i];
    return t;
}
int main() {
    int i, k;
    struct rec a, b, c;
    struct odd o1, o2;
    register struct rec *rp;
    register struct odd *op;
    for (i = 0; i < 32768; i++) w1.w[i] = i * 2654435 + 7;
    for (i = 0; i < 131072; i++) n1.c[i] = i * 13 + (i >> 9);
    w2 = w1;
    n2 = n1;
    k = 0;
    for (i = 0; i < 32768; i++) if (w2.w[i] != w1.w[i]) k++;
    for (i = 0; i < 131072; i++) if (n2.c[i] != n1.c[i]) k++;
    pr(k);
    pr(sumb(w2.w, 131072)); pr(sumb(n2.c, 131072));
    a = mk(3, 10);
    c = b = a;
    pr(c.n); pr(b.at[2].y); pr(use(1, c, 2)); pr(pass(a, 4));
    for (i = 0; i < 5; i++) recs[i] = mk(i, i + 1);
    k = 2;
    a = recs[k];
    recs[k + 1] = recs[k] = recs[4];
    pr(a.n); pr(recs[2].n); pr(recs[3].at[1].x); pr(recs[1].at[2].y);
    rp = &recs[1];
    *rp = rp[3];
    pr(recs[1].n); pr(rp->at[0].x);
    b = k > 1 ? recs[0] : recs[4];
    pr(b.n); pr(b.at[2].x);
    for (i = 0; i < 7; i++) o1.c[i] = 'a' + i;
    o2 = flip(o1);
    for (i = 0; i < 6; i++) odds[i] = i & 1 ? o1 : o2;
    op = odds + 5;
    o2 = *op;
    pr(sumb(odds, sizeof odds)); pr(sumb(o2.c, 7)); pr(o2.c[0]);
    pr(use(k, k > 1 ? mk(1, 2) : mk(3, 4), k));
    pr(sizeof(struct rec)); pr(sizeof odds);
    return 0;
}
)",
     R"(0
66691999
66847544
30
20
1155
4160
6
20
6
4
20
5
0
3
16800
2828
97
2045
18
42
)"},
    {"copies through pointers that later reads of the same expression reuse; ?: of structs returned; array elements by register and constant indexes",
     R"(struct big { int a[9]; } g1, g2, *p, *q;
struct small { int a[2]; } h1, h2, *r;
struct small sel(k) int k; { return k ? h1 : *r; }
struct big selb(k) int k; { struct big t; t = *q; t.a[0] = k; return k > 5 ? t : g1; }
struct p8 { int a, b; } arr8[6];
struct p4 { short a, b; } arr4[6];
struct p6 { short a[3]; } arr6[6];
int idx(n) int n; {
    register int i, j;
    int k;
    for (k = 0; k < 6; k++) { arr8[k].a = k; arr8[k].b = k * 10; arr4[k].a = k + 1; arr4[k].b = -k; arr6[k].a[0] = k; arr6[k].a[2] = k * 7; }
    i = n; j = n + 2;
    arr8[i] = arr8[j];
    arr4[j] = arr4[i];
    arr6[i + 1] = arr6[j + 1];
    k = 1;
    arr8[k] = arr8[k + 4];
    return arr8[i].a * 1000 + arr8[i].b + arr4[j].a * 100 + arr6[i + 1].a[2] * 10000 + arr8[1].b * 100000;
}
int main() {
    int i, x;
    for (i = 0; i < 9; i++) { g1.a[i] = i * 3 + 1; g2.a[i] = 100 - i; }
    p = &g1; q = &g2;
    x = (*p = *q, p->a[1] + p->a[8]);
    pr(x);
    x = (*q = *p, p->a[2] + q->a[3] + (p == &g1));
    pr(x);
    h1.a[0] = 5; h1.a[1] = 6; r = &h2;
    x = (*r = h1, r->a[0] * 10 + r->a[1]);
    pr(x);
    h2.a[0] = 8; h2.a[1] = 9;
    h1 = sel(1);
    pr(h1.a[0]);
    x = 0;
    h1 = sel(0);
    pr(h1.a[0] * 10 + h1.a[1]);
    g2 = selb(7);
    pr(g2.a[0] + g2.a[8]);
    g2 = selb(2);
    pr(g2.a[0] + g2.a[8]);
    pr(idx(0)); pr(idx(1)); pr(idx(2));
    return 0;
}
)",
     R"(191
196
56
5
89
99
192
5212120
5285250
5354340
)"},
    // Structs on the stack beside doubles in registers and on the stack,
    // in each math mode: 1.5 + 100 + 2.0 * 3 + 9 and 100 + 2.
    {"structs passed before and after double arguments",
     R"(struct s { char c; int v; short w; } a = { 3, 100, 7 };
double g(x, p, d, q) double x; struct s p; double d; struct s q; { return x + p.v + d * p.c + q.w; }
int h(p, d) struct s p; double d; { return p.v + (int)d; }
int main() {
    struct s b;
    b = a; b.w = 9;
    pr((int)(g(1.5, a, 2.0, b) * 2.0));
    pr(h(b, 2.75));
    return 0;
}
)",
     "233\n102\n", {{}, {"-t"}, {"-c", "-t"}}},
};

// Builds the program table: one generated program for each row of sets, then the programs of
// fixed. The generated ones rely on the default prelude of runcase, since RUNB, RUNA and RUNU
// print through pr. As SET takes a macro name for X, SET(BYTES) at file level turns X(3) into
// BYTES(3), which defines struct b3 and tb3f, and SET(RUNB) inside main turns the same X(3) into
// pr(tb3f(1)).
std::vector<runcase> allcases()
{
    std::vector<runcase> all;
    // The #define has to begin a line, which holds because copyframe ends with a line feed, and
    // the line feed after the sizes ends it before SET is used. A test function returns its count
    // of wrong bytes and clears bad, so one failing size shows a number on its own line and leaves
    // the other nine lines at 0.
    for (const sizeset &s : sets)
        all.push_back({s.name,
                       copyframe + "#define SET(X) " + s.sizes + "\nSET(" + s.kind + ")\nint main() {\n    SET(" +
                           s.run + ")\n    return 0;\n}\n",
                       "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n"});
    // The hand-written programs come last, so a size program that fails to build keeps them from
    // being run in that test.
    all.insert(all.end(), fixed.begin(), fixed.end());
    return all;
}

// The table has 11 programs. Ten of them run in these four option sets and the one with doubles in
// its own three, which makes 43 builds and runs for each target. An empty inner list is a build
// with no options, not a missing entry.
void runall(bool m68000) { ztest::runtable(allcases(), m68000, {{}, {"-c"}, {"-s", "-k"}, {"-r"}}); }

TEST(structrun, programs_for_the_68020) { runall(false); }

// The two targets are separate tests, so a tool missing for one of them, or a build failing there,
// does not stop the other.
TEST(structrun, programs_for_the_68000) { runall(true); }

} // namespace
