// The debugging road from C source to the linker's files: a program with
// every kind of declaration, compiled with -g by kcc020 (kcc), assembled
// by kas020 (kas) and linked by kld -g after a root psect, gives a symbol
// data module that kmend and the module checker accept and a debug file
// whose records read back to the program's files, symbols, blocks and
// lines at the addresses the linker's map shows. The same program built
// without -g runs alike and has the same instructions.
#include "modwriter.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using ktest::get16;
using ktest::get32;

// Line numbers matter: the line records carry them.
const std::string program =
    "int gi;\n"                                                                // 1
    "static int si;\n"                                                         // 2
    "remote int ri;\n"                                                         // 3
    "extern int ext;\n"                                                        // 4
    "struct node { int val; struct node *next; } head;\n"                      // 5
    "union num { char c; short s; double d; } un;\n"                           // 6
    "enum colour { red, green = 5, blue } hue;\n"                              // 7
    "struct flags { unsigned ready:1; int level:4; unsigned mode:3; } fl;\n"   // 8
    "int grid[2][3];\n"                                                        // 9
    "char *names[4];\n"                                                        // 10
    "int (*handler)();\n"                                                      // 11
    "typedef struct node node_t;\n"                                            // 12
    "typedef int (*op_t)();\n"                                                 // 13
    "node_t *list;\n"                                                          // 14
    "op_t ops[2];\n"                                                           // 15
    "struct { char tag; long val; } anon;\n"                                   // 16
    "static int helper(a, b, c) int a; char b; struct node c; { }\n"           // 17
    "int params(p, q, r, s) register int p; register char *q; double r; short s;\n" // 18
    "{ register int n; int m; static int calls; { char inner; { double deep; } } }\n" // 19
    "int main() { int local; }\n"                                              // 20
    "char *msg = \"hello\";\n";                                                // 21

const std::string input = "#P\nt\n1\n#7\nt.c 12/27/26/22/40/00\n\n" + program + "#8\nt.c\n\n";

// The root psect: a program module that calls main and exits with its d0.
const std::string root = " psect cstart,0x0101,0x8001,1,8192,_cstart\n_cstart bsr.w main\n zorvik 1\n ends\n";

// The records in file order, by hand. Locations: a symbol that the map
// lists shows "=" when the record holds the map's value; other code and
// data places show their offset from the psect's code (C) or MEM (M) base;
// stack and register places show the number. Line and block records show
// their address from the function they belong to.
std::vector<std::string> expected()
{
    std::vector<std::string> r = {"header 2", "C+0 t.c:SC:12/27/26/22/40/00"};
    int n = 1;
    for (const char *b : {"int", "char", "long", "short", "unsigned char", "unsigned short", "unsigned long",
                          "unsigned int", "float", "double", "void", "???"})
        r.push_back(std::string("0 ") + b + ":t" + std::to_string(n++));
    std::vector<std::string> rest = {
        "= gi:V1", "M+4 si:v1", "= ri:V1",
        "0 node:T13=s8val:1,0,32;next:14=*13,32,32;", "= head:V13",
        "0 num:T15=u8c:2,0,8;s:4,0,16;d:10,0,64;", "= un:V15",
        "0 colour:T16=e4red:0,green:5,blue:6,", "= hue:V16",
        "0 flags:T17=s1ready:8,0,1;level:1,1,4;mode:8,5,3;", "= fl:V17",
        "= grid:V18=a0,1;19=a0,2;1", "= names:V20=a0,3;21=*2", "= handler:V22=*23=f1",
        "0 node_t:t24=13", "0 op_t:t25=22", "= list:V26=*24", "= ops:V27=a0,1;25",
        "= anon:V28=s6tag:2,0,8;val:1,16,32;",
        // a and b arrive in d0 and d1, c is pushed; the frame is 16.
        "C+0 helper:f23", "masks 0,0", "-8 a:s1", "-1 b:s2", "8 c:s13",
        "line 0x1100b helper+8", "{ helper+8", "} helper+8", "} helper+12",
        // p and q are moved to d4 and a2 (2 bytes each); the frame is 28.
        "= params:F23", "masks 1072,0", "4 p:R1", "10 q:R21", "8 r:s10", "18 s:s4",
        "line 0x12004 params+12", "{ params+12", "5 n:R1", "-24 m:s1", "M+92 calls:v1",
        "{ params+14", "-25 inner:s2", "{ params+16", "-34 deep:s10", "} params+18", "} params+20",
        "} params+22", "} params+34",
        "= main:F23", "masks 0,0", "line 0x14004 main+8", "{ main+8", "-8 local:s1", "} main+10",
        "} main+16",
        "= msg:V21", "eof", "eof"};
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}

struct mapinfo {
    uint32_t code = 0, mem = 0;                       // bases of the psect of t.r
    std::map<std::string, std::pair<std::string, uint32_t>> syms; // name: area and value
};

