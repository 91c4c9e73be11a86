// The relocatable object record: header, global definitions, the four
// areas, external and local references, the error count; every file is
// read back through the independent reader.
#include "asmtest.h"

namespace {

using rof::def;
using rof::ext;
using rof::ref;

TEST(object, minimal_psect_header)
{
    auto r = asmtest::assemble("kas020", " psect t,0,0,0,0,0\n dc.w 1\n ends\n", {"-O"});
    ASSERT_EQ(r.obj.size(), 1u);
    const rof::psect &p = r.obj[0];
    EXPECT_EQ(r.objbytes.substr(0, 4), "\xde\xad\xfa\xce");
    EXPECT_EQ(p.rofver, 9);
    EXPECT_EQ(p.trapent, 0xFFFFFFFFu);
    EXPECT_EQ(p.codsize, 2u);
    EXPECT_EQ(p.code, std::string("\x00\x01", 2));
    EXPECT_EQ(p.name, "t");
    EXPECT_EQ(p.asmerrs, 0);
    EXPECT_TRUE(p.defs.empty());
    EXPECT_TRUE(p.exts.empty());
    EXPECT_TRUE(p.locals.empty());
    // Header, name, no definitions, code, then two zero counts and the
    // 16 reserved bytes.
    EXPECT_EQ(r.objbytes.size(), 56u + 2 + 2 + 2 + 4 + 16);
    // A psect line without operands is named "program".
    auto q = asmtest::assemble("kas", " psect\n nop\n ends\n", {"-O"});
    ASSERT_EQ(q.obj.size(), 1u);
    EXPECT_EQ(q.obj[0].name, "program");
}

TEST(object, areas_definitions_and_references)
{
    const char *src = " psect prog,$101,$8001,3,256,entry,trap\n"
                      "entry: nop\n"
                      "trap bsr.w entry\n"
                      " bsr.w extfn\n"
                      " bra.s extfn\n"
                      " tcall ext2,5\n"
                      " lea data(pc),a0\n"
                      " dc.l data\n"
                      " vsect\n"
                      "data: dc.l entry\n"
                      " dc.l undef\n"
                      "cnt: ds.l 3\n"
                      "blk: com.w 10\n"
                      " ends\n"
                      " vsect remote\n"
                      "rd: dc.w 1\n"
                      " dc.l rd\n"
                      "rs ds.b 5\n"
                      " ends\n"
                      " debug.w 1,entry\n"
                      "val: equ 42\n"
                      " ends\n";
    auto r = asmtest::assemble("kas020", src, {"-O", "-Q"});
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    ASSERT_EQ(r.obj.size(), 1u);
    const rof::psect &p = r.obj[0];
    EXPECT_EQ(p.typelang, 0x101);
    EXPECT_EQ(p.attrrev, 0x8001);
    EXPECT_EQ(p.edition, 3);
    EXPECT_EQ(p.stksize, 256u);
    EXPECT_EQ(p.execent, 0u);
    EXPECT_EQ(p.trapent, 2u);
    EXPECT_EQ(p.memsize, 12u);
    EXPECT_EQ(p.rmesize, 6u); // rounded up to even
    EXPECT_EQ(asmtest::hex(p.code), "4e716100fffc6100000060ff4e40000541fa000000000000");
    EXPECT_EQ(asmtest::hex(p.data), "0000000000000000");
    EXPECT_EQ(asmtest::hex(p.rdata), "000100000000");
    EXPECT_EQ(asmtest::hex(p.debug), "00010000");
    EXPECT_EQ(p.defs, (std::vector<def>{{"blk", 0x100, 20}, {"cnt", 0, 0}, {"data", 1, 0}, {"entry", 4, 0},
                                        {"rd", 3, 0}, {"val", 6, 42}}));
    EXPECT_EQ(p.exts, (std::vector<ext>{{"ext2", {{0x28, 13}}},
                                        {"extfn", {{0xB0, 8}, {0xA8, 11}}},
                                        {"undef", {{0x18, 4}}}}));
    EXPECT_EQ(p.locals, (std::vector<ref>{{0x234, 2}, {0x39, 0x14}, {0xB1, 0x12}, {0x21B, 2}, {0x1C, 0}}));
}

TEST(object, common_blocks_are_external_references)
{
    auto r = asmtest::assemble("kas020", asmtest::psect(" vsect\nblk com.l 2\n ends\n move.l blk(pc),d0\n"),
                               {"-O", "-Q"});
    ASSERT_EQ(r.obj.size(), 1u);
    EXPECT_TRUE(r.obj[0].defs.empty());
    EXPECT_EQ(r.obj[0].exts, (std::vector<ext>{{"blk", {{0x1B0, 2}}}}));
}

TEST(object, ranges_and_error_count)
{
    struct row {
        const char *line;
        bool bad;
    };
    const row rows[] = {
        {" dc.b 255", false}, {" dc.b -256", false}, {" dc.b 256", true}, {" dc.b -257", true},
        {" dc.w 65535", false}, {" dc.w -65536", false}, {" dc.w 65536", true},
        {" move.w 40000(a0),d0", true}, {" move.w big(a0),d0", false}, {" move.w code+40000(a0),d0", true},
        {" move.l 200(a0,d1),d0", true}, {" move.l 127(a0,d1),d0", false},
        {" moveq #-200,d0", false}, {" moveq #300,d0", true},
        {" tcall 16,1", true}, {" tcall 15,1", false},
        {" asl #9,d0", true}, {" trap #16", true}, {" bkpt #8", true},
    };
    for (const row &w : rows) {
        auto r = asmtest::assemble("kas020", asmtest::psect(std::string("code nop\n") + w.line + "\nbig equ 40000\n"),
                                   {"-O", "-Q"});
        ASSERT_EQ(r.obj.size(), 1u) << w.line;
        EXPECT_EQ(r.obj[0].asmerrs != 0, w.bad) << w.line << "\n" << r.run.out;
        EXPECT_EQ(r.run.status, w.bad ? 1 : 0) << w.line;
        if (w.bad) {
            EXPECT_NE(r.run.out.find("*** error - value out of range ***"), std::string::npos) << w.line;
        }
    }
}

TEST(object, more_than_one_buffer_of_interleaved_areas)
{
    std::string body;
    for (int i = 0; i < 700; ++i) body += " dc.w " + std::to_string(i) + "\n vsect\n dc.w " + std::to_string(i + 1000) + "\n ends\n";
    auto r = asmtest::assemble("kas", asmtest::psect(body), {"-O", "-Q"});
    ASSERT_EQ(r.obj.size(), 1u);
    const rof::psect &p = r.obj[0];
    ASSERT_EQ(p.code.size(), 1400u);
    ASSERT_EQ(p.data.size(), 1400u);
    for (int i = 0; i < 700; ++i) {
        EXPECT_EQ((static_cast<unsigned char>(p.code[2 * i]) << 8 | static_cast<unsigned char>(p.code[2 * i + 1])), i);
        EXPECT_EQ((static_cast<unsigned char>(p.data[2 * i]) << 8 | static_cast<unsigned char>(p.data[2 * i + 1])),
                  i + 1000);
    }
}

TEST(object, refused_records)
{
    // A redefined label is no global definition.
    auto twice = asmtest::assemble("kas020", asmtest::psect("a: nop\na: nop\n"), {"-O", "-Q"});
    ASSERT_EQ(twice.obj.size(), 1u);
    EXPECT_TRUE(twice.obj[0].defs.empty());
    EXPECT_EQ(twice.obj[0].asmerrs, 2);
    // One psect per source file; none at all is an error too.
    auto two = asmtest::assemble("kas020", " psect a,0,0,0,0,0\n nop\n ends\n psect b,0,0,0,0,0\n nop\n ends\n", {"-O"});
    ASSERT_EQ(two.obj.size(), 1u);
    EXPECT_NE(two.obj[0].asmerrs, 0);
    EXPECT_EQ(two.run.status, 1);
    auto none = asmtest::assemble("kas020", "x equ 1\n", {"-O"});
    EXPECT_TRUE(none.obj.empty());
    EXPECT_EQ(none.run.status, 1);
    EXPECT_NE(none.run.out.find("*** error - no psect line in source file ***"), std::string::npos);
    // A global equate with a relocatable value has no sound record.
    auto rel = asmtest::assemble("kas020", asmtest::psect("lab nop\nx: equ lab+2\n"), {"-O"});
    EXPECT_EQ(asmtest::messages(rel.run.out), std::vector<std::string>{"*** error - illegal global symbol ***"});
    // The fail line of erroneous compiler output.
    auto fail = asmtest::assemble("kas020", asmtest::psect(" fail source errors\n"), {"-O"});
    EXPECT_EQ(asmtest::messages(fail.run.out), std::vector<std::string>{"*** error - source errors ***"});
    ASSERT_EQ(fail.obj.size(), 1u);
    EXPECT_EQ(fail.obj[0].asmerrs, 1);
}

// A line holds at most 254 characters, so no name can pass 255; the
// longest that fit are written whole.
TEST(object, long_names_are_written_whole)
{
    std::string lab(248, 'q'), name(230, 'p');
    auto r = asmtest::assemble("kas020", " psect " + name + ",0,0,0,0,0\n" + lab + ": nop\n ends\n", {"-O", "-Q"});
    ASSERT_EQ(r.obj.size(), 1u);
    EXPECT_EQ(r.obj[0].name, name);
    ASSERT_EQ(r.obj[0].defs.size(), 1u);
    EXPECT_EQ(r.obj[0].defs[0].name, lab);
}

} // namespace

