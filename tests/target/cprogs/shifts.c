/* Shifts by constants and by variables (in memory and in registers), of
 * signed and unsigned values of every width, by every count from 0 to
 * the width less one. */
int si = -123456789, sp = 987654321, sk = 12345;
unsigned su = 3141592653;
short ss = -12345;
unsigned short sus = 54321;
char sc = -77;
unsigned char suc = 177;

main()
{
    register int n;
    int m, r;
    unsigned long acc;
    short s;
    unsigned short us;
    char c;
    unsigned char uc;

    acc = 0;
    for (n = 0; n < 32; n++) {
        m = n;
        acc = acc * 33 + (unsigned)(si >> n);
        acc = acc * 33 + ((unsigned)sp << n);
        acc = acc * 33 + (su >> m);
        acc = acc * 33 + (su << m);
        r = sp;
        r >>= n;
        acc = acc * 33 + r;
        r = sp & 0xffff;
        r <<= m & 15;
        acc = acc * 33 + r;
    }
    pru(acc);
    for (n = 0; n < 16; n++) {
        s = ss >> n; pr(s);
        us = sus >> n; pr(us);
        s = (unsigned short)ss << n; pr(s);
        us = sus << n; pr(us);
    }
    for (n = 0; n < 8; n++) {
        c = sc >> n; pr(c);
        uc = suc >> n; pr(uc);
        c = (unsigned char)sc << n; pr(c);
        uc = suc << n; pr(uc);
    }
    /* Constant counts, including those the quick form cannot hold. */
    pr(si >> 1); pr(si >> 8); pr(si >> 9); pr(si >> 16); pr(si >> 31);
    pr(sp << 1); pr(sk << 8); pr(sk << 9); pr(sk << 16); pr(1 << 30);
    pru(su >> 1); pru(su >> 8); pru(su >> 9); pru(su >> 16); pru(su >> 24); pru(su >> 31);
    pru(su << 3); pru(su << 12); pru(su << 24);
    s = ss >> 3; pr(s); s = ss >> 15; pr(s); us = sus >> 9; pr(us); s = (unsigned short)ss << 10; pr(s);
    c = sc >> 1; pr(c); c = sc >> 7; pr(c); uc = suc >> 6; pr(uc); uc = suc << 3; pr(uc);
    /* Narrow values widened first, then shifted at int width. */
    pru((unsigned)(int)sc << 20); pr((int)ss >> 4); pr((int)suc << 23); pru((unsigned)sus << 16);
    return 0;
}
