#P
greet
1
#7
greet.c

#5
0
char greeting[] = "Hello from C\l";
int greetlen = sizeof greeting - 1;
#8
greet.c

