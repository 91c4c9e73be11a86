// What kind of line a code line is, and how many bytes it assembles to
// when it carries no length note. A size is only ever an upper bound of
// what the assemblers make of the line (a branch shortened on a guess
// that is too small would be out of reach); a form not sized here is
// unknown, and no branch is shortened across it.
#include "kopt.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace kopt {

namespace {

// Copies at most n characters and stops early at a null. The cast matters because std::tolower is
// undefined for a negative char.
std::string lower(const char *s, std::size_t n)
{
    std::string r;
    for (std::size_t k = 0; k < n && s[k]; k++)
        r += static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
    return r;
}

// Matches whole strings and respects case, so callers pass text that has already been through
// lower().
bool among(const std::string &s, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (s == n)
            return true;
    return false;
}

// The condition names of b<cc>, db<cc>, s<cc> and trap<cc>, as the
// assemblers spell them (hs and lo beside cc and cs, t and f for db and s).
bool condsuffix(const std::string &c)
{
    // The suffix is compared whole. linekind and formsize therefore cut the opcode at its dot
    // first: "bne.s" arrives here as "ne".
    return among(c, {"ra", "sr", "hi", "ls", "cc", "hs", "cs", "lo", "ne", "eq", "vc", "vs", "pl", "mi", "ge", "lt",
                     "gt", "le", "t", "f"});
}

// Integer mnemonics whose length is two bytes and the extensions of
// their operands.
bool plainop(const std::string &r)
{
    return among(r, {"move", "movea", "add", "adda", "addi", "sub", "suba", "subi", "cmp", "cmpa", "cmpi", "and",
                     "andi", "or", "ori", "eor", "eori", "tst", "clr", "neg", "negx", "not", "nbcd", "tas", "lea",
                     "pea", "jmp", "jsr", "chk", "addx", "subx", "abcd", "sbcd", "cmpm", "exg", "ext", "extb",
                     "swap", "movep"});
}

bool shiftop(const std::string &r)
{
    return among(r, {"asl", "asr", "lsl", "lsr", "rol", "ror", "roxl", "roxr"});
}

bool noargop(const std::string &r)
{
    return among(r, {"rts", "nop", "rte", "rtr", "trapv", "illegal", "reset"});
}

bool fpop(const std::string &r)
{
    // linekind accepts these names through its catch-all for f names as well. In formsize the list
    // decides more: an f mnemonic missing from it, from the fmovem and fnop cases and from the fb
    // test stays unsized.
    return among(r, {"fmove", "fadd", "fsub", "fmul", "fdiv", "fcmp", "ftst", "fneg", "fabs", "fsqrt", "fint",
                     "fintrz", "fmod", "frem", "fsgldiv", "fsglmul", "fscale", "fsin", "fcos", "ftan", "fasin",
                     "facos", "fatan", "fsinh", "fcosh", "ftanh", "fatanh", "fetox", "fetoxm1", "ftwotox",
                     "ftentox", "flogn", "flognp1", "flog10", "flog2", "fgetexp", "fgetman", "fsincos"});
}

bool otherop(const std::string &r)
{
    // Being listed here makes a name an instruction for linekind but promises no size. movec, cas
    // and pack, for instance, run through formsize to its final -1.
    return among(r, {"movem", "movec", "moves", "moveq", "addq", "subq", "mulu", "muls", "divu", "divs", "divul",
                     "divsl", "btst", "bchg", "bclr", "bset", "link", "unlk", "trap", "stop", "rtd", "rtm", "bkpt",
                     "callm", "cas", "cas2", "cmp2", "chk2", "pack", "unpk", "tcall", "zorvik", "bftst", "bfextu",
                     "bfexts", "bfchg", "bfclr", "bfffo", "bfset", "bfins"});
}

// The operand field up to the first blank or tab outside quotes.
std::string operandof(const char *operand)
{
    // Quotes are copied along with the text because splitops and dcsize look for them again. The
    // operand "a b",0 followed by a blank and a remark comes back as "a b",0 without the remark.
    std::string r;
    if (!operand)
        return r;
    char quote = 0;
    for (const char *p = operand; *p; p++) {
        if (quote) {
            if (*p == quote)
                quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == ' ' || *p == '\t') {
            break;
        }
        r += *p;
    }
    return r;
}

// Operands separated by commas outside parentheses, brackets, braces and
// quotes.
std::vector<std::string> splitops(const std::string &s)
{
    // Commas split at depth zero, so (4,a0),d1 gives two operands, (4,a0) and d1.
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    char quote = 0;
    for (char c : s) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            depth++;
        } else if (c == ')' || c == ']' || c == '}') {
            depth--;
        } else if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    // Empty input gives an empty list, but a trailing comma gives an empty last operand, which
    // eaext and dcsize answer with -1.
    if (!s.empty())
        out.push_back(cur);
    return out;
}

