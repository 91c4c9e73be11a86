// Expressions: number forms and limits, every operator level, character
// constants and relocation, shown through the bytes of long constants.
#include "asmtest.h"

namespace {

// Each row puts one expression into a dc.l operand, and the loop below assembles a fresh source
// for it, then compares either the emitted long or the first error message. Rows are independent,
// so a new case needs only a new table line.
struct exprcase {
    const char *expr;
    const char *hex;      // the long constant, or "" when the line fails
    const char *message;  // the error or "" for none
};

// The values pin down how operators bind: 2*3&1 is 2*(3&1) = 2, not 6&1 = 0, and 2+3<<1 is
// (2+3)<<1 = 10, not 2+6 = 8. 'ABCDE' keeps its last four characters, and -7/2 truncates toward
// zero to -3.
const exprcase cases[] = {
    {"$1F", "0000001f", ""},
    {"0x1f", "0000001f", ""},
    {"%101", "00000005", ""},
    {"31", "0000001f", ""},
    {"4294967295", "ffffffff", ""},
    {"4294967296", "", "*** error - constant overflow ***"},
    {"$123456789", "", "*** error - constant overflow ***"},
    {"'AB'", "00004142", ""},
    {"'ABCDE'", "42434445", ""},
    {"'A", "", "*** error - bad operand ***"},
    {"1<<32", "00000000", ""},
    {"1<<256", "00000001", ""},
    {"-8>>1", "fffffffc", ""},
    {"-1>>40", "ffffffff", ""},
    {"2+3*4", "0000000e", ""},
    {"2*3&1", "00000002", ""},
    {"2+3<<1", "0000000a", ""},
    {"1<<2+1", "00000008", ""},
    {"10-2-3", "00000005", ""},
    {"-7/2", "fffffffd", ""},
    {"^0", "ffffffff", ""},
    {"5!2", "00000007", ""},
    {"5|8", "0000000d", ""},
    {"-(2+3)", "fffffffb", ""},
    {"+4", "00000004", ""},
    {"7/0", "", "*** error - divide by zero ***"},
    {"(1+2", "", "*** error - parenthesis needed ***"},
    {"1@", "", "*** error - illegal expression terminator ***"},
    {"#", "", "*** error - bad operand ***"},
    {"lab2-lab1", "00000002", ""},
    {"*-lab1", "00000004", ""},
    {".", "00000010", ""},
    {"xx*2", "", "*** error - illegal external reference ***"},
    {"=d0", "00000007", ""},
};

TEST(expressions, values_and_errors)
{
    for (const exprcase &c : cases) {
        // The two nops put lab1 at 0, lab2 at 2 and the dc.l at 4. The org 16 changes "." but not
        // "*", so "*-lab1" gives 4 while "." gives 16.
        std::string src = " psect t,0,0,0,0,0\nlab1 nop\nlab2 nop\n org 16\n dc.l " + std::string(c.expr) +
                          "\nd0 equ 7\n ends\n";
        auto r = asmtest::assemble("kas020", src, {"-O"});
        std::string code = asmtest::codehex(r);
        auto msgs = asmtest::messages(r.run.out);
        if (*c.message) {
            EXPECT_EQ(r.run.status, 1) << c.expr;
            // The assertion ends the whole test when there is no message, which keeps msgs[0]
            // below within bounds. Only the first message is compared, so further ones do not fail
            // the row.
            ASSERT_FALSE(msgs.empty()) << c.expr;
            EXPECT_EQ(msgs[0], c.message) << c.expr;
        } else {
            EXPECT_TRUE(msgs.empty()) << c.expr << ": " << r.run.out;
            EXPECT_EQ(r.run.status, 0) << c.expr;
        }
        if (*c.hex) {
            // The prefix is the two nops, 4e71 each.
            EXPECT_EQ(code, "4e714e71" + std::string(c.hex)) << c.expr;
        }
    }
}

// 0X1F is no number: the digit 0 and then a name.
TEST(expressions, upper_case_x_is_no_hex_prefix)
{
    auto r = asmtest::assemble("kas020", asmtest::psect(" dc.l 0X1F\n"), {"-O"});
    auto msgs = asmtest::messages(r.run.out);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0], "*** error - illegal expression terminator ***");
}

// The equ value in the listing: a blank or "+" and eight hex digits.
TEST(expressions, equ_value_in_listing)
{
    auto r = asmtest::assemble("kas020", "a equ 2+3*4\nb equ -1\n", {"-L", "-Q"});
    // The match includes the padding blanks, so any change to the listing's column widths fails
    // here.
    EXPECT_NE(r.run.out.find("00001  0000000e a          equ      2+3*4          \n"), std::string::npos) << r.run.out;
    EXPECT_NE(r.run.out.find("00002  ffffffff b          equ      -1             \n"), std::string::npos) << r.run.out;
}

TEST(expressions, star_at_top_level_is_undefined_org)
{
    // No psect is open here, unlike in the table's sources, where "*" has a value.
    auto r = asmtest::assemble("kas", "v equ *\n");
    EXPECT_EQ(asmtest::messages(r.run.out), std::vector<std::string>{"*** error - undefined org ***"});
    EXPECT_EQ(r.run.status, 1);
}

} // namespace
