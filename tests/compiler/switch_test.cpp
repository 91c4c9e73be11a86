// The dispatch of switch statements as the lines they are written in: the
// compare chain, the jump table with its range check and entries in both
// builds and under -k, the binary search, the sound choices where a
// literal one would be wrong, the stack reset at a case inside a block,
// and the reports of misplaced or repeated labels.
#include "snippets.h"
#include "runner.h"

#include <gtest/gtest.h>

namespace {

using kcctest::snippet;

const std::string head = "#P\nprog\n1\nint x, y;\nchar ch;\n";

const std::string dense13 =
    "int c() { switch (x) { case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: "
    "case 10: case 11: case 12: y = 1; } }\n";

const std::vector<snippet> snippets = {
    {"three small cases: one long compare with 255, then byte compares",
     "int c() { switch (x) { case 1: y = 1; case 2: y = 2; case 3: y = 3; default: y = 4; } }\n", true, true,
     {"_5", " move.l x(a6),d0", " cmpi.l #255,d0 :6", " bhi _9", " cmpi.b #1,d0", " beq _6", " cmpi.b #2,d0",
      " beq _7", " cmpi.b #3,d0", " beq _8", " bra _9", "_4"}},
    {"without a default the break label follows the chain", "int c() { switch (x) { case 1: y = 1; break; } }\n", true,
     true, {" bra _4", "_5", " move.l x(a6),d0", " cmpi.l #1,d0 :6", " beq _6", "_4"}},
    {"13 cases from 0 take a table", dense13, true, false,
     {" move.l x(a6),d0", " cmpi.l #12,d0 :6", " bhi _4", " move.w _19(pcr,d0.w*2),d0", " jmp _19(pcr,d0.w)",
      "_19", " dc.w _6-_19 :2", " dc.w _7-_19 :2"}},
    {"the 68000 doubles the index itself", dense13, false, true,
     {" cmpi.l #12,d0 :6", " bhi _4", " add.w d0,d0 :2", " move.w _19(pcr,d0.w),d0", " jmp _19(pcr,d0.w)", "_19",
      " dc.w _6-_19 :2"}},
    {"-k: long entries and a scale of 4", dense13, true, false,
     {" bhi.l _4 :6", " move.l _19(pcr,d0.w*4),d0", " jmp _19(pcr,d0.l)", "_19", " dc.l _6-_19", " dc.l _7-_19"},
     {"-k"}},
    {"-k on the 68000: the index shifted by 2", dense13, false, true,
     {" lsl.w #2,d0 :2", " move.l _19(pcr,d0.w),d0", " jmp _19(pcr,d0.l)", "_19", " dc.l _6-_19"}, {"-k"}},
    {"a table from 5: a quick subtract, the range check, a gap with the default's entry",
     "int c() { switch (x) { case 5: case 6: case 8: case 9: y = 1; break; default: y = 2; } }\n", true, true,
     {" move.l x(a6),d0", " subq.l #5,d0 :2", " cmpi.l #4,d0 :6", " bhi _10"}},
    {"the table's gap", "int c() { switch (x) { case 5: case 6: case 8: case 9: y = 1; break; default: y = 2; } }\n",
     true, true, {"_11", " dc.w _6-_11 :2", " dc.w _7-_11 :2", " dc.w _10-_11 :2", " dc.w _8-_11 :2", " dc.w _9-_11 :2"}},
    {"a char case that cannot occur gets the default's entry",
     "int c() { switch (ch) { case 124: case 125: case 126: case 127: case 128: y = 1; break; default: y = 2; } }\n",
     true, true,
     {" move.b ch(a6),d0", " ext.w d0 :2", " subi.w #124,d0", " cmpi.w #4,d0", " bhi _11"},
     {}, "****  warning - case value too large for type ****"},
    {"sparse cases: a binary search rooted at 200",
     "int c() { switch (x) { case 0: case 100: case 200: case 300: y = 1; } }\n", true, true,
     {" move.l x(a6),d0", " cmpi.l #200,d0 :6", " beq _8", " bhi _10", " cmpi.b #100,d0", " beq _7", " bhi _4",
      " tst.b d0 :2", " beq _6", " bra _4", "_10", " cmpi.l #300,d0 :6", " beq _9", "_4"}},
    {"negative cases sort last: -1, 1, 2, 3 search from 3",
     "int c() { switch (x) { case -1: case 1: case 2: case 3: y = 1; } }\n", true, true,
     {" cmpi.l #3,d0 :6", " beq _9", " bhi _10", " cmpi.l #2,d0 :6", " beq _8", " bhi _4", " cmpi.l #1,d0 :6",
      " beq _7", " bra _4", "_10", " cmpi.l #-1,d0 :6", " beq _6"}},
    {"a range that wraps 32 bits is searched, not tabled",
     "int c() { switch (x) { case 0: case 1: case 2: case 0x80000005: y = 1; } }\n", true, true,
     {" cmpi.l #2,d0 :6", " beq _8", " bhi _10", " cmpi.l #1,d0 :6", " beq _7", " bhi _4", " tst.l d0 :2", " beq _6",
      " bra _4", "_10", " cmpi.l #-2147483643,d0 :6", " beq _9"}},
    {"a char case that cannot occur has no node in the search",
     "int c() { switch (ch) { case 1: case 2: case 3: case 4: case 200: y = 1; } }\n", true, true,
     {" move.b ch(a6),d0", " ext.w d0 :2", " cmpi.w #3,d0", " beq _8", " bhi _11", " cmpi.w #2,d0", " beq _7",
      " bhi _4", " cmpi.w #1,d0", " beq _6", " bra _4", "_11", " cmpi.w #4,d0", " beq _9", "_4"},
     {}, "****  warning - case value too large for type ****"},
    {"a case inside a block with autos resets the stack pointer; break leaves the block",
     "int c(n) int n; { switch (n) { case 1: { int big[5]; big[1] = n; case 2: y = big[1]; } break; } }\n", true, true,
     {" lea -20(sp),sp", " move.l 20(sp),4(sp) :6", "_7", " lea -12-_2(a5),sp", " move.l 4(sp),y(a6) :6",
      " lea 20(sp),sp", " bra _4"}},
};

TEST(KccSwitch, LinesOfThe68020Build) { kcctest::checksnippets(snippets, head, false); }

TEST(KccSwitch, LinesOfThe68000Build) { kcctest::checksnippets(snippets, head, true); }

// Word entries reach 32768 bytes back from the table: behind a longer
// body the cases are searched (whose branches the assembler checks)
// rather than tabled with entries that would be cut to 16 bits.
TEST(KccSwitch, NoWordTableBehindALongBody)
{
    std::string body;
    for (int i = 0; i < 2000; i++)
        body += " y = y + " + std::to_string(i) + " * x;\n";
    std::string src = "int c() { switch (x) { case 0: y = 1; break; case 1: y = 2; break; case 2:\n" + body +
                      " break; case 3: y = 4; break; case 4: y = 5; } }\n";
    for (const char *cc : {"kcc020", "kcc"}) {
        SCOPED_TRACE(cc);
        ktest::tempdir dir;
        ktest::runresult r = ktest::run(cc, {"-s", "-o=out.a"}, head + src, dir.path, 20);
        EXPECT_EQ(r.status, 0) << r.out;
        std::string text = dir.read("out.a");
        EXPECT_EQ(text.find(" dc.w _"), std::string::npos);
        EXPECT_NE(text.find(" cmpi.l #2,d0 :6"), std::string::npos);
        ktest::runresult k = ktest::run(cc, {"-s", "-k", "-o=out.a"}, head + src, dir.path, 20);
        EXPECT_NE(dir.read("out.a").find(" dc.l _"), std::string::npos);
    }
}

// A table's index must fit the word it is used as: the 68000 doubles it
// in a word (16383 at most), the 68020 scales a word index (32767 at
// most); beyond that the cases are searched. Cases 0, 6, 12, ... are
// dense enough for a table by count.
TEST(KccSwitch, TableIndexLimits)
{
    struct limit {
        const char *cc;
        int top;    // the last case
        bool table; // a table is still taken
    };
    const std::vector<limit> cases = {
        {"kcc", 16380, true}, {"kcc", 16404, false}, {"kcc020", 32766, true}, {"kcc020", 65544, false}};
    for (const limit &c : cases) {
        SCOPED_TRACE(std::string(c.cc) + " " + std::to_string(c.top));
        std::string src = "int c() { switch (x) {";
        for (int v = 0; v <= c.top; v += 6)
            src += " case " + std::to_string(v) + ":";
        src += " y = 1; } }\n";
        ktest::tempdir dir;
        ktest::runresult r = ktest::run(c.cc, {"-s", "-o=out.a"}, head + src, dir.path, 60);
        EXPECT_EQ(r.status, 0) << r.out;
        std::string text = dir.read("out.a");
        EXPECT_EQ(text.find(" jmp _") != std::string::npos, c.table);
        EXPECT_EQ(text.find(" dc.w _") != std::string::npos, c.table);
    }
}

// Misplaced and repeated labels are errors (status 1) with the label's
// statement still compiled; a case value outside a narrow switch type is
// a warning only.
TEST(KccSwitch, Reports)
{
    struct report {
        std::string src, text;
        int col, status;
    };
    const std::vector<report> cases = {
        {"int c() { switch (x) { case 1: case 1: y = 1; } }", "duplicate cases", 39, 1},
        {"int c() { switch (x) { default: y = 1; default: y = 2; } }", "multiple defaults", 46, 1},
        {"int c() { case 1: y = 1; }", "no switch statement", 18, 1},
        {"int c() { default: y = 1; }", "no switch statement", 17, 1},
        {"int c() { switch (ch) { case 300: y = 1; } }", "warning - case value too large for type", 43, 0},
        {"int c() { switch (&x) { case 1: y = 1; } }", "must be integral", 18, 1},
        {"int c() { switch () { case 1: y = 1; } }", "expression missing", 18, 1},
    };
    for (const char *cc : {"kcc020", "kcc"})
        for (const report &c : cases) {
            SCOPED_TRACE(std::string(cc) + ": " + c.text);
            ktest::tempdir dir;
            ktest::runresult r = ktest::run(cc, {"-s", "-o=out.a"}, head + c.src + "\n", dir.path, 20);
            EXPECT_EQ(r.status, c.status) << r.out;
            std::string want = "\"\", line 3: ****  " + c.text + " ****\n" + c.src + "\n" +
                               std::string(size_t(c.col), ' ') + "^\n";
            EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
            EXPECT_NE(dir.read("out.a").find(" move.l d0,y(a6)"), std::string::npos);
        }
}

} // namespace
