/*
 * Hands the command line to kdiff::main and returns its status.
 */
#include "kdiff.h"

int main(int argc, char **argv)
{
    return kdiff::main(argc, argv);
}
