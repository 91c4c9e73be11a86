/* Expressions deep enough to use up the scratch registers while register
 * variables hold their values, so that values are pushed and popped, in
 * int and in the narrow types, with calls inside. */
int g[8] = {3, -5, 7, -11, 13, -17, 19, -23};
short gs[4] = {300, -400, 500, -600};
char gc[4] = {10, -20, 30, -40};

id(v)
int v;
{
    return v;
}

main()
{
    register int r1, r2, r3, r4;
    register int *p1, *p2, *p3;
    int a, b, c, d, e, f, x;
    short s;
    char ch;

    r1 = 1; r2 = 2; r3 = 3; r4 = 4;
    p1 = g; p2 = g + 2; p3 = g + 4;
    a = 5; b = 6; c = 7; d = 8; e = 9; f = 10;
    x = ((a + b) * (c - d) + (e * f - a) * (b + c)) * ((d - e) * (f + a) - (b * c + d))
        + ((r1 + r2) * (r3 + r4) - (r1 * r3 + r2 * r4)) * ((a - r1) * (b - r2) + (c - r3) * (d - r4));
    pr(x);
    x = (a * (b + (c * (d + (e * (f + (r1 * (r2 + (r3 * (r4 + a))))))))));
    pr(x);
    x = ((((((((a + 1) * 2 + b) * 2 + c) * 2 + d) * 2 + e) * 2 + f) * 2 + r1) * 2 + r2) * 2 + r3;
    pr(x);
    x = (a + b) * (c + d) * (e + f) + (a - b) * (c - d) * (e - f) + (r1 + r2) * (r3 + r4) * (a + f)
        - (r4 - r1) * (r3 - r2) * (b + e);
    pr(x);
    x = (p1[0] + p1[1]) * (p2[0] - p2[1]) + (p3[0] * p3[1] - p1[2]) * (p2[1] + p3[2]) - (*p1 + *p2) * (*p3 - p1[7]);
    pr(x);
    x = (g[r1] * g[r2] + g[r3] * g[r4]) * (g[r1 + r2] - g[r4 - r1]) + (g[a - r4] + g[b - r4]) * (g[c - r4] - g[0]);
    pr(x);
    x = (a / r2 + b % r3) * (c / (r1 + 1) - d % (r4 - 1)) + (e / r4 + f % r2) * (a * r1 - b / r2);
    pr(x);
    x = ((a << r1) + (b >> r2)) * ((c & r3) | (d ^ r4)) + ((e | r1) & (f ^ r2)) * ((a << 2) - (b >> 1));
    pr(x);
    /* Calls inside deep expressions: values live across them. */
    x = (a + id(b)) * (id(c) + d * id(e)) + id(id(f) + r1 * id(r2)) * (r3 + id(r4));
    pr(x);
    x = id(a * b + c) * id(d * e + f) - id(r1 * r2 + r3) * id(r4 * a + b);
    pr(x);
    /* Narrow values widened inside deep expressions. */
    x = ((int)gs[0] * (int)gc[1] + (int)gs[1] * (int)gc[0]) * ((int)gs[2] + (int)gc[2])
        - ((int)gs[3] - (int)gc[3]) * ((int)gs[0] + (int)gc[0] * r2);
    pr(x);
    s = (short)(gs[0] + gs[1] * 2 + gs[2] * 3 + gs[3] * 4 + r1 * 5 + r2 * 6);
    pr(s);
    ch = gc[0] + gc[1] * 2 + gc[2] * 3 + gc[3] * 4 + (char)r3;
    pr(ch);
    /* Conditions in deep expressions. */
    x = (a < b && c < d || e > f) + ((a + b > c + d) ? (e * f) : (a * b)) * ((r1 < r2) ? r3 : r4);
    pr(x);
    pr(r1); pr(r2); pr(r3); pr(r4); pr(*p1); pr(*p2); pr(*p3);
    return 0;
}
