// Switch statements through the whole toolchain on both builds: dense,
// sparse and mixed case sets over every integer type, defaults in every
// place, fall-through, nesting, jumps out of loops, case labels in blocks
// whose autos move the stack, a range that wraps 32 bits and a table too
// long for the 68000's word index. The expected lines are those of the
// cross-compiler reference (-O0 under qemu-m68k), or worked out by hand
// where the program is made at test time.
#include "runtable.h"

#include <gtest/gtest.h>

namespace {

using ztest::runcase;

// Results that tell a right selection from a near miss. dense(1) falls through to 11 + 12 = 23,
// and defmid(0) goes from default into case 40 for 1 * 5 + 40 = 45. sc(-56) must give 0, as case
// 200 is compared as an int and not cut down to a char; scdense2(44) and ss(4464) ask the same of
// 300 and 70000. wrap(5) gives 9, though it differs from case 0x80000005 only in the top bit.
// deep(3) enters a block past its start and still reaches its autos: 33 + 4 + 5 + 5 = 47. calls
// ends at 6, so each switch value is computed once.
const std::vector<runcase> cases = {
    {"dense, sparse and mixed case sets, default in every position, fall-through, unsigned and wrapping ranges",
     R"(int dense(n) int n; {
    int r;
    r = 0;
    switch (n) {
    case 0: r = 10; break;
    case 1: r = 11;
    case 2: r += 12; break;
    case 3: r = 13; break;
    case 4: r = 14; break;
    case 5: r = 15; break;
    case 6: r = 16; break;
    case 8: r = 18; break;
    default: r = -1;
    }
    return r;
}
int deffirst(n) int n; {
    int r;
    r = 0;
    switch (n) {
    default: r = -2; break;
    case 7: r = 7;
    case 8: r = r + 8; break;
    case 9: r = 9; break;
    }
    return r;
}
int defmid(n) int n; {
    int r;
    r = 1;
    switch (n) {
    case -3: r = 30; break;
    default: r = r * 5;
    case 40: r = r + 40; break;
    case 41: r = 41;
    }
    return r;
}
int sparse(n) int n; {
    switch (n) {
    case -1000: return 1;
    case -5: return 2;
    case 0: return 3;
    case 7: return 4;
    case 1000: return 5;
    case 100000: return 6;
    case 0x7fffffff: return 7;
    case -2147483647 - 1: return 8;
    }
    return 0;
}
int mixed(n) int n; {
    int r;
    r = 0;
    switch (n) {
    case 10: case 11: case 12: case 13: case 14: r = 1; break;
    case 16: r = 2; break;
    case 500: r = 3; break;
    case -1: r = 4; break;
    case -2: r = 5; break;
    default: r = 6; break;
    }
    return r;
}
int uns(u) unsigned u; {
    switch (u) {
    case 0x80000000: return 1;
    case 0xfffffffe: return 2;
    case 0xffffffff: return 3;
    case 1: return 4;
    case 0x80000001: return 5;
    case 0x90000000: return 6;
    default: return 0;
    }
}
int unsdense(u) unsigned u; {
    switch (u) {
    case 0x80000000: return 1; case 0x80000001: return 2; case 0x80000002: return 3;
    case 0x80000003: return 4; case 0x80000005: return 5;
    }
    return 0;
}
int single(n) int n; { switch (n) { case 42: return 1; } return 0; }
int none(n) int n; { int r; r = 3; switch (n) { } switch (n) { default: r = 4; } return r; }
int onlydef(n) int n; { int r; r = 0; switch (n) default: r = n + 1; return r; }
int wrap(n) int n; {
    switch (n) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 0x80000005: return 4;
    }
    return 9;
}
int main() {
    int i;
    for (i = -1; i <= 9; i++) pr(dense(i));
    for (i = 6; i <= 10; i++) pr(deffirst(i));
    pr(defmid(-3)); pr(defmid(0)); pr(defmid(40)); pr(defmid(41)); pr(defmid(42));
    pr(sparse(-1000)); pr(sparse(-5)); pr(sparse(0)); pr(sparse(7)); pr(sparse(1000)); pr(sparse(100000));
    pr(sparse(0x7fffffff)); pr(sparse(-2147483647 - 1)); pr(sparse(1)); pr(sparse(-4)); pr(sparse(99999));
    for (i = 9; i <= 17; i++) pr(mixed(i));
    pr(mixed(500)); pr(mixed(-1)); pr(mixed(-2)); pr(mixed(-3)); pr(mixed(499));
    pr(uns(0x80000000)); pr(uns(0xfffffffe)); pr(uns(0xffffffff)); pr(uns(1)); pr(uns(0x80000001));
    pr(uns(0x90000000)); pr(uns(0)); pr(uns(2)); pr(uns(0x7fffffff));
    pr(unsdense(0x80000000)); pr(unsdense(0x80000002)); pr(unsdense(0x80000004)); pr(unsdense(0x80000005));
    pr(unsdense(0x80000006)); pr(unsdense(0x7fffffff)); pr(unsdense(0));
    pr(single(42)); pr(single(41)); pr(none(1)); pr(onlydef(5));
    pr(wrap(0)); pr(wrap(1)); pr(wrap(2)); pr(wrap(3)); pr(wrap(0x80000005)); pr(wrap(5)); pr(wrap(-1));
    pr(wrap(0x80000004));
    return 0;
}
)",
     R"(-1
