/*
 * Makes random C programs in the old function style together with the output they must print.
 * makeprogram declares the globals and has gen build one function at a time, running each
 * candidate statement on a model state and keeping it only if it has no undefined behaviour. The
 * finished tree lives in randast, which can both run it, for expected and sound, and print it as
 * C, for programtext, so the two walks must give every node the same meaning. Variables are known
 * by their index in vars, which the nodes, the model state and the text share.
 */
#include "randprog.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <set>

namespace ztest {

namespace {

// Types: 0 char, 1 unsigned char, 2 short, 3 unsigned short, 4 int,
// 5 unsigned, 6 long, 7 unsigned long; 8 + t a pointer to t.
const char *const tynames[] = {"char", "unsigned char", "short", "unsigned short",
                               "int", "unsigned", "long", "unsigned long"};
// These are indexes into tynames. The tests below depend on the order: signed types are even,
// narrow types come before I, and widths grow in pairs.
constexpr int C = 0, I = 4, U = 5, L = 6, UL = 7;
constexpr int nelem = 4; // elements of every array

int width(int t) { return t < 2 ? 8 : t < 4 ? 16 : 32; }
bool issigned(int t) { return t % 2 == 0; }
bool isnarrow(int t) { return t < I; }
bool isptr(int t) { return t >= 8; }

// Converts v to type t as a C conversion on the target would: the low bits are kept and, for a
// signed type, read as two's complement. norm(200, 0) gives 200 - 256 = -56, and norm(-1, 3) gives
// 65535.
std::int64_t norm(std::int64_t v, int t)
{
    int w = width(t);
    std::uint64_t m = (std::uint64_t(1) << w) - 1;
    std::uint64_t u = std::uint64_t(v) & m;
    if (issigned(t) && (u >> (w - 1)))
        return std::int64_t(u) - (std::int64_t(1) << w);
    return std::int64_t(u);
}

// The usual arithmetic conversions after the promotions, where int,
// unsigned and long are all 32 bits.
int promote(int t) { return isnarrow(t) ? I : t; }
// Gives the common type of two operands. A long mixed with an unsigned gives unsigned long, since
// a 32-bit long cannot hold the upper half of the unsigned range.
int arith(int a, int b)
{
    a = promote(a), b = promote(b);
    if (a == UL || b == UL)
        return UL;
    if (a == L || b == L)
        return (a == U || b == U) ? UL : L;
    if (a == U || b == U)
        return U;
    return I;
}

// Thrown when the model meets undefined behaviour, an index outside an array or too long a run.
// The callers that catch it drop the candidate or report the program as unusable.
struct ub {};

// A variable's number is its place in randast::vars. Counters are kept out of scope() and out of
// the checksum, so generated code changes them only through their loops.
struct var {
    std::string name;
    int ty;            // element type for arrays; 8 + t for pointers
    bool array = false;
    int target = -1;   // a pointer's array
    bool counter = false;
};

// kptr: a pointer against its array: "p - a", or op compares p with a + val.
enum kind { kconst, kvar, kelem, kderef, kindex, kcast, kunary, kbinary, kand, kor, kcond, kassign, kstep, kcall, kptr };

struct node;
using np = std::shared_ptr<node>;

// The children in a stand in source order: target then value for an assignment, condition then the
// two arms for kcond. In a kcall, val is an index into helpers, which is not the number in the
// function's name.
struct node {
    kind k;
    int ty = I;
    std::string op;     // operator text; for kstep "++" or "--"
    std::int64_t val = 0; // constant; element index; kstep: 1 after, 0 before
    int v = -1;         // variable
    std::vector<np> a;
};

// Whether an expression holds only constants (so the compiler folds it).
bool constexpression(const node &n)
{
    // Variables, calls, steps and assignments make the answer false. The other kinds are constant
    // when all their children are.
    if (n.k == kconst)
        return true;
    if (n.k != kunary && n.k != kbinary && n.k != kcast && n.k != kcond && n.k != kand && n.k != kor)
        return false;
    for (auto &c : n.a)
        if (!constexpression(*c))
            return false;
    return true;
}

// Helper functions the expressions call: their C text and their value.
struct helper {
    // The function name in this text must be "h" followed by nargs, because the printed call is
    // built from nargs. Two helpers with the same number of arguments would clash.
    const char *text;
    int nargs;
    // Gets its arguments already converted to int and must return what the C text returns, also as
    // an int value.
    std::int64_t (*f)(const std::int64_t *a);
};

// There is no helper with four arguments, so index 4 is h5. h2 needs no norm, as its result lies
// between -4095 and 65535. A new entry also needs the pick(5) in wide raised to be called.
const helper helpers[] = {
    {"h0() { return 17; }\n", 0, [](const std::int64_t *) -> std::int64_t { return 17; }},
    {"h1(a) int a; { return a ^ 0x5a5a; }\n", 1, [](const std::int64_t *a) { return norm(a[0] ^ 0x5a5a, I); }},
    {"h2(a, b) int a, b; { return (a & 0xffff) - (b & 0xfff); }\n", 2,
     [](const std::int64_t *a) { return (a[0] & 0xffff) - (a[1] & 0xfff); }},
    {"h3(a, b, c) int a, b, c; { return a ^ b ^ (c & 0xff); }\n", 3,
     [](const std::int64_t *a) { return norm(a[0] ^ a[1] ^ (a[2] & 0xff), I); }},
    {"h5(a, b, c, d, e) int a, b, c, d, e; { return ((a ^ b) & c) | (d ^ (e >> 3)); }\n", 5,
     [](const std::int64_t *a) { return norm(((a[0] ^ a[1]) & a[2]) | (a[3] ^ (a[4] >> 3)), I); }},
};

// The three loop kinds must stay next to each other in this order, because statement() picks one
// by adding 0 to 2 to swhile.
enum skind { sexpr, sif, swhile, sdo, sfor, sbreak, scontinue };

// One statement with its nested lists. Which members count depends on k: alt belongs to sif, while
// counter and times belong to the loops.
struct stmt {
    skind k;
    np e;                       // expression, or condition
    std::vector<stmt> body, alt;
    int counter = -1;           // loop counter variable
    int times = 0;              // loop bound
};

// How a statement ended. A break or continue stops the lists it is in and travels outwards until a
// loop takes it.
enum flow { fnext, fbreak, fcontinue };

// Every variable has a slot in both vals and arrs, so one index serves for either. A pointer is
// held as the element number within its target array. Copying a state gives an independent one,
// which attempt relies on.
struct state {
    std::vector<std::int64_t> vals;              // scalars and pointer indexes
    std::vector<std::vector<std::int64_t>> arrs; // array elements
    // Statements run so far. The count goes with the state, so the first values and all body
    // statements of a function share one limit.
    long steps = 0;
    explicit state(std::size_t nvars) : vals(nvars, 0), arrs(nvars, std::vector<std::int64_t>(nelem, 0)) {}
};

} // namespace

struct randast {
    std::vector<var> vars;
    int nglobals = 0;
    std::string globtext;
    struct func {
        std::string name;
        // lastvar is one past the last local.
        int firstvar, lastvar;   // its locals
        std::vector<stmt> init;  // gives every variable its first value
        std::vector<stmt> body;
        // The statements by number: the first values, then the body.
        std::vector<stmt> all() const
        {
            auto a = init;
            a.insert(a.end(), body.begin(), body.end());
            return a;
        }
    };
    std::vector<func> funcs;

