/*
 * Hands the command line to kopt::main and returns its status.
 */
#include "kopt.h"

[[gnu::used]] static const char edition[] = "@_sysedit=20";

int main(int argc, char **argv)
{
    return kopt::main(argc, argv);
}
