// Register locks: a5, a6 and a7 for the whole run, register variables
// while their block lives.
#include "kcc.h"

namespace kcc {

int lockreg(int start)
{
    int end = start < 8 ? 8 : 16;
    for (int r = start; r < end; r++)
        if (!(reglock & (1u << r))) {
            reglock = uint16_t(reglock | (1u << r));
            regused = uint16_t(regused | (1u << r));
            return r & 7;
        }
    return -1;
}

void unlockreg(int reg)
{
    if (reg >= 0 && reg < 16 && (reglock & (1u << reg))) {
        reglock = uint16_t(reglock & ~(1u << reg));
        return;
    }
    errnum(96);
    std::printf("reg=%d\n", reg);
}

bool islocked(int reg) { return reg >= 0 && reg < 16 && (reglock & (1u << reg)); }

int flockreg(int start)
{
    for (int r = start; r < 8; r++)
        if (!(freglock & (1u << r))) {
            freglock = uint8_t(freglock | (1u << r));
            fregused = uint8_t(fregused | (1u << r));
            return r;
        }
    return -1;
}

void funlockreg(int reg)
{
    if (reg >= 0 && reg < 8 && (freglock & (1u << reg))) {
        freglock = uint8_t(freglock & ~(1u << reg));
        return;
    }
    errnum(96);
    std::printf("reg=%d\n", reg);
}

} // namespace kcc
