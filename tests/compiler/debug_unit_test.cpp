// Symbol records of storage classes that no declaration hands the debug
// writer: they get no record, only the consistency line; the 68000 build
// has no fp register variables, so class 203 is one of them there.
#include "units.h"

#include <gtest/gtest.h>

using namespace kcc;

namespace {

symrec *fakesym(const char *name, int16_t cls, typeword type, int32_t value)
{
    symrec *s = static_cast<symrec *>(xalloc(sizeof(symrec)));
    *s = symrec{};
    s->name = xstrdup(name);
    s->sclass = cls;
    s->type = type;
    s->value = value;
    s->level = 2;
    s->size = 4;
    return s;
}

TEST(DebugRecords, UnexpectedClassesGetNoRecord)
{
    struct clscase {
        int16_t cls;
        std::string out; // how the record's lines start
        std::string msg; // the line on standard output
    } cases[] = {
        {cenumconst, "", "stab sc: 60\n"},
        {cundecl, "", "stab sc: 33\n"},
        {cmember, "", ""},
        {cextern, "", ""},
        {cfreg, hasfpregs ? " debug.w 2\n debug.l 19\n debug.b \"v:R" : "", hasfpregs ? "" : "stab sc: 203\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.cls);
        symrec *s = fakesym("v", c.cls, tdouble, 3);
        kcctest::outcap cap;
        testing::internal::CaptureStdout();
        dbgsym(s);
        std::string msg = testing::internal::GetCapturedStdout();
        std::string out = cap.text();
        EXPECT_EQ(out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(out.empty(), c.out.empty());
        EXPECT_EQ(msg, c.msg);
    }
}

} // namespace
