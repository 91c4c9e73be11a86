#include "kld.h"

// The edition mark that identifies this build of the linker in its binary.
[[gnu::used]] static const char edition[] = "@_sysedit=65";

int main(int argc, char **argv) { return kld::kldmain(argc, argv); }
