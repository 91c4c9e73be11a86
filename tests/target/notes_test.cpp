// The length notes of compiled code against the bytes the assembler puts
// out: kopt shortens branches by the noted lengths (4 for a line without
// a note), so every instruction line must count exactly what kas020 or
// kas assembles for it. Lines that the compilers write without a note by
// design (frame entry and exit, register saves, parameter moves at
// entry, the lea that moves sp, the switch dispatch, trap calls) and the
// directives are left out.
#include "cprog.h"
#include "randprog.h"

#include <gtest/gtest.h>

#include <map>
#include <cctype>
#include <sstream>

namespace {

struct srcline {
    std::string label, mnem, opnds;
    int note = -1; // the length note, -1 when none
};

bool digits(const std::string &s, std::size_t from, std::size_t to)
{
    if (from >= to || to > s.size())
        return false;
    for (std::size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

bool hexdigits(const std::string &s, std::size_t from, std::size_t to)
{
    if (from >= to || to > s.size())
        return false;
    for (std::size_t i = from; i < to; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i])) || std::isupper(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

srcline parse(const std::string &l)
{
    srcline s;
    std::string t = l;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
        t.pop_back();
    // The note: a blank, ':' and digits at the end of the line.
    auto colon = t.rfind(':');
    if (colon != std::string::npos && colon > 0 && std::isspace(static_cast<unsigned char>(t[colon - 1])) &&
        digits(t, colon + 1, t.size())) {
        s.note = std::stoi(t.substr(colon + 1));
        t.resize(colon);
    }
    std::istringstream in(t);
    if (!t.empty() && t[0] != ' ' && t[0] != '\t')
        in >> s.label;
    in >> s.mnem;
    std::getline(in >> std::ws, s.opnds);
    return s;
}

bool starts(const std::string &s, const char *p)
{
    return s.rfind(p, 0) == 0;
}

bool directive(const std::string &m)
{
    static const char *const ds[] = {"psect", "nam", "ttl", "vsect", "ends", "align", "equ", "fail", "opt"};
    for (auto d : ds)
        if (m == d)
            return true;
    return starts(m, "ds.") || starts(m, "dc.") || starts(m, "dz.") || starts(m, "debug.");
}

// Lines written without a note by design, told by their form.
bool unnotedkind(const srcline &s, bool entry)
{
    const std::string &m = s.mnem, &o = s.opnds;
    if (m == "link" || m == "unlk" || m == "tcall")
        return true;
    if ((starts(m, "movem") || starts(m, "fmovem")) && o.find("#_") != std::string::npos)
        return true;
    if (m == "lea" && o.size() > 7 && o.compare(o.size() - 7, 7, "(sp),sp") == 0)
        return true;
    if ((starts(m, "move") || m == "jmp") && o.find("(pcr,") != std::string::npos)
        return true;
    // A move of d0 or d1 into a register, or a movea from "N+_F(sp)".
    bool fromreg = o.size() == 5 && o[0] == 'd' && (o[1] == '0' || o[1] == '1') && o[2] == ',' &&
                   (o[3] == 'a' || o[3] == 'd') && o[4] >= '0' && o[4] <= '7';
    auto plus = o.find("+_");
    bool fromframe = plus != std::string::npos && o.size() > 8 && o.compare(o.size() - 7, 4, "(sp)") == 0 &&
                     o.compare(o.size() - 3, 2, ",a") == 0 && digits(o, plus + 2, o.size() - 7);
    return entry && starts(m, "move") && (fromreg || fromframe);
}

// Assembles asmtext with the listing and returns one line per mismatch
// ("line N: text: noted A, assembled B"), or the assembler's messages
// when it reports errors.
std::string notecheck(const std::string &asmtext, bool m68000)
{
    ktest::tempdir dir;
    dir.write("t.a", asmtext);
    auto r = ktest::run(m68000 ? "kas" : "kas020", {"-L", "-O=t.r", "t.a"}, "", dir.path);
    if (r.status != 0) {
        // Only the errors, each with the line it names.
        std::string errs;
        std::istringstream in(r.out);
        int shown = 0;
        for (std::string l, prev; std::getline(in, l) && shown < 40; prev = l)
            if (prev.find("*** error") != std::string::npos) {
                errs += prev + "\n" + l + "\n";
                ++shown;
            }
        return "the assembler failed:\n" + errs + r.err;
    }
    std::vector<std::string> src;
    {
        std::istringstream in(asmtext);
        for (std::string l; std::getline(in, l);)
            src.push_back(l);
    }
    // The psect's location after each listed line that shows one: a
    // located line of the psect, or the value of a vsect or ends line at
    // its level.
    // Listing lines: five digits of line number, then a location of 4
    // to 8 hexadecimal digits followed by a blank or '=' (a located
    // line), or a second blank and an 8-digit value (vsect, ends).
    std::vector<std::pair<int, long>> at; // source line, psect location
    int depth = 0;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
        if (!digits(l, 0, 5) || l.size() < 11 || l[5] != ' ')
            continue;
        bool isloc = false;
        std::size_t from = 6, to = 6;
        if (l[6] == ' ' && l.size() > 15 && hexdigits(l, 7, 15) && l[15] == ' ')
            from = 7, to = 15;
        else {
            while (to < l.size() && to < 14 && hexdigits(l, to, to + 1))
                ++to;
            isloc = to - from >= 4 && to < l.size() && (l[to] == ' ' || l[to] == '=');
            if (!isloc)
                continue;
        }
        int n = std::stoi(l.substr(0, 5));
        long loc = std::stol(l.substr(from, to - from), nullptr, 16);
        if (n < 1 || n > int(src.size()))
            continue;
        auto s = parse(src[n - 1]);
        if (s.mnem == "vsect") {
            if (depth++ == 0)
                at.push_back({n, loc});
        } else if (s.mnem == "ends") {
            if (--depth <= 0)
                at.push_back({n, loc});
        } else if (isloc && depth == 0)
            at.push_back({n, loc});
    }
    std::string bad;
    bool entry = false;
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
        auto s = parse(src[at[i].first - 1]);
        if (s.mnem.empty() || s.mnem[0] == '*' || directive(s.mnem)) {
            // A noted data line (a switch table entry) still counts.
            if (s.note < 0 || s.mnem == "equ")
                continue;
        }
        if (starts(s.mnem, "movem") && s.opnds.find(",-(sp)") != std::string::npos)
            entry = true;
        else if (!unnotedkind(s, entry))
            entry = false;
        long len = at[i + 1].second - at[i].second;
        bool skip = s.note < 0 && unnotedkind(s, entry || starts(s.mnem, "movem"));
        long want = s.note >= 0 ? s.note : 4;
        if (!skip && len != want)
            bad += "line " + std::to_string(at[i].first) + ": " + src[at[i].first - 1] + ": noted " +
                   std::to_string(want) + ", assembled " + std::to_string(len) + "\n";
    }
    return bad;
}

// The check itself on lines written by hand, through kas020.
TEST(lengthnotes, the_check_finds_wrong_and_missing_notes)
{
    if (auto m = ztest::missingtools(std::vector<std::string>{"kas020"}); !m.empty())
        GTEST_SKIP() << "not built yet: " << m;
    const std::string prog = " psect t,0,0,1,0,0\n"
                             " nam t\n"
                             "main:  link a5,#0\n"
                             " movem.l #_1!1,-(sp)\n"
                             " move.l d0,d4\n"
                             " move.l #_3,d0 :6\n"
                             " moveq #1,d0 :2\n"
                             "_4\n"
                             " vsect\n"
                             "x ds.l 1\n"
                             " ends\n"
                             " move.l #100000,d1\n"      // 6 bytes, no note
                             " divs.w #10,d0 :6\n"       // 4 bytes
                             " move.l 4(a0),d1\n"
                             " lea 8(sp),sp\n"
                             " tcall T$Math1,T$FAdd\n"
                             " move.l d0,d5\n"           // not at entry: 2 bytes
                             " unlk a5\n"
                             " rts :2\n"
                             "_1 equ 0x00000000 :0\n"
                             "_3 equ 0xffffffc0 :0\n"
                             "T$Math1 equ 13\n"
                             "T$FAdd equ 1\n"
                             " ends\n";
    EXPECT_EQ(notecheck(prog, false), "line 12:  move.l #100000,d1: noted 4, assembled 6\n"
                                      "line 13:  divs.w #10,d0 :6: noted 6, assembled 4\n"
                                      "line 17:  move.l d0,d5: noted 4, assembled 2\n");
}

// Compiled programs: the run table's and random ones, by both compilers
// with and without the register cache.
TEST(lengthnotes, compiled_code_counts_what_is_assembled)
{
    if (auto why = ztest::compilerskip(); !why.empty())
        GTEST_SKIP() << why;
    std::vector<std::pair<std::string, std::string>> progs;
    for (auto f : {"intops.c", "narrow.c", "divmod.c", "shifts.c", "compound.c", "incdec.c", "cond.c", "loops.c",
                   "spill.c", "spillnarrow.c", "calls.c"})
        progs.push_back({f, ztest::withprelude(ztest::cprogfile(f))});
    // Forms whose lengths are easy to count wrong: word divides by
    // immediates, byte and word immediates to memory, long immediates,
    // indexed and remote operands.
    progs.push_back({"immediates",
                     "#ifdef __GNUC__\n#define remote\n#endif\n"
                     "short s = -1234; unsigned short us = 999; char c = 5; int a[4]; remote char big[70000];\n"
                     "main() { register int i; i = 2; s = s / 10; s = s % 7; us = us / 9; us = us % 11;\n"
                     "  c = c * 3; a[i] = 100000; a[i + 1] |= 256; big[i] = 1; big[65540] = c;\n"
                     "  return s + us + c + a[3] + big[2]; }\n"});
    for (int seed = 1; seed <= 4; ++seed)
        progs.push_back({"random seed " + std::to_string(seed),
                         ztest::withprelude(ztest::programtext(ztest::makeprogram(std::uint64_t(seed))))});
    std::vector<ztest::cbuild> builds = {{false, {}}, {false, {"-c"}}, {true, {}}, {true, {"-c"}}};
    std::vector<std::string> out(progs.size() * builds.size());
    ztest::parallel(int(out.size()), [&](int i) {
        auto &p = progs[i / builds.size()];
        auto &b = builds[i % builds.size()];
        std::string log;
        auto text = ztest::compilec(p.second, b, log);
        // A random program the compiler refuses as too complex shows no
        // notes, as in the random run test: not a fault here.
        bool random = p.first.compare(0, 6, "random") == 0;
        if (text.empty() && random && log.find("compiler error - expression too complex") != std::string::npos)
            return;
        std::string d = text.empty() ? "the compiler failed:\n" + log : notecheck(text, b.m68000);
        if (!d.empty())
            out[i] = p.first + ", " + ztest::buildname(b) + ":\n" + d;
    });
    for (auto &o : out)
        EXPECT_EQ(o, "");
}

} // namespace

