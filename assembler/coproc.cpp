// Operand-field helpers and the command word that the 68881 and MMU
// encoders share, and their common trap-on-condition form.
#include "kas.h"

namespace kas {

u16 cmd = 0;

int comma()
{
    if (tokkind != ',') return errline("comma expected");
    nexttok();
    return 1;
}

bool opend() { return tokkind == TEOL || tokkind == TBLANK || tokkind == '\n'; }

void putcmd() { storebe(2, cmd, 2); }

int suffixletter()
{
    if (!suffixptr || *suffixptr != '.') return 0;
    int c = suffixptr[1] | 0x20;
    suffixptr += 2;
    return c;
}

// The coprocessor trap on a condition: the command word, then no operand
// (opmode 4), a word (2) or a long (3).
int cptrapcc(u16 condition, u16 opbase)
{
    int c = suffixletter();
    if (c != 0 && c != 'w' && c != 'l') return errline("illegal size");
    cmd = condition;
    codelen = 4;
    putcmd();
    if (opend()) {
        opword = static_cast<u16>(opbase | 4);
        return 1;
    }
    if (!getea(0x400)) return 0;
    if (c == 'l') {
        opword = static_cast<u16>(opbase | 3);
        return emitl();
    }
    opword = static_cast<u16>(opbase | 2);
    return emitw();
}

} // namespace kas
