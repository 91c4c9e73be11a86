/*
 * Hands the command line to runmain and returns its status.
 */
#include "zrun.h"

int main(int argc, char **argv)
{
    return zrun::runmain(argc, argv);
}
