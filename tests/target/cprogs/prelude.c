/* Output for the test programs, on top of write alone: pr prints a
 * signed value, pru an unsigned one, each on a line of its own. A line
 * feed is written by its code, since the escapes differ between the
 * compilers. */
int write();
void exit();
char zdig[12];

pru(u)
unsigned long u;
{
    register int i;
    i = 11;
    zdig[11] = (char)10;
    do {
        i--;
        zdig[i] = (char)(u % 10 + 48);
        u = u / 10;
    } while (u != 0);
    write(1, zdig + i, 12 - i);
}

pr(n)
long n;
{
    if (n < 0) {
        zdig[0] = (char)45;
        write(1, zdig, 1);
        pru(-(unsigned long)n);
    } else
        pru((unsigned long)n);
}