// Expects lower-case text. The control register names belong here because naming one as an operand
// adds no extension word in eaext.
bool isreg(const std::string &s)
{
    if (s.size() == 2 && (s[0] == 'd' || s[0] == 'a') && s[1] >= '0' && s[1] <= '7')
        return true;
    if (s.size() == 3 && s[0] == 'f' && s[1] == 'p' && s[2] >= '0' && s[2] <= '7')
        return true;
    return among(s, {"sp", "sr", "ccr", "usp", "fpcr", "fpsr", "fpiar", "vbr", "sfc", "dfc", "cacr", "caar", "msp",
                     "isp"});
}

// Narrower than isreg on purpose of use: eaext accepts address registers as a base, so (d0) does
// not pass for plain register indirect.
bool isaddrreg(const std::string &s)
{
    return (s.size() == 2 && s[0] == 'a' && s[1] >= '0' && s[1] <= '7') || s == "sp";
}

// d0-d3/a2, fp2-fp4 and the like.
bool isreglist(const std::string &s)
{
    // A single register counts as a list. A missing part, as in "d0/", fails isreg and refuses the
    // whole text. The two ends of a range are checked separately, not against each other.
    std::size_t at = 0;
    while (at <= s.size()) {
        std::size_t slash = s.find('/', at);
        std::string part = s.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        std::size_t dash = part.find('-');
        if (dash == std::string::npos) {
            if (!isreg(part))
                return false;
        } else if (!isreg(part.substr(0, dash)) || !isreg(part.substr(dash + 1))) {
            return false;
        }
        if (slash == std::string::npos)
            return true;
        at = slash + 1;
    }
    return false;
}

// An index register: dN or aN with an optional .w or .l and scale.
bool isindex(std::string s)
{
    // The scale is cut off before the size suffix: d1.l*4 becomes d1.l, then d1, which passes. An
    // unlisted scale such as *3 is refused.
    std::size_t star = s.find('*');
    if (star != std::string::npos) {
        std::string k = s.substr(star + 1);
        if (!among(k, {"1", "2", "4", "8"}))
            return false;
        s = s.substr(0, star);
    }
    if (s.size() == 4 && s[2] == '.' && (s[3] == 'w' || s[3] == 'l'))
        s = s.substr(0, 2);
    return isreg(s) && s[0] != 'f' && s.size() == 2;
}