10
23
12
13
14
15
16
-1
18
-1
-2
15
8
9
-2
30
45
41
41
45
1
2
3
4
5
6
7
8
0
0
0
6
1
1
1
1
1
6
2
6
3
4
5
6
6
1
2
3
4
5
6
0
0
0
1
3
0
5
0
0
0
1
0
4
6
1
2
3
9
4
9
9
9
)"},
    {"char, short and unsigned switch values, register values, nested switches, continue and break, case labels inside blocks with autos, a value that needs spills",
     R"(int sc(c) char c; {
    switch (c) {
    case 'a': return 1;
    case -1: return 2;
    case 127: return 3;
    case -128: return 4;
    case 0: return 5;
    case 200: return 6;
    }
    return 0;
}
int scdense(c) char c; {
    switch (c) {
    case -2: return 1; case -1: return 2; case 0: return 3; case 1: return 4; case 2: return 5;
    }
    return 0;
}
int scdense2(c) char c; {
    switch (c) {
    case 3: return 1; case 4: return 2; case 5: return 3; case 6: return 4; case 7: return 5; case 300: return 9;
    }
    return 0;
}
int uc(c) unsigned char c; {
    switch (c) {
    case 255: return 1; case 0: return 2; case 128: return 3; case -1: return 4;
    }
    return 0;
}
int ss(s) short s; {
    switch (s) {
    case -32768: return 1; case 32767: return 2; case 0: return 3; case 1000: return 4;
    case 70000: return 5; case -1: return 6;
    }
    return 0;
}
int us(s) unsigned short s; {
    switch (s) {
    case 65535: return 1; case 40000: return 2; case 1: return 3;
    }
    return 0;
}
int usdense(s) unsigned short s; {
    switch (s) {
    case 65530: return 1; case 65531: return 2; case 65532: return 3; case 65533: return 4; case 65535: return 5;
    }
    return 0;
}
int regsw(n) int n; {
    register int r;
    register char c;
    r = n;
    c = n;
    switch (r) { case 1: r = 10; break; case 2: r = 20; break; case 3: r = 30; break; case 4: r = 40; break; case 5: r = 50; break; }
    switch (c) { case 1: c = 3; break; case 2: c = 4; break; }
    return r + c;
}
int nest() {
    int i, k;
    k = 0;
    for (i = 0; i < 12; i++) {
        switch (i % 4) {
        case 0:
            continue;
        case 1:
            switch (i) {
            case 1: k += 100; break;
            case 5: k += 500; break;
            default: k += 7;
            }
            break;
        case 2:
            k += 2;
            if (i == 10) break;
            k += 20;
            break;
        default:
            k += 1000;
        }
        k += 1;
    }
    return k;
}
int deep(n) int n; {
    int r, a[3];
    r = 0;
    a[0] = 5;
    switch (n) {
    case 1: {
        int big[20];
        big[3] = n;
        r = big[3] + a[0];
    }
        break;
    case 2: {
        int b[5];
        b[1] = 6;
    case 3:
        b[0] = 4;
        r = 33 + b[0] + a[0];
        if (n == 3) break;
        r += 100;
    }
        r += 1000;
        break;
    case 4: {
        int c[7];
        switch (n + 1) {
            int d[9];
        case 5:
            d[2] = 7;
            c[1] = d[2];
            r = c[1] + a[0];
            break;
        }
    }
    default:
        r += 2;
    }
    return r + a[0];
}
int temps(x, y) int x, y; {
    int r;
    switch ((x * 3 + y) - (x ^ y) + (x & 7) * (y | 1)) {
    case 10: r = 1; break;
    case 11: r = 2; break;
    case 12: r = 3; break;
    case 13: r = 4; break;
    default: r = (x * 3 + y) - (x ^ y) + (x & 7) * (y | 1);
    }
    return r;
}
int main() {
    int i;
    pr(sc('a')); pr(sc(-1)); pr(sc(127)); pr(sc(-128)); pr(sc(0)); pr(sc(-56)); pr(sc(1));
    for (i = -3; i <= 3; i++) pr(scdense(i));
    for (i = 2; i <= 8; i++) pr(scdense2(i));
    pr(scdense2(44));
    pr(uc(255)); pr(uc(0)); pr(uc(128)); pr(uc(1)); pr(uc(127));
    pr(ss(-32768)); pr(ss(32767)); pr(ss(0)); pr(ss(1000)); pr(ss(4464)); pr(ss(-1)); pr(ss(2));
    pr(us(65535)); pr(us(40000)); pr(us(1)); pr(us(0)); pr(us(39999));
    for (i = 65529; i <= 65535; i++) pr(usdense(i));
    pr(usdense(0));
    for (i = 0; i <= 6; i++) pr(regsw(i));
    pr(nest());
    for (i = 0; i <= 5; i++) pr(deep(i));
    pr(temps(1, 2)); pr(temps(2, 3)); pr(temps(3, 1)); pr(temps(0, 11)); pr(temps(5, 9));
    return 0;
}
)",
     R"(1
