// C programs through the whole toolchain on both builds, with and
// without -c and -s: every integer operator over the integer types,
// divisions and shifts of every sign, compound assignments, increments
// in memory and in registers, conditions as values and as branches,
// loops, jumps, calls of every arity and spills. Each program prints its
// results; the expected lines are those of the same program built by the
// Debian m68k cross compiler (-O0) and run under qemu-m68k, and none of
// them depends on the integer promotions this compiler leaves out.
#include "runtable.h"

#include <gtest/gtest.h>

namespace {

// The programs print with the table runner's pr and pu.
using ztest::runcase;

// An entry holds a name, a program and the output it must print, one number a line in the order of
// the pr and pu calls, so a call added in the middle needs its line at the same place. Values are
// cut to the variable they pass through: s3 = s1 * s2 is 3000 * -11 = -33000, which a short keeps
// as 32536. The globals change as a program runs, so statement order matters too: i1 starts at
// 123456 and is 41153 near the end. HELLO WORLD0 is one line because write sends 11 characters
// without a line end before pr(0).
const std::vector<runcase> cases = {
    {"operators over every integer type",
     R"(char c1 = 100, c2 = -7, c3; unsigned char u1 = 250, u2 = 3, u3;
short s1 = 3000, s2 = -11, s3; unsigned short w1 = 65000, w2 = 7, w3;
int i1 = 123456, i2 = -37, i3; unsigned n1 = 4000000000, n2 = 13, n3;
int *ip; char *cp; short sa[5] = {1, 2, 3, 4, 5};
int main() {
    register char rc; register short rs; register int ri; register unsigned ru;
    c3 = c1 + c2; pr(c3); c3 = c1 - c2; pr(c3); c3 = c2 * 5; pr(c3); c3 = c1 / c2; pr(c3); c3 = c1 % c2; pr(c3);
    c3 = c1 & c2; pr(c3); c3 = c1 | c2; pr(c3); c3 = c1 ^ c2; pr(c3); c3 = c2 >> 1; pr(c3); c3 = c2 << 2; pr(c3);
    u3 = u1 + u2; pr(u3); u3 = u1 - u2; pr(u3); u3 = u1 / u2; pr(u3); u3 = u1 % u2; pr(u3); u3 = u1 >> 2; pr(u3);
    u3 = u1 & 15; pr(u3); u3 = u1 / 7; pr(u3); u3 = u1 % 7; pr(u3);
    s3 = s1 + s2; pr(s3); s3 = s1 * s2; pr(s3); s3 = s1 / s2; pr(s3); s3 = s1 % s2; pr(s3); s3 = s2 >> 2; pr(s3);
    s3 = s1 / 8; pr(s3); s3 = s2 / 4; pr(s3); s3 = s2 % 4; pr(s3); s3 = s1 << 3; pr(s3);
    w3 = w1 + w2; pr(w3); w3 = w1 / w2; pr(w3); w3 = w1 % w2; pr(w3); w3 = w1 >> 3; pr(w3); w3 = w1 / 16; pr(w3);
    i3 = i1 * i2; pr(i3); i3 = i1 / i2; pr(i3); i3 = i1 % i2; pr(i3); i3 = i2 / 4; pr(i3); i3 = i2 % 4; pr(i3);
    i3 = i1 / -5; pr(i3); i3 = i1 % -5; pr(i3); i3 = i2 / 1000; pr(i3); i3 = i1 >> 4; pr(i3); i3 = i2 >> 2; pr(i3);
    i3 = i2 << 20; pr(i3); i3 = i1 / 65536; pr(i3); i3 = i2 / 65536; pr(i3); i3 = i1 * 1000; pr(i3);
    n3 = n1 / n2; pu(n3); n3 = n1 % n2; pu(n3); n3 = n1 >> 5; pu(n3); n3 = n1 / 16; pu(n3); n3 = n1 % 16; pu(n3);
    n3 = n1 * 3; pu(n3); n3 = n1 + n2; pu(n3); n3 = n1 / 1000; pu(n3);
    i3 = 5; i3 = i3 << i3; pr(i3); n3 = n1 >> n2; pu(n3); i3 = i2 >> n2; pr(i3);
    pr(i1 > i2); pr(i1 < i2); pr(n1 > n2); pr(n1 < n2); pr(u1 > u2); pr(c1 > c2); pr(s2 < s1); pr(w1 > w2);
    pr(i2 == -37); pr(i2 != -37); pr(i1 >= 123456); pr(i1 <= 123455);
    rc = c2; rc += 10; pr(rc); rc -= 20; pr(rc); rc *= 3; pr(rc); rc /= 2; pr(rc); rc %= 4; pr(rc);
    rs = s2; rs *= 100; pr(rs); rs /= 7; pr(rs); rs %= 9; pr(rs); rs <<= 2; pr(rs); rs >>= 1; pr(rs);
    ri = i1; ri /= 10; pr(ri); ri %= 1000; pr(ri); ri *= -3; pr(ri); ri >>= 2; pr(ri); ri |= 3; pr(ri); ri ^= 5; pr(ri); ri &= 0xff; pr(ri);
    ru = n1; ru /= 3; pu(ru); ru %= 1000; pu(ru); ru >>= 1; pu(ru); ru -= 1000; pu(ru);
    c3 = 50; c3 += c2; pr(c3); c3 *= 2; pr(c3); c3 /= 3; pr(c3); c3 %= 5; pr(c3); c3 <<= 1; pr(c3); c3 |= 64; pr(c3);
    s3 = 1000; s3 += s2; pr(s3); s3 *= 3; pr(s3); s3 /= 7; pr(s3); s3 %= 100; pr(s3); s3 >>= 1; pr(s3); s3 -= 2000; pr(s3);
    i3 = 77; i3 += i2; pr(i3); i3 *= i2; pr(i3); i3 /= 3; pr(i3); i3 %= 50; pr(i3); i3 <<= 3; pr(i3); i3 >>= 1; pr(i3);
    n3 = 1000; n3 /= n2; pu(n3); n3 %= 7; pu(n3);
    w3 = 60000; w3 /= 7; pr(w3); w3 %= 100; pr(w3); w3 += 65000; pr(w3);
    ip = &i1; *ip += 5; pr(i1); *ip /= 3; pr(i1); (*ip)++; pr(i1); --*ip; pr(*ip);
    cp = &c1; *cp -= 1; pr(c1); pr(*cp + 0);
    ri = 2; pr(sa[ri]); sa[ri] += 10; pr(sa[2]); pr(sa[ri + 1] * sa[ri - 1]);
    ri = 0; ri++; ++ri; pr(ri); pr(ri++); pr(ri--); pr(--ri); pr(ri);
    i3 = 0; i3++; ++i3; pr(i3); pr(i3++); pr(i3--); pr(--i3); pr(i3);
    return 0;
}
)",
     R"(93
107
-35
-14
2
96
-3
-99
-4
-28
253
247
83
1
62
10
35
5
2989
32536
-272
8
-3
375
-2
-3
24000
65007
9285
5
8125
4062
-4567872
-3336
24
-9
-1
-24691
1
0
7716
-10
-38797312
1
0
123456000
307692307
9
125000000
250000000
0
3410065408
4000000013
4000000
160
488281
-1
1
0
1
0
1
1
1
1
1
0
1
0
3
-17
-51
-25
-1
-1100
-157
-4
-16
-8
12345
345
-1035
-259
-257
-262
250
1333333333
333
166
4294966462
43
86
28
3
6
70
989
2967
423
23
11
-1989
40
-1480
-493
-43
-344
-172
76
6
8571
71
65071
123461
41153
41154
41153
99
99
3
13
8
2
2
3
1
1
2
2
3
1
1
)"},
    {"calls, loops, jumps and logical values",
     R"(int f0() { return 42; }
int f1(a) int a; { return a + 1; }
int f2(a, b) int a, b; { return a - b; }
int f5(a, b, c, d, e) int a, b, c, d, e; { return a + 2 * b + 3 * c + 4 * d + 5 * e; }
int f8(a, b, c, d, e, f, g, h) char a; short b; int c, d, e, f, g, h; { return a - b + c - d + e - f + g - h; }
int fib(n) int n; { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
int ack(m, n) int m, n; { if (m == 0) return n + 1; if (n == 0) return ack(m - 1, 1); return ack(m - 1, ack(m, n - 1)); }
int sum(p, n) int *p; int n; { int s; s = 0; while (n--) s += *p++; return s; }
int arr[8] = {3, 1, 4, 1, 5, 9, 2, 6};
int (*fp)();
struct pt { int x, y; } pts[3];
int g;
int side() { g++; return g; }
int main() {
    int i, j, k, a, b, c, d, e, f;
    register int r1, r2, r3, r4;
    register int *p, *q;
    char ch; short sh;
    pr(f0()); pr(f1(5)); pr(f2(10, 3)); pr(f5(1, 2, 3, 4, 5)); ch = 9; sh = -300;
    pr(f8(ch, sh, 1, 2, 3, 4, 5, 6));
    pr(fib(15)); pr(ack(2, 3));
    pr(sum(arr, 8));
    pr(f2(f1(f2(20, 5)), f1(f1(1))));
    pr(f5(f1(1), f2(9, 2), f0(), f1(f1(f1(0))), f2(f0(), 40)));
    fp = f2; pr((*fp)(100, 1)); pr(fp(7, 8));
    r1 = 1; r2 = 2; r3 = 3; r4 = 4;
    a = 5; b = 6; c = 7; d = 8; e = 9; f = 10;
    pr(((a + b) * (c + d)) - ((e + f) * (r1 + r2)) + ((r3 * r4) - (a * f)) * ((b + c) - (d - e)));
    pr((a + (b + (c + (d + (e + (f + (r1 + (r2 + (r3 + r4))))))))));
    pr(((((((((a + b) + c) + d) + e) + f) + r1) + r2) + r3) + r4);
    pr((a*b+c*d)*(e*f+r1*r2) - (r3*r4+a*c)*(b*d+e*r1) + ((a+r1)*(b+r2)+(c+r3)*(d+r4))*((e-r1)*(f-r2)-(a-r3)*(b-r4)));
    pr(a + f1(b + f1(c + f1(d))) * r4);
    p = arr; q = arr + 7; k = 0;
    while (p < q) { k += *p++ * *q--; }
    pr(k);
    for (i = 0, k = 0; i < 10; i++) { if (i == 3) continue; if (i == 8) break; k += i; }
    pr(k);
    i = 0; k = 0;
again: k += i; i++; if (i < 5) goto again;
    pr(k);
    k = 0; for (i = 0; i < 4; i++) for (j = 0; j < 4; j++) { if (j > i) break; k += i * j; } pr(k);
    k = 0; i = 10; do k += i; while (--i > 0); pr(k);
    k = 0; for (;;) { k++; if (k > 20) break; } pr(k);
    i = 0; while (1) { if (++i >= 7) break; } pr(i);
    pts[1].x = 5; pts[2].y = 7; pr(pts[1].x + pts[2].y);
    g = 0; pr(side() && side()); pr(g); pr(side() || side()); pr(g); pr(0 && side()); pr(g);
    a = 3; b = 0; pr(a && b); pr(a || b); pr(!a); pr(!b); pr(a > 2 && b < 1 || c == 0);
    pr(a ? b ? 1 : 2 : 3); pr(b ? 1 : a ? 4 : 5);
    p = a > 2 ? &c : &d; pr(*p);
    i = a > 2 ? f1(1) : f2(5, 1); pr(i);
    k = 0; if (a > 1 && b == 0) k = 1; if (a < 1 || b != 0) k += 10; pr(k);
    if (!(a == 3)) k = 99; else k = 77; pr(k);
    return 0;
}
)",
     R"(42
6
7
55
306
610
9
31
13
164
99
-1
-424
55
55
15313
101
61
25
10
25
55
21
7
12
1
2
1
3
0
3
0
1
0
1
1
2
4
7
2
1
77
)"},
    {"faults of the literal forms",
     R"(struct mat { int n; int m[4][2]; } M;
struct q { int cnt; } Q, *qp;
struct cs { char a; char c; } S;
int f1() { register struct mat *p; register int i, j; p = &M; i = 1; j = 1; M.m[1][1] = 6; M.m[2][0] = 9; return p->m[i][j]; }
int f2() { int n, d, s; n = 12345; s = 0; while (n) { d = n % 10; n = n / 10; s = s * 10 + d; } return s; }
int f6() { register int r, n; int a, b, k; r = 10; n = 5; k = 0; if (r %= n) k = 1; a = 12; b = 8; while ((a %= b) && (b %= a)); return k * 100 + a * 10 + b; }
int f8() { register int x; int y, z; Q.cnt = 0; qp = &Q; z = 0; if ((x = qp->cnt++) > 0) z = 1; y = 0; if ((x += y++) > 0) z += 2; return z * 10 + Q.cnt; }
int f9() { int a[2]; register int *p; a[0] = 0; a[1] = 5; p = a; if ((*p++ += 1) > 0) ; return *p; }
int f11() { int a[2]; int *p; int x; a[0] = 7; a[1] = 3; p = a; x = (*p++)++; return x * 100 + a[0] * 10 + *p; }
int f12() { register short s; s = 256; if ((s *= 256) == 0) return 1; return 0; }
int f13() { S.a = 0; S.c |= 0x100; return S.a; }
int fmul() { int a, b; a = -1; b = 2; return a * b < 0; }
int fext() { unsigned char uc; uc = 200; return (int)uc > 0; }
int fdeg() { unsigned u; int k; u = 5; k = 0; if (u >= 0) k += 1; if (u < 0) k += 10; if (!(u >= 0)) k += 100; while (u < 0) k += 1000; return k; }
int fcmp5() { unsigned char a, b; a = 200; b = 100; if ((int)a < (int)b) return 1; return 0; }
int fdiv() { int a; a = -9; return a / 8; }
int fdivsh(x) int x; { return x / 4; }
int fc() { register int a, b; a = 0; b = 3; return (a > 0 || b > 2) + (a == 0 && b == 3) * 2 + (a < 0 ? 4 : 8); }
int main() {
    pr(f1()); pr(f2()); pr(f6()); pr(f8()); pr(f9()); pr(f11()); pr(f12()); pr(f13());
    pr(fmul()); pr(fext()); pr(fdeg()); pr(fcmp5()); pr(fdiv()); pr(fdivsh(-9)); pr(fdivsh(9)); pr(fc());
    return 0;
}
)",
     R"(6
54321
40
1
5
783
1
0
1
1
1
0
-1
-2
2
11
)"},
    {"spills with register variables live",
     R"(int id(x) int x; { return x; }
int main() {
    register int r1, r2, r3, r4;
    int a, b, c, d, e, f, g, h;
    r1 = 1; r2 = 2; r3 = 3; r4 = 4; a = 5; b = 6; c = 7; d = 8; e = 9; f = 10; g = 11; h = 12;
    pr(((a*b - c*d) * (e*f - g*h)) * ((a*c - b*d) * (e*g - f*h)) - (((r1*a - r2*b) * (r3*c - r4*d)) * ((a+b)*(c+d) - (e+f)*(g+h))));
    pr((((a+b)*(c+d))*((e+f)*(g+h))) / (((r1+r2)*(r3+r4))*((a-b)*(c-d) + 1)));
    pr(((a+1)*(b+2)*(c+3)*(d+4)) % (((e+5)*(f+6)) - ((g+7)*(h+8)) + 1000));
    pr(id(a + id(b + id(c + id(d + id(e + r1))))) * (id(r2) + id(r3) * id(r4)));
    pr((a * (b * (c * (d * (e * (f * (g * h))))))) - (((((((a * b) * c) * d) * e) * f) * g) * h));
    pr((((a<<1)+(b<<2))*((c<<3)+(d<<4))) ^ (((e>>1)+(f>>2))*((g|1)+(h&3))) ^ (((r1+r2)*(r3+r4))*((r1-r2)*(r3-r4))));
    pr(a > b ? (c+d)*(e+f) : ((g+h)*(a+b)) - ((c+d)*(e+f)));
    pr((a+b)*(c+d) > (e+f)*(g+h) || (a-b)*(c-d) < (e-f)*(g-h));
    return 0;
}
)",
     R"(319060
