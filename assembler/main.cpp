/*
 * Hands the command line to kas::asmmain and returns its result as the exit status.
 */
#include "kas.h"

int main(int argc, char **argv) { return kas::asmmain(argc, argv); }
