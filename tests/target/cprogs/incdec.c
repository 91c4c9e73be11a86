/* ++ and -- before and after, on globals, autos and register variables of
 * every width, on pointers of every element size and through them, with
 * the values used in expressions, conditions and arguments. */
int gi = 5;
char gc = 126;
unsigned char guc = 1;
short gs = -32767;
unsigned short gus = 65534;
long gl = -1;
int arr[5] = {1, 2, 3, 4, 5};
short sarr[4] = {100, 200, 300, 400};
char carr[4] = {'a', 'b', 'c', 'd'};

struct cnt { int n; int cnt; } q = {0, 0};

two(a, b)
int a, b;
{
    return a * 10 + b;
}

main()
{
    register int r;
    register short rs;
    register char rc;
    register int *rp;
    register char *rcp;
    int a, x;
    short *sp;
    struct cnt *qp;

    pr(gi++); pr(gi); pr(++gi); pr(gi--); pr(--gi); pr(gi);
    gc++; pr(gc); ++gc; pr(gc); gc--; pr(gc);
    guc--; pr(guc); --guc; pr(guc); guc++; pr(guc);
    pr(gs--); pr(gs); gs++; gs++; pr(gs);
    pr(gus++); pr(gus); pr(++gus); pr(gus);
    pr(gl++); pr(gl); pr(++gl);
    r = 10;
    x = r++; pr(x + r++); pr(r);
    x = r--;
    pr(x); pr(r); pr(--r); pr(r);
    rs = 32766; rs++; pr(rs); pr(rs--); pr(--rs);
    rc = -127; rc--; pr(rc); pr(++rc); pr(rc++); pr(rc);
    a = 3;
    pr(two(a++, 10)); pr(a);
    pr(two(r++, 7)); pr(two(--r, 8)); pr(r);
    /* Pointers step by the element size. */
    rp = arr;
    pr(*rp++); pr(*rp); pr(*++rp); pr(*rp--); pr(*rp);
    rp = &arr[4];
    pr(*rp--); pr(*--rp); pr(rp - arr);
    sp = sarr;
    pr(*sp++); pr(*sp++); pr(*sp); pr(sp - sarr); pr(*--sp);
    rcp = carr;
    pr(*rcp++); pr(*rcp++); pr(*++rcp); pr(rcp - carr);
    /* The pointed-to values stepped. */
    rp = arr;
    pr((*rp)++); pr(arr[0]); pr(++*rp); pr(arr[0]); pr(--rp[2]); pr(arr[2]);
    rp[3]++; pr(arr[3]);
    sp = sarr + 1;
    pr((*sp)--); pr(sarr[1]); pr(++sp[1]); pr(sarr[2]);
    rcp = carr;
    pr((*rcp)++); pr(carr[0]); (*rcp)--; pr(carr[0]);
    x = (*rcp++)++;
    pr(x); pr(carr[0]); pr(*rcp);
    /* In conditions, with the step postponed after the test. */
    qp = &q;
    if ((x = qp->cnt++) > 0) pr(1); else pr(2);
    pr(x); pr(q.cnt);
    if ((x = qp->cnt++) > 0) pr(3); else pr(4);
    pr(x); pr(q.cnt);
    a = 1; x = -1;
    if ((x += a++) > 0) pr(5); else pr(6);
    pr(x); pr(a);
    r = 0;
    while (r++ < 5)
        pr(r);
    pr(r);
    r = 5;
    while (--r)
        pr(r);
    pr(r);
    for (rp = arr; rp < arr + 5; rp++)
        ++*rp;
    for (r = 0; r < 5; r++)
        pr(arr[r]);
    return gi;
}
