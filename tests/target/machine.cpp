#include "machine.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace zrun {

namespace {

constexpr std::uint32_t pagesize = 0x1000;
// Where uc_emu_start would stop by itself; never mapped.
constexpr std::uint64_t nowhere = 0xFFFFFFFE;

std::uint32_t pageup(std::uint64_t n)
{
    return static_cast<std::uint32_t>((n + pagesize - 1) & ~std::uint64_t(pagesize - 1));
}

std::string hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

// The emulator's fmovem with an empty static register list to -(An)
// moves An down by 12 as if it stored one register; the 68881 moves
// nothing. Compiled 68881 code saves an empty list at the entry of every
// function that uses no fp register, so the runner steps over it.
bool emptyfmovem(uc_engine *uc, std::uint64_t addr)
{
    unsigned char w[4];
    if (uc_mem_read(uc, addr, w, 4) != UC_ERR_OK)
        return false;
    return w[0] == 0xF2 && (w[1] & 0xF8) == 0x20 && w[2] == 0xE0 && w[3] == 0x00;
}

void oncode(uc_engine *uc, std::uint64_t addr, std::uint32_t, void *user)
{
    auto &mc = *static_cast<machine *>(user);
    mc.lastpc = static_cast<std::uint32_t>(addr);
    if (emptyfmovem(uc, addr)) {
        std::uint32_t pc = static_cast<std::uint32_t>(addr + 4);
        uc_reg_write(uc, UC_M68K_REG_PC, &pc);
        return;
    }
    if (addr & 1) {
        mc.why = machine::stop::misaligned;
        mc.faultaddr = addr;
        mc.faultsize = 2;
        mc.faulttype = UC_MEM_FETCH;
        uc_emu_stop(uc);
    } else if (++mc.steps > mc.opt.maxsteps) {
        mc.why = machine::stop::steps;
        uc_emu_stop(uc);
    } else if ((mc.steps & 0xFFFFF) == 0 && std::chrono::steady_clock::now() > mc.deadline) {
        // The emulator's own timeout starts a thread on every run, far too
        // slow with a run between any two system calls.
        mc.why = machine::stop::time;
        uc_emu_stop(uc);
    }
}

void onintr(uc_engine *uc, std::uint32_t intno, void *user)
{
    auto &mc = *static_cast<machine *>(user);
    if (mc.why != machine::stop::none)
        return;
    mc.why = machine::stop::intr;
    mc.intno = intno;
    std::uint32_t pc = 0;
    uc_reg_read(uc, UC_M68K_REG_PC, &pc);
    mc.lastpc = pc;
    uc_emu_stop(uc);
}

// The 68000 takes an address error on a word or long access at an odd
// address; the emulator's 68000 model does not, so the runner does.
void onaccess(uc_engine *uc, uc_mem_type type, std::uint64_t addr, int size, std::int64_t, void *user)
{
    auto &mc = *static_cast<machine *>(user);
    if ((addr & 1) && size > 1 && mc.why == machine::stop::none) {
        mc.why = machine::stop::misaligned;
        mc.faultaddr = addr;
        mc.faultsize = size;
        mc.faulttype = type;
        uc_emu_stop(uc);
    }
}

bool onunmapped(uc_engine *, uc_mem_type type, std::uint64_t addr, int size, std::int64_t, void *user)
{
    auto &mc = *static_cast<machine *>(user);
    if (mc.why == machine::stop::none) {
        mc.why = machine::stop::unmapped;
        mc.faultaddr = addr;
        mc.faultsize = size;
        mc.faulttype = type;
    }
    return false;
}

std::uint32_t beword(const std::string &s)
{
    return static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
}

const char *accessname(uc_mem_type t)
{
    switch (t) {
    case UC_MEM_WRITE:
    case UC_MEM_WRITE_UNMAPPED:
    case UC_MEM_WRITE_PROT:
        return "write";
    case UC_MEM_FETCH:
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
        return "instruction fetch";
    default:
        return "read";
    }
}

// The processor's exception numbers as the emulator reports them.
const char *exceptionname(std::uint32_t n)
{
    switch (n) {
    case 2: return "bus error";
    case 3: return "address error";
    case 5: return "zero divide";
    case 6: return "chk exception";
    case 7: return "trapv exception";
    case 8: return "privilege violation";
    case 9: return "trace exception";
    case 14: return "format error";
    default: break;
    }
    if (n >= 48 && n <= 54)
        return "floating-point exception";
    if (n >= 56 && n <= 58)
        return "memory management exception";
    return nullptr;
}

// The 68881 words the emulator must never translate, at every even
// offset of an image loaded at base: code and data cannot be told apart
// here, so a match is only a place where the emulator stops to look.
void fpuforms(const std::string &image, std::uint32_t base, std::vector<std::uint64_t> &out)
{
    const auto *b = reinterpret_cast<const unsigned char *>(image.data());
    for (std::size_t i = 0; i + 4 <= image.size(); i += 2) {
        auto op = static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]);
        auto cmd = static_cast<std::uint16_t>(b[i + 2] << 8 | b[i + 3]);
        if (badfpuform(op, cmd))
            out.push_back(base + i);
    }
}

