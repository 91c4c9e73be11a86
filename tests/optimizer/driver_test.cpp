// kopt's command line, files, line reader and section pass-through.
#include "koptcase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using kopttest::row;
using ktest::progcase;

// Each row gives the exact text kopt must write, so a missing blank or newline fails as well. The
// section rows fix what tells two data sections apart: vsect with a bare remote is a kind of its
// own, anything more after remote makes it plain, and neighbours of one kind share a single vsect
// and ends.
TEST(koptdriver, lines_and_sections)
{
    // Long enough to overflow a piece of 1023 characters: the blanks and dc.b take 6, so 1017 of
    // the x stay on the first line and 1100 - 1017 = 83 go to the next. That rest begins in column
    // one, so it is read as a label, still pending at the end, and gets a nop.
    std::string longop(1100, 'x');
    kopttest::checkrows({
        {"comments, empty and ttl lines vanish", "* comment\n\n ttl title\n nop\n", " nop\n"},
        {"nam, info and psect copied", " nam prog\n info text here\n psect p,0,0,0,0,0\n nop\n ends\n",
         " nam prog\n info text here\n psect p,0,0,0,0,0\n nop\n ends\n"},
        {"same-kind data sections merge", " vsect\n dc.l 1\n ends\n vsect\n dc.l 2\n ends\n",
         " vsect\n dc.l 1\n dc.l 2\n ends\n"},
        {"plain then remote stay apart", " vsect\n dc.l 1\n ends\n vsect remote\n dc.l 2\n ends\n",
         " vsect\n dc.l 1\n ends\n vsect remote\n dc.l 2\n ends\n"},
        {"remote sections merge", " vsect remote\n dc.l 1\n ends\n vsect remote\n dc.l 2\n ends\n",
         " vsect remote\n dc.l 1\n dc.l 2\n ends\n"},
        {"remote with more text is plain", " vsect\n dc.l 1\n ends\n vsect remote x\n dc.l 2\n ends\n",
         " vsect\n dc.l 1\n dc.l 2\n ends\n"},
        {"data lines copied unchanged, rules skip them", " vsect\n rts :2\n bra _1\n nop\n ends\n",
         " vsect\n rts :2\n bra _1\n nop\n ends\n"},
        {"data section written ahead of code still in the window",
         " psect p,0,0,0,0,0\n nop\n vsect\n dc.w 1\n ends\n moveq #0,d0 :2\n ends\n",
         " psect p,0,0,0,0,0\n vsect\n dc.w 1\n ends\n nop\n moveq #0,d0 :2\n ends\n"},
        {"labels on their own lines, newest first", "_1\n_2:\n nop\n", "_2:\n_1 nop\n"},
        {"pending labels at the end get a nop", " moveq #1,d0 :2\n_3\n", " moveq #1,d0 :2\n_3 nop\n"},
        {"no final newline", " move.l d0,d1 :2", " move.l d0,d1 :2\n"},
        {"operand keeps comment and note", "lab: add.l d1,d0 * sum :2\n", "lab: add.l d1,d0 * sum :2\n"},
        {"tab separated fields", "x\tmove.l\t(a0),d0\n", "x move.l (a0),d0\n"},
        {"long line split in pieces of 1023", " dc.b " + longop + "\n",
         " dc.b " + longop.substr(0, 1017) + "\n" + std::string(83, 'x') + " nop\n"},
    });
}

TEST(koptdriver, window_size)
{
    // With a window of one every instruction is written as it is read, so
    // the branch never sees the label ahead and no rule finds a predecessor.
    const std::string in = " beq _1\n nop :2\n_1 rts :2\n rts :2\n";
    // The same text as the input: the beq stays long and the second rts stays although nothing
    // reaches it. The last row shows the default window changing both.
    const std::string once = " beq _1\n nop :2\n_1 rts :2\n rts :2\n";
    // A zero or absent count must act like -i1. With -i2 the beq leaves the window before _1 is
    // read, so it stays long.
    kopttest::checkrows({
        {"-i1", in, once, {"-i1"}},
        {"-i0", in, once, {"-i0"}},
        {"-i alone", in, once, {"-i"}},
        {"-i=1", in, once, {"-i=1"}},
        {"-i2: target beyond the window when written", " beq _1\n nop :2\n nop :2\n_1 rts :2\n",
         " beq _1\n nop :2\n nop :2\n_1 rts :2\n", {"-i2"}},
        {"default window", in, " beq.s _1\n nop :2\n_1 rts :2\n"},
    });
}

TEST(koptdriver, options_and_failures)
{
    // What follows this prefix differs by option: -x is quoted whole, -m2 without its dash, and
    // -m=x from the equals sign on.
    const std::string unk = "kopt fatal: unknown option '";
    // Failures must end with status 1. The row with -m1zz shows that text after a valid -m1 is
    // accepted, as is a lone dash. /dev/full can be opened but refuses each write, so it reaches
    // the write error, which a path that can't be opened never does.
    progcase cases[] = {
        {"-m2", "kopt", {"-m2"}, " nop\n", {}, unk + "m2'\n\n", "", 1, {}},
        {"-x", "kopt", {"-x"}, " nop\n", {}, unk + "-x'\n\n", "", 1, {}},
        {"-mx", "kopt", {"-mx"}, " nop\n", {}, unk + "mx'\n\n", "", 1, {}},
        {"-m=x", "kopt", {"-m=x"}, " nop\n", {}, unk + "=x'\n\n", "", 1, {}},
        {"-m alone", "kopt", {"-m"}, " nop\n", {}, unk + "m'\n\n", "", 1, {}},
        {"upper case", "kopt", {"-G"}, " nop\n", {}, unk + "-G'\n\n", "", 1, {}},
        {"-m1 and more", "kopt", {"-m1zz", "-m=0", "-g", "-"}, " nop\n", {}, " nop\n", "", 0, {}},
        {"files", "kopt", {"in.a", "out.a"}, "", {{"in.a", "* c\n rts\n"}}, "", "", 0, {{"out.a", " rts\n"}}},
        {"input only", "kopt", {"in.a"}, "", {{"in.a", " rts\n"}}, " rts\n", "", 0, {}},
        {"missing input", "kopt", {"none.a"}, "", {}, "kopt fatal: can't open none.a\n", "", 1, {}},
        {"unwritable output", "kopt", {"in.a", "no/out.a"}, "", {{"in.a", " rts\n"}},
         "kopt fatal: can't open no/out.a\n", "", 1, {}},
        {"too many files", "kopt", {"a", "b", "c"}, "", {}, "kopt fatal: too many files\n", "", 1, {}},
        {"full device", "kopt", {"in.a", "/dev/full"}, "", {{"in.a", " rts\n"}},
         "kopt fatal: error writing output file\n", "", 1, {}},
    };
    for (auto &c : cases)
        ktest::check(c);
}

TEST(koptdriver, edition_mark)
{
    // Binary mode and a counted string keep the zero bytes of the executable, so the search runs
    // past them.
    std::ifstream f(ktest::binpath("kopt"), std::ios::binary);
    ASSERT_TRUE(f);
    std::stringstream s;
    s << f.rdbuf();
    // The zero byte is part of the text looked for: the mark must end right after 20, so 201 would
    // not match.
    EXPECT_NE(s.str().find(std::string("@_sysedit=20") + '\0'), std::string::npos);
}

} // namespace
