// The assembly text writer: every operand form with the length it adds,
// addressing modes, condition suffixes, length notes and the string area.
#include "asmcheck.h"
#include "units.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace kcc;

namespace {

// Makes a symbol by letting the compiler read its name as source text, so that the entry comes
// from the tokenizer, as for a real declaration, and then fills in the fields. The tests keep
// using symbols from earlier calls after later ones have fed new input.
symrec *mksym(const char *name, int16_t cls, typeword type, int32_t value, int16_t level = 0)
{
    kcctest::feed(std::string(name) + "\n");
    gettok();
    symrec *s = toksym;
    s->sclass = cls;
    s->type = type;
    s->value = value;
    s->level = level;
    s->size = 4;
    return s;
}

// A cleared operand node of type int and size 4, returned by value. It lives in the test itself
// and must not be given to freetree.
exnode node(int op)
{
    exnode n{};
    n.op = int16_t(op);
    n.type = tint;
    n.size = 4;
    return n;
}

// A name operand. A null symbol is allowed and makes the offset an absolute address.
exnode name(symrec *s, int32_t offset = 0)
{
    exnode n = node(tname);
    n.sym = s;
    n.offset = offset;
    return n;
}

// Packs an addressing mode into eaword: the register in bits 0 to 2, the index register in bits 3
// to 5, the scale in bits 6 and 7, and the mode from bit 8 up. Mode 6 with a0, index d1 and scale
// 2 gives 0x600 + 0x80 + 0x8 = 0x688, written as 0(a0,d1.l*4), so the scale is a power of two. A
// register pair uses the index field for its first register.
exnode reg(int kind, int mode, int r, int32_t disp = 0, int index = 0, int scale = 0)
{
    exnode n = node(kind);
    n.eaword = (mode << 8) | (scale << 6) | (index << 3) | r;
    n.value = disp;
    return n;
}

// One operand with the extra offset passed to putopnd, the text expected for it and the number of
// bytes it adds to the instruction.
struct opcase {
    std::string what;
    exnode n;
    int32_t off;
    std::string text;
    unsigned added;
};

// Writes one operand and returns its text, with its length in added. inslen is a running total, so
// it is cleared first to count this operand alone.
std::string print(exnode &n, int32_t off, unsigned &added)
{
    kcctest::outcap cap;
    inslen = 0;
    putopnd(n.op, &n, off);
    added = inslen;
    return cap.text();
}

// Checks the text and the length of each operand form, then passes the same texts to the
// assembler, so that a form both wrong and expected here would still have to assemble.
TEST(Writer, OperandForms)
{
    // The writer reads these globals for each operand, so they are set here rather than taken from
    // an earlier test. framelab is the 5 in the _5 of the expected texts.
    framelab = 5;
    stackoff = 0;
    sizech = 'l';
    immlen = 0;
    dataaddr = false;
    symrec *param = mksym("p1", cauto, tint, 0, 1);
    symrec *param8 = mksym("p2", cauto, tint, 8, 1);
    symrec *autov = mksym("a1", cauto, tint, 0, 2);
    symrec *auto12 = mksym("a2", cauto, tint, 12, 2);
    symrec *regp = mksym("r1", cregparam, tint, 4, 1);
    symrec *glob = mksym("gx", cglobal, tint, 0);
    symrec *ext = mksym("ex", cextern, tint, 0);
    symrec *stat = mksym("st", cstatic, tint, 12);
    symrec *fn = mksym("fn", cglobal, 0xc5, 0);
    symrec *sfn = mksym("sf", cstatic, 0xc5, 9);
    symrec *rglob = mksym("rg", cremglobal, tint, 0);
    symrec *rext = mksym("rx", cremext, tint, 0);
    symrec *rstat = mksym("rs", cremstatic, tint, 3);
    symrec *rfn = mksym("rf", cremglobal, 0xc5, 0);
    symrec *d0var = mksym("d0", cglobal, tint, 0);
    symrec *spvar = mksym("SP", cextern, tint, 0);

    exnode dbl = node(tdouble_);
    double one = 1.5;
    dbl.bytes = static_cast<unsigned char *>(xalloc(8));
    std::memcpy(dbl.bytes, &one, 8);
    // The copy shares the bytes of dbl, so they are freed once, after both have been written.
    // Offset 1 selects the second half of the value: 1.5 is 0x3ff80000 followed by 0x00000000.
    exnode dbllo = dbl;
    dbllo.offset = 1;
    exnode flt = node(lfloat);
    flt.value = 0x3f800000;
    exnode fp = node(lfreg);
    fp.eaword = (1 << 8) | 3;
    exnode cint = node(tint_);
    cint.value = -12;
    exnode abs = name(nullptr, 1000);
    exnode depth = node(lstack);

    // The scale is written only in a build that has scaled indexes; otherwise the same node gives
    // a plain index.
    std::string idx = hasscale ? "0(a0,d1.l*4)" : "0(a0,d1.l)";
    // The 68000 has no 32-bit base displacements: function addresses are
    // pc-relative words and remote names immediates.
    auto lb = [](const std::string &w020, unsigned l020, const std::string &w000, unsigned l000) {
        // Picks the text and length expected in the build being tested.
        return is020 ? std::pair(w020, l020) : std::pair(w000, l000);
    };
    auto [fnt, fnl] = lb("(fn,pc)", 6, "fn(pc)", 2);
    auto [sft, sfl] = lb("(_9,pc)", 6, "_9(pc)", 2);
    auto [rgt, rgl] = lb("(rg,a6)", 6, "#rg", 4);
    auto [rxt, rxl] = lb("(rx+8,a6)", 6, "#rx+8", 4);
    auto [rst, rsl] = lb("(_3,a6)", 6, "#_3", 4);
    auto [rft, rfl] = lb("(rf,pc)", 6, "rf(pc)", 2);
    std::string idx1 = "-6(a2,d3.l)";
    // The offset of the symbol, that of the node and off are added up: the auto at 12 with 2 and 2
    // gives 16(sp). A displacement that comes to 0 is dropped along with its 2 bytes, so -4 with
    // off 4 becomes (a1), and an auto at 0 becomes (sp). An indexed form keeps its displacement
    // even when it is 0.
    std::vector<opcase> cases = {
        {"stack parameter at 0", name(param), 0, "_5(sp)", 2},
        {"stack parameter at 8", name(param8), 0, "8+_5(sp)", 2},
        {"auto at 0", name(autov), 0, "(sp)", 0},
        {"auto at 12 plus off", name(auto12, 2), 2, "16(sp)", 2},
        {"register parameter", name(regp), 0, "4(sp)", 2},
        {"global", name(glob), 0, "gx(a6)", 2},
        {"global with offset", name(glob, 4), 0, "gx+4(a6)", 2},
        {"extern negative offset", name(ext, -2), 0, "ex-2(a6)", 2},
        {"static data", name(stat), 0, "_12(a6)", 2},
        {"static with off", name(stat), 4, "_12+4(a6)", 2},
        {"function", name(fn), 0, fnt, fnl},
        {"static function", name(sfn), 0, sft, sfl},
        {"remote global", name(rglob), 0, rgt, rgl},
        {"remote extern", name(rext, 8), 0, rxt, rxl},
        {"remote static", name(rstat), 0, rst, rsl},
        {"remote function", name(rfn), 0, rft, rfl},
        {"register-named global", name(d0var), 0, "=d0(a6)", 2},
        {"register-named extern", name(spvar), 0, "=SP(a6)", 2},
        {"absolute address", abs, 0, "1000", 4},
        {"integer constant", cint, 0, "#-12", 4},
        {"double high word", dbl, 0, "#0x3ff80000", 4},
        {"double low word", dbllo, 0, "#0x00000000", 4},
        {"float", flt, 0, "#0x3f800000", 4},
        {"pushed", node(lpush), 0, "(sp)", 0},
        {"popped", node(lpop), 0, "(sp)+", 0},
        {"double pushed by movem", node(ldpush), 0, "(sp)+", 0},
        {"fp register", fp, 0, "fp3", 0},
        {"data register", reg(ldreg, 1, 3), 0, "d3", 0},
        {"address register", reg(lareg, 1, 2), 0, "a2", 0},
        {"stack pointer", reg(lareg, 1, 7), 0, "sp", 0},
        {"indirect", reg(lareg, 2, 0), 0, "(a0)", 0},
        {"indirect with displacement", reg(lareg, 2, 0, 4), 0, "4(a0)", 2},
        {"displacement becomes indirect", reg(lareg, 5, 1, -4), 4, "(a1)", 0},
        {"displacement", reg(lareg, 5, 1, 100), 0, "100(a1)", 2},
        {"postincrement", reg(lareg, 3, 4), 0, "(a4)+", 0},
        {"predecrement", reg(lareg, 4, 7), 0, "-(sp)", 0},
        {"indexed at 0", reg(lareg, 6, 0, 0, 1, 2), 0, idx, 2},
        {"indexed unscaled", reg(lareg, 6, 2, -8, 3, 0), 2, idx1, 2},
        {"register pair", reg(ldreg, 7, 0, 0, 1), 0, "d1:d0", 0},
        {"stack depth", depth, 0, "8-_5(a5)", 2},
    };
    // Each form also goes through the assembler of the build (and 68000
    // forms through kas020 too) as the source of an instruction.
    std::string text = " psect m,0,0,1,0,0\n";
    for (auto &c : cases) {
        unsigned added = 0;
        std::string form = print(c.n, c.off, added);
        EXPECT_EQ(form, c.text) << c.what;
        EXPECT_EQ(added, c.added) << c.what;
        // An fp register and a register pair cannot be the source of a move.l, so they are placed
        // in instructions that accept them.
        if (c.n.op == lfreg)
            text += " fmove.x " + form + ",fp0\n";
        else if (c.n.op == ldreg && c.n.eaword >> 8 == 7)
            text += " divs.l d2," + form + "\n";
        else
            text += " move.l " + form + ",d0\n";
    }
    if (is020) {
        // The added lines define the labels the operands refer to: _5 as the frame size and _3, _9
        // and _12 as plain labels.
        EXPECT_EQ(kcctest::asmfail("kas020", text + "_5 equ 12\n_3\n_9\n_12\n ends\n"), "");
    } else {
        // The 68000 build writes neither fp registers nor register pairs.
        std::string lines;
        // Goes through the text line by line; each line ends with a newline, so none is lost at
        // the end.
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
            std::string line = text.substr(at, nl - at + 1);
            if (line.find("fp3") == std::string::npos && line.find("d1:d0") == std::string::npos)
                lines += line;
        }
        lines += "_5 equ 12\n_3\n_9\n_12\n ends\n";
        EXPECT_EQ(kcctest::asmfail("kas", lines), "");
        EXPECT_EQ(kcctest::asmfail("kas020", lines), "");
    }

