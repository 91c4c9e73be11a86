// Numbered diagnostics: the message table, the reporters and the common
// printer that echoes the source line with a caret.
#include "kcc.h"

#include <cstdio>

namespace kcc {

// Everything reported ends up in report, which takes its text from msgtext, prints it on stdout
// and echoes the source line if that line is still held. The short entry points differ in the
// position they pass: that of the current token or that of a tree node. Errors and compiler errors
// add to errcount, which decides later whether the run fails; warnings do not. The position of a
// string in this table is its message number, used as a bare constant by callers, so entries must
// keep their order.
const char *const errtab[104] = {
    "???", "%c expected", "already a local variable", "arega error",
    "argument error", "argument storage", "bad character", "both must be integral",
    "break error", "can't determine size", "can't initialize unions", "can't open strings file",
    "can't take address", "cannot cast as function or array", "cannot initialize", "cannot use void",
    "case value too large for type", "compiler tag validation", "condition needed",
    "constant expression required", "constant operator", "constant overflow", "constant required",
    "continue error", "declaration mismatch", "degenerate comparison with zero", "deref storage",
    "deref", "divide by zero", "dumpstrings", "duplicate cases", "duplicate member name",
    "duplicate struct/union tags", "error writing assembly code file", "expression missing",
    "expression too complex", "expression with little effect", "function header missing",
    "function type error", "function unfinished", "gen: unk opr:", "identifier missing",
    "identifier name found in a cast", "illegal declaration", "illegal pointer/integer combination",
    "illegal type combination", "input line too long", "label '%s' undefined", "label '%s' unused",
    "label required", "lvalue required", "multiple defaults", "multiple definition",
    "must be integral", "named twice", "no 'if' for 'else'", "no switch statement",
    "not a function", "not a member of this struct/union", "not an argument", "operand expected",
    "operands have incompatible types", "out of memory", "pointer mismatch",
    "pointer or integer required", "pointer required", "pointer type mismatch",
    "possible unintended assignment in test", "primary expected", "reg free", "rel op",
    "'return;' in non-void function", "return value type mismatch", "should be NULL",
    "storage error", "struct/union '%s' size exceeds 32K", "struct/union inappropriate",
    "struct/union member required", "struct/union object required", "struct/union pointer mismatch",
    "struct/union pointer required", "struct/union syntax, expecting brace",
    "struct/union type not allowed", "syntax - misplaced arg declaration list", "syntax error",
    "third expression missing", "too long", "too many braces", "too many elements",
    "type expected", "typedef - not a variable", "undeclared identifier",
    "undefined struct/union tag referenced", "undefined struct/union",
    "unterminated character constant", "unterminated string", "uregfree", "while expected",
    "constant truncated for type", "invalid enumeration constant value", "invalid bit-field type",
    "invalid bit-field size", "can't take size of bitfield", "dimension mismatch",
};

// Makes the argument for a %c message: chararg(';') passed with number 1 gives "; expected".
std::string chararg(int c) { return std::string(1, char(c)); }

namespace {

// The message text with its one conversion filled in.
std::string msgtext(int n, std::string_view arg)
{
    std::string fmt;
    // A negative number means that arg is the whole message; comperr passes its tag this way.
    if (n < 0)
        return std::string(arg);
    // 103 is the last index of errtab. A larger number is printed as such instead of reading past
    // the table.
    if (n > 103)
        return "??? error " + std::to_string(n) + " ???";
    fmt = errtab[n];
    std::string out;
    for (size_t i = 0; i < fmt.size(); i++) {
        // Number 47 with arg "out" becomes "label 'out' undefined". A percent sign followed by
        // anything but s or c is copied as it stands.
        if (fmt[i] == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 's' || fmt[i + 1] == 'c')) {
            // %c takes the first character of arg. An empty arg yields a NUL character, which the
            // string carries and report writes, since it prints by length.
            if (fmt[i + 1] == 'c')
                out += arg.empty() ? '\0' : arg[0];
            else
                out += arg;
            i++;
        } else {
            out += fmt[i];
        }
    }
    return out;
}

void echoline(const textbuf *b, int32_t col)
{
    if (!b || !b->base)
        return;
    const char *s = b->base;
    std::fputs(s, stdout);
    // The column is cut to 16 bits, so a negative one becomes large and the loop then ends at the
    // text's terminator.
    unsigned c = uint16_t(col);
    for (unsigned i = 0; i < c; i++) {
        char ch = s[i];
        if (!ch)
            break;
        // Tabs are repeated as tabs so that the caret lines up at any tab width. For a line
        // holding a tab and then "x = y", column 3 gives a tab, two spaces and the caret, right
        // under the "=".
        std::putchar(ch == '\t' ? '\t' : ' ');
    }
    std::fputs("^\n", stdout);
}

} // namespace

void report(diagkind kind, uint32_t line, int32_t col, int n, std::string_view arg)
{
    std::string text = msgtext(n, arg);
    std::printf("\"%s\", line %u: ****  ", srcname.c_str(), unsigned(line));
    if (kind == dwarning)
        std::fputs("warning - ", stdout);
    else if (kind == dcomperr)
        std::fputs("compiler error - ", stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputs(" ****\n", stdout);
    // Just the current and the previous line are kept as text. A message about an older line, such
    // as a node from early in a long statement, appears without an echo.
    if (line == lineno)
        echoline(curline, col);
    else if (line == lineno - 1)
        echoline(prevline, col);
    if (kind != dwarning) {
        errcount++;
        // The 31st error ends the run, so report may not return to its caller.
        if (errcount > 30) {
            std::fflush(stdout);
            std::fputs("too many errors - ABORT", stdout);
            // cleanup ends in _Exit, which need not flush stdio buffers; without this the last
            // messages could be lost.
            std::fflush(stdout);
            cleanup();
        }
    }
}

void errnum(int n, std::string_view arg) { report(derror, tokline, tokpos, n, arg); }
void warning(int n, std::string_view arg) { report(dwarning, tokline, tokpos, n, arg); }
void errorat(const exnode *node, int n, std::string_view arg) { report(derror, node->line, node->col, n, arg); }
void warnat(const exnode *node, int n, std::string_view arg) { report(dwarning, node->line, node->col, n, arg); }

void comperr(const exnode *node, const char *tag)
{
    // With no node to point at, the current token's position has to do.
    if (node)
        report(dcomperr, node->line, node->col, -1, tag);
    else
        report(dcomperr, tokline, tokpos, -1, tag);
}

void fatal(int n, std::string_view arg)
{
    // If this is itself the 31st error, report ends the run before the lines below are reached.
    report(derror, tokline, tokpos, n, arg);
    std::fflush(stdout);
    cleanup();
}

} // namespace kcc
