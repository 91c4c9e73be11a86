// Data, symbol, section, conditional and include directives.
#include <filesystem>

#include "asmtest.h"

namespace {

// One row per directive case: body goes through asmtest::psect and kas020, and the hex text of the
// code, the hex text of the initialised data and the message list are compared in full. An empty
// string or list is therefore a claim too, namely that nothing was generated or reported.
struct bytescase {
    const char *name;
    const char *body;     // inside a psect
    const char *code;     // expected code bytes
    const char *data;     // expected initialised data
    std::vector<std::string> msgs;
};

// Padding shows in the first row: the byte 01 takes a 00 so that the word 0002 starts on an even
// offset, and the last byte 03 gets another 00 at the end of the psect. In the statics row ds
// storage has a count of its own: x is 0 although a dc.b precedes it, and y is 000c after three
// longs. The row with c equ d+1 over d equ e*2 expects 0001 and a phasing error, not the 7 that
// 3*2+1 would give.
const bytescase cases[] = {
    {"word after odd byte", " dc.b 1\n dc.w 2\n dc.b 3\n", "010000020300", "", {}},
    {"strings pad to the size", " dc.w \"abc\"\n dc.l \"abc\",\"a\\\"b\"\n dc.b \"x y\"\n",
     "61626300616263006122620078207900", "", {}},
    {"unterminated string", " dc.b \"abc\n", "", "", {"*** error - constant definition ***"}},
    {"junk after the items", " dc.w 1,2)\n", "", "", {"*** error - bad operand ***"}},
    {"too many bytes", " dc.l 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
                       "31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,"
                       "61,62,63,64,65\n",
     "", "", {"*** error - constant overflow ***"}},
    // The end of the psect makes the code counter even.
    {"zero bytes", " dz.l 3\n dz.b 1\n", "0000000000000000000000000000", "", {}},
    {"zero count", " dz.w 0\n", "", "", {"*** error - illegal size ***"}},
    {"statics after a byte", " vsect\n dc.b 9\nx ds.l 3\ny ds.b 1\n dc.w x,y\n ends\n", "", "09000000000c", {}},
    {"do and lo", "a lo.w 2\nb do.l 1\n dc.w a,b,.\n", "fffc00040008", "", {}},
    {"org", " org 100\n dc.w .\n org x\nx equ 5\n", "0064", "", {}},
    {"set may be set again", "x set 1\n dc.w x\nx set 2\n dc.w x\nx nop\n", "000100024e71", "", {}},
    {"equ needs a label", " equ 5\n", "", "", {"*** error - label missing ***"}},
    {"global set", "x: set 5\n", "", "", {"*** error - illegal global symbol ***"}},
    {"equ twice", "x equ 1\nx equ 1\n", "", "", {"*** error - redefined label ***", "*** error - redefined label ***"}},
    // An equ may take its value from symbols defined further down when
    // the second pass knows them before any line has used the equ.
    {"equ from a later equ", "a equ b\nb equ 5\n dc.w a,b\n", "00050005", "", {}},
    {"equ from two later equs", "a equ b+c*2\nb equ 3\nc equ 4\n dc.w a\n", "000b", "", {}},
    {"equ from a later label", "a equ b\nb equ lab\nlab nop\n dc.l a\n", "4e7100000000", "", {}},
    {"set from a forward equ", "a equ b\nb equ 4\nc set a\n dc.w c\n", "0004", "", {}},
    {"forward equ used before it", " dc.w a\na equ b\nb equ 5\n", "0000", "", {"*** error - phasing error ***"}},
    {"forward equ from a forward equ", "c equ d+1\nd equ e*2\ne equ 3\n dc.w c\n", "0001", "",
     {"*** error - phasing error ***"}},
    {"forward equ deciding a condition", "r equ s\ns equ 2\n ifne r\n dc.w 1\n endc\n", "", "",
     {"*** error - phasing error ***", "*** error - phasing error ***"}},
    {"system call", " zorvik 5\n tcall 3,$101\n", "4e4000054e430101", "", {}},
    {"trap number range", " tcall 16,1\n", "", "", {"*** error - value out of range ***"}},
    {"remote vsect", " vsect remote\n dc.w 1\n ends\n vsect\n dc.w 2\n ends\n", "", "0002", {}},
    {"ds in a psect", " ds.w 1\n", "", "", {"*** error - bad mnemonic ***"}},
    {"end inside a psect", " end\n", "", "", {"*** error - bad mnemonic ***"}},
    {"instruction in a vsect", " vsect\n nop\n ends\n", "", "", {"*** error - bad mnemonic ***"}},
    {"case of mnemonics", " MOVE.L d0,d1\n Move.l d0,d1\n", "22002200", "", {}},
    {"case of longer mnemonics", " MOVEM.L d0-d1,-(sp)\n FMOVECR.X #0,fp0\n", "48e7c000f2005c00", "", {}},
    {"names about sixteen long", "abcdefghijklmno dc.w 1\nabcdefghijklmnop dc.w 2\nabcdefghijklmnopq dc.w 3\n"
     " dc.w abcdefghijklmnopq,abcdefghijklmnop,abcdefghijklmno\n", "000100020003000400020000", "", {}},
    {"mnemonic of sixteen and more", " ABCDEFGHIJKLMNOP\n abcdefghijklmnopq d0\n", "", "",
     {"*** error - bad mnemonic ***", "*** error - bad mnemonic ***"}},
    {"size on a number", " pea 5.w\n", "48780005", "", {"*** warning - absolute addressing ***"}},
    {"suffix not read", " nop.w\n", "", "", {"*** error - illegal suffix ***"}},
    {"long suffix", " move.ww d0,d1\n", "", "", {"*** error - illegal suffix ***"}},
    {"bad size letter", " move.q d0,d1\n", "", "", {"*** error - illegal size ***"}},
    {"too many operands", " move.w d0,d1,d2\n", "", "", {"*** error - too many operands ***"}},
    {"global label alone", "g:\n dc.w g\n", "0000", "", {}},
};

TEST(directives, bytes_and_messages)
{
    for (const bytescase &c : cases) {
        // -Q must stay out of the options: a row may expect a warning, as pea 5.w does, and -Q
        // would drop it.
        auto r = asmtest::assemble("kas020", asmtest::psect(c.body), {"-O"});
        // An erroneous source must still yield one object module, or obj[0] below would not exist.
        // A wrong count ends the whole loop, not just the row.
        ASSERT_EQ(r.obj.size(), 1u) << c.name;
        EXPECT_EQ(asmtest::hex(r.obj[0].code), c.code) << c.name;
        EXPECT_EQ(asmtest::hex(r.obj[0].data), c.data) << c.name;
        EXPECT_EQ(asmtest::messages(r.run.out), c.msgs) << c.name;
    }
}

TEST(directives, common_block_size)
{
    auto r = asmtest::assemble("kas", asmtest::psect(" vsect\nblk: com.w 10\nb2: com 3\n ends\n"), {"-O", "-Q"});
    ASSERT_EQ(r.obj.size(), 1u);
    // com.w 10 reserves ten words, 20 bytes, while com 3 without a suffix reserves 3 bytes. The
    // list is expected in name order, b2 before blk, although the source declares blk first.
    EXPECT_EQ(r.obj[0].defs, (std::vector<rof::def>{{"b2", 0x100, 3}, {"blk", 0x100, 20}}));
}

TEST(directives, tcall_to_an_external_trap_handler)
{
    auto r = asmtest::assemble("kas020", asmtest::psect(" nop\n tcall T$Math,7\n"), {"-O", "-Q"});
    ASSERT_EQ(r.obj.size(), 1u);
    // The nop fills offsets 0 and 1, so the trap word 4e40 stands at 2 and its low byte at 3, the
    // offset expected in the reference. The vector bits stay zero because T$Math has no value
    // here; the 7 follows as a plain word.
    EXPECT_EQ(asmtest::hex(r.obj[0].code), "4e714e400007");
    EXPECT_EQ(r.obj[0].exts, (std::vector<rof::ext>{{"T$Math", {{0x28, 3}}}}));
}

TEST(directives, conditionals)
{
    // Each dc.b writes a number of its own, so the output shows which branches were taken. The
    // inner ifne sits in a skipped block, where its else must not switch the outer block back on.
    const char *body = " ifeq 0\n dc.b 1\n else\n dc.b 2\n endc\n"
                       " ifeq 1\n dc.b 3\n ifne 1\n dc.b 4\n else\n dc.b 5\n endc\n else\n dc.b 6\n endc\n"
                       " iflt -1\n dc.b 7\n endc\n ifgt 0\n dc.b 8\n endc\n ifle 0\n dc.b 9\n endc\n"
                       " ifge -1\n dc.b 10\n endc\n"
                       " ifdef later\n dc.b 11\n endc\n ifndef later\n dc.b 12\n endc\n"
                       " ifdef early\n dc.b 13\n endc\n"
                       "skipped set 0\n ifne skipped\nnever nop\n endc\n"
                       "later nop\n";
    auto r = asmtest::assemble("kas020", asmtest::psect(std::string("early nop\n") + body), {"-O", "-Q"});
    ASSERT_EQ(r.obj.size(), 1u);
    // ifdef later yields no 0b and ifndef later yields 0c, although the first pass has met the
    // label by the time the second one runs: a symbol counts only from its definition onward, so
    // both passes take the same branches.
    EXPECT_EQ(asmtest::hex(r.obj[0].code), "4e7101060709" "0c0d4e71");
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    // One endc too many and an else without its if give one message each; the matched pair before
    // them gives none.
    auto stray = asmtest::assemble("kas020", asmtest::psect(" ifeq 0\n endc\n endc\n else\n"), {"-Q"});
    EXPECT_EQ(asmtest::messages(stray.run.out), (std::vector<std::string>{"*** error - conditional nesting error ***",
                                                                         "*** error - conditional nesting error ***"}));
    // -Q is left off because the ifp1 message is a warning. The 5 after ifdef is refused since a
    // name is needed there.
    auto p1 = asmtest::assemble("kas020", " ifp1\n endc\n ifdef 5\n endc\n");
    EXPECT_EQ(asmtest::messages(p1.run.out), (std::vector<std::string>{"*** warning - ifp1 has no effect anymore ***",
                                                                      "*** error - bad operand ***"}));
    // A command-line definition counts in both passes.
    auto a = asmtest::assemble("kas020", asmtest::psect(" ifdef sym\n dc.b sym\n endc\n"), {"-O", "-Q", "-Asym=3"});
    ASSERT_EQ(a.obj.size(), 1u);
    EXPECT_EQ(asmtest::hex(a.obj[0].code), "0300");
    // A name defined nowhere is an external reference, whose value only linking can supply, so it
    // cannot decide a condition.
    auto rel = asmtest::assemble("kas020", asmtest::psect(" ifeq undef\n endc\n"), {"-Q"});
    EXPECT_EQ(asmtest::messages(rel.run.out), std::vector<std::string>{"*** error - illegal external reference ***"});
}

TEST(directives, use_files)
{
    ktest::tempdir d;
    d.write("src/t.a", "");
    std::filesystem::create_directories(d.at("src"));
    std::filesystem::create_directories(d.at("defs"));
    // The three forms search in three places: quotes beside the file that holds the use line, here
    // src, angle brackets in the directory CDEF names, and a bare path from the working directory,
    // which is why it has to spell out src/.
    d.write("src/t.a", " psect t,0,0,0,0,0\n use \"near.i\"\n use <far.i>\n use src/bare.i\n ends\n");
    d.write("src/near.i", " dc.b 1\n");
    d.write("defs/far.i", " dc.b 2\n");
    d.write("src/bare.i", " dc.b 3\n");
    auto r = ktest::run("kas020", {"-Q", "-O=t.r", "src/t.a"}, "", d.path, 20, {{"CDEF", d.at("defs")}});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<rof::psect> obj;
    std::string why;
    ASSERT_TRUE(rof::read(d.read("t.r"), obj, why)) << why;
    ASSERT_EQ(obj.size(), 1u);
    EXPECT_EQ(asmtest::hex(obj[0].code), "01020300");
    // Without CDEF the angle brackets name /dd/defs.
    d.write("u.a", " use <nothere.i>\n");
    // CDEF set but empty is not the same as CDEF unset: the empty value gives the path /nothere.i,
    // with no fallback to /dd/defs.
    auto u = ktest::run("kas", {"-Q", "u.a"}, "", d.path, 20, {{"CDEF", ""}});
    EXPECT_EQ(u.status, 1);
    EXPECT_EQ(u.out, "\"/nothere.i\" - " + ktest::binpath("kas") + " fatal: can't open file\n");
    // env -u removes the variable altogether, which an empty value does not do.
    auto v = ktest::run("/usr/bin/env", {"-u", "CDEF", ktest::binpath("kas"), "-Q", "u.a"}, "", d.path, 20);
    EXPECT_EQ(v.out, "\"/dd/defs/nothere.i\" - " + ktest::binpath("kas") + " fatal: can't open file\n");
    // Include files nest twelve deep, no deeper.
    d.write("deep.i", " use \"deep.i\"\n");
    // deep.i includes itself, so the nesting limit alone ends the recursion, and it must do so
    // with a single message, not one per level.
    d.write("w.a", " use \"deep.i\"\n");
    auto w = ktest::run("kas", {"-Q", "w.a"}, "", d.path, 20);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(asmtest::messages(w.out), std::vector<std::string>{"*** error - use files nested too deeply ***"});
}

} // namespace
