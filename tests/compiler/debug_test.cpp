// Debug records under -g, for kcc020 and kcc: the exact forms of the
// header, file, line and symbol records, the locations and type texts of
// every kind of declaration, and long names and types kept within the
// assembler's line limit. Every expected record is worked out by hand.
#include "asmcheck.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

const char *const builds[] = {"kcc020", "kcc"};
std::string assembler(const std::string &p) { return p == "kcc020" ? "kas020" : "kas"; }

const std::string head = "#P\nm\n1\n#7\nt.c\n\n";
const std::string psect = " psect m,0,0,1,0,0\n nam m\n";

// The header, the file record of t.c without a date and the base types
// that follow the first file record: the start of every -g output here.
const std::string start =
    psect +
    " debug.w 0,2\n"
    " debug.w 2\n debug.l *\n debug.b \"t.c:SC:00/00/00/00/00/00\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"int:t1\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"char:t2\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"long:t3\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"short:t4\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"unsigned char:t5\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"unsigned short:t6\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"unsigned long:t7\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"unsigned int:t8\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"float:t9\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"double:t10\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"void:t11\",0\n"
    " debug.w 2\n debug.l 0\n debug.b \"???:t12\",0\n";

struct compiled {
    std::string out;
    int status;
};

compiled compile(const std::string &prog, const std::string &in, std::vector<std::string> opts = {})
{
    ktest::tempdir dir;
    opts.insert(opts.begin(), "-g");
    auto r = ktest::run(prog, opts, in, dir.path, 20);
    return {r.out, r.status};
}

// The debug records of an output, one line each: a symbol record as its
// location, a blank and its string (continuation lines joined, escapes
// taken); a line record as "line" and its value; blocks as "{" and "}";
// the end of a file as "eof"; the words after a function record as
// "masks" and the words. The header, the first file record and the base
// types are left out when skipstart is set.
std::vector<std::string> records(const std::string &out, bool skipstart = true)
{
    std::vector<std::string> recs;
    std::istringstream in(out);
    std::string line;
    int kind = -1;
    while (std::getline(in, line)) {
        if (line.rfind(" debug.w ", 0) == 0) {
            std::string v = line.substr(9);
            if (v.find(',') != std::string::npos) {
                recs.push_back(v == "0,2" ? "header" : "masks " + v);
                continue;
            }
            kind = std::stoi(v);
            if (kind == 3)
                recs.push_back("{");
            else if (kind == 4)
                recs.push_back("}");
            else if (kind == 5)
                recs.push_back("eof");
        } else if (line.rfind(" debug.l ", 0) == 0) {
            std::string v = line.substr(9);
            if (kind == 1)
                recs.push_back("line " + v.substr(2));
            else if (kind == 2)
                recs.push_back(v + " ");
        } else if (line.rfind(" debug.b \"", 0) == 0) {
            size_t end = line.rfind('"');
            for (size_t i = 10; i < end; i++) {
                if (line[i] == '\\')
                    i++;
                recs.back() += line[i];
            }
        }
    }
    if (skipstart && recs.size() >= 14 && recs[0] == "header")
        recs.erase(recs.begin(), recs.begin() + 14);
    return recs;
}

std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (auto &x : v)
        s += x + "\n";
    return s;
}