1716
576
504
0
6183
-32
0
)"},
    {"basics",
     R"(int g = 5, h = -7;
char c = -3; unsigned char uc = 200; short s = -300; unsigned short us = 60000;
int arr[10];
int fact(n) int n; { if (n <= 1) return 1; return n * fact(n - 1); }
int add3(a, b, c) int a, b, c; { return a + b * 10 + c * 100; }
int main() {
    int i, j, k;
    register int r, q;
    register int *p;
    pr(g + h); pr(g - h); pr(g * h); pr(h / 2); pr(h % 3); pr(g << 3); pr(h >> 1);
    pr(g & 3); pr(g | 8); pr(g ^ 1); pr(-g); pr(~g); pr(!g); pr(!0);
    i = 10; j = 3;
    pr(i / j); pr(i % j); pr(-i / j); pr(-i % j);
    pr(fact(6)); pr(add3(1, 2, 3));
    for (i = 0; i < 10; i++) arr[i] = i * i;
    k = 0; for (i = 0; i < 10; i++) k += arr[i];
    pr(k);
    p = arr; pr(*p++); pr(*p); pr(p[3]);
    r = 7; q = 2; r *= q; pr(r); r %= 5; pr(r); r <<= 3; pr(r);
    pr(c); pr(uc); pr(s); pr(us);
    pr((int)uc > 0); pr(c < 0); pr(uc > 100);
    i = 0; while (i < 100) { i += 7; if (i == 49) break; } pr(i);
    i = 0; j = 0; do { j++; if (j & 1) continue; i += j; } while (j < 10); pr(i);
    pr(g > 3 && h < 0); pr(g > 3 || h > 0); pr(g < 3 || h > 0);
    pr(g > 3 ? 11 : 22);
    i = -1; j = 2; pr(i * j < 0);
    pr(h / 4); pr(-9 / 8 + 0 * g);
    k = -9; pr(k / 8); k /= 4; pr(k);
    return 0;
}
)",
     R"(-2
