// The independent module writer is itself a fixture source: check it
// against the fixed facts of the format.
#include "modwriter.h"

#include <gtest/gtest.h>

namespace {

using namespace ktest;

TEST(modwriter, program_module_layout)
{
    modspec m;
    m.name = "abc";
    m.code = std::string("\x4E\x75", 2);
    std::string mod = buildmodule(m);
    EXPECT_EQ(get16(mod, 0), 0x4AFCu);
    EXPECT_EQ(get32(mod, 4), mod.size());
    EXPECT_EQ(get32(mod, 12), 72u);               // name right after the header
    EXPECT_EQ(mod.substr(72, 4), std::string("abc\0", 4));
    EXPECT_EQ(get32(mod, 48), 76u);               // entry at the code
    std::uint32_t idata = get32(mod, 64);
    EXPECT_EQ(get32(mod, idata + 4), 0u);          // empty idatablk: 8 bytes
    EXPECT_EQ(get32(mod, 68), idata + 8);
    EXPECT_EQ(get32(mod, idata + 8), 0u);          // two empty tables
    EXPECT_EQ(get32(mod, idata + 12), 0u);
    EXPECT_EQ(mod.size(), idata + 16 + 4);
    EXPECT_TRUE(validmodule(mod));
    EXPECT_EQ(mod[mod.size() - 4], '\0');
}

TEST(modwriter, residue_and_damage)
{
    for (std::uint16_t tl : {0x0101, 0x0B01, 0x0201, 0x0400}) {
        modspec m;
        m.typelang = tl;
        m.name = "even";
        m.code = std::string{'x', 'y'};
        std::string mod = buildmodule(m);
        EXPECT_EQ(refcrcreg(mod), 0x800FE3u) << tl;
        EXPECT_TRUE(validmodule(mod));
        std::string bad = mod;
        bad[mod.size() - 6] ^= 1;
        EXPECT_FALSE(validmodule(bad));
        bad = mod;
        bad[10] ^= 1;
        EXPECT_FALSE(validmodule(bad));
    }
}

} // namespace