bool isexit(const machine &mc, std::uint32_t pc)
{
    return std::find(mc.exits.begin(), mc.exits.end(), pc) != mc.exits.end();
}

void setexits(machine &mc)
{
    std::vector<std::uint64_t> all = mc.exits;
    all.push_back(nowhere);
    uc_ctl_set_exits(mc.uc, all.data(), all.size());
}

// What ends the run when the emulator aborts after all: a program that
// writes such an instruction at run time reaches it unseen by fpuforms.
// The runner then reports it like an illegal instruction, with the last
// instruction it saw start, instead of dying by the signal.
machine *running = nullptr;

void onabort(int)
{
    std::fflush(stdout);
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, "zrun: the emulator gave up on an instruction after pc 0x%08x\n",
                          running ? running->lastpc : 0);
    if (n > 0) {
        [[maybe_unused]] ssize_t w = write(2, buf, static_cast<std::size_t>(n));
    }
    _exit(sillegal);
}

bool mapregion(uc_engine *uc, std::uint32_t addr, std::uint32_t size)
{
    return size == 0 || uc_mem_map(uc, addr, size, UC_PROT_ALL) == UC_ERR_OK;
}

struct engine {
    uc_engine *uc = nullptr;
    ~engine()
    {
        if (uc)
            uc_close(uc);
    }
};

} // namespace

bool badfpuform(std::uint16_t op, std::uint16_t cmd)
{
    // 1111 001 000 000 rrr: a general 68881 instruction on Dn.
    if ((op & 0xFFF8) != 0xF200)
        return false;
    unsigned format = (cmd >> 10) & 7; // 2 extended, 3 packed, 5 double, 7 packed dynamic
    switch (cmd >> 13) {
    case 2: // <ea> to register
        return format == 2 || format == 3 || format == 5;
    case 3: // register to <ea>
        return format == 2 || format == 3 || format == 5 || format == 7;
    default:
        return false;
    }
}

void complain(const std::string &msg)
{
    std::fflush(stdout);
    std::fprintf(stderr, "zrun: %s\n", msg.c_str());
}

std::uint32_t machine::reg(int r) const
{
    std::uint32_t v = 0;
    uc_reg_read(uc, r, &v);
    return v;
}

void machine::setreg(int r, std::uint32_t v)
{
    uc_reg_write(uc, r, &v);
}

std::string machine::where(std::uint32_t addr) const
{
    char buf[64];
    if (addr >= modaddr && addr < modaddr + modsize)
        std::snprintf(buf, sizeof buf, "0x%08x (module+0x%x)", addr, addr - modaddr);
    else if (addr >= dataaddr && addr < dataaddr + datasize)
        std::snprintf(buf, sizeof buf, "0x%08x (data+0x%x)", addr, addr - dataaddr);
    else if (addr >= stackaddr && addr < stacktop)
        std::snprintf(buf, sizeof buf, "0x%08x (stack top-0x%x)", addr, stacktop - addr);
    else
        std::snprintf(buf, sizeof buf, "0x%08x", addr);
    return buf;
}

