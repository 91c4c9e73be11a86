// Statements: expression statements gathered into one pending chain, if
// and else, the loops with their test at the bottom, return, break,
// continue, goto and labels, with the stack-pointer resets they need,
// and the initialising assignments of autos.
#include "kcc.h"

namespace kcc {

namespace {

// Initialising this constant stores flushpend in the flushpending hook, through which code
// elsewhere can flush the chain; the constant itself is not read.
[[maybe_unused]] const bool hooked = (flushpending = flushpend, true);

bool iskey(int code) { return token == tkey && tokval == code; }

// Between statements every scratch register is free and nothing is
// pushed; an operand left behind is let go so no later spill pushes it.
void endexpr()
{
    spillreset();
    for (int r = 0; r < 16; r++)
        if (!islocked(r))
            regowner[r] = nullptr;
}

// The chain leans left: a; b; c; becomes ((a, b), c). Each comma takes the type of its right side,
// so the whole has the type of the last expression, as an if condition needs.
void append(exnode *e)
{
    if (!pending) {
        pending = e;
        return;
    }
    exnode *c = newnode(tcomma, pending, e, 0, e->line, e->col);
    c->type = e->type;
    c->size = e->size;
    c->tag = e->tag;
    c->dims = e->dims;
    c->member = e->member;
    pending = c;
}

exnode *exprstmt(int minprec)
{
    // Only the first expression of a chain gets a line mark, since the code of the whole chain
    // comes out later in one piece.
    if (debugopt && !pending)
        dbgline(uint16_t(tokline), tokpos);
    exnode *e = expr(minprec);
    if (!e)
        return nullptr;
    e = typecheck(e, 0, nullptr);
    append(e);
    return e;
}

exnode *condexp()
{
    // The test of a loop may be written long after it is read, so its position is kept for the
    // line mark in branchon.
    condline = tokline;
    condpos = tokpos;
    exnode *e = expr(0);
    if (!e) {
        errnum(18);
        return nullptr;
    }
    return prepexp(e);
}

exnode *parencond()
{
    need(tlparen);
    exnode *e = condexp();
    need(trparen);
    return e;
}

exnode *takepending()
{
    // The chain changes hands here: pending is emptied, and the caller must free the tree, as
    // branchon does.
    exnode *e = pending;
    pending = nullptr;
    return e ? optexp(e) : nullptr;
}

// The constructor saves the labels and stack levels of the enclosing loop. There is no destructor,
// so each loop must call restore once its body and test are done.
struct loopsave {
    int32_t bl, blev, cl, clev;
    loopsave() : bl(breaklab), blev(breaklevel), cl(contlab), clev(contlevel) {}
    void restore() const
    {
        breaklab = bl;
        breaklevel = blev;
        contlab = cl;
        contlevel = clev;
    }
};

// Unlike the loops, an if does not flush first: the statements still pending become the left part
// of its condition and are optimised and translated with it.
void ifstmt()
{
    gettok();
    need(tlparen);
    if (!exprstmt(0))
        errnum(18);
    need(trparen);
    exnode *cond = takepending();
    // exprstmt has already written the line mark, so branchon must not write a second one.
    condline = 0;
    int32_t t = newlabel(), f = newlabel();
    int32_t end;
    // With an empty body the false label follows the test at once, and a true condition jumps to
    // t, which is placed after any else.
    if (token == tsemi) {
        gettok();
        branchon(cond, t, f, 0);
        putlabel(f);
        end = t;
    } else {
        branchon(cond, t, f, 1);
        putlabel(t);
        statement();
        flushpend();
        end = f;
    }
    if (iskey(44)) {
        gettok();
        if (token == tsemi) {
            gettok();
        } else {
            // Only a body that wrote code needs a jump over the else part; after an empty one the
            // true case already goes to end.
            if (end == f) {
                end = newlabel();
                genlong(mbra, labnode(end), nullptr);
                putlabel(f);
            }
            statement();
            flushpend();
        }
    }
    putlabel(end);
}

void whilestmt()
{
    flushpend();
    gettok();
    loopsave saved;
    int32_t b = newlabel(), c = newlabel();
    breaklab = b;
    contlab = c;
    breaklevel = contlevel = stackoff;
    exnode *cond = parencond();
    if (token == tsemi) {
        // An empty body leaves just the test branching back to itself; while (0); writes no test
        // at all, so its tree is freed here instead of in branchon.
        if (!(cond && cond->op == tint_ && cond->value == 0)) {
            putlabel(c);
            branchon(cond, c, b, 0);
        } else {
            freetree(cond);
        }
        gettok();
    } else {
        // A variable condition is entered by a jump to the test at the bottom. A constant one
        // needs no such jump, but 0 jumps over the body, which is still translated.
        bool constant = cond && cond->op == tint_;
        if (cond && !constant)
            genlong(mbra, labnode(c), nullptr);
        else if (constant && cond->value == 0)
            genlong(mbra, labnode(b), nullptr);
        int32_t s = newlabel();
        putlabel(s);
        // A constant needs no test on continue, so it goes straight to the top and label c is
        // never placed.
        if (constant)
            contlab = s;
        // Statements in the body overwrite condline and condpos, so they are put back before the
        // test is written.
        uint16_t cl = condline;
        int32_t cp = condpos;
        statement();
        flushpend();
        condline = cl;
        condpos = cp;
        if (!constant)
            putlabel(c);
        branchon(cond, s, b, 0);
    }
    putlabel(b);
    saved.restore();
}

void dostmt()
{
    flushpend();
    gettok();
    loopsave saved;
    int32_t c = newlabel(), b = newlabel();
    contlab = c;
    breaklab = b;
    breaklevel = contlevel = stackoff;
    int32_t s = newlabel();
    putlabel(s);
    statement();
    flushpend();
    if (!iskey(43))
        errnum(97);
    gettok();
    // The condition is read after the body, so it needs no saved position; continue lands here, in
    // front of the test.
    putlabel(c);
    exnode *cond = parencond();
    branchon(cond, s, b, 0);
    putlabel(b);
    saved.restore();
}

void forstmt()
{
    gettok();
    loopsave saved;
    breaklevel = contlevel = stackoff;
    int32_t s = newlabel(), b = newlabel();
    breaklab = b;
    need(tlparen);
    exprstmt(0);
    need(tsemi);
    // The first expression joins whatever was pending and must be out before the loop starts, or
    // it would run on every turn.
    flushpend();
    exnode *cond = nullptr;
    int32_t t = 0;
    if (token != tsemi) {
        // The source order is test, step, body, but the code order is body, step, test. Both trees
        // are therefore kept until the body is done, and the first entry jumps to the test.
        cond = condexp();
        t = newlabel();
        genlong(mbra, labnode(t), nullptr);
    }
    uint16_t cl = condline;
    int32_t cp = condpos;
    need(tsemi);
    uint32_t stepline = tokline;
    int32_t steppos = tokpos;
    exnode *step = expr(0);
    if (step) {
        step = prepexp(step);
        noeffect(step);
    }
    // continue goes to the step if there is one, else to the test, and in for (;;) straight back
    // to the top.
    int32_t c = step ? newlabel() : !cond ? s : t;
    contlab = c;
    need(trparen);
    putlabel(s);
    statement();
    flushpend();
    if (step) {
        putlabel(c);
        if (debugopt)
            dbgline(uint16_t(stepline), steppos);
        genexpr(step);
    }
    if (!cond) {
        genlong(mbra, labnode(s), nullptr);
    } else {
        condline = cl;
        condpos = cp;
        putlabel(t);
        branchon(cond, s, b, 0);
    }
    putlabel(b);
    saved.restore();
}

void returnstmt()
{
    flushpend();
    typeword rt = rettype == tenum ? typeword(tint) : rettype;
    gettok();
    if (debugopt)
        dbgline(uint16_t(tokline), tokpos);
    if (token == tsemi) {
        if (rt != tvoid)
            warning(71);
    } else {
        exnode *e = expr(0);
        if (e) {
            if (rt == tvoid) {
                errorat(e, 72);
                freetree(e);
            } else {
                e = typecheck(e, rt, rettag);
                e = optexp(e);
                if (isfloating(rt)) {
                    // Any parent that is not null will do as the mark; it is cleared again before
                    // the tree is freed.
                    e->parent = e; // the value is wanted
                    tranexp(e);
                    floaddreg(e, 0);
                    freeop(e);
                    e->parent = nullptr;
                } else if (isstruct(rt)) {
                    retstruct(e);
                } else {
                    e->parent = e; // the value is wanted
                    tranexp(e);
                    loadreg(e, ldreg, true, 0);
                    freeop(e);
                    e->parent = nullptr;
                }
                freetree(e);
                endexpr();
            }
        }
    }
    // The function's exit expects sp at level 0, whatever the blocks around this return have
    // taken.
    adjsp(0);
    genlong(mbra, labnode(retlab), nullptr);
    lastjump = 40;
}

void jumpstmt(int32_t lab, int32_t level, int err, int kind)
{
    flushpend();
    if (debugopt)
        dbgline(uint16_t(tokline), tokpos);
    gettok();
    // Label 0 means there is no loop or switch to leave or continue. Otherwise sp goes back to the
    // level it had at the start of that statement, before the jump.
    if (lab) {
        adjsp(level);
        genlong(mbra, labnode(lab), nullptr);
    } else {
        errnum(err);
    }
    lastjump = kind;
}

symrec *labelsym()
{
    symrec *s = toksym;
    if (!s)
        return nullptr;
    if (s->type == tlabel)
        return s;
    // A name already used inside the function cannot become a label, but one from level 0 can:
    // shadow supplies a separate symbol for it.
    if (s->type != 0) {
        if (s->level > 0) {
            errnum(2);
            return nullptr;
        }
        s = shadow(s);
    }
    s->type = tlabel;
    // For a label cauto means used but not yet placed; labelstmt changes it to cstatic, so a
    // second definition is caught there.
    s->sclass = cauto;
    s->value = newlabel();
    s->size = 0;
    s->dims = nullptr;
    s->labflags = 0;
    s->level = blocklevel;
    s->next = labellist;
    labellist = s;
    return s;
}

void gotostmt()
{
    flushpend();
    if (debugopt)
        dbgline(uint16_t(tokline), tokpos);
    gettok();
    if (token == tname) {
        symrec *s = labelsym();
        if (s) {
            // The target may not have been reached yet, so no stack adjustment is made here;
            // labelstmt resets sp at the label instead.
            genlong(mbra, labnode(s->value), nullptr);
            gen(mnop, nullptr, nullptr);
            s->labflags = int16_t(s->labflags | 2);
        }
        gettok();
    } else {
        errnum(49);
    }
    lastjump = 52;
}

void labelstmt()
{
    flushpend();
    // labelsym reads toksym, so it must run while the name is still the current token.
    symrec *s = labelsym();
    if (s) {
        if (s->sclass == cstatic) {
            errnum(52);
        } else {
            s->sclass = cstatic;
            putlabel(s->value);
            resetsp();
            s->labflags = int16_t(s->labflags | 1);
        }
    }
    gettok(); // the name
    gettok(); // the ":"
}

bool labelnext()
{
    if (token != tname)
        return false;
    // Only blanks are passed over, so the name stays the current token if this turns out to be an
    // expression; "::" does not make a label.
    skipblanks();
    return curch == ':' && peekch() != ':';
}

} // namespace

void flushpend()
{
    if (!pending)
        return;
    exnode *e = optexp(pending);
    // The chain is detached before it is translated, so a flush asked for meanwhile finds nothing
    // and cannot translate it twice.
    pending = nullptr;
    if (!e)
        return;
    noeffect(e);
    tranexp(e);
    freetree(e);
    endexpr();
}

void genexpr(exnode *tree)
{
    if (!tree)
        return;
    tranexp(tree);
    freetree(tree);
    endexpr();
}

// Takes over cond and frees it. The caller places one of the labels right after: t when sense is
// 1, f when it is 0, so that case can fall through.
void branchon(exnode *cond, int32_t t, int32_t f, int sense)
{
    if (!cond)
        return;
    if (debugopt && condline)
        dbgline(condline, condpos);
    // The statements pending before an if lead its condition: the test is
    // the last member of the chain.
    exnode *c = cond;
    while (c->op == tcomma && c->right)
        c = c->right;
    // Warns of conditions such as a = b == c, where the comparison is done first and its result
    // assigned.
    if ((c->op == tassign || (c->op >= tasplus && c->op <= tassetbit)) && c->right &&
        ((c->right->op >= teq && c->right->op <= tugt) || c->right->op == tandand || c->right->op == toror))
        warnat(c, 67);
    trancond(cond, t, f, sense);
    freetree(cond);
    endexpr();
}

void resetsp()
{
    // lea sets sp outright rather than adding to it, so the result is the same from whichever
    // depth a goto arrives.
    putmnem("lea ");
    exnode n{};
    n.op = lstack;
    putopnd(lstack, &n, 0);
    putstr(",sp");
    putnl();
}

void autoinits()
{
    for (autoinit *a = autohead, *next; a; a = next) {
        // The link is read before the record is freed. The init tree lives on as the right side of
        // the assignment, which joins the pending chain ahead of the block's first statements.
        next = a->next;
        if (debugopt)
            dbgline(a->init->line, a->init->col);
        exnode *name = newnode(tname, nullptr, nullptr, 0, a->init->line, a->init->col);
        name->sym = a->sym;
        exnode *as = newnode(tassign, name, a->init, 0, a->init->line, a->init->col);
        append(typecheck(as, 0, nullptr));
        xfree(a);
    }
    autohead = autotail = nullptr;
}

void statement()
{
    // An empty statement keeps lastjump, so return;; still counts as ending in a jump.
    if (token != tsemi)
        lastjump = 0;
    // case, default, labels and a stray else go round again, because the statement they stand
    // before is still to come.
    for (;;) {
        if (token == teof)
            return;
        if (token == tkey) {
            switch (tokval) {
            case 40:
                returnstmt();
                need(tsemi);
                return;
            case 42:
                ifstmt();
                return;
            case 43:
                whilestmt();
                return;
            case 44:
                errnum(55);
                gettok();
                continue;
            case 45:
                doswitch();
                return;
            case 46:
                docase();
                continue;
            case 47:
                jumpstmt(breaklab, breaklevel, 8, 47);
                need(tsemi);
                return;
            case 48:
                jumpstmt(contlab, contlevel, 23, 48);
                need(tsemi);
                return;
            case 49:
                dostmt();
                need(tsemi);
                return;
            case 50:
                dodefault();
                continue;
            case 51:
                forstmt();
                return;
            case 52:
                gotostmt();
                need(tsemi);
                return;
            default:
                break;
            }
        }
        if (token == tsemi) {
            gettok();
            return;
        }
        if (token == tlbrace) {
            // compound leaves the closing brace as the current token, to be checked here.
            compound();
            need(trbrace);
            return;
        }
        if (labelnext()) {
            labelstmt();
            continue;
        }
        if (isclass() || istypestart()) {
            // A declaration after the first statement is refused and skipped through its
            // semicolon, so that one mistake gives one message.
            errnum(43);
            while (token != tsemi && token != teof)
                gettok();
            if (token == tsemi)
                gettok();
            return;
        }
        // Nothing is translated yet: the expression only joins the chain, which comes out at the
        // next flush or with the next if.
        if (!exprstmt(0)) {
            errnum(84);
            skipstmt();
            if (token == tsemi)
                gettok();
            return;
        }
        need(tsemi);
        return;
    }
}

} // namespace kcc