2
3
4
5
0
0
0
1
2
3
4
5
0
0
1
2
3
4
5
0
0
1
2
3
0
0
1
2
3
4
0
6
0
1
2
3
0
0
0
1
2
3
4
0
5
0
0
13
24
33
44
55
12
3662
7
11
1147
47
19
7
5
14
2
0
57
)"},
    {"a switch value whose computation pushes values past the register variables",
     R"(int x1 = 11, x2 = 2, x3 = 3, x4 = 4, x5 = 25, x6 = 6, x7 = 7, x8 = 8;
int spill(k) int k; {
    register int a, b, c, d;
    int r;
    a = k; b = k + 1; c = k + 2; d = k + 3;
    switch (((((((x1 - a*a) - (x2 - b)) - ((x3 - c*3) - (x4 - d))) - (((x5 - a) - (x6 - b*b)) - ((x7 - c) - (x8 - d*5)))) - ((((x2 - a) - (x4 - b*7)) - ((x6 - c) - (x8 - d*d))) - (((x1 - a*9) - (x3 - b)) - ((x5 - c*c) - (x7 - d))))) + a) & 15) {
    case 0: r = 100; break;
    case 1: r = 101; break;
    case 2: r = 102; break;
    case 3: r = 103; break;
    case 5: r = 105; break;
    case 8: r = 108; break;
    case 13: r = 113; break;
    default: r = ((((((x1 - a*a) - (x2 - b)) - ((x3 - c*3) - (x4 - d))) - (((x5 - a) - (x6 - b*b)) - ((x7 - c) - (x8 - d*5)))) - ((((x2 - a) - (x4 - b*7)) - ((x6 - c) - (x8 - d*d))) - (((x1 - a*9) - (x3 - b)) - ((x5 - c*c) - (x7 - d))))) + a) & 15;
    }
    pr(r);
    return r + a + b + c + d;
}
int main() {
    int k;
    for (k = 0; k < 12; k++) pr(spill(k * k * 7 + k));
    return 0;
}
)",
     R"(14
20
6
44
12
138
100
370
102
572
102
828
100
1138
12
1418
6
1836
14
2324
4
2850
108
3546
)"},
    {"switch values read through pointers, struct members and calls, nested in loops with continue, an unsigned char counter wrapping",
     R"(struct rec { char kind; short sub; int val; } recs[4] = { {1, 10, 100}, {2, -1, 200}, {3, 300, 300}, {-1, 7, 400} };
int calls;
int pick(n) int n; { calls++; return n * 2; }
int classify(p) struct rec *p; {
    int r;
    r = 0;
    switch (p->kind) {
    case 1:
        switch (p->sub) { case 10: r = 11; break; case -1: r = 12; break; default: r = 13; }
        break;
    case 2:
        r = 20;
        switch (p->sub) { case -1: r += 1; case 0: r += 2; break; }
        break;
    case -1:
        r = -10;
        break;
    default:
        r = p->val / 100;
    }
    return r;
}
int main() {
    int i, k, t;
    unsigned char uc;
    for (i = 0; i < 4; i++) pr(classify(&recs[i]));
    k = 0;
    t = 0;
    i = 0;
    while (i < 20) {
        switch (i++ % 5) {
        case 0: continue;
        case 1: t += 1; break;
        case 3: t += 10;
        case 4: t += 100; break;
        }
        k++;
    }
    pr(i); pr(k); pr(t);
    t = 0;
    for (i = 0; i < 6; i++)
        switch (pick(i)) { case 0: t += 1; break; case 4: t += 4; break; case 8: t += 8; break; case 10: t += 10; break; case 6: t += 6; }
    pr(t); pr(calls);
    t = 0;
    for (uc = 250; uc != 4; uc++)
        switch (uc) { case 250: t += 1; break; case 255: t += 2; break; case 0: t += 4; break; case 3: t += 8; break; case 2: t += 16; }
    pr(t);
    return 0;
}
)",
     R"(11
