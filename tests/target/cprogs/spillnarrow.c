/* Byte and word values pushed when the scratch registers run out (four
 * register variables hold d4-d7), and array elements whose index
 * registers are owned while others are pushed. */
char c[16] = {1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12, 13, -14, 15, -16};
short w[16] = {100, -200, 300, -400, 500, -600, 700, -800, 900, -1000, 1100, -1200, 1300, -1400, 1500, -1600};
int v[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

main()
{
    register int r1, r2, r3, r4;
    char x;
    short y;
    int z;

    r1 = 1; r2 = 2; r3 = 3; r4 = 4;
    x = (((c[0] + c[1]) * (c[2] - c[3])) - ((c[4] + c[5]) * (c[6] - c[7])))
        + (((c[8] + c[9]) * (c[10] - c[11])) - ((c[12] + c[13]) * (c[14] - c[15])));
    pr(x);
    y = (((w[0] + w[1]) - (w[2] - w[3])) - ((w[4] + w[5]) - (w[6] - w[7])))
        + (((w[8] + w[9]) - (w[10] - w[11])) - ((w[12] + w[13]) - (w[14] - w[15])));
    pr(y);
    z = (((v[r1] + v[r2]) * (v[r3] - v[r4])) - ((v[r1 + r2] + v[r2 + r3]) * (v[r3 + r4] - v[r4 + r1])))
        + (((v[r1 * 2] + v[r2 * 2]) * (v[r3 * 2] - v[r4 * 2])) - ((v[r4 + 8] + v[r3 + 8]) * (v[r2 + 8] - v[r1 + 8])));
    pr(z);
    z = (((int)c[r1] * (int)w[r2] + (int)c[r3] * (int)w[r4]) * ((int)c[r1 + 4] - (int)w[r2 + 4]))
        - (((int)c[r3 + 4] + (int)w[r4 + 4]) * ((int)c[r1 + 8] * (int)w[r2 + 8] - (int)c[r3 + 8]));
    pr(z);
    pr(r1 + r2 * 10 + r3 * 100 + r4 * 1000);
    return 0;
}