    // ---- evaluation with C's rules ----
    std::int64_t &cell(state &s, const node &n)
    {
        // Finds the storage an lvalue names. Through a pointer it is an element of the target
        // array, at the pointer's element number plus the index.
        switch (n.k) {
        case kvar:
            return s.vals[n.v];
        case kelem:
            return s.arrs[n.v][n.val];
        case kderef:
        case kindex: {
            const var &p = vars[n.v];
            std::int64_t i = s.vals[n.v] + (n.k == kindex ? n.val : 0);
            // The index of a kindex node may be -1. That is fine with the pointer at element 2,
            // which gives 1, and undefined with the pointer at element 0.
            if (i < 0 || i >= nelem)
                throw ub();
            return s.arrs[p.target][i];
        }
        default:
            throw ub();
        }
    }

    // Works out a op b for operands of types ta and tb, and sets t to the type of the result. The
    // arithmetic is done in 64 bits so that a 32-bit overflow can be seen before the value is cut
    // down.
    static std::int64_t binop(const std::string &op, std::int64_t a, int ta, std::int64_t b, int tb, int &t)
    {
        if (op == "<<" || op == ">>") {
            // A shift takes its type from the promoted left operand alone; the type of the count
            // has no say.
            t = promote(ta);
            a = norm(a, t);
            b = norm(b, promote(tb));
            if (b < 0 || b >= 32)
                throw ub();
            // For a negative signed a this copies the sign down, so -8 >> 1 is -4. C leaves that
            // choice to the compiler, so the programs expect an arithmetic shift.
            if (op == ">>")
                return norm(a >> b, t);
            if (!issigned(t))
                return norm(std::int64_t(std::uint64_t(a) << b), t);
            // Shifting a negative value left, or a bit into the sign, is undefined. 3 << 30 is
            // 0xC0000000, above the largest int, and is thrown out.
            if (a < 0 || (a << b) > 0x7fffffff)
                throw ub();
            return a << b;
        }
        int ct = arith(ta, tb);
        // Both sides are converted before comparing or computing. For -1 < 1 with an unsigned
        // right side, -1 becomes 0xffffffff and the answer is 0.
        a = norm(a, ct), b = norm(b, ct);
        bool sg = issigned(ct);
        t = ct;
        if (op == "<" || op == "<=" || op == ">" || op == ">=" || op == "==" || op == "!=") {
            t = I;
            if (op == "<") return a < b;
            if (op == "<=") return a <= b;
            if (op == ">") return a > b;
            if (op == ">=") return a >= b;
            if (op == "==") return a == b;
            return a != b;
        }
        std::int64_t r;
        if (op == "+") r = a + b;
        else if (op == "-") r = a - b;
        else if (op == "*") r = sg ? a * b : std::int64_t(std::uint64_t(a) * std::uint64_t(b) & 0xffffffff);
        else if (op == "/" || op == "%") {
            // The smallest int divided by -1 does not fit an int, and the remainder is as
            // undefined as the quotient.
            if (b == 0 || (sg && a == -0x80000000LL && b == -1))
                throw ub();
            // Division truncates towards zero, so -7 / 2 is -3 and -7 % 2 is -1. The compiled
            // program is held to the same results.
            r = op == "/" ? a / b : a % b;
        } else if (op == "&") r = a & b;
        else if (op == "|") r = a | b;
        else r = a ^ b;
        // Only signed results can overflow. An unsigned 1 - 2 passes on to norm, which wraps it to
        // 0xffffffff.
        if (sg && (r < -0x80000000LL || r > 0x7fffffff))
            throw ub();
        return norm(r, ct);
    }