// Bytes of extension words of one effective address; imm is the length of
// an immediate. -1: not sized.
int eaext(const std::string &op, int imm)
{
    // Tests run from special to general. Registers have to be recognised before the last case,
    // which takes a bare name for an absolute address and would charge four bytes for d0.
    std::string s = lower(op.c_str(), op.size());
    if (s.empty())
        return -1;
    if (s[0] == '#')
        return imm;
    if (isreg(s) || isreglist(s))
        return 0;
    // A pair such as d0:d1 is encoded in the instruction words that formsize already counts in its
    // base.
    if (std::size_t colon = s.find(':'); colon != std::string::npos && isreg(s.substr(0, colon)) &&
                                         isreg(s.substr(colon + 1)))
        return 0;
    if (s.size() >= 4 && s[0] == '(' && s.back() == ')' && isaddrreg(s.substr(1, s.size() - 2)))
        return 0;
    if (s.size() >= 5 && s[0] == '(' && s.back() == '+' && isaddrreg(s.substr(1, s.size() - 3)) &&
        s[s.size() - 2] == ')')
        return 0;
    if (s.size() >= 5 && s[0] == '-' && s[1] == '(' && s.back() == ')' && isaddrreg(s.substr(2, s.size() - 3)))
        return 0;
    if (s[0] == '[' || s.find('[') != std::string::npos)
        return -1;
    if (s[0] == '(') {
        // (expr).w and (expr).l are absolute; register forms inside the
        // parentheses may take the long extension format.
        std::size_t close = s.rfind(')');
        // For (table).w inner is "table" and tail is ".w". If there is no closing parenthesis,
        // rfind gives npos and close + 1 wraps to 0, so tail is the whole operand and the result
        // is -1.
        std::string inner = s.substr(1, close - 1), tail = s.substr(close + 1);
        if (inner.find(',') != std::string::npos || inner.find('(') != std::string::npos)
            return -1;
        if (tail == ".w")
            return 2;
        // Without a suffix the long form is assumed, which keeps the result an upper bound.
        if (tail == ".l" || tail.empty())
            return 4;
        return -1;
    }
    std::size_t open = s.find('(');
    if (open == std::string::npos) {
        // table.w takes one extension word. A bare name is counted as a long address, the larger
        // of the two absolute forms.
        if (s.size() > 2 && s.compare(s.size() - 2, 2, ".w") == 0)
            return 2;
        return 4;
    }
    // Also guards the substr below: with ')' last, at least one character follows the '(' and the
    // length size - open - 2 cannot wrap below zero.
    if (s.back() != ')')
        return -1;
    // For 8(a0,d1.w) this yields a0 and d1.w. The base must come first; the reverse order is left
    // unsized.
    std::vector<std::string> parts = splitops(s.substr(open + 1, s.size() - open - 2));
    if (parts.empty() || parts.size() > 2)
        return -1;
    if (!isaddrreg(parts[0]) && parts[0] != "pc" && parts[0] != "pcr")
        return -1;
    if (parts.size() == 2 && !isindex(parts[1]))
        return -1;
    // d16(An), d16(pc) and d8(An,Xn) alike take one extension word.
    return 2;
}

// Sum of the extensions of all operands; -1 when one is not sized.
int allext(const std::string &ops, int imm, bool listsfree)
{
    int sum = 0;
    for (auto &o : splitops(ops)) {
        std::string lo = lower(o.c_str(), o.size());
        // eaext already gives 0 for a register list, so listsfree makes its difference for '#': a
        // movem mask written as an immediate costs nothing here, since its word is in the caller's
        // base of 4.
        int e = listsfree && (lo[0] == '#' || isreglist(lo)) ? 0 : eaext(o, imm);
        if (e < 0)
            return -1;
        sum += e;
    }
    return sum;
}

int even(int n)
{
    return (n + 1) & ~1;
}

// dc.b, dc.w and dc.l: every item its width, a string its characters
// padded to the width; rounded up to even, since the next word is aligned.
int dcsize(const std::string &ops, int width)
{
    int sum = 0;
    for (auto &item : splitops(ops)) {
        if (item.empty())
            return -1;
        if (item[0] == '"') {
            // A backslash and the character after it count as one character.
            int n = 0;
            for (std::size_t k = 1; k < item.size() && item[k] != '"'; k++) {
                if (item[k] == '\\' && k + 1 < item.size())
                    k++;
                n++;
            }
            // Rounds up to whole items: dc.w "abc" has n = 3, and (3 + 1) / 2 * 2 gives 4 bytes.
            sum += (n + width - 1) / width * width;
        } else {
            sum += width;
        }
    }
    return even(sum);
}

long number(const std::string &s)
{
    // Takes plain decimal digits; an expression or a sign gives -1. The limit is tested before
    // each multiplication, so the result stays at or below 167772169, and formsize can multiply it
    // by 4 within an int.
    if (s.empty())
        return -1;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9' || v > 0x1000000)
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

int widthof(const std::string &suffix)
{
    if (suffix == "b")
        return 1;
    if (suffix == "l")
        return 4;
    if (suffix == "w" || suffix.empty())
        return 2;
    return -1;
}

} // namespace

