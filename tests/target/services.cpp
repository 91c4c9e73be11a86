// The stand-in system's services: its system calls and its math trap
// handler. Function codes are this stand-in's own choice.
#include "machine.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>

namespace zrun {

const std::vector<callname> syscalls = {
    {"F$Exit", 1},   // d0 = exit status (low 8 bits); does not return
    {"F$Write", 2},  // d0 = path (1 standard output, 2 standard error), a0 = bytes, d1 = count
    {"F$StkChk", 3}, // d0 = bytes the caller needs (negative); ends the program when they are not left
};

namespace {

std::string hexcode(std::uint16_t c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04x", c);
    return buf;
}

float asfloat(std::uint32_t b)
{
    return std::bit_cast<float>(b);
}

std::uint32_t bits(float f)
{
    return std::bit_cast<std::uint32_t>(f);
}

double asdouble(std::uint32_t hi, std::uint32_t lo)
{
    return std::bit_cast<double>((std::uint64_t(hi) << 32) | lo);
}

std::uint64_t bits(double d)
{
    return std::bit_cast<std::uint64_t>(d);
}

// The conversions to an integer round toward zero, as C asks; values out
// of range are clamped to the nearest representable one and a NaN gives
// 0, where C leaves the result undefined.
std::uint32_t tolong(double x)
{
    if (std::isnan(x))
        return 0;
    x = std::trunc(x);
    if (x >= 2147483648.0)
        return 0x7FFFFFFF;
    if (x < -2147483648.0)
        return 0x80000000;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(x));
}

// Unsigned conversions follow the compiler's own in-line 68881 code:
// values from 2^31 up have 2^32 taken off before the signed conversion,
// so negative values wrap around.
std::uint32_t tounsigned(double x)
{
    if (std::isnan(x))
        return 0;
    x = std::trunc(x);
    if (x >= 2147483648.0)
        x -= 4294967296.0;
    return tolong(x);
}

// A compare sets the condition codes as a compare of the first operand
// with the second would for integers: N (and C) when it is less, Z when
// equal, none when greater. Unordered operands count as greater.
std::uint32_t cmpflags(double a, double b)
{
    if (a < b)
        return 0x09;
    if (a == b)
        return 0x04;
    return 0;
}

// The math registers: the first operand in d0 (a double in d0:d1), the
// second in d1 (float) or d2:d3 (double), the result in d0 (d0:d1).
struct mregs {
    std::uint32_t d[4];
    bool setcc = false;
    std::uint32_t cc = 0;
    bool wide = false; // the result is a double in d0:d1
    float f0() const { return asfloat(d[0]); }
    float f1() const { return asfloat(d[1]); }
    double x0() const { return asdouble(d[0], d[1]); }
    double x2() const { return asdouble(d[2], d[3]); }
    void rf(float f) { d[0] = bits(f); }
    void rd(double x)
    {
        std::uint64_t b = bits(x);
        d[0] = static_cast<std::uint32_t>(b >> 32);
        d[1] = static_cast<std::uint32_t>(b);
        wide = true;
    }
};

struct mathfn {
    callname name;
    std::function<void(mregs &)> fn;
};

const std::vector<mathfn> &mathtable()
{
    static const std::vector<mathfn> t = {
        {{"T$FAdd", 1}, [](mregs &r) { r.rf(r.f0() + r.f1()); }},
        {{"T$FSub", 2}, [](mregs &r) { r.rf(r.f0() - r.f1()); }},
        {{"T$FMul", 3}, [](mregs &r) { r.rf(r.f0() * r.f1()); }},
        {{"T$FDiv", 4}, [](mregs &r) { r.rf(r.f0() / r.f1()); }},
        {{"T$DAdd", 5}, [](mregs &r) { r.rd(r.x0() + r.x2()); }},
        {{"T$DSub", 6}, [](mregs &r) { r.rd(r.x0() - r.x2()); }},
        {{"T$DMul", 7}, [](mregs &r) { r.rd(r.x0() * r.x2()); }},
        {{"T$DDiv", 8}, [](mregs &r) { r.rd(r.x0() / r.x2()); }},
        {{"T$FNeg", 9}, [](mregs &r) { r.d[0] ^= 0x80000000u; }},
        {{"T$FInc", 10}, [](mregs &r) { r.rf(r.f0() + 1.0f); }},
        {{"T$FDec", 11}, [](mregs &r) { r.rf(r.f0() - 1.0f); }},
        {{"T$DNeg", 12}, [](mregs &r) { r.d[0] ^= 0x80000000u; r.wide = true; }},
        {{"T$DInc", 13}, [](mregs &r) { r.rd(r.x0() + 1.0); }},
        {{"T$DDec", 14}, [](mregs &r) { r.rd(r.x0() - 1.0); }},
        {{"T$FCmp", 15}, [](mregs &r) { r.setcc = true; r.cc = cmpflags(r.f0(), r.f1()); }},
        {{"T$DCmp", 16}, [](mregs &r) { r.setcc = true; r.cc = cmpflags(r.x0(), r.x2()); }},
        {{"T$FtoD", 17}, [](mregs &r) { r.rd(r.f0()); }},
        {{"T$DtoF", 18}, [](mregs &r) { r.rf(static_cast<float>(r.x0())); }},
        {{"T$LtoF", 19}, [](mregs &r) { r.rf(static_cast<float>(static_cast<std::int32_t>(r.d[0]))); }},
        {{"T$UtoF", 20}, [](mregs &r) { r.rf(static_cast<float>(r.d[0])); }},
        {{"T$FtoL", 21}, [](mregs &r) { r.d[0] = tolong(r.f0()); }},
        {{"T$FtoU", 22}, [](mregs &r) { r.d[0] = tounsigned(r.f0()); }},
        {{"T$LtoD", 23}, [](mregs &r) { r.rd(static_cast<std::int32_t>(r.d[0])); }},
        {{"T$DtoL", 24}, [](mregs &r) { r.d[0] = tolong(r.x0()); }},
        {{"T$DtoU", 25}, [](mregs &r) { r.d[0] = tounsigned(r.x0()); }},
        {{"T$UtoD", 26}, [](mregs &r) { r.rd(r.d[0]); }},
    };
    return t;
}

std::vector<callname> mathnames()
{
    std::vector<callname> v;
    for (auto &f : mathtable())
        v.push_back(f.name);
    return v;
}

} // namespace