bool machine::readmem(std::uint32_t addr, std::string &out, std::uint32_t n) const
{
    out.assign(n, '\0');
    return n == 0 || uc_mem_read(uc, addr, out.data(), n) == UC_ERR_OK;
}

// A processor exception: a trap the stand-in answers (then the run goes
// on after the trap's function code word) or a fault that ends the run.
static outcome exception(machine &mc)
{
    std::uint32_t at = mc.lastpc;
    std::string word;
    std::uint32_t op = mc.readmem(at, word, 2) ? beword(word) : 0;
    if (mc.intno >= 32 && mc.intno < 48) {
        std::uint32_t trap = mc.intno - 32;
        // The emulator names the trap instruction itself; should it name the
        // word after it, step back.
        if (op != (0x4E40u | trap) && mc.readmem(at - 2, word, 2) && beword(word) == (0x4E40u | trap))
            mc.lastpc = at = at - 2;
        if (trap != 0 && trap != mathtrap) {
            complain("unexpected trap #" + std::to_string(trap) + " at " + mc.where(at));
            return {true, sexception};
        }
        if (!mc.readmem(at + 2, word, 2)) {
            complain("bus error: read of the function code at unmapped address " + hex(at + 2) + ", pc " +
                     mc.where(at));
            return {true, sbus};
        }
        auto code = static_cast<std::uint16_t>(beword(word));
        return trap == 0 ? syscall(mc, code, at) : mathcall(mc, code, at);
    }
    if (mc.intno == 4 || mc.intno == 10 || mc.intno == 11) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s 0x%04x at ",
                      mc.intno == 4    ? "illegal instruction"
                      : mc.intno == 10 ? "line 1010 instruction"
                                       : "line 1111 instruction",
                      op);
        complain(buf + mc.where(at));
        return {true, sillegal};
    }
    const char *name = exceptionname(mc.intno);
    complain((name ? std::string(name) : "exception " + std::to_string(mc.intno)) + " at " + mc.where(at));
    return {true, mc.intno == 2 ? sbus : mc.intno == 3 ? saddress : sexception};
}

