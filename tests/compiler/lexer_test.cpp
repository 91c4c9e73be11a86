// The scanner: tokens with their precedences, integer, floating,
// character and string constants with their diagnostics, names and the
// register-name mark, and block scopes.
#include "units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace kcc;

namespace {

// What the tables compare for one token. The number beside the token is its precedence for
// operators, the value for integer and character constants, and the keyword code for type and
// statement words.
struct tok {
    int token;
    int32_t val;  // tokval; for a name 0
    double d = 0; // a floating constant's value
    // The doubles are compared exactly, with no tolerance, because the scanner's rounding is
    // itself under test.
    bool operator==(const tok &o) const { return token == o.token && val == o.val && d == o.d; }
};

// Lets the test library print token lists readably when a comparison fails; without it the
// elements would appear as raw bytes.
std::ostream &operator<<(std::ostream &o, const tok &t) { return o << "{" << t.token << "," << t.val << "," << t.d << "}"; }

struct scanned {
    std::vector<tok> toks;
    std::string msgs; // what the diagnostics printed
};

// Runs the scanner to the end of the input and collects tokens and messages together. The newline
// is added here, so callers pass bare text. Printing is captured for the whole scan, so a message
// cannot be tied to one particular token.
scanned scan(const std::string &src)
{
    kcctest::feed(src + "\n");
    testing::internal::CaptureStdout();
    scanned s;
    for (gettok(); token != teof; gettok()) {
        // A name is identified by toksym and not by tokval, so its value is fixed at 0 to keep the
        // tables independent of it.
        tok t{token, token == tname ? 0 : tokval};
        if (token == tdouble_) {
            // With a null tokdbl the value stays at its default of 0. The bytes are copied rather
            // than read through a cast pointer, which avoids any demand on their alignment or
            // type.
            if (tokdbl)
                std::memcpy(&t.d, tokdbl, 8);
            xfree(tokdbl); // no node takes the bytes here
            tokdbl = nullptr;
            // The number is in d, so the integer part is zeroed and tables can write {D, 0,
            // value}.
            t.val = 0;
        }
        s.toks.push_back(t);
    }
    s.msgs = testing::internal::GetCapturedStdout();
    return s;
}

const int N = tname;   // a name
const int I = tint_;   // an integer constant
const int D = tdouble_;

// An empty diag demands that nothing at all is printed. Otherwise the text only has to occur among
// the messages, so further ones are allowed.
struct lexcase {
    std::string src;
    std::vector<tok> toks;
    std::string diag; // a message text that must be printed, or ""
};

// The scanner takes the longest operator first: x+++y is ++ and then +. Integers are kept in 32
// bits, so 4294967295 reads as -1; one more overflows and yields 1 with a message, while an
// overlong hex constant silently keeps its low 32 bits. 09 ends at the 9, which starts a new
// constant. Characters are signed bytes: '\xff' is -1 and '\d300' is 300 - 256 = 44. '\n' is 13
// and '\l' is 10.
TEST(Lexer, TokensAndConstants)
{
    // With 400 zeros the value lies far beyond a double's range of about 1e308, unless a negative
    // exponent brings it back: with e-300 it is 1e100.
    std::string zeros400(400, '0');
    // This is 1e-451, which is below the smallest double and must become 0 without a message,
    // although 1e-308 is reported as an overflow.
    std::string frac450 = "0." + std::string(450, '0') + "1";
    std::vector<lexcase> cases = {
        {"x+++y", {{N, 0}, {79, 14}, {96, 12}, {N, 0}}, ""},
        {"a>>=2", {{N, 0}, {196, 2}, {I, 2}}, ""},
        {"a<=b", {{N, 0}, {110, 10}, {N, 0}}, ""},
        {"a<<b<<=c>d>=e", {{N, 0}, {102, 11}, {N, 0}, {197, 2}, {N, 0}, {113, 10}, {N, 0}, {112, 10}, {N, 0}}, ""},
        {"! != && &= & *= * -- -= -> - ++ += + /= / %= % ^= ^ || |= | == =",
         {{83, 9}, {109, 9}, {90, 5}, {198, 2}, {84, 14}, {193, 2}, {85, 14}, {80, 14}, {192, 2},
          {89, 15}, {86, 14}, {79, 14}, {191, 2}, {96, 12}, {194, 2}, {99, 13}, {195, 2}, {100, 13},
          {200, 2}, {105, 7}, {91, 4}, {199, 2}, {104, 6}, {108, 9}, {118, 2}}, ""},
        {"( ) [ ] { } ; , : ? ~ . \\", {{68, 0}, {69, 0}, {66, 0}, {67, 0}, {64, 0}, {65, 0}, {63, 0},
          {71, 1}, {70, 3}, {120, 3}, {87, 14}, {88, 15}, {122, 0}}, ""},
        {"sizeof int while struct", {{78, 14}, {31, 5}, {31, 43}, {31, 14}}, ""},
        {"4294967295", {{I, -1}}, ""},
        {"4294967296", {{I, 1}}, "constant overflow"},
        {"0x123456789 0XfF 017 09 0", {{I, 0x23456789}, {I, 255}, {I, 15}, {I, 0}, {I, 9}, {I, 0}}, ""},
        {"12L 0x10l", {{I, 12}, {I, 16}}, ""},
        {"2147483648.0", {{D, 0, 2147483648.0}}, ""},
        {"3.14159265358979", {{D, 0, 3.14159265358979}}, ""},
        // The scale is applied in steps (hundreds, tens, units of the shift),
        // each rounded by the host.
        {"1e308", {{D, 0, 1.0 * 1e300 * 1e8}}, ""},
        {"1e309", {{I, 1}}, "constant overflow"},
        {"1e-308", {{I, 1}}, "constant overflow"},
        {"1e-307 1E+2 2e0 1e-5", {{D, 0, 1.0 / 1e300 / 1e7}, {D, 0, 100.0}, {D, 0, 2.0}, {D, 0, 1e-5}}, ""},
        {".5 0.5 1.", {{D, 0, 0.5}, {D, 0, 0.5}, {D, 0, 1.0}}, ""},
        {"0.0", {{D, 0, 0.0}}, ""},
        // Digits beyond 56 bits are dropped and scale the value instead.
        {"123456789012345678901.0", {{D, 0, double(12345678901234567ULL) * 1e4}}, ""},
        // Shifts past the powers-of-ten table: the value, or an overflow.
        {"1" + zeros400 + ".0", {{I, 1}}, "constant overflow"},
        {frac450, {{D, 0, 0.0}}, ""},
        {"1" + zeros400 + "e-300", {{D, 0, 1e16 * 1e80 * 1e4}}, ""},
        {"'a' '\\n' '\\r' '\\l' '\\t' '\\b' '\\v' '\\f'", {{I, 97}, {I, 13}, {I, 13}, {I, 10}, {I, 9},
          {I, 8}, {I, 11}, {I, 12}}, ""},
        {"'\\xff' '\\x4' '\\d065' '\\101' '\\0' '\\'' '\\\\' '\\q'", {{I, -1}, {I, 4}, {I, 65}, {I, 65},
          {I, 0}, {I, 39}, {I, 92}, {I, 113}}, ""},
        {"'\\d300' '\\777'", {{I, 44}, {I, -1}}, ""},
        {"'ab'", {{I, 97}, {N, 0}, {I, 32}}, "unterminated character constant"},
        {"a $ b", {{N, 0}, {N, 0}}, "bad character"},
        {"@", {}, "bad character"},
    };
    for (auto &c : cases) {
        scanned s = scan(c.src);
        // Only the first 60 characters label a failure, since some sources are hundreds of digits
        // long.
        EXPECT_EQ(s.toks, c.toks) << c.src.substr(0, 60);
        if (c.diag.empty())
            EXPECT_EQ(s.msgs, "") << c.src.substr(0, 60);
        else
            EXPECT_NE(s.msgs.find("****  " + c.diag + " ****"), std::string::npos) << c.src.substr(0, 60) << s.msgs;
    }
}

TEST(Lexer, ExactDoublesMatchHostConversion)
{
    // Constants whose digits fit the mantissa are the exact quotient,
    // which the host's correctly rounded conversion also gives.
    for (const char *src : {"0.1", "2.5e-3", "123.456", "6.02214076e23", "9007199254740993.0"}) {
        // 9007199254740993 is 2^53 + 1, halfway between two doubles, so it also checks that a tie
        // is rounded the way the host does it.
        scanned s = scan(src);
        // Stops the test here on a wrong count, because indexing an empty list below would be
        // undefined.
        ASSERT_EQ(s.toks.size(), 1u) << src;
        EXPECT_EQ(s.toks[0].d, std::strtod(src, nullptr)) << src;
    }
}

TEST(Lexer, Strings)
{
    // The expected bytes may contain a zero, so that row gives its length, 7, explicitly; a plain
    // literal would end at the zero and lose the z.
    struct strcase {
        std::string src;
        std::string bytes;
        std::string diag;
    } cases[] = {
        {"\"ab\\\"c\"", std::string("ab\"c"), ""},
        {"\"\"", "", ""},
        {"\"a\\nb\\l\\x41\\0z\"", std::string("a\rb\nA\0z", 7), ""},
        {"\"abc", "abc", "unterminated string"},
    };
    for (auto &c : cases) {
        // The second line holds one name, used to check that scanning resumes there even when the
        // string on the first line was never closed.
        kcctest::feed(c.src + "\nx\n");
        testing::internal::CaptureStdout();
        gettok();
        std::string msgs = testing::internal::GetCapturedStdout();
        EXPECT_EQ(token, tstring) << c.src;
        EXPECT_EQ(strbuf, c.bytes) << c.src;
        // strsize includes the terminating zero: the four bytes of ab"c count as 5, and the empty
        // string as 1.
        EXPECT_EQ(strsize, int32_t(c.bytes.size() + 1)) << c.src;
        if (c.diag.empty())
            EXPECT_EQ(msgs, "");
        else
            EXPECT_NE(msgs.find(c.diag), std::string::npos) << msgs;
        gettok();
        EXPECT_EQ(token, tname) << c.src << ": scanning goes on";
    }
}

TEST(Lexer, NamesAndRegisterMark)
{
    // Names are significant to 256 characters. The 300-character name is cut to that length, so it
    // and its own first 256 characters must lead to the same symbol.
    std::string longname(300, 'q');
    kcctest::feed(longname + " " + longname.substr(0, 256) + "\n");
    gettok();
    symrec *a = toksym;
    gettok();
    EXPECT_EQ(toksym, a);
    EXPECT_EQ(std::strlen(a->name), 256u);

    struct { const char *name; bool reg; } names[] = {
        {"d3", true}, {"A7", true}, {"Sp", true}, {"PCR", true}, {"cc", true}, {"CCr", true},
        {"d8", false}, {"sp1", false}, {"pcx", false}, {"a", false}, {"x0", false},
    };
    // Letter case does not matter for the mark, but the whole name must match: d8 is past the last
    // data register and sp1 merely begins like one.
    for (auto &n : names) {
        kcctest::feed(std::string(n.name) + "\n");
        gettok();
        // Must hold before toksym is looked at, since another kind of token would leave the
        // previous name's record there.
        ASSERT_EQ(token, tname) << n.name;
        EXPECT_EQ((toksym->flags & symregname) != 0, n.reg) << n.name;
    }
}

TEST(Lexer, MemberNamespaceKeywords)
{
    // Only seven type words are keywords among member names.
    struct { const char *name; int space; bool key; } words[] = {
        {"char", 1, true}, {"float", 1, true}, {"long", 1, true}, {"double", 1, false},
        {"struct", 1, false}, {"enum", 1, false}, {"double", 0, true}, {"goto", 0, true},
        {"int", 2, false},
    };
    for (auto &w : words) {
        kcctest::feed(std::string(w.name) + "\n");
        // The name space has to be set before gettok(), which decides between keyword and name as
        // it scans. It is a global, so it goes back to 0 right after the call.
        nspace = w.space;
        gettok();
        nspace = 0;
        EXPECT_EQ(token == tkey, w.key) << w.name << " in name space " << w.space;
    }
}

TEST(Lexer, ShadowAndPopscope)
{
    kcctest::feed("outer\n");
    gettok();
    symrec *outer = toksym;
    outer->type = tint;
    outer->sclass = cglobal;
    outer->value = 77;
    // Saved before shadow() relinks the chain, to show afterwards that the outer entry returns to
    // exactly its old place.
    void *back = outer->back;

    // The new record takes the outer one's place in the hash chain, so lookups find it first while
    // the outer record keeps its own type and value.
    symrec *inner = shadow(outer);
    inner->type = tchar;
    inner->sclass = cauto;
    inner->level = 2;
    EXPECT_EQ(symfind(0, "outer"), inner);
    // This compares pointers: both records share one copy of the name.
    EXPECT_EQ(inner->name, outer->name);

    symrec *list = inner;
    inner->next = nullptr;
    // Takes the address of the list head because it empties the list as well as restoring what
    // each entry hid.
    popscope(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(symfind(0, "outer"), outer);
    EXPECT_EQ(outer->type, typeword(tint));
    EXPECT_EQ(outer->value, 77);
    EXPECT_EQ(outer->back, back);
}

// Tens of thousands of names make the tables grow while entries hide
// others, and member names are shared by many structs: every entry is
// found again, and each hidden one comes back at its block's end.
TEST(Lexer, ManyNamesAndScopes)
{
    kcctest::feed("outer member\n");
    gettok();
    symrec *outer = toksym;
    outer->type = tint;
    outer->sclass = cglobal;
    // Both names were fed on one line. Switching the space between the two calls puts the second
    // among the member names.
    nspace = 1;
    gettok();
    nspace = 0;
    symrec *member = toksym;
    // The hiding is set up before the mass of names is added, so growing the tables has to carry
    // entries that are hiding others.
    symrec *inner = shadow(outer);
    inner->type = tchar;
    symrec *hidmember = shadow(member);
    hidmember->type = tchar;

    // The record pointers are kept along with the names, because growth may move the table but not
    // the records: other structures hold pointers to them.
    std::vector<std::pair<std::string, symrec *>> made;
    for (int i = 0; i < 40000; i++) {
        std::string n = "name" + std::to_string(i);
        made.emplace_back(n, symlookup(n));
    }
    nspace = 1;
    for (int i = 0; i < 20000; i++)
        symlookup("m" + std::to_string(i));
    nspace = 0;
    for (auto &[n, s] : made)
        ASSERT_EQ(symfind(0, n), s) << n;
    EXPECT_EQ(symfind(0, "outer"), inner);
    EXPECT_EQ(symfind(1, "member"), hidmember);
    // chainslot() yields the link that points at an entry, so following it must lead back to the
    // entry itself.
    EXPECT_EQ(*chainslot(inner), inner);

    // One scope list may mix name spaces: this one holds an ordinary name and a member, and a
    // single popscope() restores both.
    inner->next = hidmember;
    hidmember->next = nullptr;
    symrec *list = inner;
    popscope(&list);
    EXPECT_EQ(symfind(0, "outer"), outer);
    EXPECT_EQ(symfind(1, "member"), member);
    EXPECT_EQ(*chainslot(outer), outer);
    EXPECT_EQ(*chainslot(member), member);
    // The outer entry was hidden while the table grew. Its back link must lie in the table now in
    // use, not in one it outgrew.
    EXPECT_TRUE(inhashtab(outer->back));

    // Keywords have to survive the growth too, and the last name added must still be an ordinary
    // name.
    scanned s = scan("int double sizeof name39999");
    EXPECT_EQ(s.toks, (std::vector<tok>{{tkey, 5}, {tkey, 8}, {tsizeof, 14}, {N, 0}}));
}

TEST(Lexer, PopscopeLabels)
{
    kcctest::feed("lab\n");
    gettok();
    symrec *l = toksym;
    l->type = tlabel;
    // The label flags are bits: 2 marks a use and 1 a definition. Leaving the scope with only the
    // first is an error, with only the second a warning.
    l->labflags = 2; // used, never defined
    l->next = nullptr;
    symrec *list = l;
    testing::internal::CaptureStdout();
    popscope(&list);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("****  label 'lab' undefined ****"), std::string::npos) << out;
    // The entry hid nothing, so once its scope ends the name is gone altogether.
    EXPECT_EQ(symfind(0, "lab"), nullptr);
    EXPECT_EQ(errcount, 1);

    kcctest::feed("lab2\n");
    gettok();
    l = toksym;
    l->type = tlabel;
    l->labflags = 1; // defined, never used
    l->next = nullptr;
    list = l;
    testing::internal::CaptureStdout();
    popscope(&list);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("****  warning - label 'lab2' unused ****"), std::string::npos) << out;
    // The error from the first label is no longer counted after the second feed, and the warning
    // adds nothing.
    EXPECT_EQ(errcount, 0);
}

