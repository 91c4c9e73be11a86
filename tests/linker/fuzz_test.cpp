// Corrupt and hostile object files and libraries, for a bounded time:
// every run ends with a message and a status or with a sound module,
// never with a crash, a hang or a module that fails its own checks.
#include "linkhelp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace {

using namespace ktest;

// Three valid object files that link together and between them use most reference forms: word and
// long, code and data, remote, negated and local. The symbol cb is a common block of 5 bytes in
// one psect and 8 in the other, and k is added and subtracted in the same word.
std::vector<std::string> seeds()
{
    const std::uint16_t pc = rword | rcode | rpcrel;
    rpsect root = rootpsect(unhex("6100 0000 43fa 0000 487a 0000 4e75 0000 0000 0000"));
    root.memsize = 6;
    root.syms = {{"main", 4, 0}, {"buf", 0, 2}, {"cb", 0x100, 5}, {"k", 6, 9}};
    root.data = unhex("00000000 00000000 0010 00000000");
    root.rdata = unhex("00000000");
    root.exts = {{"far", {{pc, 2}, {pc, 6}}},
                 {"lib1", {{pc, 10}, {rlong, 0}}},
                 {"buf", {{rlong, 4}}},
                 {"k", {{rword, 8}, {rword | rneg, 8}, {rbyte | rcode, 15}}},
                 {"cb", {{rlong | rremote, 0}}}};
    root.locals = {{4 | rlong | rcode, 16}, {0 | rlong, 10}};
    root.debug = unhex("00000000 0000");
    rpsect far;
    far.name = "far";
    // Puts the symbol far more than 32767 bytes from the root's 16-bit references: 20 + 32998 - 2
    // = 33016 for the first. That is why the seeds are linked with -a.
    far.code = std::string(33000, '\x4e');
    far.syms = {{"far", 4, 32998}, {"cb", 0x100, 8}};
    far.exts = {{"main", {{rlong | rcode, 0}}}};
    rpsect l1;
    l1.name = "l1";
    l1.code = unhex("0000 0000");
    l1.syms = {{"lib1", 4, 0}};
    l1.exts = {{"lib2", {{rlong | rcode, 0}}}};
    rpsect l2 = l1;
    l2.name = "l2";
    l2.syms = {{"lib2", 4, 0}};
    l2.exts = {};
    l2.code = unhex("4e75 0000");
    // An older format version, so that the library mixes two header layouts.
    l2.rofver = 4;
    return {rof(root), rof(far), rof({l1, l2})};
}

// Applies one random change to s. The draws do not depend on how a link ended, so the sequence of
// mutations follows from the generator's seed alone.
void mutate(std::string &s, std::mt19937 &rng)
{
    // An earlier change may have cut the file to nothing, and pick(0) would divide by zero.
    if (s.empty())
        return;
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    switch (rng() % 6) {
    case 0: // a few flipped bits
        for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n; ++i)
            s[pick(s.size())] ^= static_cast<char>(1 << (rng() % 8));
        break;
    case 1: // cut short
        s.resize(pick(s.size()));
        break;
    case 2: { // an extreme 16- or 32-bit value
        static const std::uint32_t values[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        std::size_t at = pick(s.size());
        std::uint32_t v = values[rng() % 9];
        int w = rng() % 2 ? 2 : 4;
        // Stored high byte first and clipped at the end of the file. With a width of 2 the low
        // half is written, so 0x10000 becomes 0000.
        for (int k = 0; k < w && at + k < s.size(); ++k)
            s[at + k] = static_cast<char>(v >> (8 * (w - 1 - k)));
        break;
    }
    case 3: // random bytes inserted
        s.insert(pick(s.size()), std::string(1 + pick(8), static_cast<char>(rng())));
        break;
    case 4: // a piece of the file repeated
    {
        std::size_t a = pick(s.size()), n = pick(64);
        s.insert(pick(s.size()), s.substr(a, n));
        break;
    }
    default: // random bytes overwritten
        for (int i = 0, n = 1 + static_cast<int>(rng() % 16); i < n; ++i)
            s[pick(s.size())] = static_cast<char>(rng());
    }
}

TEST(kld_fuzz, hostile_inputs_for_a_bounded_time)
{
    const std::vector<std::string> base = seeds();
    const std::vector<std::vector<std::string>> optsets = {{}, {"-a"}, {"-r=400"}, {"-a", "-g"}, {"-ar"}};
    {
        // Without this check a broken seed would go unnoticed, since the loop below accepts a
        // clean failure as a good result.
        linked l = link({{"a.r", base[0]}, {"b.r", base[1]}, {"lib", base[2]}}, {"-a", "a.r", "b.r", "-l=lib"});
        ASSERT_EQ(l.r.status, 0) << l.r.out; // the seeds themselves link
        ASSERT_TRUE(validmodule(l.mod));
    }
    std::mt19937 rng(20261227);
    auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int runs = 0;
    // At least 20 runs are made even when slow links use up the four seconds.
    while (std::chrono::steady_clock::now() < stop || runs < 20) {
        std::vector<std::string> files = base;
        for (int i = 0, n = 1 + static_cast<int>(rng() % 3); i < n; ++i)
            mutate(files[rng() % files.size()], rng);
        std::vector<std::string> args = optsets[rng() % optsets.size()];
        bool raw = false;
        // Must look at the options before the file names join them, because "a.r" contains an r as
        // well. Raw output has no module header, so validmodule and the size field at offset 4 do
        // not apply to it.
        for (auto &a : args)
            raw |= a.find('r') != std::string::npos;
        args.insert(args.end(), {"a.r", "b.r", "-l=lib"});
        linked l = link({{"a.r", files[0]}, {"b.r", files[1]}, {"lib", files[2]}}, args);
        ++runs;
        SCOPED_TRACE("run " + std::to_string(runs));
        ASSERT_FALSE(l.r.signaled) << l.r.err;
        ASSERT_FALSE(l.r.timedout);
        if (l.r.status == 0) {
            if (!raw) {
                ASSERT_TRUE(validmodule(l.mod));
                ASSERT_EQ(get32(l.mod, 4), l.mod.size());
            }
        } else {
            // A failing run has to explain itself on standard output, and its standard error must
            // not hold a sanitizer's "runtime error" report.
            ASSERT_NE(l.r.out.find("kld: error - "), std::string::npos) << l.r.out;
            ASSERT_EQ(l.r.err.find("runtime error"), std::string::npos) << l.r.err;
        }
    }
}

} // namespace