    // Returns the value of n, in the range of its type, and carries out its side effects on s.
    // Operands are worked out in one fixed order; orderfree() is what allows the compiler to
    // choose another.
    std::int64_t eval(state &s, const node &n)
    {
        switch (n.k) {
        case kconst:
            return n.val;
        case kvar:
        case kelem:
        case kderef:
        case kindex:
            // A pointer's value is its element number, so no storage in the array is touched.
            if (isptr(n.ty))
                return s.vals[n.v];
            return cell(s, n);
        case kcast:
            return norm(eval(s, *n.a[0]), n.ty);
        case kunary: {
            std::int64_t a = eval(s, *n.a[0]);
            if (n.op == "!")
                return a == 0;
            // The ! above looks at the operand as it is, but ~ and - work on the promoted value.
            // On an unsigned 1, minus gives 0xffffffff.
            int t = promote(n.a[0]->ty);
            a = norm(a, t);
            if (n.op == "~")
                return norm(~a, t);
            if (issigned(t) && a == -0x80000000LL)
                throw ub();
            return norm(-a, t);
        }
        case kbinary: {
            std::int64_t a = eval(s, *n.a[0]), b = eval(s, *n.a[1]);
            int t;
            return binop(n.op, a, n.a[0]->ty, b, n.a[1]->ty, t);
        }
        case kand:
            // The C++ operator skips the right side just as C does, so a side effect there happens
            // only when the program would reach it.
            return eval(s, *n.a[0]) != 0 && eval(s, *n.a[1]) != 0;
        case kor:
            return eval(s, *n.a[0]) != 0 || eval(s, *n.a[1]) != 0;
        case kcond:
            // The chosen arm is converted to the common type of both arms. An int -1 beside an
            // unsigned arm yields 0xffffffff.
            return norm(eval(s, *n.a[0]) != 0 ? eval(s, *n.a[1]) : eval(s, *n.a[2]), n.ty);
        case kassign: {
            const node &lv = *n.a[0];
            std::int64_t r = eval(s, *n.a[1]);
            if (isptr(lv.ty)) {
                // For "=" the right side is the element number itself; += and -= move from the
                // present one. A pointer must stay on a real element, so even one past the end is
                // refused.
                std::int64_t i = n.op == "=" ? r : s.vals[lv.v] + (n.op == "+=" ? r : -r);
                if (i < 0 || i >= nelem)
                    throw ub();
                return s.vals[lv.v] = i;
            }
            std::int64_t &c = cell(s, lv);
            // An assignment has the value that was stored, not the one on the right. Putting 300
            // into a char stores and yields 44.
            if (n.op == "=")
                return c = norm(r, lv.ty);
            int t;
            // Drops the final "=" to get the operator, so "<<=" becomes "<<". The work is done in
            // the common type and then cut to the target's.
            std::int64_t v = binop(n.op.substr(0, n.op.size() - 1), c, lv.ty, r, n.a[1]->ty, t);
            // The right side was worked out first; it cannot change what
            // the left side names, as no object changed is read elsewhere.
            return c = norm(v, lv.ty);
        }
        case kstep: {
            const node &lv = *n.a[0];
            std::int64_t d = n.op == "++" ? 1 : -1;
            if (isptr(lv.ty)) {
                std::int64_t old = s.vals[lv.v], i = old + d;
                if (i < 0 || i >= nelem)
                    throw ub();
                s.vals[lv.v] = i;
                return n.val ? old : i;
            }
            std::int64_t &c = cell(s, lv);
            std::int64_t old = c;
            int t = promote(lv.ty);
            // The step is made at the promoted width. A char of 127 goes to 128 with no overflow
            // and is stored as -128, while an int at its largest value is undefined.
            std::int64_t nv = norm(old, t) + d;
            if (issigned(t) && (nv > 0x7fffffff || nv < -0x80000000LL))
                throw ub();
            c = norm(nv, lv.ty);
            return n.val ? old : c;
        }
        case kptr: {
            // The pointer and the array's address plus k are compared as element numbers. With no
            // operator the node is the difference of pointer and array, which is that number.
            std::int64_t i = s.vals[n.v], k = n.val;
            if (n.op.empty()) return i;
            if (n.op == "<") return i < k;
            if (n.op == "<=") return i <= k;
            if (n.op == ">") return i > k;
            if (n.op == ">=") return i >= k;
            if (n.op == "==") return i == k;
            return i != k;
        }
        case kcall: {
            // Five is the largest nargs in helpers; a helper with more needs a larger array.
            std::int64_t args[5];
            for (std::size_t i = 0; i < n.a.size(); ++i)
                args[i] = norm(eval(s, *n.a[i]), I);
            return helpers[n.val].f(args);
        }
        }
        return 0;
    }

    // Runs a list until it ends or a break or continue leaves it. drop holds positions in this
    // list alone, as nested lists are run without it.
    flow exec(state &s, const std::vector<stmt> &ss, const std::vector<int> *drop = nullptr)
    {
        for (std::size_t i = 0; i < ss.size(); ++i) {
            if (drop && std::find(drop->begin(), drop->end(), int(i)) != drop->end())
                continue;
            flow f = exec(s, ss[i]);
            if (f != fnext)
                return f;
        }
        return fnext;
    }

    flow exec(state &s, const stmt &st)
    {
        if (++s.steps > 20000)
            throw ub(); // too long a run for a test
        switch (st.k) {
        case sexpr:
            eval(s, *st.e);
            return fnext;
        case sif:
            // The flow is handed on, so a break inside the if reaches the loop around it.
            return exec(s, eval(s, *st.e) ? st.body : st.alt);
        case sbreak:
            return fbreak;
        case scontinue:
            return fcontinue;
        case swhile:
        case sdo:
        case sfor: {
            // The reference stays good while the body runs, because vals is not resized after the
            // state is made.
            std::int64_t &k = s.vals[st.counter];
            k = 0;
            bool first = st.k == sdo;
            for (;;) {
                // while (e && k++ < n); do ... while (e && k++ < n);
                // for (k = 0; k < n; k++) if e is the body's first test
                if (st.k == sfor) {
                    if (!(k < st.times))
                        break;
                } else if (!first) {
                    // A false condition leaves the counter as it was, just as && in the printed
                    // text skips the k++.
                    if (!eval(s, *st.e))
                        break;
                    // The counter grows even on the test that ends the loop. With times = 2 a
                    // while loop whose condition holds runs its body at k = 1 and k = 2, and
                    // leaves k at 3.
                    if (!(k++ < st.times))
                        break;
                }
                first = false;
                flow f = exec(s, st.body);
                if (f == fbreak)
                    break;
                // A continue gets here as well, so it cannot skip the count in a for loop.
                if (st.k == sfor)
                    k++;
            }
            return fnext;
        }
        }
        return fnext;
    }