12
-35
-3
-1
40
-4
1
13
4
-5
-6
0
1
3
1
-3
-1
720
321
285
0
1
16
14
4
32
-3
200
-300
60000
1
1
1
49
30
1
1
0
11
1
-1
-1
-1
-2
)"},
    {"pointers, strings, casts and a member beyond 32 KB",
     R"(struct big { int a; char pad[40000]; int b; } B;
char str[] = "hello world";
int arr[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
int sum(p, n) int *p, n; { int s; s = 0; while (n-- > 0) s += *p++; return s; }
int slen(s) char *s; { char *t; t = s; while (*t) t++; return t - s; }
int main() {
    int *p, *q, n, i; char c, *cp; unsigned short us; register char *rp;
    p = &arr[2]; q = &arr[7]; n = q - p; pr(n); n = p - q; pr(n);
    pr(p[-1]); pr(*(q - 2)); pr(p == (int *)0); pr(p != q);
    us = 1000; pr(us / 8); pr(us % 16); pr(us >> 3);
    cp = str; i = 0; while ((c = *cp++) != 0) if (c == 'o') i++; pr(i);
    pr(slen(str)); pr(slen(str + 6)); pr(sum(&arr[3], 4)); pr(sum(arr + 5, 5));
    B.a = 1; B.b = 2; pr(B.a + B.b); p = &B.b; *p += 5; pr(B.b);
    rp = str; while (*rp) { if (*rp >= 'a' && *rp <= 'z') *rp = *rp - 32; rp++; } write(1, str, 11); pr(0);
    n = 0; for (i = 0; i < 10; i++) { if (arr[i] & 1) continue; n += arr[i]; } pr(n);
    pr((char)300); i = 300; pr((char)i); pr((short)70000); pr((unsigned char)i);
    i = -7; pr(i >> 1); pr((unsigned)i >> 28); pr(i / 2); pr(i % 2); pr(-i % 3);
    return 0;
}
)",
     R"(5
-5
8
4
0
1
125
8
125
2
11
5
18
10
3
7
HELLO WORLD0
20
44
44
4464
44
-4
15
-3
-1
1
)"},
    {"blocks with autos left by break, continue and goto",
     R"(int f(n) int n; {
    int i, s;
    s = 0;
    for (i = 0; i < n; i++) {
        int a[3], j;
        a[0] = i; a[1] = i * 2; a[2] = i * 3;
        for (j = 0; j < 3; j++) {
            int k;
            k = a[j];
            if (k == 7) goto out;
            if (k & 1) continue;
            s += k;
            if (s > 1000) break;
        }
        { int z = 5; s += z; }
    }
out:
    { int y = 2; s = s * y; }
    return s;
}
int main() { pr(f(3)); pr(f(10)); pr(f(1)); return 0; }
)",
     R"(58