    // With 8 bytes pushed, offsets from sp grow by 8: the parameter at 0 becomes 8+_5(sp) and the
    // auto at 0 becomes 8(sp). The stack depth counts from a5 the other way, so its 8 falls to 0
    // and is left out.
    stackoff = -8;
    unsigned added;
    EXPECT_EQ(print(depth, 0, added), "-_5(a5)");
    exnode p = name(param);
    EXPECT_EQ(print(p, 0, added), "8+_5(sp)") << "pushes move sp-relative operands";
    exnode a = name(autov);
    EXPECT_EQ(print(a, 0, added), "8(sp)");
    stackoff = 0;

    // In data a name stands for its address, so it is written without a base register, and a name
    // like d0 loses its = sign.
    dataaddr = true;
    exnode d = name(d0var, 4);
    EXPECT_EQ(print(d, 0, added), "d0+4");
    exnode f = name(fn);
    EXPECT_EQ(print(f, 0, added), "fn");
    exnode s = name(stat);
    EXPECT_EQ(print(s, 0, added), "_12");
    dataaddr = false;
    xfree(dbl.bytes);
}

// Checks how many bytes an immediate adds. With immlen 0 the size letter decides: 4 for a long,
// and 2 for a word or a byte, since a byte immediate still takes a whole word. With immlen 1
// nothing is added, and with 2 a word is added even for a long.
TEST(Writer, ImmediateLengths)
{
    exnode c = node(tint_);
    c.value = 7;
    struct { int immlen; char size; unsigned added; } cases[] = {
        {0, 'l', 4}, {0, 'w', 2}, {0, 'b', 2}, {1, 'l', 0}, {2, 'l', 2},
    };
    for (auto &k : cases) {
        immlen = k.immlen;
        sizech = k.size;
        unsigned added;
        EXPECT_EQ(print(c, 0, added), "#7");
        EXPECT_EQ(added, k.added) << k.immlen << k.size;
    }
    // Puts back the settings for a plain long operand, so that tests run later do not inherit the
    // last row.
    immlen = 0;
    sizech = 'l';
}