    // ---- text ----
    std::string text(const node &n) const
    {
        // Compound expressions are printed in full parentheses, so the shape of the tree does not
        // depend on C's precedence.
        switch (n.k) {
        case kconst:
            // The cast gives the constant exactly the type the model uses, whatever type the
            // compiler would give the bare number.
            if (n.ty == U || n.ty == UL) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "((%s)0x%llx)", tynames[n.ty], (unsigned long long)n.val);
                return buf;
            }
            // 2147483648 does not fit an int, so a minus in front of it would not give an int
            // constant.
            if (n.val == -0x80000000LL)
                return "(-2147483647 - 1)";
            // The parentheses keep a minus operator before a negative number from being read as
            // "--".
            return n.val < 0 ? "(" + std::to_string(n.val) + ")" : std::to_string(n.val);
        case kvar:
            return vars[n.v].name;
        case kelem:
            return vars[n.v].name + "[" + std::to_string(n.val) + "]";
        case kderef:
            return "(*" + vars[n.v].name + ")";
        case kindex:
            return vars[n.v].name + "[" + std::to_string(n.val) + "]";
        case kcast:
            return "((" + std::string(tynames[n.ty]) + ")" + text(*n.a[0]) + ")";
        case kunary:
            return "(" + n.op + text(*n.a[0]) + ")";
        case kbinary:
            return "(" + text(*n.a[0]) + " " + n.op + " " + text(*n.a[1]) + ")";
        case kand:
            return "(" + text(*n.a[0]) + " && " + text(*n.a[1]) + ")";
        case kor:
            return "(" + text(*n.a[0]) + " || " + text(*n.a[1]) + ")";
        case kcond:
            return "(" + text(*n.a[0]) + " ? " + text(*n.a[1]) + " : " + text(*n.a[2]) + ")";
        case kassign:
            // The model's right side is an element number, so the array's name is added to make it
            // an address. For += and -= the number is printed alone.
            if (isptr(n.a[0]->ty) && n.op == "=")
                return "(" + text(*n.a[0]) + " = " + vars[vars[n.a[0]->v].target].name + " + " + text(*n.a[1]) + ")";
            return "(" + text(*n.a[0]) + " " + n.op + " " + text(*n.a[1]) + ")";
        case kstep:
            return n.val ? "(" + text(*n.a[0]) + n.op + ")" : "(" + n.op + text(*n.a[0]) + ")";
        case kptr: {
            const std::string &a = vars[vars[n.v].target].name;
            if (n.op.empty())
                return "(" + vars[n.v].name + " - " + a + ")";
            return "(" + vars[n.v].name + " " + n.op + " (" + a + " + " + std::to_string(n.val) + "))";
        }
        case kcall: {
            std::string s = "h" + std::to_string(helpers[n.val].nargs) + "(";
            for (std::size_t i = 0; i < n.a.size(); ++i)
                s += (i ? ", " : "") + text(*n.a[i]);
            return s + ")";
        }
        }
        return "";
    }

    void text(std::string &out, const stmt &st, int ind) const
    {
        std::string pad(ind * 4, ' ');
        switch (st.k) {
        case sexpr: {
            std::string e = text(*st.e);
            // An assignment or step has one pair of parentheses round the whole text, so both ends
            // can go. For the other kinds they are left in place.
            if (e.size() > 2 && e.front() == '(' && e.back() == ')' && (st.e->k == kassign || st.e->k == kstep))
                e = e.substr(1, e.size() - 2);
            out += pad + e + ";\n";
            return;
        }
        case sbreak:
            out += pad + "break;\n";
            return;
        case scontinue:
            out += pad + "continue;\n";
            return;
        case sif:
            out += pad + "if (" + text(*st.e) + ") {\n";
            for (auto &b : st.body)
                text(out, b, ind + 1);
            if (!st.alt.empty()) {
                out += pad + "} else {\n";
                for (auto &b : st.alt)
                    text(out, b, ind + 1);
            }
            out += pad + "}\n";
            return;
        case swhile:
        case sdo:
        case sfor: {
            const std::string &k = vars[st.counter].name;
            std::string n = std::to_string(st.times);
            // The condition comes before the counter test, the order in which exec works them out.
            std::string test = "(" + text(*st.e) + " && " + k + "++ < " + n + ")";
            if (st.k == swhile)
                out += pad + k + " = 0;\n" + pad + "while " + test + " {\n";
            else if (st.k == sdo)
                out += pad + k + " = 0;\n" + pad + "do {\n";
            else
                out += pad + "for (" + k + " = 0; " + k + " < " + n + "; " + k + "++) {\n";
            for (auto &b : st.body)
                text(out, b, ind + 1);
            out += pad + (st.k == sdo ? "} while " + test + ";\n" : "}\n");
            return;
        }
        }
    }

    // Prints the function without the statements whose numbers are in drop. The numbers run over
    // the first values and then the body, as in all(), and mean outermost statements only.
    std::string functext(int f, const std::vector<int> &drop) const
    {
        const func &fn = funcs[f];
        std::string out = fn.name + "()\n{\n";
        for (int v = fn.firstvar; v < fn.lastvar; ++v) {
            const var &x = vars[v];
            // Register variables are told by their name: function() starts them with r, and the
            // other locals with l or k.
            bool reg = x.name[0] == 'r' || x.counter;
            out += std::string("    ") + (reg ? "register " : "") + tynames[x.ty % 8] + " " +
                   (isptr(x.ty) ? "*" : "") + x.name + ";\n";
        }
        auto all = fn.all();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (std::find(drop.begin(), drop.end(), int(i)) == drop.end())
                text(out, all[i], 1);
        // The checksum of every variable the function sees.
        out += "    ck = 0;\n";
        // The cast makes a negative value wrap to 32 bits, as expected() does. Both sides must
        // keep the same factor.
        auto add = [&](const std::string &e) { out += "    ck = ck * 33 + (unsigned long)" + e + ";\n"; };
        for (int v = 0; v < int(vars.size()); ++v) {
            // Skips the locals of other functions. The order and the skips here must match
            // expected(), or the checksums differ for a correct program.
            if (v >= nglobals && (v < fn.firstvar || v >= fn.lastvar))
                continue;
            const var &x = vars[v];
            if (x.counter)
                continue;
            if (x.array)
                for (int i = 0; i < nelem; ++i)
                    add(x.name + "[" + std::to_string(i) + "]");
            else if (isptr(x.ty))
                add("(" + x.name + " - " + vars[x.target].name + ")");
            else
                add(x.name);
        }
        // pru is used here but not defined by the generated text, so a definition has to be put
        // with the program before it can be built.
        out += "    pru(ck);\n}\n\n";
        return out;
    }
};

namespace {

// ---- generation ----
struct gen {
    randast &p;
    std::mt19937_64 rng;
    const randopts &o;
    int first = 0, last = 0; // the function's locals
    // Counts down as steps and assignments are placed. The places that test it ask for more than
    // zero, so falling below zero does no harm.
    int budget = 0;          // side effects allowed in the expression being made

    gen(randast &ast, std::uint64_t seed, const randopts &opts) : p(ast), rng(seed), o(opts) {}

    // n must be above zero. Taking the remainder directly, instead of using a library
    // distribution, makes a seed give the same numbers with any standard library.
    int pick(int n) { return int(rng() % unsigned(n)); }
    bool chance(int pct) { return pick(100) < pct; }