int linekind(const char *opcode)
{
    // The first match decides, and the suffix plays no part: dc.b and dc.l are both looked up as
    // dc.
    const char *dot = std::strchr(opcode, '.');
    std::string r = lower(opcode, dot ? static_cast<std::size_t>(dot - opcode) : std::strlen(opcode));
    if (among(r, {"equ", "set"}))
        return kequ;
    if (among(r, {"dc", "dz", "debug", "align"}))
        return kdata;
    if (among(r, {"ifeq", "ifne", "iflt", "ifle", "ifgt", "ifge", "ifdef", "ifndef", "ifp1", "else", "endc"}))
        return kcond;
    if (among(r, {"macro", "rept"}))
        return kopen;
    if (among(r, {"endm", "endr"}))
        return kclose;
    // This test must stay ahead of the catch-all for f and p names below, which would otherwise
    // claim fail, pag and page as instructions.
    if (among(r, {"do", "lo", "org", "use", "end", "com", "ds", "opt", "spc", "pag", "page", "fail"}))
        return kdirective;
    if (noargop(r) || plainop(r) || shiftop(r) || otherop(r) || fpop(r) || among(r, {"fmovem", "fnop"}))
        return kinst;
    if (r.size() >= 2 && r[0] == 'b' && condsuffix(r.substr(1)))
        return kinst;
    if (r.size() >= 3 && r[0] == 'd' && r[1] == 'b' && (condsuffix(r.substr(2)) || r == "dbra"))
        return kinst;
    if (r.size() >= 2 && r[0] == 's' && condsuffix(r.substr(1)))
        return kinst;
    if (r.size() >= 5 && r.compare(0, 4, "trap") == 0 && condsuffix(r.substr(4)))
        return kinst;
    // The other 68881 and MMU families: their names are not macros'.
    if (r.size() >= 3 && (r[0] == 'f' || r[0] == 'p'))
        return kinst;
    // Whatever no list knows is taken for a macro call, so a new mnemonic must be added above to
    // be treated as an instruction.
    return kmacro;
}

