/* Calls with 0, 1, 2 and many arguments of every integer width, nested
 * calls whose outer arguments must survive the inner ones, recursion,
 * calls through pointers, and results of every width. */
int counter;

/* Results depend on earlier calls: main prints 1 and 2, and the later nested call gets 3. */
zero()
{
    return ++counter;
}

one(a)
int a;
{
    return a * 3;
}

two(a, b)
int a, b;
{
    return a - b;
}

many(a, b, c, d, e, f, g, h)
int a, b, c, d, e, f, g, h;
{
    /* Each argument has its own binary weight, 128 down to 1, so a swapped or lost one shows:
       1,0,1,1,0,0,1,1 gives 179. */
    return ((((((a * 2 + b) * 2 + c) * 2 + d) * 2 + e) * 2 + f) * 2 + g) * 2 + h;
}

mixed(c, s, i, uc, us, l, p)
char c;
short s;
int i;
unsigned char uc;
unsigned short us;
long l;
int *p;
{
    /* Printing each value before the sum shows which one arrived wrong; main's call totals 159945. */
    pr(c); pr(s); pr(i); pr(uc); pr(us); pr(l); pr(*p);
    return (int)c + (int)s + i + (int)uc + (int)us + (int)l + *p;
}

char retc(v)
int v;
{
    return (char)v;
}

unsigned char retuc(v)
int v;
{
    return (unsigned char)v;
}

short rets(v)
int v;
{
    return (short)v;
}

unsigned short retus(v)
int v;
{
    return (unsigned short)v;
}

fact(n)
int n;
{
    if (n <= 1)
        return 1;
    return n * fact(n - 1);
}

fib(n)
int n;
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

ack(m, n)
int m, n;
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ack(m - 1, 1);
    /* The inner call's result becomes the new n, while m must survive that call; ack(2, 3) is 9. */
    return ack(m - 1, ack(m, n - 1));
}

/* Mutual recursion. */
int isodd();

iseven(n)
int n;
{
    /* n must not be negative, since the countdown ends only at 0. */
    return n == 0 ? 1 : isodd(n - 1);
}

isodd(n)
int n;
{
    return n == 0 ? 0 : iseven(n - 1);
}

/* Arguments changed inside the callee stay the callee's. */
clobber(a, b, c)
int a, b, c;
{
    a += 100; b *= 2; c = -c;
    return a + b + c;
}

apply(f, v)
int (*f)(), v;
{
    return (*f)(v);
}

void setp(p, v)
int *p, v;
{
    *p = v;
}

main()
{
    register int r, s;
    int x, y, z;
    int (*fp)();

    pr(zero()); pr(zero());
    pr(one(14)); pr(two(3, 10)); pr(many(1, 0, 1, 1, 0, 0, 1, 1));
    x = 7;
    pr(mixed((char)-5, (short)-300, 100000, (unsigned char)250, (unsigned short)60000, -7L, &x));
    pr(retc(300)); pr(retuc(-1)); pr(rets(-70000)); pr(retus(-1));
    /* The narrow result is widened before the addition, so these give 127 + 1 = 128 and 255 + 1 =
       256 without wrapping. */
    pr((int)retc(-129) + 1); pr((int)retuc(511) + 1);
    pr(fact(10)); pr(fib(15)); pr(ack(2, 3)); pr(iseven(10)); pr(isodd(7)); pr(isodd(8));
    /* Nested calls: the outer arguments already worked out survive. */
    r = 5; s = 6;
    pr(two(one(r), one(s)));
    /* The arguments come to 3, 2, 9, 5, 3, 5, 6, 1, which many folds into 937. */
    pr(many(one(1), two(5, 3), one(one(1)), two(one(2), 1), zero(), r, s, two(s, r)));
    pr(two(two(two(10, 1), two(20, 2)), two(two(30, 3), two(40, 4))));
    /* 15 + (6 - 15) * (-1 * 3) = 42. */
    pr(one(r) + two(s, one(r)) * one(two(r, s)));
    x = 1; y = 2; z = 3;
    pr(clobber(x, y, z)); pr(x); pr(y); pr(z);
    /* Gives 105 + 12 - 11 = 106, and r and s must still print 5 and 6. */
    pr(clobber(r, s, r + s)); pr(r); pr(s);
    fp = one;
    pr((*fp)(9)); pr(apply(one, 4)); pr(apply(fact, 5)); fp = fib; pr(apply(fp, 10));
    setp(&x, 42); pr(x);
    /* 120 + 24 * 13 - (6 - 5) = 431, with partial results held across the calls. */
    x = fact(5) + fact(4) * fib(7) - two(fact(3), fib(5));
    pr(x);
    /* The exit status is 55 - 50 = 5. */
    return fib(10) - 50;
}