250
10
)"},
};

// Passes the whole table to the runner with four option sets: none, -c alone, -s alone and both
// together. The empty set is the plain build and has to stay in the list to be covered. The
// expected text belongs to the program and not to the options, so the register cache of -c and the
// missing stack check of -s must leave the printed results unchanged.
void runall(bool m68000) { ztest::runtable(cases, m68000, {{}, {"-c"}, {"-s"}, {"-c", "-s"}}); }

// The flag false selects kcc020. Keeping the processors in separate tests lets one be reported or
// skipped without hiding the result of the other.
TEST(codegenrun, programs_for_the_68020) { runall(false); }

// The flag true selects kcc, with the same programs and the same expected lines. The 68000 has no
// instructions for a full 32-bit multiply or divide, so the int and unsigned cases reach their
// results by another route than they can on the 68020.
TEST(codegenrun, programs_for_the_68000) { runall(true); }

// Programs judged by their exit status (worked out by hand) and by what
// the runner reports.
struct statuscase {
    // Put into the failure messages, since all the cases of a processor share one test and the
    // test's name does not tell them apart.
    const char *name;
    // The complete program, handed to runc as it stands. None of these programs prints anything:
    // the result leaves through main's return value, so it must be brought into the range of an
    // exit status.
    std::string src;
    // Compared exactly, and an exit status holds only 0 to 255. The remote array case therefore
    // subtracts 256 from its sum of 301 to give 45. The deep recursion masks its result with 127,
    // so a run that did finish could not return the 131 expected from the stack check.
    int status;
    std::string err; // a part of the runner's report; "" for none
};

