#include "kld.h"

int main(int argc, char **argv) { return kld::kldmain(argc, argv); }