int formsize(const char *opcode, const char *operand)
{
    // opcode must not be null, while operand may be. As in linekind the first matching case wins,
    // and -1 means the length is unknown.
    const char *dot = std::strchr(opcode, '.');
    std::string r = lower(opcode, dot ? static_cast<std::size_t>(dot - opcode) : std::strlen(opcode));
    std::string sfx = dot ? lower(dot + 1, std::strlen(dot + 1)) : "";
    std::string ops = operandof(operand);
    // A byte immediate still fills a whole extension word. With another suffix imm is -1, which
    // matters when an operand starts with '#'.
    int imm = sfx == "l" ? 4 : (sfx.empty() || sfx == "w" || sfx == "b") ? 2 : -1;
    // Carries an unknown extension through; plain addition would turn 2 and -1 into a believable
    // size of 1.
    auto plus = [](int base, int ext) { return ext < 0 ? -1 : base + ext; };

    if (among(r, {"equ", "set", "debug"}))
        return 0;
    if (r == "dc")
        return widthof(sfx) < 0 ? -1 : dcsize(ops, widthof(sfx));
    if (r == "dz") {
        long n = number(ops);
        // dz.b 3 reserves 3 bytes and counts as 4; dz.l 3 counts as 12.
        return n < 0 || widthof(sfx) < 0 ? -1 : even(static_cast<int>(n * widthof(sfx)));
    }
    if (r == "align")
        return 1;
    if (among(r, {"tcall", "zorvik"}))
        return 4;
    // Text after the opcode, even a remark, lands in ops and makes the line unsized.
    if (noargop(r))
        return ops.empty() ? 2 : -1;
    if (among(r, {"unlk", "moveq", "trap", "swap", "ext", "extb", "exg"}))
        return 2;
    if (r == "link")
        return sfx == "l" ? 6 : 4;
    if (among(r, {"stop", "rtd"}))
        return 4;
    if (among(r, {"addq", "subq"})) {
        auto o = splitops(ops);
        // The small immediate sits in the opcode word, so the destination alone is sized: addq.l
        // #1,4(a0) is 2 + 2 = 4 bytes.
        return o.size() == 2 ? plus(2, eaext(o[1], 0)) : -1;
    }
    if (shiftop(r)) {
        auto o = splitops(ops);
        // Two operands mean a register shift, whose count is held in the opcode word. A single
        // operand may be in memory and bring its own extension.
        if (o.size() == 2)
            return 2;
        return o.size() == 1 ? plus(2, eaext(o[0], -1)) : -1;
    }
    // The long form has a second instruction word: mulu.l #10,d0 is 4 + 4 = 8 bytes, mulu.w #10,d0
    // is 2 + 2 = 4.
    if (among(r, {"mulu", "muls", "divu", "divs"}))
        return sfx == "l" ? plus(4, allext(ops, 4, false)) : plus(2, allext(ops, 2, false));
    if (among(r, {"divul", "divsl"}))
        return plus(4, allext(ops, 4, false));
    if (among(r, {"btst", "bchg", "bclr", "bset"})) {
        auto o = splitops(ops);
        if (o.size() != 2)
            return -1;
        // An immediate bit number takes a word of its own: btst #3,4(a0) is 4 + 2 = 6 bytes, btst
        // d0,4(a0) is 2 + 2 = 4.
        return plus(o[0][0] == '#' ? 4 : 2, eaext(o[1], -1));
    }
    if (among(r, {"movem", "fmovem"}))
        return plus(4, allext(ops, -1, true));
    // For example, move.l #1,4(a0) is 2 + 4 + 2 = 8 bytes.
    if (plainop(r))
        return plus(2, allext(ops, imm, false));
    // A branch without a suffix is counted in its word form, four bytes.
    if (r.size() >= 2 && r[0] == 'b' && condsuffix(r.substr(1)))
        return sfx == "s" || sfx == "b" ? 2 : sfx == "l" ? 6 : (sfx.empty() || sfx == "w") ? 4 : -1;
    if (r == "dbra" || (r.size() >= 3 && r[0] == 'd' && r[1] == 'b' && condsuffix(r.substr(2))))
        return 4;
    if (r.size() >= 2 && r[0] == 's' && condsuffix(r.substr(1)))
        return plus(2, allext(ops, -1, false));
    if (r.size() >= 2 && r.compare(0, 2, "bf") == 0) {
        // The field {offset:width} lives in the extension word.
        std::string o = ops;
        // The field must go before eaext sees the operand, or d0{3:5} would pass for an absolute
        // address. bfextu 4(a0){3:5},d0 is reduced to 4(a0),d0 and gives 4 + 2 = 6.
        std::size_t brace = o.find('{');
        while (brace != std::string::npos) {
            std::size_t end = o.find('}', brace);
            if (end == std::string::npos)
                return -1;
            o.erase(brace, end - brace + 1);
            brace = o.find('{');
        }
        return plus(4, allext(o, -1, false));
    }
    if (r == "fnop")
        return 4;
    if (fpop(r)) {
        // Immediates have the width of the format, with a byte widened to a word: fmove.d #1,fp0
        // is 4 + 8 = 12 bytes. Without a suffix an immediate is unsized, while register operands
        // still are sized.
        int fimm = among(sfx, {"b", "w"}) ? 2 : among(sfx, {"l", "s"}) ? 4 : sfx == "d" ? 8 : among(sfx, {"x", "p"}) ? 12 : -1;
        return plus(4, allext(ops, fimm, false));
    }
    if (r.size() >= 3 && r.compare(0, 2, "fb") == 0)
        return sfx == "l" ? 6 : (sfx.empty() || sfx == "w") ? 4 : -1;
    // Instructions that linekind accepts but no case sizes, such as trap<cc>, end here together
    // with macro calls.
    return -1;
}

} // namespace kopt
