/* char, unsigned char, short and unsigned short in every operator. Each
 * operation either is computed at int width (the narrow operands cast
 * first) or gives the same low bits at any width (+ - * & | ^ ~ << with
 * the result stored back narrow), so the answer is C's with or without
 * the integer promotions. */
char c1 = -100, c2 = 27, c3 = 3;
unsigned char uc1 = 200, uc2 = 100, uc3 = 7;
short s1 = -30000, s2 = 1234, s3 = 9;
unsigned short us1 = 60000, us2 = 300, us3 = 13;

main()
{
    char c;
    unsigned char uc;
    short s;
    unsigned short us;
    int i;

    /* Results kept narrow: only the low bits count. */
    c = c1 + c2; pr(c); c = c1 - c2; pr(c); c = c1 * c3; pr(c); c = c1 & c2; pr(c);
    c = c1 | c2; pr(c); c = c1 ^ c2; pr(c); c = ~c2; pr(c); c = -c1; pr(c); c = c2 << 2; pr(c);
    uc = uc1 + uc2; pr(uc); uc = uc2 - uc1; pr(uc); uc = uc1 * uc3; pr(uc); uc = uc1 & uc3; pr(uc);
    uc = uc1 | uc3; pr(uc); uc = uc1 ^ uc2; pr(uc); uc = ~uc1; pr(uc); uc = -uc3; pr(uc); uc = uc3 << 5; pr(uc);
    s = s1 + s2; pr(s); s = s1 - s2; pr(s); s = s2 * s3; pr(s); s = s1 * s3; pr(s); s = s1 & s2; pr(s);
    s = s1 | s3; pr(s); s = s1 ^ s2; pr(s); s = ~s3; pr(s); s = -s1; pr(s); s = s2 << 4; pr(s);
    us = us1 + us2; pr(us); us = us2 - us1; pr(us); us = us1 * us3; pr(us); us = us1 & us2; pr(us);
    us = us1 | us3; pr(us); us = us1 ^ us2; pr(us); us = ~us1; pr(us); us = -us3; pr(us); us = us3 << 12; pr(us);

    /* Right shifts of the same type keep their value at any width. */
    c = c1 >> 2; pr(c); uc = uc1 >> 3; pr(uc); s = s1 >> 5; pr(s); us = us1 >> 7; pr(us);

    /* Divide, remainder and compares at int width. */
    pr((int)c1 / (int)c3); pr((int)c1 % (int)c3); pr((int)uc1 / (int)uc3); pr((int)uc1 % (int)uc2);
    pr((int)s1 / (int)s2); pr((int)s1 % (int)s2); pr((int)us1 / (int)us3); pr((int)us1 % (int)us2);
    pr((int)c1 < (int)uc1); pr((int)uc1 > (int)c2); pr((int)s1 < (int)us1); pr((int)us1 > (int)s2);
    pr((int)c1 + (int)uc1 + (int)s1 + (int)us1);
    pru((unsigned long)us1 * (unsigned long)us1); pru((unsigned)uc1 * 16777216);

    /* Compares within one type need no widening. */
    pr(c1 < c2); pr(c2 < c1); pr(c1 == c1); pr(uc1 > uc2); pr(uc2 >= uc1); pr(s1 < s2); pr(s1 != s2);
    pr(us1 > us2); pr(us2 <= us1);
    /* Narrow values compared with constants in their range. */
    pr(c1 < 0); pr(c1 == -100); pr(uc1 > 150); pr(uc1 == 200); pr(s1 < -29999); pr(us1 > 59999);
    pr(!c1); pr(!uc1); pr(!s3); pr(!us1);

    /* Widening and narrowing conversions. */
    i = c1; pr(i); i = uc1; pr(i); i = s1; pr(i); i = us1; pr(i);
    c = (char)us1; pr(c); uc = (unsigned char)s1; pr(uc); s = (short)us1; pr(s); us = (unsigned short)c1; pr(us);
    c = (char)300; pr(c); uc = (unsigned char)-1; pr(uc); s = (short)70000; pr(s); us = (unsigned short)-2; pr(us);
    pru((unsigned long)c1); pru((unsigned long)s1); pr((long)uc1 + (long)us1);
    return uc3;
}