namespace {

// Each source file of a run gives one record holding its own
// definitions and references; labels of the earlier file are reached by
// name.
TEST(object, one_record_per_source_file)
{
    ktest::tempdir d;
    d.write("a.a", " psect a,0,0,0,0,0\nf1: nop\nl1 nop\n ends\n");
    d.write("b.a", " psect b,0,0,0,0,0\nf2: bsr.w f1\n bsr.w l1\n dc.l *\n ends\n");
    auto r = ktest::run("kas020", {"-Q", "-O=ab.r", "a.a", "b.a"}, "", d.path, 20);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<rof::psect> obj;
    std::string why;
    ASSERT_TRUE(rof::read(d.read("ab.r"), obj, why)) << why;
    ASSERT_EQ(obj.size(), 2u);
    EXPECT_EQ(obj[0].name, "a");
    EXPECT_EQ(obj[0].defs, (std::vector<def>{{"f1", 4, 0}}));
    EXPECT_TRUE(obj[0].exts.empty());
    EXPECT_EQ(obj[1].name, "b");
    EXPECT_EQ(obj[1].defs, (std::vector<def>{{"f2", 4, 0}}));
    EXPECT_EQ(asmtest::hex(obj[1].code), "610000006100000000000008");
    EXPECT_EQ(obj[1].exts, (std::vector<ext>{{"f1", {{0xB4, 2}}}, {"l1", {{0xB4, 6}}}}));
    EXPECT_EQ(obj[1].locals, (std::vector<ref>{{0x3C, 8}}));
}

} // namespace

namespace {

// A repeat count that is unknown in the first pass and refused in the
// second puts bytes into an area the first pass never sized: the record
// keeps its first-pass sizes, the difference is counted, and nothing is
// written past the areas.
TEST(object, bytes_in_an_area_the_first_pass_left_empty)
{
    auto r = asmtest::assemble("kas020", asmtest::psect(" rept x\n vsect\n dc.b 1\n ends\n endr\nx macro\n endm\n"),
                               {"-O"});
    EXPECT_EQ(r.run.status, 1);
    EXPECT_EQ(r.run.err, "");
    EXPECT_EQ(asmtest::messages(r.run.out),
              (std::vector<std::string>{"*** error - illegal macro reference ***",
                                        "*** error - \"endr\" without \"rept\" ***", "*** error - phasing error ***"}));
    ASSERT_EQ(r.obj.size(), 1u);
    EXPECT_EQ(r.obj[0].asmerrs, 3);
    EXPECT_TRUE(r.obj[0].data.empty());
}

} // namespace
