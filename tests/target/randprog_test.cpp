// Random expression programs built by kcc020 and kcc and run on zrun,
// against the same text built by the cross compiler under qemu. The
// environment variable ZTEST_RANDPROGS sets the number of programs (each
// of 12 functions), ZTEST_SEED the first seed and ZTEST_JOBS the runs at
// once in each of the four shards; bench/randprog.sh makes a longer run. A mismatch names the seed and prints the smallest program
// found that still shows it.
#include "cprog.h"
#include "randprog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#ifndef ZRAND_PROGRAMS
#define ZRAND_PROGRAMS 100
#endif

namespace {

constexpr int shards = 4;

long envnum(const char *name, long dflt)
{
    const char *v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : dflt;
}

std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The program seed's build b against the reference; "" when they agree.
std::string differs(const std::string &src, const ztest::cbuild &b, ztest::refrun *refout = nullptr)
{
    auto want = ztest::runref(ztest::withprelude(src));
    if (!want.built)
        return "the reference could not build it:\n" + want.log;
    if (refout)
        *refout = want;
    return ztest::rundiff(want, ztest::runc(ztest::withprelude(src), b));
}

// The first function whose checksum line differs (-1 when none does).
int firstbad(const std::string &want, const std::string &got)
{
    auto w = lines(want), g = lines(got);
    for (std::size_t i = 0; i < w.size(); ++i)
        if (i >= g.size() || w[i] != g[i])
            return int(i);
    return -1;
}

// The smallest program that still differs: the failing function alone
// (for a failed build, the first function that fails alone), then
// without each statement in turn whose leaving out keeps it sound.
std::string shrink(const ztest::randprogram &p, int f, const ztest::cbuild &b)
{
    std::string why;
    auto bad = [&](const std::string &t) {
        auto d = differs(t, b);
        if (!d.empty())
            why = d;
        return !d.empty();
    };
    if (f < 0)
        for (int g = 0; g < p.funcs() && f < 0; ++g)
            if (bad(ztest::programtext(p, {g})))
                f = g;
    if (f < 0 || !bad(ztest::programtext(p, {f})))
        return ztest::programtext(p); // fails only with the others
    std::string best = ztest::programtext(p, {f}), bestwhy = why;
    std::vector<int> drop;
    for (int i = p.stmts(f) - 1; i >= 0; --i) {
        auto d = drop;
        d.push_back(i);
        if (!ztest::sound(p, f, d))
            continue;
        auto t = ztest::programtext(p, {f}, d);
        if (bad(t)) {
            drop = d;
            best = t;
            bestwhy = why;
        }
    }
    return best + "\nwhich gives:\n" + bestwhy.substr(0, 2000);
}

class randprogs : public testing::TestWithParam<int> {};

TEST_P(randprogs, agree_with_the_reference)
{
    if (auto why = ztest::refmissing(); !why.empty())
        GTEST_SKIP() << why;
    const long count = envnum("ZTEST_RANDPROGS", ZRAND_PROGRAMS);
    const long seed0 = envnum("ZTEST_SEED", 1);
    const bool ready = ztest::cprogskip().empty();
    std::vector<long> seeds;
    for (long i = GetParam(); i < count; i += shards)
        seeds.push_back(seed0 + i);
    std::mutex m;
    std::vector<std::string> faults;
    int shrunk = 0, toocomplex = 0;
    auto builds = ztest::allbuilds();
    ztest::parallel(int(seeds.size()), [&](int i) {
        long seed = seeds[i];
        auto p = ztest::makeprogram(std::uint64_t(seed));
        std::string src = ztest::programtext(p);
        auto want = ztest::runref(ztest::withprelude(src));
        std::string fault;
        if (!want.built || want.run.status != 0 || want.run.out != ztest::expected(p)) {
            // The generator's own values are C's: a program the reference
            // runs otherwise is the generator's fault.
            fault = "seed " + std::to_string(seed) + ": the reference disagrees with the generator\n" + want.log +
                    want.run.err + "\n" + src;
        } else if (ready) {
            // Each program goes through both compilers, in one of the four
            // modes by turn.
            for (bool m68000 : {false, true}) {
                auto b = builds[(m68000 ? 4 : 0) + seed % 4];
                b.timeout = 10; // each program runs in well under a second
                auto got = ztest::runc(ztest::withprelude(src), b);
                auto d = ztest::rundiff(want, got);
                if (d.empty())
                    continue;
                if (!got.built && got.log.find("compiler error - expression too complex") != std::string::npos) {
                    // Out of scratch address registers, as the compiler
                    // may be: not provable, but no fault.
                    std::lock_guard<std::mutex> g(m);
                    ++toocomplex;
                    continue;
                }
                int f = got.built ? firstbad(want.run.out, got.run.out) : -1;
                // Shrinking builds and runs many programs: only the first
                // few faults of a shard are shrunk.
                bool doshrink;
                {
                    std::lock_guard<std::mutex> g(m);
                    doshrink = shrunk++ < 3;
                }
                std::string small = doshrink ? shrink(p, f, b)
                                              : "(not shrunk: ZTEST_SEED=" + std::to_string(seed) +
                                                    " ZTEST_RANDPROGS=1 runs it alone)\n";
                fault += "seed " + std::to_string(seed) + ", " + ztest::buildname(b) +
                         (f >= 0 ? ", function f" + std::to_string(f) : "") + ":\n" + d.substr(0, 2000) +
                         "\nsmallest program showing it:\n" + small + "\n";
            }
        }
        if (!fault.empty()) {
            std::lock_guard<std::mutex> g(m);
            faults.push_back(fault);
        }
    }, int(envnum("ZTEST_JOBS", 2)));
    for (auto &f : faults)
        ADD_FAILURE() << f;
    if (toocomplex)
        std::printf("%d builds refused an expression as too complex\n", toocomplex);
    if (!ready)
        GTEST_SKIP() << "only the generator checked against the reference; " << ztest::cprogskip();
}

INSTANTIATE_TEST_SUITE_P(shard, randprogs, testing::Range(0, shards));

} // namespace
