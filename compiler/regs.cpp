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
    std::printf("freg=%d\n", reg);
}

} // namespace kcc

namespace kcc {

int getreg(int start, exnode *owner)
{
    int end = start < 8 ? 8 : 16;
    int cached = -1;
    for (int r = start; r < end; r++) {
        if ((reglock & (1u << r)) || regowner[r])
            continue;
        if (regcache[r]) {
            if (cached < 0)
                cached = r;
            continue;
        }
        cached = r;
        break;
    }
    if (cached < 0)
        return -1;
    regcache[cached] = nullptr;
    regowner[cached] = owner;
    regused = uint16_t(regused | (1u << cached));
    return cached & 7;
}

void regfree(int reg)
{
    if (reg < 0 || reg > 15)
        return;
    if (!(reglock & (1u << reg)) && !regowner[reg]) {
        errnum(69);
        std::printf("reg=%d\n", reg);
    }
    regowner[reg] = nullptr;
}

void forgetreg(int reg)
{
    if (reg >= 0 && reg < 16)
        regcache[reg] = nullptr;
}

} // namespace kcc
