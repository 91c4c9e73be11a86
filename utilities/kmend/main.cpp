/*
 * Hands the command line to kmend::main and returns its status.
 */
#include "kmend.h"

[[gnu::used]] static const char edition[] = "_sysedit=13";

int main(int argc, char **argv)
{
    return kmend::main(argc, argv);
}