// The values are chosen so that a wrong translation changes the status. With offsets cut to 16
// bits, big[65540] would fall on big[4], and the first program would return 1 * 10 + 1 + 300 - 256
// = 55 instead of 45. The char sum adds four groups of eight ones, giving 32. A plain arithmetic
// shift of -9 by two places gives -3, and so 7 instead of 8. The deep recursion holds 400 bytes of
// array in each of its frames, about 40 MB for 100000 calls, while the last case needs only 61
// small frames and must return 120.
const statuscase statuscases[] = {
    // An element beyond 64 KB of a remote array is reached at its own
    // offset, not at the offset cut to 16 bits: 0 * 10 + 1 + 3 * 100.
    {"remote element beyond 64 KB",
     "remote char big[70000];\n"
     "int main() { big[4] = 0; big[65540] = 1; big[69999] = 3;\n"
     "  return big[4] * 10 + big[65540] + big[69999] * 100 - 256; }\n",
     45, ""},
    {"deep recursion stopped by the stack check",
     "int f(n) int n; { int a[100]; a[0] = n; if (n == 0) return 0; return f(n - 1) + a[0]; }\n"
     "int main() { return f(100000) & 127; }\n",
     131, "stack overflow"},
    // The deepest sum needs more data registers than the four the register
    // variables leave: a char value is pushed and popped as a long.
    {"a char value spilled with register variables live",
     "char a = 1, b = 1, c = 1, d = 1, e = 1, f = 1, g = 1, h = 1;\n"
     "int main() { register int r1, r2, r3, r4; char s; r1 = r2 = r3 = r4 = 0;\n"
     "  s = ((((a+b)+(c+d))+((e+f)+(g+h))) + (((a+b)+(c+d))+((e+f)+(g+h)))) +\n"
     "      ((((a+b)+(c+d))+((e+f)+(g+h))) + (((a+b)+(c+d))+((e+f)+(g+h))));\n"
     "  return s + r1 + r2 + r3 + r4; }\n",
     32, ""},
    // -9 / 4 is -2 in C: the rounding step reads the call's result itself.
    {"a signed division by 4 of a call's result",
     "int g() { return -9; }\nint main() { return g() / 4 + 10; }\n", 8, ""},
    {"recursion within the stack", "int f(n) int n; { return n ? f(n - 1) + 2 : 0; }\nint main() { return f(60); }\n",
     120, ""},
};

