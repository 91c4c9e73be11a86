/* Every binary and unary operator over int, unsigned, long and unsigned
 * long, between variables, with constants on either side, and over the
 * mixes of signed and unsigned. */
int i1 = 1234567, i2 = -9876, i3 = 7;
unsigned u1 = 3000000000, u2 = 65537, u3 = 5;
long l1 = -20000000, l2 = 300;
unsigned long ul1 = 4000000001, ul2 = 77;

ints(a, b)
int a, b;
{
    pr(a + b); pr(a - b); pr(b - a); pr(a * 3); pr(b * -7);
    pr(a / b); pr(a % b); pr(b / 5); pr(b % 5);
    pr(a & b); pr(a | b); pr(a ^ b); pr(~a); pr(-b); pr(!a); pr(!0);
    pr(a < b); pr(a <= b); pr(a > b); pr(a >= b); pr(a == b); pr(a != b);
    pr(b < a); pr(a == a); pr(a <= a); pr(b >= b);
    pr((a & 0xfffff) << 3); pr(b >> 2); pr(a >> 9); pr(a & 0xff00); pr(b | 0x10); pr(b ^ -1);
}

uns(a, b)
unsigned a, b;
{
    pru(a + b); pru(a - b); pru(b - a); pru(a * b); pru(a * 9);
    pru(a / b); pru(a % b); pru(a / 3); pru(a % 1000);
    pru(a & b); pru(a | b); pru(a ^ b); pru(~a); pru(-b); pr(!a);
    pr(a < b); pr(a <= b); pr(a > b); pr(a >= b); pr(a == b); pr(a != b);
    pru(a << 1); pru(a >> 31); pru(a >> 4); pru(b << 15);
}

main()
{
    long l;
    unsigned long ul;
    ints(i1, i2);
    ints(i2, i3);
    ints(-i3, i1);
    uns(u1, u2);
    uns(u2, u3);
    uns(u1, (unsigned)i2);
    /* long is int's size: the same again through long variables. */
    l = l1 * 3 + l2;
    pr(l); pr(l1 / l2); pr(l1 % l2); pr(l1 >> 3); pr(l1 < l2); pr(l1 & l2);
    ul = ul1 + ul2;
    pru(ul); pru(ul1 / ul2); pru(ul1 % ul2); pru(ul1 >> 3); pr(ul1 < ul2); pru(ul1 * 3);
    /* Signed against unsigned: the usual conversions make both unsigned. */
    pr(i2 < u3); pr(u3 > i2); pru(i2 + u3); pru(u1 / (unsigned)i3); pr(-1 < (unsigned)1);
    pr(i2 < (int)u3); pr((long)u3 > i2); pru(ul2 * i3);
    /* Constants on the left. */
    pr(100 - i3); pr(1000000 / i3); pr(1000000 % i3); pr(5 < i3); pr(0x7fff & i1); pru(4000000000 / u2);
    return i3 * 6;
}