mapinfo readmap(const std::string &map)
{
    mapinfo m;
    const std::string head = "'t' psect from file: t.r\n\tC:";
    size_t at = map.find(head);
    if (at != std::string::npos) {
        m.code = uint32_t(std::stoul(map.substr(at + head.size(), 8), nullptr, 16));
        m.mem = uint32_t(std::stoul(map.substr(at + head.size() + 11, 8), nullptr, 16));
    }
    // Symbol entries: " %-9s %3s %08lx |", three to a line.
    std::istringstream in(map);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ws(line);
        std::string name, area, value, bar;
        while (ws >> name >> area >> value >> bar) {
            if (bar != "|" || value.size() != 8)
                break;
            m.syms[name] = {area, uint32_t(std::stoul(value, nullptr, 16))};
        }
    }
    return m;
}

// The records of a debug file read back, shown as expected() shows them;
// a walk that runs off its bytes ends with "truncated".
std::vector<std::string> walk(const std::string &dbg, const mapinfo &m)
{
    std::vector<std::string> out;
    size_t pos = 10;
    bool ok = true;
    auto need = [&](size_t n) {
        if (pos + n > dbg.size())
            ok = false;
        return ok;
    };
    auto word = [&]() -> uint32_t {
        pos = (pos + 1) & ~size_t(1);
        if (!need(2))
            return 0;
        pos += 2;
        return get16(dbg, pos - 2);
    };
    auto longw = [&]() -> uint32_t {
        pos = (pos + 1) & ~size_t(1);
        if (!need(4))
            return 0;
        pos += 4;
        return get32(dbg, pos - 4);
    };
    std::string fn;
    uint32_t fnaddr = 0;
    auto inside = [&](uint32_t a) { return fn + "+" + std::to_string(int32_t(a - fnaddr)); };
    while (ok && pos < dbg.size()) {
        uint32_t kind = word();
        if (!ok)
            break;
        switch (kind) {
        case 0:
            out.push_back("header " + std::to_string(word()));
            break;
        case 1: {
            uint32_t at = longw();
            char v[16];
            std::snprintf(v, sizeof v, "0x%x", unsigned(longw()));
            out.push_back(std::string("line ") + v + " " + inside(at));
            break;
        }
        case 2: {
            uint32_t loc = longw();
            size_t end = dbg.find('\0', pos);
            if (end == std::string::npos) {
                ok = false;
                break;
            }
            std::string s = dbg.substr(pos, end - pos);
            pos = end + 1;
            size_t colon = s.find(':');
            char cls = colon + 1 < s.size() ? s[colon + 1] : '?';
            std::string name = s.substr(0, colon), shown;
            auto sym = m.syms.find(name);
            bool code = cls == 'F' || cls == 'f' || cls == 'S';
            bool data = cls == 'V' || cls == 'v';
            if (code && sym != m.syms.end() && sym->second.first == "COD" && sym->second.second == loc)
                shown = "=";
            else if (data && sym != m.syms.end() && sym->second.first != "COD" && sym->second.second == loc + 0x8000)
                shown = "=";
            else if (code)
                shown = "C+" + std::to_string(int32_t(loc - m.code));
            else if (data)
                shown = "M+" + std::to_string(int32_t(loc + 0x8000 - m.mem));
            else
                shown = std::to_string(int32_t(loc));
            out.push_back(shown + " " + s);
            if (cls == 'F' || cls == 'f') {
                fn = name;
                fnaddr = loc;
                uint32_t a = word();
                uint32_t b = word();
                out.push_back("masks " + std::to_string(a) + "," + std::to_string(b));
            }
            break;
        }
        case 3:
        case 4:
            out.push_back(std::string(kind == 3 ? "{ " : "} ") + inside(longw()));
            break;
        case 5:
            out.push_back("eof");
            break;
        default:
            out.push_back("kind " + std::to_string(kind));
            ok = false;
            break;
        }
    }
    if (!ok)
        out.push_back("truncated");
    return out;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (auto &x : v)
        s += x + "\n";
    return s;
}

struct built {
    bool ok = false;
    std::string log, asmtext, module, stb, dbg, map, kmend;
    int kmendstatus = -1;
    ktest::runresult run;
};

