// A linked program module run on the 68000 emulator by a small loader
// of the test's own, which builds the data area from the idatablk and
// applies the two pointer tables as the module format tells. Code bytes
// are GNU as output for the instructions beside them.
#include "linkhelp.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

namespace {

using namespace ktest;

constexpr std::uint32_t modbase = 0x10000, database = 0x80000, stacktop = 0xF0000;

struct regs {
    std::uint32_t d[8], a[8];
};

// Loads the module at modbase with its data area at database, a6 0x8000
// into it, and runs from the entry up to the address stop.
regs runmodule(const std::string &mod, std::uint32_t stop, std::string *data = nullptr)
{
    regs out{};
    uc_engine *uc = nullptr;
    EXPECT_EQ(uc_open(UC_ARCH_M68K, UC_MODE_BIG_ENDIAN, &uc), UC_ERR_OK);
    uc_ctl_set_cpu_model(uc, UC_CPU_M68K_M68000);
    uc_mem_map(uc, modbase, 0x40000, UC_PROT_ALL);
    uc_mem_map(uc, database, 0x80000, UC_PROT_ALL);
    uc_mem_write(uc, modbase, mod.data(), mod.size());

    std::string area(get32(mod, 56), '\0');
    std::uint32_t idata = get32(mod, 64);
    std::uint32_t pos = get32(mod, idata), len = get32(mod, idata + 4);
    area.replace(pos, len, mod.substr(idata + 8, len));
    std::size_t t = get32(mod, 68);
    for (std::uint32_t add : {modbase, database}) {
        for (;;) {
            std::uint32_t hi = get16(mod, t), cnt = get16(mod, t + 2);
            t += 4;
            if (!hi && !cnt)
                break; // the end mark
            for (std::uint32_t i = 0; i < cnt; ++i, t += 2) {
                std::uint32_t at = (hi << 16) | get16(mod, t);
                set32(area, at, get32(area, at) + add);
            }
        }
    }
    uc_mem_write(uc, database, area.data(), area.size());

    std::uint32_t a6 = database + 0x8000, sp = stacktop, pc = modbase + get32(mod, 48);
    uc_reg_write(uc, UC_M68K_REG_A6, &a6);
    uc_reg_write(uc, UC_M68K_REG_A7, &sp);
    EXPECT_EQ(uc_emu_start(uc, pc, modbase + stop, 0, 100000), UC_ERR_OK);
    for (int i = 0; i < 8; ++i) {
        uc_reg_read(uc, UC_M68K_REG_D0 + i, &out.d[i]);
        uc_reg_read(uc, UC_M68K_REG_A0 + i, &out.a[i]);
    }
    if (data) {
        data->resize(area.size());
        uc_mem_read(uc, database, data->data(), area.size());
    }
    uc_close(uc);
    return out;
}

TEST(kld_run, pointers_commons_a6_and_the_jump_table)
{
    const std::uint16_t dw = rword | rcode, pc = rword | rcode | rpcrel;
    rpsect root = rootpsect(unhex("206e 0000"        // 00 movea.l ptrcode(a6),a0
                                  "4e90"             // 04 jsr (a0)
                                  "2e00"             // 06 move.l d0,d7
                                  "226e 0000"        // 08 movea.l ptrdata(a6),a1
                                  "22bc 0000 5678"   // 0c move.l #$5678,(a1)
                                  "2c2e 0000"        // 12 move.l cell(a6),d6
                                  "6100 0000"        // 16 bsr.w farfn
                                  "282e 0000"        // 1a move.l comm(a6),d4
                                  "45fa 0000"        // 1e lea farfn(pc),a2
                                  "4e40"             // 22 trap #0
                                  "203c 0000 1234"   // 24 fn: move.l #$1234,d0
                                  "4e75"));          // 2a rts
    root.memsize = 4;
    root.data = unhex("00000024 00000000"); // ptrcode: fn in this psect's code; ptrdata
    root.syms = {{"ptrcode", 1, 0}, {"ptrdata", 1, 4}, {"cell", 0, 0}};
    root.exts = {{"ptrcode", {{dw, 0x02}}}, {"ptrdata", {{dw, 0x0A}}}, {"cell", {{dw, 0x14}, {rlong, 4}}},
                 {"farfn", {{pc, 0x18}, {pc, 0x20}}}, {"comm", {{dw, 0x1C}}}};
    root.locals = {{4 | rlong, 0}};
    rpsect gap;
    gap.name = "gap";
    gap.code = std::string(40000, '\0');
    rpsect far;
    far.name = "far";
    far.code = unhex("2a3c 0000 9abc 4e75"); // farfn: move.l #$9abc,d5; rts
    far.syms = {{"farfn", 4, 0}, {"comm", 0x100, 4}};
    far.data = unhex("0000 0000");

    linked l = link({{"a.r", rof(root)}, {"b.r", rof(gap)}, {"c.r", rof(far)}}, {"-a", "a.r", "b.r", "c.r"});
    ASSERT_EQ(l.r.status, 0) << l.r.out;
    ASSERT_TRUE(validmodule(l.mod));
    const std::uint32_t rootcode = 72 + 8, farfn = rootcode + 0x2C + 40000;
    std::string data;
    regs r = runmodule(l.mod, rootcode + 0x22, &data);
    EXPECT_EQ(r.d[7], 0x1234u);  // through a code pointer in initialised data
    EXPECT_EQ(r.d[6], 0x5678u);  // stored through a data pointer, read back by a6
    EXPECT_EQ(get32(data, 0), 0x5678u);
    EXPECT_EQ(r.d[5], 0x9ABCu);  // the distant call through the jump table
    EXPECT_EQ(r.d[4], 0u);       // the common block, in MEM
    EXPECT_EQ(r.a[2], modbase + farfn); // the distant lea
}

} // namespace
