// The source reader and the diagnostics printer: backquoted struct paths
// in in-line assembler lines, and which line a diagnostic echoes.
#include "units.h"

#include <gtest/gtest.h>

using namespace kcc;

namespace {

symrec *entry(int space, const char *name)
{
    int saved = nspace;
    nspace = space;
    symrec *s = symlookup(name);
    nspace = saved;
    return s;
}

void addmember(symrec *tag, symrec *m)
{
    memcell *c = static_cast<memcell *>(xalloc(sizeof(memcell)));
    c->member = m;
    c->next = tag->members;
    tag->members = c;
}

// struct in { short a; short c; }; struct st { int a; struct in b; int e; };
void maketags()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    symrec *in = entry(2, "in");
    in->sclass = ctag;
    in->type = tstruct;
    symrec *c = entry(1, "c");
    c->sclass = cmember;
    c->type = tshort;
    c->value = 2;
    addmember(in, c);
    symrec *st = entry(2, "st");
    st->sclass = ctag;
    st->type = tstruct;
    symrec *b = entry(1, "b");
    b->sclass = cmember;
    b->type = tstruct;
    b->tag = in;
    b->value = 4;
    addmember(st, b);
    symrec *e = entry(1, "e");
    e->sclass = cmember;
    e->type = tint;
    e->value = 8;
    addmember(st, e);
}

struct pathcase {
    std::string line;
    std::string out;
    std::string diag; // a diagnostic text that must be printed, or ""
    int column = 0;   // its caret column
};

TEST(Input, BackquotedPaths)
{
    maketags();
    std::vector<pathcase> cases = {
        {" move.l `st.b.c`(a0),d0", " move.l 6(a0),d0", ""},
        {" move.l `st.e`(a0),d0", " move.l 8(a0),d0", ""},
        {" lea `st`(a0),a1", " lea 0(a0),a1", ""},
        {" dc.w `st.b`+`in.c`", " dc.w 4+2", ""},
        {" dc.b '`st`',`st.e`", " dc.b '`st`',8", ""},
        {" dc.w `st.x`", " dc.w 0", "not a member of this struct/union", 10},
        // A "." after a non-struct makes the rest of the path malformed.
        {" dc.w `st.e.c`,1", " dc.w ,1", "struct/union object required", 10},
        // A name runs to the next ".", backquote or the line's end.
        {" dc.w `st.b,1", " dc.w ", "not a member of this struct/union", 10},
        {" dc.w `st.b x`,2", " dc.w 0,2", "not a member of this struct/union", 10},
        {" dc.w `st.b.c", " dc.w ", "` expected", 12},
    };
    for (auto &c : cases) {
        kcctest::feed("#2\n" + c.line + "\n");
        kcctest::outcap cap;
        testing::internal::CaptureStdout();
        gettok();
        std::string msgs = testing::internal::GetCapturedStdout();
        EXPECT_EQ(cap.text(), c.out + "\n") << c.line;
        if (c.diag.empty()) {
            EXPECT_EQ(msgs, "") << c.line;
        } else {
            std::string want = "\"\", line 1: ****  " + c.diag + " ****\n" + c.line + "\n" +
                               std::string(size_t(c.column), ' ') + "^\n";
            EXPECT_EQ(msgs.substr(0, want.size()), want) << c.line;
        }
    }
}

TEST(Input, DiagnosticEcho)
{
    // Three lines: the diagnostic of the current line echoes it, of the
    // line before echoes that one, of an older line echoes nothing.
    kcctest::feed("first x\nsecond\nthird y\n");
    gettok(); // first, line 1
    gettok(); // x
    gettok(); // second, line 2
    gettok(); // third, line 3
    ASSERT_EQ(lineno, 3);
    struct { uint16_t line; int32_t col; std::string echo; } cases[] = {
        {3, 6, "third y\n      ^\n"},
        {2, 2, "second\n  ^\n"},
        {1, 0, ""},
    };
    for (auto &c : cases) {
        testing::internal::CaptureStdout();
        report(dwarning, c.line, c.col, 36);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "\"\", line " + std::to_string(c.line) +
                           ": ****  warning - expression with little effect ****\n" + c.echo);
    }
    testing::internal::CaptureStdout();
    report(derror, 1, 0, 104);
    report(dcomperr, 1, 0, -1, "tranexp");
    report(derror, 1, 0, 1, ";");
    report(derror, 1, 0, 47, "lab");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\"\", line 1: ****  ??? error 104 ??? ****\n"
                   "\"\", line 1: ****  compiler error - tranexp ****\n"
                   "\"\", line 1: ****  ; expected ****\n"
                   "\"\", line 1: ****  label 'lab' undefined ****\n");
    EXPECT_EQ(errcount, 4) << "errors and compiler errors count, warnings do not";
}

} // namespace