built build(bool m68000, bool debug, const std::string &input = ::input, const std::vector<std::string> &opts = {})
{
    built b;
    ktest::tempdir dir;
    dir.write("t.i", input);
    dir.write("root.a", root);
    std::string cc = m68000 ? "kcc" : "kcc020", as = m68000 ? "kas" : "kas020";
    auto step = [&](const std::string &prog, const std::vector<std::string> &args) {
        auto r = ktest::run(prog, args, "", dir.path, 60);
        b.log += "$ " + prog + "\n" + r.out + r.err;
        return r;
    };
    std::vector<std::string> ccargs = opts;
    ccargs.insert(ccargs.end(), {"-s", "-o=t.a", "t.i"});
    if (debug)
        ccargs.insert(ccargs.begin(), "-g");
    if (step(cc, ccargs).status != 0 || step(as, {"-q", "-O=t.r", "t.a"}).status != 0 ||
        step(as, {"-q", "-O=root.r", "root.a"}).status != 0)
        return b;
    std::vector<std::string> ldargs = {"-m", "-s", "-o=prog", "root.r", "t.r"};
    if (debug)
        ldargs.insert(ldargs.begin(), "-g");
    auto ld = step("kld", ldargs);
    if (ld.status != 0)
        return b;
    b.map = ld.out;
    b.asmtext = dir.read("t.a");
    b.module = dir.read("prog");
    if (debug) {
        if (!dir.exists("prog.stb") || !dir.exists("prog.dbg"))
            return b;
        b.stb = dir.read("prog.stb");
        b.dbg = dir.read("prog.dbg");
        auto k = step("kmend", {"prog.stb"});
        b.kmend = k.out + k.err;
        b.kmendstatus = k.status;
    }
    b.run = ktest::run("zrun", {m68000 ? "--cpu=68000" : "--cpu=68020", "prog"}, "", dir.path, 60);
    b.ok = true;
    return b;
}

// The instruction and data lines of an output: its debug lines left out.
std::string withoutdebug(const std::string &text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind(" debug.", 0) != 0)
            out += line + "\n";
    return out;
}

TEST(KccDebugFile, EveryDeclarationKindReadsBack)
{
    for (bool m68000 : {false, true}) {
        SCOPED_TRACE(m68000 ? "kcc" : "kcc020");
        built g = build(m68000, true);
        ASSERT_TRUE(g.ok) << g.log;

        EXPECT_TRUE(ktest::validmodule(g.module));
        EXPECT_TRUE(ktest::validmodule(g.stb));
        EXPECT_EQ(g.kmendstatus, 0) << g.kmend;
        EXPECT_NE(g.kmend.find("Calculated parity matches header parity"), std::string::npos) << g.kmend;
        EXPECT_NE(g.kmend.find("Calculated CRC matches module CRC"), std::string::npos) << g.kmend;

        ASSERT_GE(g.dbg.size(), 10u);
        EXPECT_EQ(get32(g.dbg, 0), 0xBEEFCAFEu);
        EXPECT_EQ(get16(g.dbg, 4), 0u);
        EXPECT_EQ(get32(g.dbg, 6), get32(g.module, g.module.size() - 4));

        mapinfo m = readmap(g.map);
        ASSERT_NE(m.code, 0u) << g.map;
        EXPECT_EQ(joined(walk(g.dbg, m)), joined(expected())) << g.map;
    }
}

TEST(KccDebugFile, DebugRecordsChangeNoInstruction)
{
    for (bool m68000 : {false, true}) {
        SCOPED_TRACE(m68000 ? "kcc" : "kcc020");
        built g = build(m68000, true), plain = build(m68000, false);
        ASSERT_TRUE(g.ok) << g.log;
        ASSERT_TRUE(plain.ok) << plain.log;
        // -g adds only its head and end label to the string area.
        std::string want = plain.asmtext;
        size_t at = want.find("_11 dc.b ");
        ASSERT_NE(at, std::string::npos) << want;
        want.insert(at, " dc.w 0x4afb\n dc.w _12-*-2\n");
        at = want.find("\n ends\n", at);
        ASSERT_NE(at, std::string::npos);
        want.insert(at + 1, "_12\n");
        EXPECT_EQ(withoutdebug(g.asmtext), want);

        for (auto *r : {&g.run, &plain.run}) {
            EXPECT_FALSE(r->timedout);
            EXPECT_FALSE(r->signaled) << r->err;
        }
        EXPECT_EQ(g.run.status, plain.run.status) << g.run.err;
        EXPECT_EQ(g.run.out, plain.run.out);
        EXPECT_EQ(g.run.err, plain.run.err);
    }
}

TEST(KccDebugFile, FpRegisterVariablesAndTheFpMask)
{
    // In-line 68881 code: the function record's second word is the fp
    // save mask, fp2 and fp3 in bits 5 and 4; the registers show as 16 up.
    // The entry is link, fmovem and movem (4 bytes each), the exit fmovem
    // with a displacement (6), unlk and rts.
    const std::string src = "#P\nt\n1\n#7\nt.c\n\nint main() { register double d; register float f; }\n";
    built g = build(false, true, src, {"-t881"});
    ASSERT_TRUE(g.ok) << g.log;
    std::vector<std::string> want = expected();
    want.resize(14);
    want[1] = "C+0 t.c:SC:00/00/00/00/00/00";
    for (const char *r : {"= main:F13=f1", "masks 0,48", "line 0x1004 main+12", "{ main+12", "18 d:R10",
                          "19 f:R9", "} main+12", "} main+22", "eof"})
        want.push_back(r);
    EXPECT_EQ(joined(walk(g.dbg, readmap(g.map))), joined(want));
    EXPECT_EQ(get32(g.dbg, 6), get32(g.module, g.module.size() - 4));
}

} // namespace
