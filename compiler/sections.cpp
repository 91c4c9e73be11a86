// Sections of the psect and the end of the compilation.
#include "kcc.h"

namespace kcc {

// Two data objects of different classes in a row get an " ends" and a
// new " vsect" between them; the optimizer merges them later.
void setsect(int cls)
{
    if (cls != 0 && (cls & 0xff) == cursect)
        return;
    if (cursect != 0)
        putline("ends");
    if (cls == -1)
        putline("ends");
    else if (cls == cremstatic || cls == cremglobal)
        putline("vsect remote");
    else if (cls != 0)
        putline("vsect");
    cursect = cls & 0xff;
}

void finish()
{
    setsect(0);
    dumpstrings();
    if (debugopt)
        fileenddebug(srcname);
    setsect(-1);
    if (errcount)
        putline("fail source errors");
}

} // namespace kcc