    std::int64_t randval(int t)
    {
        std::int64_t v;
        // Favours values where compilers slip: those near zero, single bits up to the sign bit,
        // and those around the 16-bit limits. For a char, 1 << 7 is 128 and becomes -128.
        switch (pick(6)) {
        case 0: v = pick(3) - 1; break;
        case 1: v = pick(20) - 10; break;
        case 2: v = pick(2000) - 1000; break;
        case 3: v = std::int64_t(1) << pick(width(t)); break;
        case 4: v = pick(70000) - 35000; break;
        default: v = std::int64_t(rng()); break;
        }
        return norm(v, t);
    }

    np mk(kind k, int ty) { auto n = std::make_shared<node>(); n->k = k; n->ty = ty; return n; }

    np constant(int t)
    {
        auto n = mk(kconst, t);
        n->val = randval(t);
        return n;
    }

    // Variables in scope of type t (scalars; arrays and pointers apart).
    std::vector<int> scope(const std::function<bool(const var &)> &f)
    {
        // Lists the globals and this function's locals that f accepts. Leaving the counters out
        // keeps generated statements from disturbing a loop's bound.
        std::vector<int> vs;
        for (int v = 0; v < int(p.vars.size()); ++v)
            if ((v < p.nglobals || (v >= first && v < last)) && !p.vars[v].counter && f(p.vars[v]))
                vs.push_back(v);
        return vs;
    }

    // An lvalue of a scalar type (pred on its type), no side effects.
    np lvalue(const std::function<bool(int)> &pred)
    {
        // Makes one candidate for each variable that fits and picks among them. Returns null when
        // none fits, which the callers must allow for if pred can fail on every variable.
        std::vector<np> c;
        for (int v : scope([&](const var &x) { return !isptr(x.ty) && pred(x.ty); })) {
            auto n = mk(p.vars[v].array ? kelem : kvar, p.vars[v].ty);
            n->v = v;
            n->val = p.vars[v].array ? pick(nelem) : 0;
            c.push_back(n);
        }
        for (int v : scope([&](const var &x) { return isptr(x.ty) && pred(x.ty - 8); })) {
            auto n = mk(chance(50) ? kderef : kindex, p.vars[v].ty - 8);
            n->v = v;
            // Gives -1 to 2, which may miss the array depending on where the pointer stands.
            // Running the statement finds that out, and attempt then tries another.
            n->val = n->k == kindex ? pick(nelem) - 1 : 0;
            c.push_back(n);
        }
        if (c.empty())
            return nullptr;
        return c[pick(int(c.size()))];
    }

    np widen(np n, int t)
    {
        auto c = mk(kcast, t);
        c->a.push_back(n);
        return c;
    }

    // A narrow value: a variable, or a step or assignment of one.
    np narrowval(int t, int depth)
    {
        // A negative t accepts any narrow type; otherwise the type must be exactly t.
        auto lv = lvalue([&](int x) { return t < 0 ? isnarrow(x) : x == t; });
        if (!lv)
            return nullptr;
        if (budget > 0 && chance(20)) {
            --budget;
            return sideeffect(lv, depth);
        }
        return lv;
    }

    np sideeffect(np lv, int depth)
    {
        if (chance(35)) {
            auto n = mk(kstep, lv->ty);
            n->op = chance(50) ? "++" : "--";
            n->val = pick(2);
            n->a.push_back(lv);
            return n;
        }
        return assignment(lv, depth);
    }

    np assignment(np lv, int depth)
    {
        auto n = mk(kassign, lv->ty);
        n->a.push_back(lv);
        static const char *const ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
        n->op = ops[chance(40) ? 0 : pick(11)];
        int w = width(lv->ty);
        // The count is below the width of the target, so a narrow target gets no larger shift than
        // its own size. For wide targets four in ten counts are expressions, which may prove out
        // of range and be rejected.
        if (n->op == "<<=" || n->op == ">>=") {
            auto c = mk(kconst, I);
            c->val = pick(w);
            n->a.push_back(isnarrow(lv->ty) || chance(60) ? c : wide(depth - 1));
        } else if (isnarrow(lv->ty) && (n->op == "/=" || n->op == "%=")) {
            // Divided at the target's own width: a value of its type.
            auto r = chance(50) ? lvalue([&](int x) { return x == lv->ty; }) : nullptr;
            n->a.push_back(r ? r : widen(constant(lv->ty), lv->ty));
        } else
            n->a.push_back(wide(depth - 1));
        return n;
    }