const std::vector<callname> mathcalls = mathnames();

outcome syscall(machine &mc, std::uint16_t code, std::uint32_t pc)
{
    switch (code) {
    case 1:
        std::fflush(stdout);
        return {true, static_cast<int>(mc.reg(UC_M68K_REG_D0) & 0xFF)};
    case 2: {
        std::uint32_t path = mc.reg(UC_M68K_REG_D0), addr = mc.reg(UC_M68K_REG_A0),
                      count = mc.reg(UC_M68K_REG_D1);
        std::string bytes;
        if (path != 1 && path != 2) {
            complain("F$Write to unknown path " + std::to_string(path) + " at " + mc.where(pc));
            return {true, ssyscall};
        }
        if (count > 0x100000) {
            complain("F$Write of " + std::to_string(count) + " bytes, more than the 1 MB the runner takes, at " +
                     mc.where(pc));
            return {true, ssyscall};
        }
        if (!mc.readmem(addr, bytes, count)) {
            complain("F$Write of " + std::to_string(count) + " bytes from " + mc.where(addr) +
                     " reaches unmapped memory, at " + mc.where(pc));
            return {true, ssyscall};
        }
        FILE *f = path == 1 ? stdout : stderr;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        return {};
    }
    case 3: {
        auto need = static_cast<std::int32_t>(mc.reg(UC_M68K_REG_D0));
        std::int64_t sp = mc.reg(UC_M68K_REG_A7);
        if (sp + need < mc.stackbottom) {
            complain("stack overflow: " + std::to_string(-static_cast<std::int64_t>(need)) +
                     " bytes asked for with " + std::to_string(sp - mc.stackbottom) + " left, at " +
                     mc.where(pc));
            return {true, sstack};
        }
        return {};
    }
    default:
        complain("unknown system call " + hexcode(code) + " at " + mc.where(pc));
        return {true, ssyscall};
    }
}

outcome mathcall(machine &mc, std::uint16_t code, std::uint32_t pc)
{
    for (auto &f : mathtable()) {
        if (f.name.code != code)
            continue;
        mregs r;
        for (int i = 0; i < 4; ++i)
            r.d[i] = mc.reg(UC_M68K_REG_D0 + i);
        f.fn(r);
        // The routines may change d0 and d1: what they do not return there
        // is changed, so that code keeping a value in them shows.
        if (!r.wide)
            r.d[1] ^= 0x5A5A5A5Au;
        if (r.setcc)
            r.d[0] ^= 0x5A5A5A5Au;
        mc.setreg(UC_M68K_REG_D0, r.d[0]);
        mc.setreg(UC_M68K_REG_D1, r.d[1]);
        // The status register read back from the emulator lacks the current
        // condition codes, so only its system byte is kept.
        if (r.setcc)
            mc.setreg(UC_M68K_REG_SR, (mc.reg(UC_M68K_REG_SR) & 0xFF00) | r.cc);
        return {};
    }
    complain("unknown math function " + hexcode(code) + " at " + mc.where(pc));
    return {true, ssyscall};
}

} // namespace zrun
