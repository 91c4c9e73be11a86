// The expression parser: precedence climbing over the precedences the
// scanner leaves in tokval. It builds trees only.
#include "kcc.h"

#include <algorithm>
#include <cstring>

namespace kcc {

namespace {

// Absurdly nested or chained input must draw a diagnostic, not run the
// parser, or the passes that walk the tree after it, out of stack: parser
// frames and tree depth are bounded. Past the bound the rest of the
// statement is skipped with one error 35, and the frames that unwind say
// nothing more about it.
constexpr int maxnest = 4000; // parser frames: two for each parenthesis
constexpr int maxdepth = 2000; // tree levels
int nesting = 0;
bool toodeep = false;

struct nestguard {
    nestguard() { ++nesting; }
    ~nestguard()
    {
        if (--nesting == 0)
            toodeep = false;
    }
};

void deeperror()
{
    if (!toodeep)
        errnum(35);
    toodeep = true;
}

void perr(int n)
{
    if (!toodeep)
        errnum(n);
}

int pneed(int tok)
{
    if (!toodeep)
        return need(tok);
    if (token != tok)
        return 1;
    gettok();
    return 0;
}

exnode *intnode(int32_t v, uint32_t line, int32_t col);

// True when the parse must stop here; the statement's rest is skipped.
bool overnest()
{
    if (nesting <= maxnest)
        return false;
    deeperror();
    skipstmt();
    return true;
}

// A tree grown too deep by a chain of operators is replaced by 0.
exnode *bounded(exnode *n)
{
    if (n->depth <= maxdepth)
        return n;
    deeperror();
    uint32_t line = n->line;
    int32_t col = n->col;
    freetree(n);
    return intnode(0, line, col);
}

exnode *leaf(int op)
{
    exnode *n = newnode(op, nullptr, nullptr, tokval, tokline, tokpos);
    return n;
}

exnode *intnode(int32_t v, uint32_t line, int32_t col)
{
    exnode *n = newnode(tint_, nullptr, nullptr, v, line, col);
    n->type = tint;
    n->size = 4;
    return n;
}

// isbinary: the current token continues an expression; "&", "*" and "-"
// turn into their binary operators.
bool isbinary()
{
    switch (token) {
    case taddr: token = tand; tokval = 8; return true;
    case tderef: token = ttimes; tokval = 13; return true;
    case tneg: token = tminus; tokval = 12; return true;
    case tcomma: case tassign: case tquest: return true;
    default:
        return (token >= 90 && token <= 113) || (token >= 191 && token <= 200);
    }
}

exnode *postfix(exnode *n)
{
    if (token == tpreinc || token == tpredec) {
        n = newnode(token == tpreinc ? tpostinc : tpostdec, n, nullptr, 0, tokline, tokpos);
        gettok();
    }
    return n;
}

exnode *arglist()
{
    exnode *last = nullptr;
    exnode *a = expr(2);
    if (!a)
        return nullptr;
    int index = 0;
    for (;;) {
        if (index >= maxdepth) {
            deeperror();
            freetree(a);
        } else {
            exnode *node = newnode(targ, a, last, 0, a->line, a->col);
            node->eaword = index++;
            last = node;
        }
        if (token != tcomma)
            break;
        gettok();
        a = expr(2);
        if (!a) {
            perr(34);
            a = intnode(0, tokline, tokpos);
        }
    }
    return last;
}

} // namespace

exnode *expr(int min)
{
    nestguard guard;
    if (overnest())
        return intnode(0, tokline, tokpos);
    exnode *left = unary();
    if (!left)
        return nullptr;
    while (isbinary() && tokval >= min) {
        int op = token, p = tokval;
        uint32_t line = tokline;
        int32_t col = tokpos;
        gettok();
        if (op == tcomma || op == tandand || op == toror || op == tquest) {
            line = tokline;
            col = tokpos;
        }
        int rmin = p + 1;
        if (op == tassign || (op >= 191 && op <= 200))
            rmin = p;
        else if (op == tquest)
            rmin = 1;
        exnode *right = expr(rmin);
        if (!right) {
            perr(60);
            continue;
        }
        if (op == tquest) {
            if (pneed(tcolon)) {
                freetree(right);
                return left;
            }
            uint32_t cl = tokline;
            int32_t cc = tokpos;
            exnode *third = expr(3);
            if (!third) {
                perr(85);
                freetree(right);
                return left;
            }
            right = newnode(tcolon, right, third, 0, cl, cc);
        }
        left = bounded(newnode(op, left, right, 0, line, col));
    }
    return left;
}

exnode *unary()
{
    nestguard guard;
    if (overnest())
        return intnode(0, tokline, tokpos);
    exnode *n = nullptr;
    uint32_t line = tokline;
    int32_t col = tokpos;
    switch (token) {
    case tstring:
        n = newnode(tstring, nullptr, nullptr, 0, line, col);
        n->bytes = static_cast<unsigned char *>(xalloc(size_t(strsize)));
        std::memcpy(n->bytes, strbuf.data(), strbuf.size());
        n->bytes[strbuf.size()] = 0;
        n->offset = strsize;
        n->type = incref(tchar);
        n->size = 1;
        gettok();
        break;
    case tname:
        n = leaf(tname);
        n->sym = toksym;
        n->value = 0;
        gettok();
        break;
    case tint_:
        n = leaf(tint_);
        gettok();
        break;
    case tdouble_:
        n = leaf(tdouble_);
        n->value = 0;
        n->bytes = tokdbl;
        tokdbl = nullptr;
        gettok();
        break;
    case tlparen:
        gettok();
        if (istypestart()) {
            exnode *cast = typenode();
            pneed(trparen);
            exnode *opnd = unary();
            if (!opnd) {
                freetree(cast);
                return nullptr;
            }
            cast->left = opnd;
            cast->depth = opnd->depth + 1;
            return bounded(cast); // a cast takes no postfix operators of its own
        }
        n = expr(0);
        if (!n) {
            perr(34);
            n = intnode(0, line, col);
        }
        pneed(trparen);
        break;
    case tpreinc: case tpredec: case tnot: case taddr: case tderef: case tneg: case tcompl: {
        int op = token;
        gettok();
        exnode *opnd = unary();
        if (!opnd) {
            perr(68);
            return nullptr;
        }
        return bounded(newnode(op, opnd, nullptr, 0, line, col));
    }
    case tsizeof: {
        gettok();
        exnode *opnd;
        if (token == tlparen) {
            gettok();
            if (istypestart()) {
                opnd = typenode();
            } else {
                opnd = expr(0);
                if (!opnd) {
                    perr(34);
                    pneed(trparen);
                    return intnode(0, line, col);
                }
            }
            pneed(trparen);
        } else {
            opnd = unary();
        }
        if (!opnd)
            return nullptr;
        int32_t size = sizeofexpr(opnd);
        // The dimensions of a type name belong to it alone: nothing took
        // them on, so they go with it.
        if (opnd->op == tcast && !opnd->left)
            freelist(opnd->dims);
        freetree(opnd);
        n = intnode(size, line, col);
        return postfix(n);
    }
    default:
        return nullptr;
    }
    n = postfix(n);
    for (;;) {
        if (token == tlbrack) {
            gettok();
            exnode *index = expr(1);
            if (!index) {
                perr(34);
                index = intnode(0, tokline, tokpos);
            }
            exnode *sum = newnode(tplus, n, index, 0, tokline, tokpos);
            n = newnode(tderef, sum, nullptr, 0, tokline, tokpos);
            pneed(trbrack);
        } else if (token == tlparen) {
            exnode *call = newnode(tcall, n, nullptr, 0, tokline, tokpos);
            gettok();
            call->right = arglist();
            if (call->right)
                call->depth = std::max(call->depth, call->right->depth + 1);
            pneed(trparen);
            n = call;
        } else if (token == tdot || token == tarrow) {
            int op = token;
            uint32_t ol = tokline;
            int32_t oc = tokpos;
            nspace = 1;
            gettok();
            nspace = 0;
            if (token != tname) {
                perr(41);
                break;
            }
            exnode *m = leaf(tname);
            m->sym = toksym;
            m->value = 0;
            n = newnode(op, n, m, 0, ol, oc);
            gettok();
        } else {
            break;
        }
        n = bounded(n);
    }
    // A postfix operator attaches once: a++ ++ leaves the second for the caller.
    if (n->op == tpostinc || n->op == tpostdec)
        return n;
    return postfix(n);
}

int32_t constexp(int min)
{
    exnode *e = prepexp(expr(min));
    int32_t v = 0;
    if (e && e->op == tint_)
        v = e->value;
    else
        errnum(19);
    freetree(e);
    return v;
}

exnode *typenode()
{
    uint32_t line = tokline;
    int32_t col = tokpos;
    int32_t size;
    dimcell *dims;
    symrec *tag;
    typeword base = typespec(size, dims, tag);
    symrec *name = nullptr;
    dimcell *ddims = nullptr;
    symrec *saved = parmlist;
    parmlist = nullptr;
    int16_t savedlevel = blocklevel;
    if (blocklevel == 0)
        blocklevel = 1; // collected parameter names are private to the cast
    typeword t = declarator(&name, &ddims, base);
    blocklevel = savedlevel;
    popscope(&parmlist);
    parmlist = saved;
    dimappend(&ddims, dims);
    exnode *n = newnode(tcast, nullptr, nullptr, 0, line, col);
    if (name)
        errnum(42);
    n->type = t;
    n->tag = tag;
    n->dims = ddims;
    int32_t es = basesize(t, tag);
    n->size = es ? es : size;
    if (tag && tag->type == tundeftag)
        errorat(n, 92);
    else if (objsize(t, n->size, ddims) == 0 && basetype(t) != tvoid)
        errorat(n, 9);
    return n;
}

int32_t sizeofexpr(exnode *&n)
{
    int32_t size = 0;
    switch (n->op) {
    case tname: {
        symrec *s = n->sym;
        if (!s || s->type == 0) {
            errorat(n, 91);
            dummyref(n);
            s = dummysym;
        }
        n->type = s->type;
        size = objsize(s->type, s->size, s->dims);
        break;
    }
    case tstring:
        return n->offset;
    case tcast:
        size = objsize(n->type, n->size, n->dims);
        break;
    case tint_:
        return 4;
    case tdouble_:
        return 8;
    case tderef: {
        exnode *o = n->left = prepexp(n->left);
        decay(o);
        if (!isptr(o->type)) {
            errorat(o, 65);
            break;
        }
        // A pointer's dimension list is that of the array it points to;
        // typing the indirection itself would drop the outer count.
        size = objsize(decref(o->type), o->size, o->dims);
        break;
    }
    case tdot:
    case tarrow: {
        exnode *l = n->left = prepexp(n->left);
        exnode *m = n->right;
        if (m->op != tname || !m->sym || m->sym->sclass != cmember) {
            errorat(m, 77);
            return 0;
        }
        // The member of that name that belongs to the object's struct.
        if (l->tag) {
            if (symrec *own = memberof(l->tag, m->sym)) {
                m->sym = own;
                return objsize(own->type, own->size, own->dims);
            }
        }
        for (symrec *s = m->sym; s; s = s->nextcopy) {
            m->sym = s;
            membercheck(l, m);
            if (l->tag == s->owner)
                return objsize(s->type, s->size, s->dims);
        }
        errorat(m, 77);
        return 0;
    }
    default:
        // An array that an operator hands on (the right side of a comma)
        // has lost its own count: it stands for its address, as in C.
        n = prepexp(n);
        decay(n);
        size = objsize(n->type, n->size, n->dims);
        break;
    }
    if (size == 0)
        errorat(n, 9);
    return size;
}

} // namespace kcc