// An operand that cannot be written must leave the assembly text empty and be reported on stdout.
// The two streams are caught separately: print takes the assembly and the gtest capture takes the
// message.
TEST(Writer, BadOperands)
{
    symrec *odd = mksym("tdname", ctypedef, tint, 0);
    exnode n = name(odd);
    testing::internal::CaptureStdout();
    unsigned added;
    EXPECT_EQ(print(n, 0, added), "");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("****  deref storage ****"), std::string::npos) << out;
    EXPECT_NE(out.find("sc=53\n"), std::string::npos) << out;

    // An operator node is not an operand. The report also prints the address of the node, which
    // differs between runs, so the text before and after it is checked in separate searches.
    exnode bad = node(tplus);
    testing::internal::CaptureStdout();
    EXPECT_EQ(print(bad, 3, added), "");
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("****  deref ****"), std::string::npos) << out;
    EXPECT_NE(out.find("arg=96 eptr="), std::string::npos) << out;
    EXPECT_NE(out.find(" off=3\n"), std::string::npos) << out;
}

// Checks the small routines that the writer builds its lines from, first those that return a value
// and then those that print.
TEST(Writer, LinePrimitives)
{
    struct { int op; const char *name; } conds[] = {
        {108, "eq"}, {109, "ne"}, {110, "le"}, {111, "lt"}, {112, "ge"}, {113, "gt"},
        {114, "ls"}, {115, "lo"}, {116, "hs"}, {117, "hi"}, {143, "ra"},
    };
    for (auto &c : conds)
        EXPECT_STREQ(condname(c.op), c.name);
    testing::internal::CaptureStdout();
    // An operator that is no relation is reported and gives "ra", so the caller still gets a
    // usable suffix.
    EXPECT_STREQ(condname(96), "ra");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("rel op"), std::string::npos);

    EXPECT_STREQ(regname(ldreg, 7), "d7");
    EXPECT_STREQ(regname(lareg, 6), "a6");
    EXPECT_STREQ(regname(lareg, 7), "sp");
    EXPECT_STREQ(regname(lareg, 133), "pc");
    // A register number outside the known ones gives a placeholder instead of a read past a table.
    EXPECT_STREQ(regname(lareg, 9), "r?");
    // Quick instructions hold values from 1 to 8. quickval returns a value whose size fits, with
    // its sign, and 0 when there is no quick form, as for 9.
    EXPECT_EQ(quickval(8), 8);
    EXPECT_EQ(quickval(-8), -8);
    EXPECT_EQ(quickval(9), 0);

    kcctest::outcap cap;
    // An instruction of 4 bytes gets no length note, while 2 and 8 are written as :2 and :8.
    endinst(4);
    endinst(2);
    endinst(8);
    // An offset of 0 prints nothing; others carry their sign, so the next two calls give +3-3.
    putoffset(0);
    putoffset(3);
    putoffset(-3);
    putnl();
    puthex(0xffffffc0u);
    putregpair(2);
    putnl();
    // The flags choose the a or i form of a name, giving movea.l and addi.w. Each is switched off
    // again at once, so tst.b gets neither letter.
    asuffix = true;
    putsized("move", 'l');
    asuffix = false;
    isuffix = true;
    putsized("add", 'w');
    isuffix = false;
    putsized("tst", 'b');
    putnl();
    putglobal("main", true);
    putline("link a5,#0");
    putglobal("loc", false);
    putline("ds.l 1");
    // Code after a label can be reached from elsewhere, so writing one must forget the last jump.
    // Any value other than 0 would do here.
    lastjump = 47;
    putlabel(12);
    EXPECT_EQ(lastjump, 0);
    EXPECT_EQ(cap.text(), "\n :2\n :8\n+3-3\n0xffffffc0d2/d3\n movea.l  addi.w  tst.b \n"
                          "main:  link a5,#0\nloc  ds.l 1\n_12\n");
}

