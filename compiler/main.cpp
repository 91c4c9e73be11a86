#include "kcc.h"

int main(int argc, char **argv) { return kcc::runcompiler(argc, argv); }
