// The line lexer and the evaluator of 32-bit expressions with their
// relocation terms.
#include <cstring>

#include "kas.h"

namespace kas {

namespace {

// Class bits: 0x01 "$@_", 0x02 upper case, 0x04 lower case, 0x08 decimal,
// 0x10 binary, 0x20 hex, 0x40 blank, 0x80 ".".
// 256 entries so that any byte indexes it; from 128 up all are 0.
struct classtable {
    u8 c[256] = {};
    classtable()
    {
        c['$'] = c['@'] = c['_'] = 0x01;
        for (int i = 'A'; i <= 'Z'; ++i) c[i] = 0x02;
        for (int i = 'a'; i <= 'z'; ++i) c[i] = 0x04;
        // Only upper case A-F get the hex bit. Number scanning folds a-z to upper case before the
        // lookup, so "f" is tested as "F".
        for (int i = 'A'; i <= 'F'; ++i) c[i] |= 0x20;
        for (int i = '0'; i <= '9'; ++i) c[i] = 0x08 | 0x20;
        c['0'] |= 0x10;
        c['1'] |= 0x10;
        c[' '] = c['\t'] = c['\v'] = c['\f'] = 0x40;
        c['.'] = 0x80;
    }
};
const classtable chartype;

inline int cls(int c)
{
    // The cast turns a negative plain char such as -1 into 255, which keeps the index inside the
    // 256 entries.
    return chartype.c[static_cast<unsigned char>(c)];
}

constexpr std::size_t maxterms = 10;

// Sets experr besides reporting, so evalexpr fails even where the caller carries on, as getnum
// does after an overflow.
int fail(int (*report)(const char *), const char *text)
{
    experr = true;
    return report(text);
}

} // namespace

// Characters from 128 up belong to no class.
int charclass(int c)
{
    return cls(c);
}

// 0x8f joins the letter, digit, "$@_" and "." bits. The hex and binary bits can be left out, since
// they occur only on letters and digits.
bool identchar(int c) { return (cls(c) & 0x8f) != 0; }

// Reads one number at lineptr; returns the count of digits read.
static int getnum()
{
    const char *p = lineptr;
    int base;
    int bit;
    // The largest value that can take one more digit. Decimal needs a closer look at the limit
    // itself: 429496729 * 10 + 5 is exactly 0xFFFFFFFF.
    u32 limit;
    if (*p == '$') {
        base = 16, bit = 0x20, limit = 0x0FFFFFFF, ++p;
    } else if (*p == '%') {
        base = 2, bit = 0x10, limit = 0x7FFFFFFF, ++p;
    } else if (p[0] == '0' && p[1] == 'x' && (cls(p[2] >= 'a' && p[2] <= 'f' ? p[2] - 32 : p[2]) & 0x20)) {
        // Taken only when a hex digit follows "0x". Otherwise the next branch reads the decimal
        // number 0 and leaves the x for the next token.
        base = 16, bit = 0x20, limit = 0x0FFFFFFF, p += 2;
    } else if (cls(*p) & 0x08) {
        base = 10, bit = 0x08, limit = 0x19999999;
    } else {
        return 0;
    }
    u32 v = 0;
    int n = 0;
    bool over = false;
    for (;;) {
        int c = static_cast<unsigned char>(*p);
        int f = (c >= 'a' && c <= 'z') ? c - 32 : c;
        if (!(cls(f) & bit)) break;
        int d = f <= '9' ? f - '0' : f - 'A' + 10;
        // At v == 429496729 a decimal digit 5 still fits and a 6 overflows. Once over is set the
        // message is not repeated, but the remaining digits are still consumed.
        if (v >= limit && !over && (v > limit || (base == 10 && d > 5))) [[unlikely]] {
            over = true;
            limit = 0xFFFFFFFF;
            fail(errline, "constant overflow");
        }
        v = v * static_cast<u32>(base) + static_cast<u32>(d);
        ++p, ++n;
    }
    // A "$" or "%" without a digit leaves lineptr alone, so othertok can return it as a token of
    // its own.
    if (n == 0) return 0;
    lineptr = p;
    tokval = static_cast<i32>(v);
    return n;
}

// A name while a macro body is recorded or a false conditional skipped:
// macro argument escapes stay inside it.
[[gnu::noinline]] static void rawname()
{
    namebuf.clear();
    for (;;) {
        int d = static_cast<unsigned char>(*lineptr);
        if (cls(d) & 0x8f) {
            namebuf += static_cast<char>(d);
            ++lineptr;
        } else if (d == '\\' &&
                   (lineptr[1] == '#' || lineptr[1] == '@' || lineptr[1] == 'L' ||
                    (lineptr[1] >= '0' && lineptr[1] <= '9'))) {
            namebuf += lineptr[0];
            namebuf += lineptr[1];
            lineptr += 2;
        } else if (d == '\\' && namebuf.empty()) {
            // A backslash that starts no escape is accepted only as the first byte. This makes
            // sure the call consumes something when nexttok sends it a backslash.
            namebuf += '\\';
            ++lineptr;
        } else {
            break;
        }
    }
    tokkind = TNAME;
}

// A name of 16 bytes or more, copied whole (kept out of the lexer's
// common path).
[[gnu::noinline]] static void longname(const char *p, std::size_t n)
{
    std::memcpy(namebuf.s, p, n);
    namebuf.s[n] = 0;
}

// The number comes first, as "$" and "%" stand for themselves only when getnum finds no digit
// after them.
[[gnu::noinline]] static void othertok(int c)
{
    if (getnum()) {
        tokkind = TNUM;
    } else if (c == '>' && lineptr[1] == '>') {
        lineptr += 2;
        tokkind = TSHR;
    } else if (c == '<' && lineptr[1] == '<') {
        lineptr += 2;
        tokkind = TSHL;
    } else {
        tokkind = c;
        if (c) ++lineptr;
    }
}

// What a token's first byte starts; built from the classes above.
enum { SONE, SNAME, SBLANK, SOTHER, SBACKSL };
struct starttable {
    u8 k[256] = {};
    starttable()
    {
        for (int c = 0; c < 256; ++c) {
            int cl = cls(c);
            // "$" may continue a name but not start one, because it introduces a hex number. "."
            // is not in the mask either, so it stays a single-character token.
            if ((cl & 0x07) && c != '$')
                k[c] = SNAME;
            else if (cl & 0x40)
                k[c] = SBLANK;
            else if (c == '\\')
                k[c] = SBACKSL;
            else if ((cl & 0x08) || c == '$' || c == '%' || c == '<' || c == '>')
                k[c] = SOTHER;
        }
    }
};
// Must stay defined after chartype: objects in one source file are constructed in order of
// definition, and this constructor reads chartype through cls().
const starttable tokstarts;

// Leaves the kind in tokkind, with tokval set for numbers and namebuf for names. A pushed-back
// token brings back only its kind; tokval, namebuf and tokstart stay as the last scan left them.
int nexttok()
{
    if (pushtok >= 0) [[unlikely]] {
        tokkind = pushtok;
        pushtok = -1;
        return 1;
    }
    const char *p = lineptr;
    tokstart = p;
    int c = static_cast<unsigned char>(*p);
    switch (tokstarts.k[c]) {
    case SNAME: {
        if (macdefining || lineskipping()) {
            rawname();
            return 1;
        }
        // The first 16 bytes gathered as two zero-padded words and
        // stored as such: the line was just stored, and wide reads of it
        // (or of bytes stored one by one) would wait for those stores.
        const char *e = p + 1;   // the first byte starts a name
        u64 w0 = static_cast<unsigned char>(*p), w1 = 0;
        unsigned sh = 8;
        // The first character goes into the lowest byte: "abc" gives 0x636261. Copying the word to
        // memory yields the right order on a little-endian host. sh reaches 64 only if eight
        // characters were taken, and only then is w1 filled.
        for (; sh < 64 && (cls(*e) & 0x8f); sh += 8) w0 |= u64(static_cast<unsigned char>(*e++)) << sh;
        if (sh == 64)
            for (sh = 0; sh < 64 && (cls(*e) & 0x8f); sh += 8) w1 |= u64(static_cast<unsigned char>(*e++)) << sh;
        while (cls(*e) & 0x8f) ++e;
        std::size_t n = static_cast<std::size_t>(e - p);
        std::memcpy(namebuf.s, &w0, 8);
        std::memcpy(namebuf.s + 8, &w1, 8);
        // Up to 15 bytes the zero padding ends the name. At exactly 16 both words are full and
        // there is no NUL, hence >= and not >.
        if (n >= 16) longname(p, n);
        namebuf.n = n;
        lineptr = e;
        tokkind = TNAME;
        return 1;
    }
    case SBLANK:
        ++p;
        while (cls(*p) & 0x40) ++p;
        lineptr = p;
        tokkind = TBLANK;
        return 1;
    case SBACKSL:
        // Here a backslash may begin an argument escape, which has to stay in the name. In
        // ordinary lines it drops through to the single-character case.
        if (macdefining || lineskipping()) {
            rawname();
            return 1;
        }
        break;
    case SOTHER:
        othertok(c);
        return 1;
    }
    tokkind = c;
    // The terminating NUL is not passed, so further calls at the end of the line keep returning
    // kind 0.
    if (c) ++lineptr;
    return 1;
}

// There is room for one token. A second push before nexttok has taken the first is reported and
// leaves the first in place.
void backtok()
{
    if (pushtok >= 0) {
        errline("illegal addressing mode");
        return;
    }
    pushtok = tokkind;
}

// One step is enough, since nexttok returns a whole run of blanks as one token.
int skipws()
{
    if (tokkind == TBLANK) nexttok();
    return tokkind;
}

// Returns the kind of the token after the comma, with -1 in place of 0 when the line ends there,
// so that callers can tell the two apart.
int needcomma()
{
    if (tokkind != ',') return errline("comma expected");
    nexttok();
    return tokkind == 0 ? -1 : tokkind;
}

// Reads the line again from p.
void rewind(const char *p)
{
    lineptr = p;
    // Without this nexttok would hand out the pushed-back token instead of reading at p.
    pushtok = -1;
    nexttok();
}

void saveexpr(savedexpr &s)
{
    s.val = exprval;
    s.nonplain = exprnonplain;
    s.terms.assign(terms.begin() + static_cast<long>(termbase), terms.end());
    dropterms();
}

void restoreexpr(const savedexpr &s)
{
    exprval = s.val;
    exprnonplain = s.nonplain;
    // Terms left by an expression evaluated in between must go first, or they would mix with the
    // restored ones.
    dropterms();
    terms.insert(terms.end(), s.terms.begin(), s.terms.end());
}

// ---- the evaluator ------------------------------------------------------

static int shiftlvl(i32 &v);

static bool addterm(u16 flags, symnode *s)
{
    // Only entries from termbase up count towards the limit; anything below belongs to someone
    // else.
    if (terms.size() - termbase >= maxterms) {
        fail(errline, "too many relocatable terms");
        return false;
    }
    terms.push_back({flags, s});
    return true;
}


// Relocatable operands are refused under operators other than + and -.
static void absonly(std::size_t from, i32 &v)
{
    // from is the stack size taken before the operand was read, so a larger size means the operand
    // itself brought relocation terms. They are removed in every pass, but reported only in pass
    // 1.
    if (terms.size() > from) {
        terms.resize(from);
        if (pass == 1) {
            errline("illegal external reference");
            v = 0;
        }
    }
}

// Expects the operand's first token to be current and, on success, leaves the token after the
// operand current.
static int primary(i32 &v)
{
    switch (tokkind) {
    case '\'': {
        u32 c = 0;
        const char *p = lineptr;
        while (*p && *p != '\'') {
            // 'ab' gives 0x61 * 256 + 0x62 = 0x6162, and beyond four characters only the last four
            // remain. Bytes from 128 up are sign-extended and so borrow from the character before:
            // 'a' followed by 0xFF gives 0x60FF.
            c = c * 256 + static_cast<u32>(static_cast<i32>(static_cast<signed char>(*p)));
            ++p;
        }
        if (*p != '\'') {
            lineptr = p;
            return fail(errline, "bad operand");
        }
        lineptr = p + 1;
        v = static_cast<i32>(c);
        nexttok();
        return 1;
    }
    case TNUM:
        v = tokval;
        nexttok();
        return 1;
    case '=':
        nexttok();
        if (tokkind != TNAME) return fail(errline, "bad operand");
        [[fallthrough]];
    case TNAME: {
        // symref passes the value back in exprval, which is also where evalexpr stores the final
        // result; v carries it until then.
        if (!symref(std::string_view(namebuf))) {
            experr = true;
            return 0;
        }
        v = exprval;
        nexttok();
        return 1;
    }
    case '(':
        nexttok();
        // Parentheses start again at the loosest level, so shifts are allowed inside.
        if (!shiftlvl(v)) return 0;
        if (tokkind != ')') return fail(errline, "parenthesis needed");
        nexttok();
        return 1;
    // In operand position "*" is the location counter. prodlvl meets it only after a complete
    // operand, where it multiplies.
    case '*':
        linepure = false;
        if (locidx < 0) {
            v = 0;
            nexttok();
            return fail(errline, "undefined org");
        }
        v = static_cast<i32>(ctr[locidx]);
        if (!addterm(linekind & 7, sec == SPSECT ? &psectholder : &vsectholder)) return 0;
        nexttok();
        return 1;
    case '.':
        linepure = false;
        v = orgctr;
        nexttok();
        return 1;
    default:
        v = 0;
        return fail(errline, "bad operand");
    }
}

static int unarylvl(i32 &v)
{
    if (tokkind == '+') {
        nexttok();
        return unarylvl(v);
    }
    if (tokkind == '-') {
        nexttok();
        std::size_t from = terms.size();
        if (!unarylvl(v)) return 0;
        // Flag 0x40 marks a subtracted term. Toggling it lets a double minus restore the original
        // sign.
        for (std::size_t i = from; i < terms.size(); ++i) terms[i].flags ^= 0x40;
        // Unsigned arithmetic makes the most negative value wrap to itself instead of overflowing
        // a signed type.
        v = static_cast<i32>(0u - static_cast<u32>(v));
        return 1;
    }
    if (tokkind == '^') {
        nexttok();
        std::size_t from = terms.size();
        if (!unarylvl(v)) return 0;
        absonly(from, v);
        v = ~v;
        return 1;
    }
    return primary(v);
}

// These operators bind tighter than "*" and "/": 2*3&1 is 2*(3&1) = 2. Both "!" and "|" mean or.
static int loglvl(i32 &v)
{
    std::size_t from = terms.size();
    if (!unarylvl(v)) return 0;
    while (tokkind == '&' || tokkind == '!' || tokkind == '|') {
        int op = tokkind;
        // The left operand is checked only once an operator follows, so a label standing alone
        // keeps its term.
        absonly(from, v);
        nexttok();
        i32 r;
        std::size_t rf = terms.size();
        if (!unarylvl(r)) return 0;
        absonly(rf, r);
        v = op == '&' ? (v & r) : (v | r);
    }
    return 1;
}

static int prodlvl(i32 &v)
{
    std::size_t from = terms.size();
    if (!loglvl(v)) return 0;
    while (tokkind == '*' || tokkind == '/') {
        int op = tokkind;
        absonly(from, v);
        nexttok();
        i32 r;
        std::size_t rf = terms.size();
        if (!loglvl(r)) return 0;
        absonly(rf, r);
        if (op == '*') {
            v = static_cast<i32>(static_cast<u32>(v) * static_cast<u32>(r));
        } else if (r == 0) {
            pass2error("divide by zero");
            v = 0;
        } else if (v == INT32_MIN && r == -1) {
            // The true quotient does not fit in 32 bits, and the host's division may trap on it.
            v = INT32_MIN;
        } else {
            v = v / r;
        }
    }
    return 1;
}

static bool cancels(const term &a, const term &b)
{
    if (!seclabel(a.sym) || !seclabel(b.sym)) return false;
    // Runs before sumlvl flips the right side, so a clear 0x40 on both means a plain "label -
    // label".
    if ((a.flags & 0x40) || (b.flags & 0x40)) return false;
    return ((a.flags | a.sym->type) & 7) == ((b.flags | b.sym->type) & 7);
}

static int sumlvl(i32 &v)
{
    std::size_t from = terms.size();
    if (!prodlvl(v)) return 0;
    while (tokkind == '+' || tokkind == '-') {
        int op = tokkind;
        nexttok();
        i32 r;
        std::size_t rf = terms.size();
        if (!prodlvl(r)) return 0;
        if (op == '+') {
            v = static_cast<i32>(static_cast<u32>(v) + static_cast<u32>(r));
            // The right side's terms already lie on the stack with their signs, so addition leaves
            // them untouched.
            continue;
        }
        v = static_cast<i32>(static_cast<u32>(v) - static_cast<u32>(r));
        // The difference of two labels of one area is absolute: exactly
        // the two labels compared cancel, whatever else the sum holds.
        if (terms.size() > rf && rf > from && cancels(terms[from], terms[rf])) {
            // The higher index goes first, as erasing from would shift it. With terms b, x, a, y
            // and rf = 2, x and y remain, rf becomes 1 and only y is flipped.
            terms.erase(terms.begin() + static_cast<long>(rf));
            terms.erase(terms.begin() + static_cast<long>(from));
            --rf;
        }
        for (std::size_t i = rf; i < terms.size(); ++i) terms[i].flags ^= 0x40;
    }
    return 1;
}

// The loosest level: 1<<2+1 is 1<<3 = 8.
static int shiftlvl(i32 &v)
{
    std::size_t from = terms.size();
    if (!sumlvl(v)) return 0;
    while (tokkind == TSHL || tokkind == TSHR) {
        int op = tokkind;
        absonly(from, v);
        nexttok();
        i32 r;
        std::size_t rf = terms.size();
        if (!sumlvl(r)) return 0;
        absonly(rf, r);
        // Only the low byte counts: 256 shifts by 0, while -1 becomes 255 and shifts everything
        // out. Right shifts keep the sign.
        unsigned n = static_cast<u32>(r) & 0xff;
        if (op == TSHL)
            v = n >= 32 ? 0 : static_cast<i32>(static_cast<u32>(v) << n);
        else
            v = n >= 32 ? (v < 0 ? -1 : 0) : (v >> n);
    }
    return 1;
}

// The operators that may follow an operand.
static bool binop(int t)
{
    // Must list every operator the levels above consume. With one missing, evalexpr would take the
    // number before it as complete and then reject the operator as a terminator.
    switch (t) {
    case '&': case '!': case '|': case '*': case '/': case '+': case '-': case TSHL: case TSHR:
        return true;
    default:
        return false;
    }
}

int evalexpr()
{
    dropterms();
    exprnonplain = false;
    exprforward = false;
    i32 v = 0;
    int ok = 1;
    // Most operands are a lone number: taken at once, unless an operator
    // follows, when the number is read again by the whole grammar.
    bool lone = false;
    if (tokkind == TNUM && pushtok < 0) {
        const char *at = lineptr, *start = tokstart;
        i32 n = tokval;
        nexttok();
        if (!binop(tokkind)) {
            v = n;
            lone = true;
        } else {
            // For "7+1" the scan has moved past "+". Putting this state back lets primary take the
            // 7 and read the "+" again.
            lineptr = at, tokstart = start, tokkind = TNUM, tokval = n;
        }
    }
    if (!lone) ok = shiftlvl(v);
    exprval = v;
    // experr is not cleared here, because getnum may have set it while reading the first token,
    // before this call.
    if (!ok || experr) {
        dropterms();
        return 0;
    }
    switch (tokkind) {
    case '(': case ')': case TEOL: case TBLANK: case '\n':
    case ',': case '.': case ':': case ']': case '{': case '}':
        return 1;
    default:
        dropterms();
        errline("illegal expression terminator");
        return 0;
    }
}

// Returns 0 on failure as well, so a caller that must know looks at experr, as dorept does.
// Relocation is refused in every pass, whereas absexpr reports it only in pass 1.
i32 absoperand()
{
    if (!evalexpr()) return 0;
    if (terms.size() > termbase) {
        dropterms();
        errline("illegal external reference");
    }
    return exprval;
}

void absexpr()
{
    if (terms.size() > termbase) {
        dropterms();
        if (pass == 1) errline("illegal external reference");
    }
}

void foldterms(int off);

// Terms left after foldterms must be defined section labels. They are checked in pass 1, with one
// message at most, and then dropped, so the caller gets a bare value.
i32 codeexpr()
{
    if (!evalexpr()) return 0;
    if (pass == 1) {
        foldterms(0);
        for (std::size_t i = termbase; i < terms.size(); ++i) {
            symnode *s = terms[i].sym;
            if (!seclabel(s) || !(s->flags & FDEF)) {
                errline("illegal external reference");
                break;
            }
        }
    }
    dropterms();
    return exprval;
}

} // namespace kas
