/* The first twenty primes and their sum, printed through write: loops,
 * calls and arithmetic on the way from C to a program module. */
int write();

char digits[12];

putnum(n)
int n;
{
    register int i;
    i = 11;
    digits[i] = ' ';
    do {
        digits[--i] = n % 10 + '0';
        n /= 10;
    } while (n);
    write(1, digits + i, 12 - i);
}

isprime(n)
register int n;
{
    register int d;
    for (d = 2; d * d <= n; d++)
        if (n % d == 0)
            return 0;
    return 1;
}

main()
{
    register int n, count, sum;
    char nl;
    count = 0;
    sum = 0;
    for (n = 2; count < 20; n++)
        if (isprime(n)) {
            putnum(n);
            sum += n;
            count++;
        }
    nl = 10;
    write(1, &nl, 1);
    write(1, "sum ", 4);
    putnum(sum);
    write(1, &nl, 1);
    return 0;
}