23
3
-10
20
16
844
29
6
31
)"},
};

// 1402 cases 0, 6, ... 8406: dense enough for a table, too long for an
// index quadrupled in a word (-k on the 68000). The program prints in
// hexadecimal by shifts alone: no run-time routine is out of the reach of
// a word displacement past its long code. Results by hand: 1402 cases
// hit, and their values 7k + 1 add up to 7 * 1401 * 1402 / 2 + 1402 =
// 6876109 (0x68ebcd); case 8406 gives 9808 (0x2650), 8400 9801 (0x2649),
// 4998 5832 (0x16c8), a value between cases -1 and case 0 gives 1.
runcase bigtable()
{
    // ph always writes nine bytes, eight digits and a line feed, filling hbuf from the lowest
    // digit at index 7 up to the front. The loop in main runs from -5 to 8420 and so passes both
    // ends of the cases, 0 and 8406, which tries the range check below and above the table. big
    // returns -1 when no case matches and at least 1 when one does, so r >= 0 counts exactly the
    // hits. The source text stops inside the switch, and the cases are added to it next.
    std::string src = R"(int write();
char hbuf[10];
ph(v) unsigned v; {
    int i;
    for (i = 7; i >= 0; i--) { hbuf[i] = "0123456789abcdef"[v & 15]; v = v >> 4; }
    hbuf[8] = 10;
    write(1, hbuf, 9);
}
int big();
int main() {
    int n, s, hits;
    s = 0;
    hits = 0;
    for (n = -5; n <= 8420; n++) {
        int r;
        r = big(n);
        if (r >= 0) { hits++; s += r; }
    }
    ph(hits); ph(s); ph(big(8406)); ph(big(8400)); ph(big(4998)); ph(big(8405)); ph(big(0));
    return 0;
}
int big(n) int n; {
    int r;
    r = -1;
    switch (n) {
)";
    // The last case, k = 1401, is 8406, and four times that is 33624, beyond the 32767 a signed
    // word can hold. The count matters: with 1366 cases the last would be 8190, whose 32760 still
    // fits, and the long index would no longer be tried. The step of 6 leaves five values without
    // a case between neighbours, so 7005 of the 8407 values from 0 to 8406 must come out as no
    // match. Each value 7k + 1 is different, so a jump to a wrong case changes what big returns.
    for (int k = 0; k < 1402; k++)
        src += " case " + std::to_string(6 * k) + ": r = " + std::to_string(7 * k + 1) + "; break;\n";
    // There is no default label, so a value without a case leaves the switch with r still at -1.
    src += " }\n return r;\n}\n";
    // The lines follow the order of the ph calls: hits, sum, then big of 8406, 8400, 4998, 8405
    // and 0. 8406 and 8400 lie past 8191, the last index that fits a signed word once it is
    // multiplied by four, and 4998 lies before it, so both sides are checked by value. 8405 falls
    // between two cases, and its -1 prints as ffffffff. A change to the number of cases, their
    // step or their values changes these lines too, as they are fixed text and are not computed
    // from the loop above.
    runcase c{"a dense switch of 8407 entries", src,
              "0000057a\n0068ebcd\n00002650\n00002649\n000016c8\nffffffff\n00000001\n"};
    // The prelude has to stay out, since its pu divides by 10 and takes remainders, which is the
    // arithmetic this program avoids by shifting. The source therefore declares write itself and
    // brings its own ph.
    c.prelude = false;
    return c;
}

// Runs the four programs of cases and the generated one in four option sets, 20 builds and runs
// for each target. None of these programs has option sets of its own, so the list given here holds
// for them all.
void runall(bool m68000)
{
    // A copy is needed because cases is constant and shared by both tests, while the generated
    // program is added on each call.
    std::vector<runcase> all = cases;
    // The large program goes last, so a smaller one that fails to build ends the table before this
    // one is tried.
    all.push_back(bigtable());
    // -c and -k are each tried alone as well as together with -s, so a result that is wrong only
    // in the last set points to the combination or to -s. The large table meets -k twice this way,
    // in the third and the fourth set.
    ztest::runtable(all, m68000, {{}, {"-c"}, {"-k"}, {"-s", "-c", "-k"}});
}

// The same programs and expected lines serve both targets, so only the flag handed to the build
// differs between the two tests.
TEST(switchrun, programs_for_the_68020) { runall(false); }

// This is the target for which the length of the large table matters under -k, as its index no
// longer fits a word there.
TEST(switchrun, programs_for_the_68000) { runall(true); }

} // namespace
