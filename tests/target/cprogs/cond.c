/* ?:, && and || as values and as branches, !, compares of every sign
 * and width as values and as branches, and the condition codes that a
 * branch reads after multiplies, divides by powers of two, widenings and
 * calls. */
int ga = -1, gb = 2, gz = 0;
unsigned gu = 5;
unsigned char guc = 200;
unsigned short gus = 40000;
char gc = -3;
int calls;

side(v)
int v;
{
    calls++;
    return v;
}

half(v)
int v;
{
    return v / 2;
}

main()
{
    register int i, j;
    int a, b, n;
    unsigned u;

    for (i = -2; i <= 2; i++)
        for (j = -1; j <= 1; j++) {
            pr(i && j); pr(i || j); pr(!i && j); pr(i && !j || j);
            pr(i > j ? i : j); pr(i < 0 ? -i : i); pr(i ? j ? 1 : 2 : 3);
            pr((i < j) + (i <= j) * 2 + (i > j) * 4 + (i >= j) * 8 + (i == j) * 16 + (i != j) * 32);
            if (i < j && j > 0) pr(100);
            if (i == 0 || j == 0) pr(101); else pr(102);
            if (!(i > 0 && j < 0)) pr(103);
            if (i >= 0 ? j >= 0 : j < 0) pr(104);
        }
    /* Only as much of && and || is evaluated as decides. */
    calls = 0;
    a = side(0) && side(1); pr(a); pr(calls);
    a = side(1) && side(0); pr(a); pr(calls);
    a = side(1) || side(1); pr(a); pr(calls);
    a = side(0) || side(0) || side(7); pr(a); pr(calls);
    a = gz ? side(10) : side(20); pr(a); pr(calls);
    /* Conditions on values whose flags come from the instruction that
     * made them. */
    if (ga * gb < 0) pr(1); else pr(0);
    a = ga * gb; if (a < 0) pr(2);
    if ((ga * gb) * (ga * gb) > 0) pr(3);
    b = -7;
    if (b / 2 < 0) pr(4);
    if (b / 4 == -1) pr(5);
    if (half(b) / 2 < 0) pr(6);
    n = side(-9) / 8; pr(n);
    if (side(-9) / 8 == -1) pr(7);
    if ((int)guc > 0) pr(8);
    if ((int)guc > 100) pr(9);
    if ((long)gus > 30000) pr(10);
    if ((int)gc < 0) pr(11);
    u = guc;
    if (u > 100) pr(12);
    /* Unsigned compares with 0 that always decide one way. */
    if (gu >= 0) pr(13); else pr(14);
    if (gu < 0) pr(15); else pr(16);
    /* Conditions as values stored and passed. */
    a = gu > 3; pr(a);
    a = gu == 5 && ga < 0; pr(a);
    pr(side(ga < gb) + side(gz || gb));
    a = (ga < 0 ? gb : gz) ? 30 : 40; pr(a);
    /* Unsigned against signed order. */
    u = 4000000000;
    pr(u > 1); pr(u > (unsigned)ga); pr((int)u < 0); pr(u >= 4000000000);
    return calls;
}
