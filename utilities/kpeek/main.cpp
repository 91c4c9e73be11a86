#include "kpeek.h"

int main(int argc, char **argv)
{
    return kpeek::main(argc, argv);
}
