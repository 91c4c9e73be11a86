// zrun: a stand-in for the target system, so that tests can run the
// memory modules the toolchain builds. It checks a module as the loader
// would, builds its data area, runs it on an emulated 68000-family CPU and
// answers its system calls and math traps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zrun {

// Exit statuses of the runner itself, above any a program would choose.
enum : int {
    srefused = 125,   // usage error, unreadable file or unsound module
    sillegal = 126,   // illegal instruction
    saddress = 127,   // odd word or long access, odd program counter
    sbus = 128,       // access to unmapped memory
    slimit = 129,     // step or time limit reached
    sexception = 130, // any other processor exception (zero divide, chk, ...)
    sstack = 131,     // the stack check found too little stack
    ssyscall = 132,   // unknown system call or math function, bad arguments
};

// Where the loader puts things. Each region is followed by unmapped
// memory, so that running off its end is caught; all of it lies below
// 16 MB, inside the 68000's address space.
constexpr std::uint32_t modbase = 0x00010000;
constexpr std::uint32_t modmax = 0x003F0000;
constexpr std::uint32_t dataend = 0x00900000; // data area ends here
constexpr std::uint32_t datamax = 0x00400000;
constexpr std::uint32_t stacktop = 0x00E00000;
constexpr std::uint32_t stackmax = 0x00400000;
constexpr std::uint32_t databias = 0x8000;    // a6 = data area + 0x8000

// A checked program module.
struct module {
    std::string bytes;             // modsize bytes from the file
    std::uint32_t modsize = 0;
    std::uint16_t typelang = 0;
    std::uint32_t execoff = 0;
    std::uint32_t datasize = 0;
    std::uint32_t stksize = 0;
    std::uint32_t idataoff = 0;
    std::uint32_t idatapos = 0;    // where the initialised bytes go in the data area
    std::uint32_t idatalen = 0;
    std::vector<std::uint32_t> coderefs; // data offsets of fields holding code offsets
    std::vector<std::uint32_t> datarefs; // data offsets of fields holding data offsets
};

// The module CRC register advanced over n bytes (most significant bit
// first, no reflection); the module CRC is its complement after the preset
// 0xFFFFFF.
std::uint32_t crcstep(const unsigned char *p, std::size_t n, std::uint32_t reg);
// The parity word a header's first 46 bytes call for.
std::uint16_t hdrparity(const unsigned char *hdr);

// Checks sync, parity, CRC and the program layout of the module at the
// start of file. Returns "" and fills m when it is sound, else the reason.
std::string checkmodule(const std::string &file, module &m);

// The data area image: zeroed, the initialised bytes copied in, the
// pointer fields relocated for a module at modaddr and data at dataaddr.
std::string dataimage(const module &m, std::uint32_t modaddr, std::uint32_t dataaddr);

enum class cpumodel { m68000, m68020, m68030 };

struct options {
    cpumodel cpu = cpumodel::m68020;
    std::uint64_t maxsteps = 200000000;
    int seconds = 60;
};

// Runs a checked module; returns the program's exit status or one of the
// runner's own statuses, after printing what went wrong to standard error.
int execute(const module &m, const options &o);

// The whole program: zrun [--cpu=68000|68020|68030] [--steps=N] MODULE
int runmain(int argc, char **argv);

// System calls (trap #0 and a function code) and the math trap functions.
// The codes are the stand-in's own: the target's are not known here. The
// assembly definitions that programs link with (lib/sysdefs.a) must give
// the same values.
struct callname {
    const char *name;
    std::uint16_t code;
};
extern const std::vector<callname> syscalls;
extern const std::vector<callname> mathcalls;
constexpr int mathtrap = 13;  // T$Math1

} // namespace zrun
