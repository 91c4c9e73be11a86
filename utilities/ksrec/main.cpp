#include "ksrec.h"

[[gnu::used]] static const char edition[] = "_sysedit=14";

int main(int argc, char **argv)
{
    return ksrec::main(argc, argv);
}