TEST(Lexer, Keywords)
{
    struct { const char *name; int code; } keys[] = {
        {"char", 1}, {"short", 3}, {"int", 5}, {"unsigned", 6}, {"float", 7}, {"double", 8},
        {"long", 9}, {"enum", 10}, {"void", 11}, {"union", 13}, {"struct", 14}, {"auto", 35},
        {"extern", 37}, {"static", 38}, {"register", 39}, {"return", 40}, {"if", 42},
        {"while", 43}, {"else", 44}, {"switch", 45}, {"case", 46}, {"break", 47},
        {"continue", 48}, {"do", 49}, {"default", 50}, {"for", 51}, {"goto", 52},
        {"typedef", 53}, {"direct", 56}, {"remote", 59},
    };
    for (auto &k : keys) {
        // A keyword's code is delivered in tokval, so each word must give exactly one tkey token
        // carrying its number.
        scanned s = scan(k.name);
        EXPECT_EQ(s.toks, (std::vector<tok>{{tkey, k.code}})) << k.name;
    }
}

TEST(Nodes, FreeListReuse)
{
    exnode *a = newnode(tplus, nullptr, nullptr, 5, 3, 4);
    a->type = tint;
    a->offset = 99;
    a->prenarrow = 7;
    a->narrowoff = 2;
    a->cse = nullptr;
    freenode(a);
    // The node just freed is the first to be handed out again, so a pointer kept after freenode()
    // would refer to the new node.
    exnode *b = newnode(tminus, nullptr, nullptr, 6, 7, 8);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->op, tminus);
    EXPECT_EQ(b->value, 6);
    EXPECT_EQ(b->line, 7);
    EXPECT_EQ(b->col, 8);
    // Type and offset are cleared on reuse, but prenarrow and narrowoff are not. Code that reads
    // those two must have set them itself.
    EXPECT_EQ(b->type, 0u);
    EXPECT_EQ(b->offset, 0);
    EXPECT_EQ(b->prenarrow, 7u) << "the narrowing pair is left as it was";
    EXPECT_EQ(b->narrowoff, 2);
    freenode(b);

    // Fresh memory is filled with 0x75 and not with zeros, so whoever calls xalloc() has to set
    // every field it will read.
    unsigned char *p = static_cast<unsigned char *>(xalloc(8));
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(p[i], 0x75);
    xfree(p);
}

