/* / and % by constants (powers of two, which may become shifts, and
 * others) and by variables, for dividends and divisors of every sign, in
 * int, unsigned, short and char (the narrow ones at int width or kept
 * narrow where that cannot change the value). */
int iv[] = {0, 1, -1, 7, -7, 100, -100, 32767, -32768, 65536, -65537, 2147483647, -2147483647};
int dv[] = {1, -1, 2, -2, 3, -3, 7, -7, 8, -8, 10, -10, 256, -256, 1000, 65536, -65536, 100000};
unsigned uv[] = {0, 1, 7, 65535, 65536, 2147483648, 4000000000, 4294967295};
unsigned udv[] = {1, 2, 3, 8, 10, 255, 65536, 65537, 3000000000};

main()
{
    register int i, j;
    int n, k, sum;
    unsigned u;
    short s, t;
    char c;

    for (i = 0; i < 13; i++) {
        n = iv[i];
        pr(n / 2); pr(n % 2); pr(n / 4); pr(n % 4); pr(n / 8); pr(n % 8); pr(n / 256); pr(n % 256);
        pr(n / 65536); pr(n % 65536); pr(n / 3); pr(n % 3); pr(n / 10); pr(n % 10); pr(n / 1000); pr(n % 1000);
        pr(n / -2); pr(n % -2); pr(n / -8); pr(n % -8); pr(n / -10); pr(n % -10); pr(n / 1); pr(n % 1);
        pr(n / -1); pr(n % -1);
        for (j = 0; j < 18; j++) {
            k = dv[j];
            pr(n / k); pr(n % k);
        }
    }
    for (i = 0; i < 8; i++) {
        u = uv[i];
        pru(u / 2); pru(u % 2); pru(u / 16); pru(u % 16); pru(u / 65536); pru(u % 65536); pru(u / 10);
        pru(u % 10); pru(u / 7); pru(u % 7); pru(u / 3000000000); pru(u % 3000000000);
        for (j = 0; j < 9; j++) {
            pru(u / udv[j]); pru(u % udv[j]);
        }
    }
    /* Register dividends, results put back in the dividend. */
    sum = 0;
    for (i = -50; i < 50; i += 7) {
        j = i;
        j /= 4;
        sum += j;
        j = i;
        j %= 4;
        sum = sum * 3 + j;
        j = i;
        j /= -3;
        sum += j;
    }
    pr(sum);
    /* Narrow values, divided at int width and at their own. */
    s = -3000; t = 7;
    pr((int)s / (int)t); pr((int)s % (int)t); pr((int)s / 16); pr((int)s % 16); pr((int)s / -5);
    s = s / t; pr(s); s = -3000; s = s % t; pr(s); s = -3000; s /= 8; pr(s);
    c = -100;
    pr((int)c / 3); pr((int)c % 3); pr((int)c / 4); pr((int)c % -4);
    c = c / 7; pr(c);
    /* A digit loop: quotient and remainder of the same variable. */
    n = 9081726;
    sum = 0;
    while (n != 0) {
        k = n % 10;
        n = n / 10;
        sum = sum * 2 + k;
    }
    pr(sum);
    return 0;
}