TEST(KccDebug, ExactForms)
{
    for (std::string p : builds) {
        SCOPED_TRACE(p);
        // A global int: the record of its storage, right after it.
        compiled c = compile(p, head + "int x;\n");
        EXPECT_EQ(c.out, start + " vsect\nx:  ds.l 1\n debug.w 2\n debug.l x\n debug.b \"x:V1\",0\n"
                                 " ends\n debug.w 5\n ends\n");
        EXPECT_EQ(c.status, 0);

        // A struct tag: int a at bit 0 of 32 bits, char b on a continued
        // line at bit 32 of 8; the size 6 is even for the int.
        c = compile(p, head + "struct s { int a; char b; };\n");
        EXPECT_EQ(c.out, start + " debug.w 2\n debug.l 0\n debug.b \"s:T13=s6a:1,0,32;\"\n"
                                 " debug.b \"b:2,32,8;\",0\n debug.w 5\n ends\n");

        // A function declared on line 10 at column 5: its line record
        // after the entry, its record before the label, and the masks.
        c = compile(p, head + std::string(9, '\n') + "     f() {}\n", {"-s"});
        std::string body = " ttl f\n debug.w 2\n debug.l f\n debug.b \"f:F13=f1\",0\n debug.w _1,0\n"
                           "f:  link a5,#0\n movem.l #_1!1,-(sp)\n debug.w 1\n debug.l *,0xa005\n"
                           " debug.w 3\n debug.l *\n debug.w 4\n debug.l *\n_3\n unlk a5\n rts :2\n"
                           "_1 equ 0x00000000 :0\n_2 equ 0x0000000c :0\n debug.w 4\n debug.l *\n";
        EXPECT_EQ(c.out, start + body + " debug.w 5\n ends\n");

        // A file record with a date, an included host path and its end.
        c = compile(p, "#P\nm\n1\n#7\nt.c 12/27/26/22/40/00\n\n#7\nC:\\src\\inc\\defs.h 01/02/03/04/05/06\n\n"
                       "#8\nt.c\n\nint y;\n");
        std::string s = c.out;
        std::string first = psect + " debug.w 0,2\n debug.w 2\n debug.l *\n debug.b \"t.c:SC:12/27/26/22/40/00\",0\n";
        EXPECT_EQ(s.substr(0, first.size()), first);
        EXPECT_NE(s.find(" debug.w 2\n debug.l *\n debug.b \"/dd/defs/defs.h:SC:01/02/03/04/05/06\",0\n"
                         " debug.w 5\n vsect\n"),
                  std::string::npos)
            << s;
        // The base types follow the first file record alone.
        EXPECT_EQ(records(s, false).size(), 1u + 13 + 1 + 1 + 1 + 1) << s;
    }
}

struct declcase {
    std::string name;
    std::string src;
    std::vector<std::string> recs; // records after the base types
    std::vector<std::string> opts = {};
    bool only020 = false;
};

// Line records of a body, in code order, as line x 4096 + column: the
// function at its declarator, the assignment, the loop body, the loop
// test after it at the condition's position, and the return at its value.
TEST(KccDebug, StatementLines)
{
    const std::string src = "int x;\nf(a) int a; {\n x = a;\n while (x)\n  x--;\n return x;\n}\n";
    for (std::string p : builds) {
        SCOPED_TRACE(p);
        compiled c = compile(p, head + src, {"-s"});
        EXPECT_EQ(c.status, 0) << c.out;
        std::vector<std::string> lines;
        std::istringstream in(c.out);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(" debug.l *,", 0) == 0)
                lines.push_back(l.substr(11));
        EXPECT_EQ(lines, (std::vector<std::string>{"0x2000", "0x3001", "0x5002", "0x4008", "0x6008"})) << c.out;
    }
}