namespace {

// Floating code in every math mode: the 68881 lines with their immediates
// of every size, the routine calls and the moves of doubles as pairs.
// Calls of functions other than the math routines are left to the test
// above.
TEST(lengthnotes, floating_code_counts_what_is_assembled)
{
    if (auto why = ztest::compilerskip(); !why.empty())
        GTEST_SKIP() << why;
    const std::string src =
        "double d, e, *pd; float f, g; int i; unsigned u; short s; char c;\n"
        "double one(x) double x; { return x; }\n"
        "t() { register double r; register float q; d = e + 1.5; f = g * 2.5; f = f - 1; d = d / e;\n"
        " d = -d; i = d; u = d; u = f; d = u; f = i; d = f; f = d; s = d; c = f; d = s; f = c;\n"
        " if (d < e) i = 1; if (d == 0.0) i = 2; if (f) i = 3; if (f >= g) i = 4; d++; e = d--; f += d; g *= 3;\n"
        " d = i ? d : e; r = d; r++; r += e; q = f; q = q * g; pd = &d; *pd = pd[1] + 0.0; d = one(r) + q;\n"
        " d = 0.0; f = 0.0; d = 1e300; f = 1e-30; e = d * (e + (d * (e + (d * (e - d))))); }\n";
    std::vector<ztest::cbuild> builds = {{false, {}}, {false, {"-t"}}, {false, {"-t881"}}, {true, {}}, {true, {"-t"}}};
    for (auto &b : builds) {
        std::string log;
        auto text = ztest::compilec(src, b, log);
        ASSERT_FALSE(text.empty()) << ztest::buildname(b) << "\n" << log;
        std::string d = notecheck(text, b.m68000);
        std::string kept;
        std::istringstream in(d);
        for (std::string l; std::getline(in, l);)
            if (l.find(" bsr ") == std::string::npos || l.find("_T$") != std::string::npos)
                kept += l + "\n";
        EXPECT_EQ(kept, "") << ztest::buildname(b);
    }
}

} // namespace
