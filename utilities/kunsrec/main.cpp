/*
 * Runs kunsrec::main on the command line; its result becomes the exit status.
 */
#include "kunsrec.h"

int main(int argc, char **argv)
{
    return kunsrec::main(argc, argv);
}