// The bytes of a string with the label to write before them; label 0 means no label.
struct strcase {
    std::string what;
    std::string bytes;
    int32_t label;
    std::string text;
};

// Checks how bytes are split into quoted text and hex values and where long data goes on to a new
// line.
TEST(Writer, StringData)
{
    std::string seventy(70, 'x');
    std::string sixteen(16, '\x01');
    std::string h16;
    for (int i = 0; i < 16; i++)
        h16 += i ? ",$1" : "$1";
    // The lengths are given explicitly because the data holds zero bytes, which would otherwise
    // end the string. No zero is added by the writer: "name" comes out without one. Quoted text
    // breaks after 63 characters, so 70 are split into 63 and 7, and unprintable bytes break after
    // 16. Quotes and backslashes are written in hex.
    std::vector<strcase> cases = {
        {"ab newline zero", std::string("ab\n\0", 4), 7, "_7 dc.b \"ab\",$a,$0\n"},
        {"empty literal", std::string("\0", 1), 3, "_3 dc.b $0\n"},
        {"quote and backslash", std::string("a\"b\\\0", 5), 1, "_1 dc.b \"a\",$22,\"b\",$5c,$0\n"},
        {"seventy printable", seventy + std::string("\0", 1), 2,
         "_2 dc.b \"" + std::string(63, 'x') + "\"\n dc.b \"" + std::string(7, 'x') + "\",$0\n"},
        {"sixteen unprintable", sixteen + "\x02", 0, " dc.b " + h16 + "\n dc.b $2\n"},
        {"no label, no zero", "name", 0, " dc.b \"name\"\n"},
        {"high bytes", "\xff\x80~", 4, "_4 dc.b $ff,$80,\"~\"\n"},
    };
    for (auto &c : cases) {
        kcctest::outcap cap;
        putstrdata(c.label, reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(), cap.f);
        EXPECT_EQ(cap.text(), c.text) << c.what;
    }
}