    // An expression of int width or wider.
    np wide(int depth)
    {
        // Depth falls with each nested expression, and at zero only leaves or a small side effect
        // remain, which ends the recursion.
        if (depth <= 0 || chance(15)) {
            switch (pick(4)) {
            case 0:
                return constant(I + pick(4));
            case 1: {
                auto n = narrowval(-1, depth);
                if (n)
                    return widen(n, I + pick(4));
                // With no narrow variable to offer, a wide one or a constant takes its place.
                [[fallthrough]];
            }
            default: {
                auto n = lvalue([](int t) { return !isnarrow(t); });
                if (n && budget > 0 && chance(15)) {
                    --budget;
                    return sideeffect(n, depth);
                }
                return n ? n : constant(I);
            }
            }
        }
        // Numbers without a case of their own, 14 and 15, lead to a plain variable, as does 12
        // when no side effect may be added.
        switch (pick(16)) {
        case 0: case 1: case 2: case 3: case 4: {
            static const char *const ops[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"};
            auto n = mk(kbinary, I);
            n->op = ops[pick(10)];
            n->a = {wide(depth - 1), wide(depth - 1)};
            // A random count is mostly outside 0 to 31 and would waste the candidate, so more than
            // half are replaced by a valid constant.
            if ((n->op == "<<" || n->op == ">>") && chance(60)) {
                n->a[1] = mk(kconst, I);
                n->a[1]->val = pick(32);
            }
            if ((n->op == "/" || n->op == "%") && chance(40)) {
                static const int divs[] = {1, 2, 4, 8, 16, 256, 3, 7, 10, 100, -1, -2, -8, -10, 65536};
                n->a[1] = mk(kconst, I);
                n->a[1]->val = divs[pick(15)];
            }
            if ((n->op == "/" || n->op == "%") && constexpression(*n->a[1]) &&
                (n->a[1]->k != kconst || n->a[1]->val == 0)) {
                // A divisor that folds to 0 is refused at compile time,
                // even in code that never runs.
                n->a[1] = mk(kconst, I);
                n->a[1]->val = 1;
            }
            // This must agree with the type binop works out, because outer nodes take it as the
            // type of their operand.
            n->ty = n->op == "<<" || n->op == ">>" ? promote(n->a[0]->ty) : arith(n->a[0]->ty, n->a[1]->ty);
            return n;
        }
        case 5: case 6: {
            static const char *const ops[] = {"<", "<=", ">", ">=", "==", "!="};
            auto n = mk(kbinary, I);
            n->op = ops[pick(6)];
            if (chance(30)) {
                // Narrow values of one type compare alike at any width.
                int t = pick(4);
                auto a = narrowval(t, 0), b = narrowval(t, 0);
                if (a && b) {
                    n->a = {a, b};
                    return n;
                }
            }
            n->a = {wide(depth - 1), wide(depth - 1)};
            return n;
        }
        case 7: {
            auto n = mk(kunary, I);
            n->op = "-~!"[pick(3)];
            n->a.push_back(wide(depth - 1));
            n->ty = n->op == "!" ? I : n->a[0]->ty;
            return n;
        }
        case 8: {
            auto n = mk(chance(50) ? kand : kor, I);
            n->a = {cond(depth - 1), cond(depth - 1)};
            return n;
        }
        case 9: {
            auto n = mk(kcond, I);
            n->a = {cond(depth - 1), wide(depth - 1), wide(depth - 1)};
            // eval converts the chosen arm to this type, whichever arm is taken.
            n->ty = arith(n->a[1]->ty, n->a[2]->ty);
            return n;
        }
        case 10:
            return widen(wide(depth - 1), I + pick(4));
        case 11: {
            auto n = mk(kcall, I);
            n->val = pick(5);
            for (int i = 0; i < helpers[n->val].nargs; ++i)
                n->a.push_back(wide(depth - 1));
            return n;
        }
        case 13: {
            // Pointer arithmetic: a difference (scaled by the element
            // size) or a compare within one array.
            auto ps = scope([](const var &x) { return isptr(x.ty); });
            auto n = mk(kptr, I);
            // ps cannot be empty, because makeprogram declares two global pointers that are in
            // scope in every function.
            n->v = ps[pick(int(ps.size()))];
            static const char *const ops[] = {"", "", "<", "<=", ">", ">=", "==", "!="};
            // The empty operator is listed twice, so a quarter of these nodes are pointer
            // differences.
            n->op = ops[pick(8)];
            n->val = pick(nelem);
            return n;
        }
        case 12:
            if (budget > 0) {
                auto lv = lvalue([](int t) { return !isnarrow(t); });
                if (lv) {
                    --budget;
                    return sideeffect(lv, depth);
                }
            }
            [[fallthrough]];
        default: {
            auto n = lvalue([](int t) { return !isnarrow(t); });
            return n ? n : constant(I);
        }
        }
    }

    // A condition: anything whose truth counts, narrow values too.
    np cond(int depth)
    {
        // A fifth of the conditions try a bare narrow value, which the compiler must test at its
        // own width.
        if (chance(20)) {
            auto n = narrowval(-1, depth);
            if (n)
                return n;
        }
        if (chance(50)) {
            static const char *const ops[] = {"<", "<=", ">", ">=", "==", "!="};
            auto n = mk(kbinary, I);
            n->op = ops[pick(6)];
            n->a = {wide(depth - 1), wide(depth - 1)};
            return n;
        }
        return wide(depth);
    }

    // ---- the rule that keeps an expression's value independent of the
    // order of evaluation: every object changed is changed once and read
    // nowhere outside the subexpression that changes it ----
    static void objects(const node &n, const randast &p, std::vector<int> &out)
    {
        // Collects the variables a tree mentions. An array counts as one object whatever the
        // element, and an access through a pointer counts both the pointer and its array, so two
        // ways to reach one array are seen as the same.
        if (n.k == kvar || n.k == kptr)
            out.push_back(n.v);
        if (n.k == kelem)
            out.push_back(n.v);
        if (n.k == kderef || n.k == kindex) {
            out.push_back(n.v);
            out.push_back(p.vars[n.v].target);
        }
        for (auto &a : n.a)
            objects(*a, p, out);
    }

    // The one object that a step or assignment with this target alters: the variable itself, or
    // the whole array behind a pointer.
    static int changed(const node &lv, const randast &p)
    {
        if (isptr(lv.ty) || lv.k == kvar || lv.k == kelem)
            return lv.v;
        return p.vars[lv.v].target;
    }

    // In g4 = g4 + 1 both mentions of g4 lie inside the assignment, so it passes. In (g4++) + g4
    // the root has two mentions and the step one, so it is refused.
    bool orderfree(const node &root)
    {
        std::vector<const node *> se;
        std::function<void(const node &)> find = [&](const node &n) {
            if (n.k == kassign || n.k == kstep)
                se.push_back(&n);
            for (auto &a : n.a)
                find(*a);
        };
        find(root);
        std::set<int> targets;
        for (auto *s : se) {
            int t = changed(*s->a[0], p);
            // Two changes of one object are refused even when one is inside the other, as in g4 =
            // g4++.
            if (!targets.insert(t).second)
                return false;
            // Every read of t must lie inside s.
            std::function<int(const node &)> count = [&](const node &n) {
                std::vector<int> o;
                if (n.k == kvar || n.k == kptr || n.k == kelem || n.k == kderef || n.k == kindex) {
                    objects(n, p, o);
                    o.resize(n.k == kderef || n.k == kindex ? 2 : 1);
                }
                int c = int(std::count(o.begin(), o.end(), t));
                for (auto &a : n.a)
                    c += count(*a);
                return c;
            };
            if (count(root) != count(*s))
                return false;
        }
        return true;
    }

    // Tries candidates until one runs without undefined behaviour from
    // the state s, which it then leaves changed.
    template <class F> bool attempt(state &s, F make, stmt &out)
    {
        for (int tries = 0; tries < 30; ++tries) {
            // The last ten tries start with no side effects allowed for, which makes a clash of
            // reads and writes less likely.
            budget = tries < 20 ? 2 : 0;
            stmt st = make();
            // The trial runs on a copy, so a statement that fails halfway leaves s as it was.
            state t = s;
            try {
                // Running the statement uses one order of evaluation and cannot show a dependence
                // on order, so that is checked on the tree first.
                if (!sound(st))
                    continue;
                p.exec(t, st);
            } catch (ub &) {
                continue;
            }
            // The next statement is then made and tried from the values the real program will have
            // at that point.
            s = t;
            out = st;
            return true;
        }
        // The caller leaves the statement out, so a function may have fewer than o.stmts.
        return false;
    }

    bool sound(const stmt &st)
    {
        if (st.e && !orderfree(*st.e))
            return false;
        for (auto &b : st.body)
            if (!sound(b))
                return false;
        for (auto &b : st.alt)
            if (!sound(b))
                return false;
        return true;
    }

    stmt exprstmt(int depth)
    {
        stmt st;
        st.k = sexpr;
        auto lv = lvalue([](int) { return true; });
        int roll = pick(10);
        // Pointers count as wide here by their type number, but lvalue() does not offer them, so
        // the target is a scalar.
        if (roll < 2 && !isnarrow(lv->ty)) {
            --budget;
            st.e = sideeffect(lv, depth);
        } else if (roll < 4) {
            // A narrow result of narrow operands whose low bits alone
            // count: the same with or without promotion.
            auto t = pick(4);
            auto a = narrowval(t, 0), b = narrowval(t, 0);
            // The target is no wider than the operands. With two chars of 100 the sum is 200 in 32
            // bits and -56 in 8, and a char target holds -56 either way.
            auto dst = lvalue([&](int x) { return width(x) <= width(t); });
            static const char *const ops[] = {"+", "-", "*", "&", "|", "^"};
            if (a && b && dst) {
                auto n = mk(kbinary, I);
                n->op = ops[pick(6)];
                n->a = {a, b};
                auto as = mk(kassign, dst->ty);
                as->op = "=";
                as->a = {dst, n};
                st.e = as;
            } else
                st.e = assignment(lv, depth);
        } else
            st.e = assignment(lv, depth);
        return st;
    }

    // Pointer statements: moved within their array.
    stmt ptrstmt()
    {
        stmt st;
        st.k = sexpr;
        auto ps = scope([](const var &x) { return isptr(x.ty); });
        int v = ps[pick(int(ps.size()))];
        auto lv = mk(kvar, p.vars[v].ty);
        lv->v = v;
        if (chance(50)) {
            auto n = mk(kstep, lv->ty);
            n->op = chance(50) ? "++" : "--";
            n->val = pick(2);
            n->a.push_back(lv);
            st.e = n;
        } else {
            auto n = mk(kassign, lv->ty);
            n->op = chance(50) ? "+=" : "-=";
            auto c = mk(kconst, I);
            // The move is 0 to 2 elements; one that would leave the array is rejected when the
            // statement is tried.
            c->val = pick(3);
            n->a = {lv, c};
            st.e = n;
        }
        return st;
    }

    // Number of loop counters in use by the loops around the present place.
    int counter = 0;

    // Makes one statement by a roll of 20. When a kind is not allowed here, by nesting or because
    // there is no loop, the roll goes on to the later tests and mostly ends as an expression
    // statement.
    stmt statement(int depth, int nest, bool inloop)
    {
        int roll = pick(20);
        stmt st;
        if (roll < 2) {
            st = ptrstmt();
        } else if (roll < 4 && nest < 2) {
            st.k = sif;
            budget = 1;
            st.e = cond(depth);
            for (int i = 0, n = 1 + pick(3); i < n; ++i)
                st.body.push_back(statement(depth - 1, nest + 1, inloop));
            if (chance(50))
                for (int i = 0, n = 1 + pick(2); i < n; ++i)
                    st.alt.push_back(statement(depth - 1, nest + 1, inloop));
        } else if (roll < 6 && nest < 2 && counter < 3) {
            st.k = skind(swhile + pick(3));
            // The first three locals of a function are its counters, so this gives a nested loop a
            // different one from the loop around it.
            st.counter = first + counter++;
            st.times = 1 + pick(4);
            // Loop conditions get no side effects.
            budget = 0;
            st.e = cond(depth - 1);
            for (int i = 0, n = 1 + pick(3); i < n; ++i)
                st.body.push_back(statement(depth - 1, nest + 1, true));
            // Frees the counter, so loops that follow one another can share it.
            --counter;
        } else if (roll < 7 && inloop) {
            // A break or continue is put under a condition, so the statements after it can still
            // be reached.
            st.k = sif;
            budget = 0;
            st.e = cond(depth - 1);
            stmt j;
            j.k = chance(50) ? sbreak : scontinue;
            st.body.push_back(j);
        } else {
            st = exprstmt(depth);
        }
        return st;
    }

    void function(int f)
    {
        randast::func fn;
        fn.name = "f" + std::to_string(f);
        first = int(p.vars.size());
        // Three loop counters, then the autos and register variables.
        for (int i = 0; i < 3; ++i) {
            // The counters must be the first locals, as statement() finds them by counting from
            // first.
            p.vars.push_back({"k" + std::to_string(i), I, false, -1, true});
        }
        std::vector<int> locals;
        for (int t = 0; t < 8; ++t)
            if (chance(60)) {
                p.vars.push_back({"l" + std::to_string(t), t});
            }
        for (int t : {C, 2, I, U, L, 1}) // register variables of every width
            if (chance(50)) {
                p.vars.push_back({"r" + std::to_string(t), t});
            }
        for (int i = 0; i < 2; ++i) {
            // Register pointers into the global arrays.
            int t = pick(8); // the global array of t is variable t
            p.vars.push_back({"rp" + std::to_string(i), 8 + t, false, t});
        }
        last = int(p.vars.size());
        // Every variable starts with a value: globals too, so that the
        // functions do not depend on each other.
        state s(p.vars.size());
        // Records the first assignment of a variable and runs it on s at once, so that the body is
        // generated from the values the program really has.
        auto init = [&](int v) {
            const var &x = p.vars[v];
            auto lvk = [&](kind k, std::int64_t idx) {
                auto lv = mk(k, x.ty);
                lv->v = v;
                lv->val = idx;
                stmt st;
                st.k = sexpr;
                auto n = mk(kassign, x.ty);
                n->op = "=";
                np val;
                if (isptr(x.ty)) {
                    // p = &arr[i], written as arr + i
                    val = mk(kconst, I);
                    val->val = pick(nelem);
                    auto pt = mk(kvar, x.ty);
                    pt->v = v;
                    n->a = {pt, val};
                } else {
                    val = constant(x.ty);
                    if (!isnarrow(x.ty) && (x.ty == U || x.ty == UL))
                        val->ty = x.ty;
                    else if (isnarrow(x.ty))
                        val = widen(val, x.ty);
                    n->a = {lv, val};
                }
                st.e = n;
                p.exec(s, st);
                fn.init.push_back(st);
            };
            // A loop sets its own counter to zero, so none is needed here.
            if (x.counter)
                return;
            if (x.array)
                for (int i = 0; i < nelem; ++i)
                    lvk(kelem, i);
            else
                lvk(kvar, 0);
        };
        for (int v = 0; v < p.nglobals; ++v)
            init(v);
        for (int v = first; v < last; ++v)
            init(v);
        for (int i = 0; i < o.stmts; ++i) {
            stmt st;
            if (attempt(s, [&] { return statement(o.depth, 0, false); }, st))
                fn.body.push_back(st);
        }
        // These are set after all locals are declared. The bounds decide which variables functext
        // prints and which ones the checksum takes.
        fn.firstvar = first;
        fn.lastvar = last;
        p.funcs.push_back(fn);
    }
};

} // namespace

// The same seed and options give the same program. The eight arrays must be declared first, since
// function() and the global pointers use a type number as the number of its array.
randprogram makeprogram(std::uint64_t seed, const randopts &o)
{
    auto ast = std::make_shared<randast>();
    randast &p = *ast;
    std::string g;
    // Globals: an array of every type (variable t is the array of type
    // t), a scalar of every type and two pointers.
    for (int t = 0; t < 8; ++t) {
        p.vars.push_back({"ga" + std::to_string(t), t, true});
        g += std::string(tynames[t]) + " ga" + std::to_string(t) + "[" + std::to_string(nelem) + "];\n";
    }
    for (int t = 0; t < 8; ++t) {
        p.vars.push_back({"g" + std::to_string(t), t});
        g += std::string(tynames[t]) + " g" + std::to_string(t) + ";\n";
    }
    for (int t : {C, I}) {
        p.vars.push_back({"gp" + std::to_string(t), 8 + t, false, t});
        g += std::string(tynames[t]) + " *gp" + std::to_string(t) + ";\n";
    }
    // Must be taken before the first function adds its locals, because it separates the globals
    // from them.
    p.nglobals = int(p.vars.size());
    g += "unsigned long ck;\n\n";
    for (auto &h : helpers)
        g += h.text;
    p.globtext = g + "\n";
    for (int f = 0; f < o.funcs; ++f) {
        // Each function has a generator of its own: function 1 of seed 2 starts from 2000007.
        // Asking for more functions therefore leaves the earlier ones unchanged.
        gen gn(p, seed * 1000003 + std::uint64_t(f), o);
        gn.function(f);
    }
    randprogram r;
    r.ast = ast;
    return r;
}

int randprogram::funcs() const { return int(ast->funcs.size()); }
// Counts the first values too, so the range matches the statement numbers that drop uses.
int randprogram::stmts(int f) const { return int(ast->funcs[f].init.size() + ast->funcs[f].body.size()); }

std::string programtext(const randprogram &p, const std::vector<int> &funcs, const std::vector<int> &drop)
{
    std::vector<int> fs = funcs;
    // An empty list of functions stands for the whole program.
    if (fs.empty())
        for (int f = 0; f < p.funcs(); ++f)
            fs.push_back(f);
    // The numbers in drop belong to one function, so they are ignored unless exactly one is
    // printed.
    std::string out = p.ast->globtext;
    for (int f : fs)
        out += p.ast->functext(f, fs.size() == 1 ? drop : std::vector<int>{});
    out += "main()\n{\n";
    for (int f : fs)
        out += "    " + p.ast->funcs[f].name + "();\n";
    return out + "    return 0;\n}\n";
}

std::string expected(const randprogram &p)
{
    auto &ast = *p.ast;
    std::string out;
    for (int f = 0; f < p.funcs(); ++f) {
        // Each function can start from a fresh state because it first gives every global a value,
        // whatever ran before it.
        state s(ast.vars.size());
        auto &fn = ast.funcs[f];
        try {
            ast.exec(s, fn.init);
            ast.exec(s, fn.body);
        } catch (ub &) {
            // One undefined function makes the result of the whole program unusable, so no partial
            // output is returned.
            return "undefined";
        }
        // 32 bits, like the unsigned long of the program, so both wrap alike. The values 1 and 2
        // give 1 and then 1 * 33 + 2 = 35.
        std::uint32_t ck = 0;
        auto add = [&](std::int64_t v) { ck = ck * 33 + std::uint32_t(v); };
        for (int v = 0; v < int(ast.vars.size()); ++v) {
            if (v >= ast.nglobals && (v < fn.firstvar || v >= fn.lastvar))
                continue;
            const var &x = ast.vars[v];
            if (x.counter)
                continue;
            // A pointer takes the last branch, where its element number equals the "p - a" that
            // the program prints.
            if (x.array)
                for (int i = 0; i < nelem; ++i)
                    add(s.arrs[v][i]);
            else
                add(s.vals[v]);
        }
        out += std::to_string(ck) + "\n";
    }
    return out;
}

// Tells whether function f still has defined behaviour with the statements in drop left out.
// Leaving one out can move a pointer off its array or make a divisor zero later on, so the
// function is run again.
bool sound(const randprogram &p, int f, const std::vector<int> &drop)
{
    auto &ast = *p.ast;
    auto &fn = ast.funcs[f];
    // A global number left without its first value is 0, as the
    // evaluation takes it; a local would be undefined and a pointer null.
    for (int d : drop)
        if (d < int(fn.init.size())) {
            // Every first value is an assignment, so its first child is the variable being set.
            const node &lv = *fn.init[d].e->a[0];
            if (lv.v >= ast.nglobals || isptr(lv.ty))
                return false;
        }
    state s(ast.vars.size());
    try {
        // The numbers in drop fit the joined list from all(), not init or body taken alone.
        ast.exec(s, fn.all(), &drop);
    } catch (ub &) {
        return false;
    }
    return true;
}

} // namespace ztest
