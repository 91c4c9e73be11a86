// External definitions.
#include "kcc.h"

namespace kcc {

// Declarations are not compiled yet: any C text is a syntax error, and
// the scanner skips to the end of the statement so the run goes on.
void extdef()
{
    errnum(84);
    skipstmt();
    if (token != teof)
        gettok();
}

} // namespace kcc