int execute(const module &m, const options &o)
{
    machine mc;
    mc.opt = o;
    engine e;
    if (uc_open(UC_ARCH_M68K, UC_MODE_BIG_ENDIAN, &e.uc) != UC_ERR_OK) {
        complain("cannot start the CPU emulator");
        return srefused;
    }
    mc.uc = e.uc;
    int model = o.cpu == cpumodel::m68000   ? UC_CPU_M68K_M68000
                : o.cpu == cpumodel::m68020 ? UC_CPU_M68K_M68020
                                            : UC_CPU_M68K_M68030;
    uc_ctl_set_cpu_model(mc.uc, model);

    // The module, its data area and its stack, each ending where unmapped
    // memory begins.
    mc.modsize = m.modsize;
    mc.datasize = m.datasize;
    std::uint32_t dataspan = pageup(m.datasize);
    mc.dataaddr = dataend - ((m.datasize + 1) & ~1u);
    std::uint32_t stackspan = pageup(m.stksize);
    mc.stackaddr = stacktop - stackspan;
    mc.stackbottom = stacktop - ((m.stksize + 1) & ~1u);
    if (!mapregion(mc.uc, modbase, pageup(m.modsize)) || !mapregion(mc.uc, dataend - dataspan, dataspan) ||
        !mapregion(mc.uc, mc.stackaddr, stackspan)) {
        complain("cannot map the program's memory");
        return srefused;
    }
    std::string data = dataimage(m, modbase, mc.dataaddr);
    uc_mem_write(mc.uc, modbase, m.bytes.data(), m.bytes.size());
    if (!data.empty())
        uc_mem_write(mc.uc, mc.dataaddr, data.data(), data.size());
    fpuforms(m.bytes, modbase, mc.exits);
    fpuforms(data, mc.dataaddr, mc.exits);
    uc_ctl_exits_enable(mc.uc);
    setexits(mc);
    running = &mc;
    std::signal(SIGABRT, onabort);

    // A program starts in user mode with every register clear but its data
    // pointer and its stack pointer.
    for (int r = UC_M68K_REG_A0; r <= UC_M68K_REG_D7; ++r)
        mc.setreg(r, 0);
    mc.setreg(UC_M68K_REG_SR, 0);
    mc.setreg(UC_M68K_REG_A6, mc.dataaddr + databias);
    mc.setreg(UC_M68K_REG_A7, stacktop);

    uc_hook h;
    uc_hook_add(mc.uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(oncode), &mc, 1, 0);
    uc_hook_add(mc.uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(onintr), &mc, 1, 0);
    uc_hook_add(mc.uc, &h, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void *>(onunmapped), &mc, 1, 0);
    if (o.cpu == cpumodel::m68000)
        uc_hook_add(mc.uc, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(onaccess),
                    &mc, 1, 0);

    mc.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
    std::uint32_t pc = modbase + m.execoff;
    for (;;) {
        mc.why = machine::stop::none;
        mc.lastpc = pc;
        const std::uint64_t before = mc.steps;
        uc_err err = uc_emu_start(mc.uc, pc, nowhere, 0, 0);
        pc = mc.reg(UC_M68K_REG_PC);
        switch (mc.why) {
        case machine::stop::steps:
            complain("step limit of " + std::to_string(o.maxsteps) + " instructions reached at " +
                     mc.where(mc.lastpc));
            return slimit;
        case machine::stop::time:
            complain("time limit of " + std::to_string(o.seconds) + " seconds reached at " + mc.where(mc.lastpc));
            return slimit;
        case machine::stop::misaligned:
            complain(std::string("address error: ") + accessname(mc.faulttype) + " of " +
                     std::to_string(mc.faultsize) + " bytes at odd address " +
                     mc.where(static_cast<std::uint32_t>(mc.faultaddr)) + ", pc " + mc.where(mc.lastpc));
            return saddress;
        case machine::stop::unmapped:
            complain(std::string("bus error: ") + accessname(mc.faulttype) + " at unmapped address " +
                     hex(static_cast<std::uint32_t>(mc.faultaddr)) + ", pc " + mc.where(mc.lastpc));
            return sbus;
        case machine::stop::intr: {
            outcome r = exception(mc);
            if (r.done)
                return r.status;
            pc = mc.lastpc + 4;
            continue;
        }
        case machine::stop::none:
            break;
        }
        if (err == UC_ERR_OK && isexit(mc, pc)) {
            std::string words;
            if (mc.readmem(pc, words, 4) &&
                badfpuform(static_cast<std::uint16_t>(beword(words)), static_cast<std::uint16_t>(beword(words.substr(2))))) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "line 1111 instruction 0x%04x at ", beword(words));
                complain(buf + mc.where(pc));
                return sillegal;
            }
            // The program has written something else there since it was
            // loaded: nothing to stop for any more.
            mc.exits.erase(std::find(mc.exits.begin(), mc.exits.end(), pc));
            setexits(mc);
            continue;
        }
        if (err != UC_ERR_OK) {
            complain(std::string("emulator stopped: ") + uc_strerror(err) + ", pc " + mc.where(mc.lastpc));
            return sexception;
        }
        if (pc == nowhere) {
            complain("bus error: instruction fetch at unmapped address " + hex(pc) + ", pc " + mc.where(mc.lastpc));
            return sbus;
        }
        // A stop with nothing to tell: go on where the program stands, unless
        // nothing ran at all, which would only repeat.
        if (mc.steps == before) {
            complain("the emulator stopped at " + mc.where(pc) + " for no reason it gives");
            return sexception;
        }
    }
}

} // namespace zrun
