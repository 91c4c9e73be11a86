/* Loops of every kind, nested, with break, continue and goto, and labels
 * reached from inside and outside loops. */
int primes[50];

main()
{
    register int i, j, n;
    int k, sum, count;

    /* for with break and continue: the first primes. */
    n = 0;
    for (i = 2; n < 50; i++) {
        for (j = 0; j < n; j++)
            if (i % primes[j] == 0)
                break;
        if (j < n)
            continue;
        primes[n++] = i;
    }
    pr(primes[0]); pr(primes[9]); pr(primes[49]);
    /* while with a test that never holds, do-while that runs once. */
    k = 0;
    while (k > 0)
        k++;
    pr(k);
    do
        k--;
    while (k > 0);
    pr(k);
    /* while (1) left by break, continue skipping the odd ones. */
    sum = 0; i = 0;
    while (1) {
        i++;
        if (i > 20)
            break;
        if (i & 1)
            continue;
        sum += i;
    }
    pr(sum); pr(i);
    /* do-while with continue, which goes to the test. */
    sum = 0; i = 0;
    do {
        i++;
        if (i % 3 == 0)
            continue;
        sum += i;
    } while (i < 10);
    pr(sum);
    /* for with empty parts. */
    count = 0;
    for (;;) {
        if (++count == 7)
            break;
    }
    pr(count);
    for (i = 0, j = 10; i < j; i++, j--)
        ;
    pr(i); pr(j);
    /* goto forwards, backwards, out of nested loops. */
    i = 0;
again:
    i++;
    if (i < 5)
        goto again;
    pr(i);
    for (i = 0; i < 10; i++)
        for (j = 0; j < 10; j++)
            if (i * j == 42)
                goto found;
    pr(-1);
found:
    pr(i); pr(j);
    goto skip;
    pr(-2);
skip:
    /* Nested loops each with its own break and continue. */
    sum = 0;
    for (i = 0; i < 6; i++) {
        if (i == 4)
            continue;
        j = 0;
        while (j < 6) {
            j++;
            if (j == i)
                continue;
            if (j > 4)
                break;
            k = 0;
            do {
                if (k == 2)
                    break;
                sum += i * 100 + j * 10 + k;
            } while (++k < 5);
        }
    }
    pr(sum);
    /* A countdown loop and a loop on a pointer. */
    sum = 0;
    for (i = 10; i; i--)
        sum = sum * 2 + i;
    pr(sum);
    {
        register int *p;
        sum = 0;
        for (p = primes; *p < 30; p++)
            sum += *p;
        pr(sum);
        pr(p - primes);
    }
    return n;
}