TEST(KccDebug, LocationsAndTypes)
{
    // Label numbers in a function without -t881: the register mask _1,
    // the frame _2, the stack amount _3, the exit _4; the next ones go to
    // statics.
    std::vector<declcase> cases = {
        {"file-level classes", "int g; static int s; remote int r; static remote char rs[3]; extern int e;\n",
         {"g g:V1", "s s:v1", "r r:V1", "rs rs:v13=a0,2;2", "eof"}},
        {"a pointer to a char array of 10, then again",
         "char (*pa)[10]; char (*pb)[10];\n", {"pa pa:V13=*14=a0,9;2", "pb pb:V13", "eof"}},
        {"arrays of arrays share their inner list", "int m[2][3]; int n[3]; int k[4][3];\n",
         {"m m:V13=a0,1;14=a0,2;1", "n n:V14", "k k:V15=a0,3;14", "eof"}},
        {"pointer to a function and a function returning a pointer", "int (*fp)(); char *(*fq)();\n",
         {"fp fp:V13=*14=f1", "fq fq:V15=*16=f17=*2", "eof"}},
        {"union and enum", "union u { char c; double d; } uu; enum e { A, B = 5, C } ev;\n",
         {"0 u:T13=u8c:2,0,8;d:10,0,64;", "uu uu:V13", "0 e:T14=e4A:0,B:5,C:6,", "ev ev:V14", "eof"}},
        {"bit-fields count as int or unsigned",
         "struct f { unsigned r:1; int l:4; unsigned m:3; int w:12; } fl;\n",
         {"0 f:T13=s4r:8,0,1;l:1,1,4;m:8,5,3;w:1,8,12;", "fl fl:V13", "eof"}},
        {"a struct that points to itself", "struct n { int v; struct n *next; } h;\n",
         {"0 n:T13=s8v:1,0,32;next:14=*13,32,32;", "h h:V13", "eof"}},
        {"nested and anonymous structs", "struct o { struct { char a; short b; } in; int k[2]; } ob;\n",
         {"0 o:T13=s12in:14=s4a:2,0,8;b:4,16,16;,0,32;k:15=a0,1;1,32,64;", "ob ob:V13", "eof"}},
        {"typedefs", "typedef int myint; myint mi; typedef char *str; str sp, sa[2]; typedef str st2; st2 s2;\n",
         {"0 myint:t13=1", "mi mi:V13", "0 str:t14=15=*2", "sp sp:V14", "sa sa:V16=a0,1;14", "0 st2:t17=14",
          "s2 s2:V17", "eof"}},
        {"a typedef of a struct", "typedef struct { int a; } S; S v; S *pv;\n",
         {"0 S:t13=14=s4a:1,0,32;", "v v:V13", "pv pv:V15=*13", "eof"}},
        {"autos, statics and registers in blocks", "f() { int a; char c; static int s; register int r; register char *p; { short i; } }\n",
         {"f f:F13=f1", "masks _1,0", "line 0x1000", "{", "4-_2 a:s1", "3-_2 c:s2", "_4 s:v1", "4 r:R1",
          "10 p:R14=*2", "{", "0-_2 i:s4", "}", "}", "}", "eof"}},
        {"parameters of every class", "static f(a, b, c, d, e) char b; struct { int x; } c; register int d; register char *e; {}\n",
         {"f f:f13=f1", "masks _1,0", "8-_2 a:s1", "15-_2 b:s2", "8 c:s14=s4x:1,0,32;", "4 d:R1", "10 e:R15=*2",
          "line 0x1007", "{", "}", "}", "eof"}},
        {"a double argument fills both registers", "f(d, i) double d; int i; {}\n",
         {"f f:F13=f1", "masks _1,0", "8-_2 d:s10", "8 i:s1", "line 0x1000", "{", "}", "}", "eof"}},
        {"fp register variables", "f() { register double d; register float x; }\n",
         {"f f:F13=f1", "masks _2,_1", "line 0x1000", "{", "18 d:R10", "19 x:R9", "}", "}", "eof"}, {"-t881"}, true},
        {"a struct's records go with its scope",
         "f() { struct t { int a; } x; } g() { struct t { char b; } y; struct t *p; }\n",
         {"f f:F13=f1", "masks _1,0", "line 0x1000", "{", "0 t:T14=s4a:1,0,32;", "4-_2 x:s14", "}", "}",
          "g g:F13", "masks _4,0", "line 0x101f", "{", "0 t:T15=s1b:2,0,8;", "7-_5 y:s15", "2-_5 p:s16=*15",
          "}", "}", "eof"}},
        {"a typedef's records go with its scope",
         "f() { typedef short h; h a; } g() { typedef char h; h b; }\n",
         {"f f:F13=f1", "masks _1,0", "line 0x1000", "{", "0 h:t14=4", "6-_2 a:s14", "}", "}", "g g:F13",
          "masks _4,0", "line 0x101e", "{", "0 h:t15=2", "7-_5 b:s15", "}", "}", "eof"}},
    };
    for (std::string p : builds) {
        for (auto &c : cases) {
            if (c.only020 && p != "kcc020")
                continue;
            SCOPED_TRACE(p + ": " + c.name);
            std::vector<std::string> opts = c.opts;
            opts.push_back("-s");
            compiled r = compile(p, head + c.src, opts);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(joined(records(r.out)), joined(c.recs));
            EXPECT_EQ(kcctest::asmfail(assembler(p), r.out), "");
        }
    }
}

