/* Every compound assignment on every integer type, on globals, autos,
 * register variables, through pointers and on array elements, with the
 * assigned value used again. Narrow targets take / % >>= by a value of
 * their own type and the other operators by anything, whose low bits
 * alone count. */
int gi = 1000;
unsigned gu = 4000000000;
short gs = -1200;
unsigned short gus = 50000;
char gc = -50;
unsigned char guc = 250;
int ga[4] = {10, 20, 30, 40};
short gsa[3] = {-5, 6, -7};

allint(p, k)
int *p, k;
{
    int a;
    register int r;
    a = 77; r = -77;
    a += k; pr(a); r += k; pr(r); *p += k; pr(*p);
    a -= 3 * k; pr(a); r -= k; pr(r); *p -= 1; pr(*p);
    a *= -k; pr(a); r *= 3; pr(r); *p *= 2; pr(*p);
    a /= 7; pr(a); r /= -4; pr(r); *p /= k; pr(*p);
    a %= 13; pr(a); r %= 5; pr(r); *p %= 9; pr(*p);
    a &= 0x5555; pr(a); r &= -16; pr(r); *p &= k; pr(*p);
    a |= 0x100; pr(a); r |= 3; pr(r); *p |= 0x70; pr(*p);
    a ^= k & 0xff; pr(a); r ^= 0x7f; pr(r); *p ^= 0xff; pr(*p);
    a <<= 3; pr(a); r <<= 2; pr(r); *p <<= k & 7; pr(*p);
    a >>= 2; pr(a); r >>= 1; pr(r); *p >>= 1; pr(*p);
    /* The value of an assignment used in an expression and as a condition. */
    pr((a += 5) * 2); pr(a);
    pr((r -= r) == 0); pr(r);
    if (a -= a) pr(1); else pr(2);
    if (r |= 4) pr(3);
}

main()
{
    register unsigned ru;
    register short rs;
    register char rc;
    unsigned char uc;
    unsigned short us;
    register int i;
    int *p;
    short *ps;

    allint(&gi, 6);
    allint(&ga[2], -5);
    pr(gi); pr(ga[2]);
    ru = 7; ru -= 10; pru(ru); ru *= 3; pru(ru); ru /= 10; pru(ru); ru %= 1000; pru(ru); ru >>= 3; pru(ru);
    gu += gu; pru(gu); gu -= 5; pru(gu); gu *= 7; pru(gu); gu /= 3; pru(gu); gu %= 100000; pru(gu);
    gu <<= 9; pru(gu); gu >>= 4; pru(gu); gu &= 0xff0ff; pru(gu); gu |= 0x80000000; pru(gu); gu ^= 0xffff; pru(gu);
    /* Narrow targets. */
    rs = 1000; rs += 30000; pr(rs); rs -= 2; pr(rs); rs *= 3; pr(rs); rs &= 0x7ff0; pr(rs); rs |= 5; pr(rs);
    rs ^= 0x1234; pr(rs); rs <<= 2; pr(rs);
    rs = -1234; rs /= (short)10; pr(rs); rs = -1234; rs %= (short)10; pr(rs); rs >>= (short)2; pr(rs);
    gs += 500; pr(gs); gs *= 25; pr(gs); gs -= 31000; pr(gs); gs /= gsa[1]; pr(gs); gs %= gsa[2]; pr(gs);
    gus += 20000; pr(gus); gus -= 3; pr(gus); gus *= 3; pr(gus); gus >>= (unsigned short)3; pr(gus);
    gus /= (unsigned short)7; pr(gus); gus %= (unsigned short)100; pr(gus);
    us = 65535; us <<= 4; pr(us); us |= 1; pr(us); us ^= 0xf00f; pr(us); us &= 0x0ff0; pr(us);
    rc = 100; rc += 100; pr(rc); rc -= 1; pr(rc); rc *= 3; pr(rc); rc &= 0x3f; pr(rc); rc |= 0x40; pr(rc);
    rc ^= 0x11; pr(rc); rc <<= 1; pr(rc); rc = -100; rc /= (char)7; pr(rc); rc = -100; rc %= (char)7; pr(rc);
    rc = -100; rc >>= (char)3; pr(rc);
    gc += 20; pr(gc); gc *= 5; pr(gc); gc -= 100; pr(gc); gc /= (char)3; pr(gc); gc %= (char)5; pr(gc);
    guc += 10; pr(guc); guc -= 20; pr(guc); guc *= 2; pr(guc); guc >>= (unsigned char)1; pr(guc);
    guc /= (unsigned char)3; pr(guc); guc %= (unsigned char)9; pr(guc); guc <<= 4; pr(guc);
    uc = 255; uc += 1; pr(uc); uc -= 1; pr(uc); uc ^= 0x0f; pr(uc); uc &= 0x3c; pr(uc); uc |= 0x81; pr(uc);
    /* Through pointers and on elements chosen by a variable. */
    ps = gsa;
    for (i = 0; i < 3; i++) {
        ps[i] += 100; pr(ps[i]);
        ps[i] *= 3; pr(ps[i]);
        gsa[i] -= (short)i; pr(gsa[i]);
        ga[i] <<= i; pr(ga[i]);
        ga[i + 1] %= i + 3; pr(ga[i + 1]);
    }
    p = ga;
    *p++ += 5; pr(ga[0]); pr(*p);
    *++p -= 7; pr(ga[2]);
    p[1] *= -3; pr(ga[3]);
    return 0;
}
