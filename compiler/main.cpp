#include "kcc.h"

// The edition mark that identifies each build of the compiler in its binary.
#if KCC_TARGET020
[[gnu::used]] static const char edition[] = "@_sysedit=357";
#else
[[gnu::used]] static const char edition[] = "@_sysedit=358";
#endif

int main(int argc, char **argv) { return kcc::runcompiler(argc, argv); }