TEST(KccDebug, LongTextsStayWithinTheLineLimit)
{
    // Twelve dimensions, two members of 200-character names, a file name
    // of 400 characters and structs nested thirty deep: every record goes
    // on over continuation lines that the assemblers read, and reads back
    // whole.
    std::string dims, dimtext;
    for (int i = 1; i <= 12; i++) {
        dims += "[" + std::to_string(i) + "]";
        dimtext += std::to_string(12 + i) + "=a0," + std::to_string(i - 1) + ";";
    }
    std::string m(200, 'm'), n(200, 'n'), file = std::string(400, 'd') + "/x.h";
    // Thirty anonymous structs one inside the next, each described where
    // its member is: the innermost gets the highest number.
    std::string nest = "int a;", nesttext = "a:1,0,32;";
    for (int i = 29; i >= 0; i--) {
        nest = "struct { " + nest + " } " + (i ? "m;" : "nv;");
        nesttext = std::to_string(26 + i) + "=s4" + nesttext;
        if (i)
            nesttext = "m:" + nesttext + ",0,32;";
    }
    std::string src = "#P\nm\n1\n#7\nt.c\n\n#7\n" + file + " 11/12/13/14/15/16\n\n" + "int a" + dims +
                      ";\nstruct w { int " + m + "; int " + n + "; } wv;\n" + nest + "\n";
    for (std::string p : builds) {
        SCOPED_TRACE(p);
        compiled c = compile(p, src);
        EXPECT_EQ(c.status, 0) << c.out;
        std::istringstream in(c.out);
        std::string line;
        while (std::getline(in, line))
            EXPECT_LE(line.size(), 254u) << line;
        EXPECT_EQ(joined(records(c.out)),
                  joined({"* " + file + ":SC:11/12/13/14/15/16", "a a:V" + dimtext + "1",
                          "0 w:T25=s8" + m + ":1,0,32;" + n + ":1,32,32;", "wv wv:V25", "nv nv:V" + nesttext,
                          "eof"}));
        EXPECT_EQ(kcctest::asmfail(assembler(p), c.out), "");
    }
}

TEST(KccDebug, ColumnsPast4095KeepTheLine)
{
    // line x 4096 + column: a column of 4096 or more is held at 4095 so
    // that it never reaches the line's bits.
    struct colcase {
        int line, col;
        std::string value;
    } cases[] = {{1, 0, "0x1000"}, {2, 4095, "0x2fff"}, {2, 4096, "0x2fff"}, {3, 5000, "0x3fff"}};
    for (std::string p : builds) {
        for (auto &c : cases) {
            SCOPED_TRACE(p + " column " + std::to_string(c.col));
            std::string src = head + std::string(size_t(c.line - 1), '\n') + std::string(size_t(c.col), ' ') + "f() {}\n";
            compiled r = compile(p, src, {"-s"});
            EXPECT_EQ(joined(records(r.out)),
                      joined({"f f:F13=f1", "masks _1,0", "line " + c.value, "{", "}", "}", "eof"}));
        }
    }
}

} // namespace