// Builds and runs each status case once for the chosen processor. Unlike runall it sets no
// compiler options: the deep recursion case depends on the stack check, which -s leaves out, so
// running this table with -s would take away the very report that the case waits for.
void runstatus(bool m68000)
{
    // A missing tool skips the test with the tool's name as the reason, before anything is built.
    // GTEST_SKIP returns from this function only, which is enough because the tests below do
    // nothing after the call. There is no trial compile here, so a compiler that cannot translate
    // function bodies shows up as a failed build in the loop.
    if (auto m = ztest::missingtools(m68000); !m.empty())
        GTEST_SKIP() << "not built yet: " << m;
    for (auto &c : statuscases) {
        // A new build description for each case, so that nothing set for one program carries over
        // to the next.
        ztest::cbuild b;
        b.m68000 = m68000;
        // Compiles and runs in one step. The run part of the result means something only when
        // built is true, which is why built is tested before the status or the error text is read.
        auto r = ztest::runc(c.src, b);
        // ASSERT_TRUE returns from the function, so the first program that fails to build ends the
        // loop and the later cases are not tried. The checks after it use EXPECT, and a wrong
        // status or report still lets the remaining cases run.
        ASSERT_TRUE(r.built) << c.name << "\n" << r.log;
        // The runner's error text goes into the message because it can explain a wrong status,
        // such as a program stopped by the stack check when it should have returned normally.
        EXPECT_EQ(r.run.status, c.status) << c.name << "\n" << r.run.err;
        // The empty string needs its own branch: find("") succeeds at position 0 in any text, so a
        // search alone would accept every report. Here "" demands that standard error is empty,
        // while "stack overflow" may stand anywhere in a longer report.
        if (c.err.empty())
            EXPECT_EQ(r.run.err, "") << c.name;
        else
            EXPECT_NE(r.run.err.find(c.err), std::string::npos) << c.name << "\n" << r.run.err;
    }
}

// Covers kcc020 without options. The expected statuses follow from the C text, so none of them is
// tied to this processor.
TEST(codegenrun, exit_statuses_on_the_68020) { runstatus(false); }

// Runs the same table through kcc. The 68000's address register displacements are 16 bits wide, so
// an offset such as 65540 in the remote array cannot be written as one and has to be formed in
// another way.
TEST(codegenrun, exit_statuses_on_the_68000) { runstatus(true); }

} // namespace