// Follows string literals through their work file: created with the first literal, copied to the
// output by dumpstrings and then deleted.
TEST(Writer, StringAreaWorkFile)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's directories. The name of
    // 200 characters below it makes the path of the work file long.
    fs::path dir = fs::temp_directory_path() / ("kcc-strings-" + std::to_string(::getpid()));
    fs::path deep = dir / std::string(200, 'd');
    fs::create_directories(deep);
    strpath = deep.string() + "/ctmp.";
    // Counting from 0 makes the first literal _1. The count is not reset for the second block,
    // which therefore gets _2 and _3.
    labelno = 0;
    debugopt = 0;
    {
        kcctest::outcap cap;
        dumpstrings();
        EXPECT_EQ(cap.text(), "") << "no literal, no work file";
        EXPECT_TRUE(fs::is_empty(deep));

        exnode s{};
        s.op = tstring;
        s.bytes = static_cast<unsigned char *>(xalloc(3));
        std::memcpy(s.bytes, "hi", 3);
        // For a literal not yet written, offset is its length with the closing zero: 3 for "hi".
        s.offset = 3;
        unsigned added;
        inslen = 0;
        putopnd(tstring, &s, 0);
        added = inslen;
        EXPECT_EQ(cap.text(), "_1(pc)");
        EXPECT_EQ(added, 2u);
        // Writing the operand moves the literal to the work file. The node then has no bytes, so
        // there is nothing to free here, and its offset has changed from the length to the label
        // number 1.
        EXPECT_EQ(s.bytes, nullptr);
        EXPECT_EQ(s.offset, 1);
        int files = 0;
        // Exactly one file must exist, with a name that starts with the last part of strpath,
        // which is a prefix and not a complete name.
        for (auto &e : fs::directory_iterator(deep)) {
            files++;
            EXPECT_EQ(e.path().filename().string().rfind("ctmp.", 0), 0u) << e.path();
        }
        EXPECT_EQ(files, 1);
        putnl();
        dumpstrings();
        // The captured text still holds the operand from before, now followed by the string area.
        EXPECT_EQ(cap.text(), "_1(pc)\n_1 dc.b \"hi\",$0\n");
        EXPECT_TRUE(fs::is_empty(deep)) << "the work file is deleted";
    }
    {
        // With -g the area has its mark word and length, and an end label.
        debugopt = 1;
        kcctest::outcap cap;
        exnode s{};
        s.op = tstring;
        s.bytes = static_cast<unsigned char *>(xalloc(1));
        s.bytes[0] = 0;
        s.offset = 1;
        // Spills the literal directly, without writing an operand, so the output holds the string
        // area alone.
        spillstr(&s);
        dumpstrings();
        EXPECT_EQ(cap.text(), " dc.w 0x4afb\n dc.w _3-*-2\n_2 dc.b $0\n_3\n");
        debugopt = 0;
    }
    fs::remove_all(dir);
}

} // namespace
