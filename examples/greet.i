#P
greet
1
#7
greet.c

#5
0
char greeting[] = "Hello from C: 1 2 3 4 5, their squares add up to   \l";
int greetlen = sizeof greeting - 1;

int squares(n)
int n;
{
    register int i, sum;
    register char *p;

    sum = 0;
    for (i = 1; i <= n; i++)
        sum += i * i;
    p = greeting + greetlen - 1;
    i = sum;
    do {
        *--p = '0' + i % 10;
        i /= 10;
    } while (i != 0 && *(p - 1) == ' ');
    return sum;
}
#8
greet.c