TEST(Nodes, HelpersAndTypes)
{
    // A pointer adds derivation 1 in bits 6 and 7, just above the base type: 11 + 64 = 75.
    EXPECT_EQ(incref(tvoid), 75u);
    EXPECT_EQ(decref(incref(incref(tint))), incref(tint));
    // Derivations are stacked in two-bit steps with the outermost lowest. This is a pointer, in
    // bits 6 and 7, to a function, in bits 8 and 9, returning int. decref() removes the lowest
    // step and moves the rest down, leaving 5 + (3 << 6).
    typeword fptr = 5 + (3 << 8) + (1 << 6);
    EXPECT_TRUE(isptr(fptr));
    EXPECT_TRUE(isfunc(decref(fptr)));
    EXPECT_EQ(decref(decref(fptr)), typeword(tint));
    exnode n{};
    n.op = lfloat;
    EXPECT_FALSE(isleaf(&n));
    n.op = tstring;
    EXPECT_TRUE(isleaf(&n));
    EXPECT_FALSE(isleaf(nullptr));

    kcctest::feed("x ;\n");
    gettok();
    testing::internal::CaptureStdout();
    // A mismatch returns 1 and consumes nothing, so the caller can still look at the token that
    // was found.
    EXPECT_EQ(need(trparen), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("****  ) expected ****"), std::string::npos) << out;
    EXPECT_EQ(token, tname) << "the offending token stays current";
    skipstmt();
    EXPECT_EQ(token, tsemi);
    // skipstmt() stops on the semicolon without taking it, so calling it again there does not run
    // on into the next statement.
    skipstmt();
    EXPECT_EQ(token, tsemi);
    // A match returns 0 and moves on to the next token, which here is the end of the input.
    EXPECT_EQ(need(tsemi), 0);
    EXPECT_EQ(token, teof);
}

} // namespace
