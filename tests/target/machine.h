// The emulated machine that runs one program, and the services it gets
// from the stand-in system.
#pragma once
#include "zrun.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <string>
#include <vector>

namespace zrun {

struct machine {
    uc_engine *uc = nullptr;
    options opt;
    std::uint32_t modaddr = modbase, modsize = 0;
    std::uint32_t dataaddr = 0, datasize = 0;
    std::uint32_t stackbottom = 0, stackaddr = 0; // stackaddr: start of the mapped stack

    // What stopped the emulation, set by the hooks.
    enum class stop { none, intr, misaligned, unmapped, steps, time };
    stop why = stop::none;
    std::uint32_t intno = 0;
    std::uint64_t faultaddr = 0;
    int faultsize = 0;
    uc_mem_type faulttype = UC_MEM_READ;
    std::uint32_t lastpc = 0;  // address of the instruction being executed
    // Where 68881 instructions lie that the emulator cannot translate; it
    // stops before each of them (see fpuforms).
    std::vector<std::uint64_t> exits;
    std::uint64_t steps = 0;
    std::chrono::steady_clock::time_point deadline;

    std::uint32_t reg(int r) const;
    void setreg(int r, std::uint32_t v);
    // Where an address lies, for messages: "0x00010052 (module+0x42)".
    std::string where(std::uint32_t addr) const;
    // Reads target memory; false when any of it is unmapped.
    bool readmem(std::uint32_t addr, std::string &out, std::uint32_t n) const;
};

// The outcome of a service: go on at the next instruction, or end the run
// with a status.
struct outcome {
    bool done = false;
    int status = 0;
};

// trap #0 with its function code; trap #T$Math1 with its function code.
outcome syscall(machine &mc, std::uint16_t code, std::uint32_t pc);
outcome mathcall(machine &mc, std::uint16_t code, std::uint32_t pc);

// True when the two words begin a 68881 general instruction whose operand
// is a data register of packed, double or extended size: illegal on the
// 68881, and a form the emulator aborts on instead of trapping.
bool badfpuform(std::uint16_t op, std::uint16_t cmd);

// Prints "zrun: " and the message to standard error.
void complain(const std::string &msg);

} // namespace zrun
