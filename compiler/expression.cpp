// The translation core: the dispatcher that turns a prepared expression
// tree into code and leaves every node as an operand location, and the
// operators no other stage owns: comma, assignment, increments, unary
// minus and complement, extensions and narrowings, the 0/1 value of a
// condition and the conditional operator.
#include "kcc.h"

namespace kcc {

namespace {


} // namespace

// tranexp walks a tree from the top, picks a handler by type and then by operator, and each
// handler translates its operands through tranexp or a loader before it calls gen and records the
// result's place in the node with setloc. A null parent means that nobody reads the value:
// handlers then skip keeping it, and tranexp frees the operand. The handlers share regowner, which
// maps data registers 0 to 7 and address registers 8 to 15 to the node living there, and must keep
// it in step with the register and mode bits in eaword. Code that branches makes room before the
// paths split and forgets known register contents where they meet.
void unsupported(exnode *n, const char *tag)
{
    // Later stages own these: report and go on with a harmless operand.
    comperr(n, tag);
    exnode *parent = n->parent;
    dummyref(n);
    n->parent = parent;
}

// Extends a value in place inside its data register. Other operands, and values already wide
// enough, are left untouched.
void widenreg(exnode *r, typeword to)
{
    int from = typesize(r->type);
    int want = typesize(to);
    if (from >= want || !isdata(r))
        return;
    // Pointers count as unsigned, so they take the masking path.
    typeword bt = isptr(r->type) ? tunsigned : basetype(r->type);
    if (isunsigned(bt)) {
        // The mask must act at the target width to clear the bits above the value, so a copy
        // carries the new type while r keeps its old one until the code is out. An unsigned char
        // widened to four bytes is masked with 255 as a long.
        exnode w = *r;
        w.type = want == 2 ? typeword(tshort) : typeword(tint);
        w.size = want;
        gen(mand, lconst(from == 1 ? 255 : 65535), &w);
    } else if (from == 1 && want == 2) {
        gen(mextw, r, nullptr);
    } else if (from == 1) {
        gen(mextbl, r, nullptr);
    } else {
        gen(mextl, r, nullptr);
    }
    r->type = to;
    r->size = want;
}

// Warns about a value computed and then dropped, and strips outer indirections and conversions so
// that no code is made for them.
void noeffect(exnode *n)
{
    if (!n)
        return;
    switch (n->op) {
    case tasplus: case tasminus: case tastimes: case tasdiv: case tasmod: case tasshr:
    case tasshl: case tasand: case tasor: case tasxor: case tasdivpow2: case tassetbit:
    case tassign: case tpreinc: case tpredec: case tpostinc: case tpostdec: case tcall:
    case mvoid:
        return;
    // The left side is checked when tranexp translates the comma; checking it here too would warn
    // twice.
    case tcomma:
        noeffect(n->right);
        return;
    case tquest:
        if (n->right) {
            noeffect(n->right->left);
            noeffect(n->right->right);
        }
        return;
    case tderef:
    case tconv:
        // replacenode puts the child in n's place, so the loop looks at a new operator each round.
        // The statement *p++ draws one warning and is left as p++.
        while (n->op == tderef || n->op == tconv) {
            warnat(n, 36);
            exnode *child = n->left;
            if (!child)
                break;
            replacenode(n, child);
        }
        return;
    default:
        warnat(n, 36);
        return;
    }
}

// The occupant's register of the kind given moves to a free one from
// start up (an index is folded into its base when none is free, a data
// value pushed).
void regstash(int kind, exnode *occ, int start)
{
    if (occ->op == ldreg && occ->type == tdouble && eamode(occ) == 1) {
        fpairstash(occ, start);
        return;
    }
    // Mode 6 holds two registers, a base in bits 0 to 2 and an index in bits 3 to 5. When a data
    // register is wanted, it is the index that has to move, not the base.
    if (occ->op == lareg && eamode(occ) == 6 && kind == ldreg) {
        int idx = (occ->eaword >> 3) & 7;
        int r = findreg(start);
        if (r < 0) {
            foldindex(occ);
            return;
        }
        exnode from{};
        from.op = ldreg;
        from.type = tint;
        from.size = 4;
        from.eaword = (1 << 8) | idx;
        exnode *t = dregstash(ldreg, 1, r, nullptr, tint);
        exnode to = *t;
        gen(mmove, &from, &to);
        int nr = to.eaword & 7;
        // Just the index field changes: with the index going from 2 to 5, eaword 0x610 becomes
        // 0x628.
        occ->eaword = (occ->eaword & ~(7 << 3)) | (nr << 3);
        regowner[nr] = occ;
        regowner[idx] = nullptr;
        return;
    }
    if (occ->op == lareg) {
        int base = occ->eaword & 7;
        exnode from{};
        from.op = lareg;
        from.type = 0x41;
        from.size = 4;
        from.eaword = (1 << 8) | base;
        exnode *t = dregstash(lareg, 1, start, nullptr, 0x41);
        exnode to = *t;
        gen(mmovea, &from, &to);
        int nr = to.eaword & 7;
        // Mode and index bits stay, so the operand addresses the same place through the new base.
        occ->eaword = (occ->eaword & ~7) | nr;
        regowner[nr + 8] = occ;
        regowner[base + 8] = nullptr;
        return;
    }
    if (occ->op != ldreg)
        return;
    int old = occ->eaword & 7;
    int r = findreg(start);
    if (r < 0) {
        // The stack gives back the last value pushed first: the oldest
        // value goes there, and the occupant takes its register.
        r = spilloldest();
        // The register obtained is no use if there is none, if it is the occupant's own, or if it
        // lies below start. In the second case the occupant was itself the oldest value and its
        // register is already free; otherwise it is pushed here.
        if (r < 0 || r == old || r < start) {
            if (occ->op == ldreg && r != old)
                spillreg(old);
            return;
        }
    }
    // All 32 bits are copied whatever the occupant's type, so nothing in the upper part is lost.
    exnode from = *occ;
    from.type = tint;
    from.size = 4;
    exnode *t = dregstash(ldreg, 1, r, nullptr, tint);
    exnode to = *t;
    gen(mmove, &from, &to);
    // The value keeps its age in the new register, so that the choice of the oldest value to push
    // stays right.
    moveage(old, to.eaword & 7);
    occ->eaword = (occ->eaword & ~7) | (to.eaword & 7);
    regowner[to.eaword & 7] = occ;
    regowner[old] = nullptr;
}

// Brings n into a register of the given kind. With exact set it must be register reg, and whatever
// lives there is moved away first; otherwise reg is where the search starts.
void loadreg(exnode *n, int kind, bool exact, int reg)
{
    unspill(n);
    if (n->op == tstring || n->op == taddr || isaddrcalc(n)) {
        toareg(n);
        n->value = 0;
    }
    // A register variable is copied even though it is in the right kind of register, so that later
    // work on the loaded value does not change the variable.
    if (!exact && n->op == kind && eamode(n) == 1 && !(kind == ldreg ? isdregvar(n) : isaregvar(n)))
        return;
    if (exact) {
        int r = reg + (kind == lareg ? 8 : 0);
        if (n->op == kind && eamode(n) == 1 && (n->eaword & 7) == reg && regowner[r] == n)
            return;
        if (regowner[r] == n)
            regowner[r] = nullptr; // the move reads the register before it writes it
        else if (regowner[r])
            regstash(kind, regowner[r], 0);
        // The register is about to be overwritten, so what was remembered of its contents no
        // longer holds.
        forgetreg(r);
    }
    exnode src = *n;
    if (n->op == ldreg || n->op == lareg) {
        if (eamode(n) == 1) {
            // A register copy takes the whole register.
            src.type = tint;
            src.size = 4;
        }
    }
    exnode *t = dregstash(kind, 1, reg, n, n->type);
    exnode dst = *t;
    if (eamode(n) == 1 && (n->op == ldreg || n->op == lareg)) {
        dst.type = tint;
        dst.size = 4;
    }
    int dr = (dst.eaword & 7) + (kind == lareg ? 8 : 0);
    // The local dst owns the register while n's old operand is freed, so that the new register is
    // not released with it. setloc must take the place over before dst goes out of scope.
    regowner[dr] = &dst;
    if (exact && (dst.eaword & 7) != reg)
        comperr(n, "dreg stash");
    gen(mmovea, &src, &dst);
    // A register variable stays in its own register, so no age moves away from it.
    if (n->op == ldreg && eamode(n) == 1 && !isdregvar(n))
        moveage(n->eaword & 7, dr);
    freeop(n);
    // The copy may have been made as a four-byte integer; the result goes back to n's own type.
    dst.type = n->type;
    dst.size = n->size;
    setloc(n, &dst);
}

// Stores r in l and leaves the value in the register it came from if there is one, otherwise in
// the target.
void tranassign(exnode *n)
{
    exnode *l = n->left, *r = n->right;
    bool used = n->parent != nullptr;
    // A string's or plain name's address can be loaded straight into an address register variable,
    // without a scratch register.
    if (isaregvar(l) && eamode(l) == 1 && (r->op == tstring || (r->op == taddr && !isremname(r->left) &&
                                                                 r->left->op == tname))) {
        exnode *obj = r->op == tstring ? r : r->left;
        genlong(mlea, obj, l);
        setloc(n, l);
        return;
    }
    auto value = [&]() {
        if (isaddress(r)) {
            toareg(r);
            return;
        }
        // If the value is used further, it must end in a register or be a constant; if not, memory
        // operands may stay where they are and be moved directly.
        tranexp(r);
        if (used && !(isdata(r) || isplainareg(r) || r->op == tint_))
            loadreg(r, ldreg, false, 0);
        else if (isaddrcalc(r) || r->op == lpush)
            loadreg(r, ldreg, false, 0);
    };
    // The side that needs more registers goes first while more are free; on a tie it is the right
    // side.
    if (l->regneed > r->regneed) {
        tranexp(l);
        value();
    } else {
        value();
        tranexp(l);
    }
    // Translating the second operand may have pushed the first one, so both are brought back
    // before the move.
    unspill(r);
    unspill(l);
    // Memory is big-endian: the low byte of a four-byte value lies at offset 3, so a narrow move
    // from its address would take the wrong end. From a register it takes the low part.
    if (typesize(l->type) < typesize(r->type) && !(r->op == tint_ || isdata(r) || r->op == tname))
        loadreg(r, ldreg, false, 0);
    // Such a constant fits the signed 8-bit immediate of moveq, which writes data registers only.
    // Zero is left out and goes to memory directly.
    if (r->op == tint_ && r->value != 0 && r->value >= -128 && r->value <= 127 && l->op == tname &&
        typesize(l->type) == 4)
        loadreg(r, ldreg, false, 0);
    // Stepping addressing modes are read once: the value of the whole
    // assignment is then the one left in the register.
    if (used && (isamode(l, 3) || isamode(l, 4)) && !(isdata(r) || isplainareg(r)))
        loadreg(r, ldreg, false, 0);
    if (isplainareg(r) && typesize(l->type) == 1) {
        // No byte moves from an address register.
        loadreg(r, ldreg, false, 0);
    }
    gen(mmove, r, l);
    if (isdata(r) || isplainareg(r)) {
        freeop(l);
        setloc(n, r);
    } else {
        freeop(r);
        setloc(n, l);
    }
}

// The step in n->value is already scaled for pointers, as the comparison with the object's size
// below relies on.
void tranincdec(exnode *n)
{
    exnode *x = n->left;
    int32_t step = n->value;
    bool post = n->op == tpostinc || n->op == tpostdec;
    bool add = n->op == tpreinc || n->op == tpostinc;
    tranexp(x);
    unspill(x);
    // Under an indirection, p++ and --p on an address register variable become the processor's own
    // stepping modes, 3 and 4, and need no add. The step must equal the access size: for an int
    // pointer both are 4. p++ gives mode 3, --p mode 4.
    if (n->parent && n->parent->op == tderef && isaregvar(x) && eamode(x) == 1 &&
        (n->op == tpredec || n->op == tpostinc)) {
        typeword to = decref(x->type);
        int sz = isptr(to) ? 4 : typesize(to);
        if ((sz == 1 || sz == 2 || sz == 4) && sz == step) {
            int mode = n->op == tpostinc ? 3 : 4;
            setloc(n, x);
            n->eaword = (n->eaword & ~0xf00) | (mode << 8);
            return;
        }
    }
    int kind = isptr(x->type) ? lareg : ldreg;
    exnode c = *lconst(step);
    // The new value, or one that nobody reads, needs no copy: the operand is stepped where it is.
    if (!n->parent || !post) {
        exnode at = *x;
        if (isamode(x, 3))
            at.eaword = (at.eaword & ~0xf00) | (2 << 8);
        gen(add ? madd : msub, &c, &at);
        // The add has already moved the address register down, so a later read of the result must
        // use plain indirection or it would step again.
        if (isamode(x, 4))
            x->eaword = (x->eaword & ~0xf00) | (2 << 8);
        setloc(n, x);
        return;
    }
    // The old value into a register of its own, then the step.
    exnode src = *x;
    // The operand is touched twice, by the copy and by the add, but its address register may step
    // once. Mode 3 steps at the last access, so the copy reads through mode 2; mode 4 steps at the
    // first, so the add below uses mode 2.
    if (isamode(x, 3))
        src.eaword = (src.eaword & ~0xf00) | (2 << 8);
    exnode *t = dregstash(kind, 1, 0, n, x->type);
    exnode dst = *t;
    regowner[(dst.eaword & 7) + (kind == lareg ? 8 : 0)] = &dst;
    gen(mmovea, &src, &dst);
    exnode at = *x;
    if (isamode(x, 4))
        at.eaword = (at.eaword & ~0xf00) | (2 << 8);
    gen(add ? madd : msub, &c, &at);
    freeop(x);
    setloc(n, &dst);
}

void tranunary(exnode *n)
{
    exnode *x = n->left;
    switch (n->op) {
    case tneg:
    case tcompl:
        // The operation overwrites its operand, hence the load into a data register first.
        todreg(x);
        gen(n->op == tneg ? mneg : mnot, x, nullptr);
        setloc(n, x);
        return;
    case 154:
    case 155:
    case 156: {
        tranexp(x);
        unspill(x);
        // Narrowing takes the low end of the operand, which in big-endian memory lies at the
        // higher address: 4 - 1 = 3 bytes on for an int read as a char, 2 for a short. A value in
        // a data register needs no code.
        int32_t off = (isptr(x->type) ? 4 : typesize(x->type)) - typesize(n->type);
        if (off < 0)
            off = 0;
        if (x->op == tname) {
            x->offset += off;
        } else if (x->op == lareg && (x->eaword & eamem) &&
                   (eamode(x) == 2 || eamode(x) == 5 || eamode(x) == 6)) {
            x->value += off;
            // Mode 2 has no displacement, so a nonzero one turns it into mode 5.
            if (eamode(x) == 2 && x->value)
                x->eaword = (x->eaword & ~0xf00) | (5 << 8);
        } else if (x->op == tint_) {
            int32_t v = x->value;
            // Constants are cut at once and sign-extended: 200 narrowed to one byte becomes -56.
            x->value = typesize(n->type) == 1 ? int32_t(int8_t(v)) : int32_t(int16_t(v));
        } else if (!isdata(x)) {
            // The remaining forms, stepping modes among them, cannot take an added displacement.
            loadreg(x, ldreg, false, 0);
        }
        setloc(n, x);
        return;
    }
    default:
        break;
    }
    // Extensions.
    typeword bt = basetype(x->type);
    if (isunsigned(bt) && !isptr(x->type)) {
        tranexp(x);
        unspill(x);
        if (isaddrcalc(x))
            loadreg(x, ldreg, false, 0);
        // Zero extension clears a fresh register as a long and then moves the narrow value over
        // its low end, so the upper bits stay zero. The clear must come first, and x must not
        // share the register.
        exnode *t = dregstash(ldreg, 1, 0, n, tint);
        exnode dst = *t;
        regowner[dst.eaword & 7] = &dst;
        dst.type = tint;
        dst.size = 4;
        gen(mmove, lconst(0), &dst);
        dst.type = x->type;
        dst.size = typesize(x->type);
        gen(mmove, x, &dst);
        freeop(x);
        setloc(n, &dst);
        return;
    }
    todreg(x);
    // ext.l reads a word, so a signed byte has to be extended to a word first.
    if (n->op == mextl && typesize(x->type) == 1) {
        gen(mextw, x, nullptr);
        gen(mextl, x, nullptr);
    } else {
        gen(n->op, x, nullptr);
    }
    setloc(n, x);
}

namespace {

// What a condition's paths may need beyond their register need: a long
// remainder's second register, the copy of a register variable an
// operation changes, and on the 68000 the data registers that reach
// remote variables and carry its long routines' operands.
constexpr int slack = is020 ? 2 : 3;

} // namespace

// Turns a condition into 0 or 1: b is the true path, a the false path, and c the point where they
// meet.
void tranlogval(exnode *n)
{
    int32_t a = newlabel(), b = newlabel(), c = newlabel();
    // Values held outside leave d0 and d1 before the paths part: a call
    // or a routine on one path would move them there and not on the other.
    callprep(2);
    // Room is made before the branch because a push on one path alone would leave the stack
    // different at the meeting point.
    makeroom(n->regneed + slack);
    regionbegin();
    exnode *parent = n->parent;
    trancond(n, b, a, 1);
    n->parent = parent;
    putlabel(b);
    // The register is picked once, for both paths, so that the result is in the same place at c
    // whichever path ran.
    exnode *t = dregstash(ldreg, 1, 0, n, tint);
    exnode dst = *t;
    int r = dst.eaword & 7;
    regowner[r] = &dst;
    gen(mmove, lconst(1), &dst);
    gen(mbra, labnode(c), nullptr);
    // What is known after loading 1 does not hold at label a, which is reached straight from the
    // condition.
    forgetall();
    putlabel(a);
    gen(mmove, lconst(0), &dst);
    putlabel(c);
    forgetall();
    regionend(n);
    setloc(n, &dst);
}

// Both arms must leave their value in one register. The first arm chooses it and the second is
// moved there if it ended elsewhere: with d0 and then d2, a move to d0 is added before the meeting
// point.
void tranquest(exnode *n, void (*load)(exnode *))
{
    exnode *cond = n->left, *arms = n->right;
    exnode *a1 = arms->left, *a2 = arms->right;
    bool used = n->parent != nullptr;
    int32_t la = newlabel(), lb = newlabel(), lc = newlabel();
    callprep(2);
    makeroom(n->regneed + slack);
    regionbegin();
    trancond(cond, lb, la, 1);
    putlabel(lb);
    if (debugopt)
        dbgline(uint16_t(n->line), n->col);
    // With no parent, the arms are translated for their effects alone and no result is kept.
    if (!used) {
        a1->parent = nullptr;
        a2->parent = nullptr;
    }
    if (used)
        load(a1);
    else
        tranexp(a1);
    int kind = a1->op;
    int reg = a1->eaword & 7;
    // Released although its value is live at lc: the second arm runs instead of the first, and
    // must be able to use the same register.
    freeop(a1);
    gen(mbra, labnode(lc), nullptr);
    forgetall();
    putlabel(la);
    if (debugopt)
        dbgline(uint16_t(arms->line), arms->col);
    if (used) {
        load(a2);
        if (a2->op != kind || (a2->eaword & 7) != reg || eamode(a2) != 1)
            loadreg(a2, kind, true, reg);
        setloc(n, a2);
    } else {
        tranexp(a2);
    }
    forgetall();
    putlabel(lc);
    regionend(n);
}

// The operand that needs more registers goes first, so that it finds
// them free; the left one on a tie.
void tranneedier(exnode *l, exnode *r)
{
    if (r->regneed > l->regneed) {
        tranexp(r);
        tranexp(l);
    } else {
        tranexp(l);
        tranexp(r);
    }
}

// The order of the tests matters: type decides before operator, so a negation of a floating value
// goes to floats and not to the integer code below.
exnode *tranexp(exnode *n)
{
    if (!n)
        return n;
    for (;;) {
        // The left side is translated for its effects and freed, and n then becomes the right
        // side. The loop handles chains such as a, b, c without recursing on the right.
        if (n->op != tcomma)
            break;
        exnode *l = n->left;
        noeffect(l);
        l->parent = nullptr;
        tranexp(l);
        freetree(l);
        // The link is cleared because the left tree is gone; the right one is cleared below
        // because its node takes n's place.
        n->left = nullptr;
        if (debugopt)
            dbgline(uint16_t(n->line), n->col);
        exnode *r = n->right;
        n->right = nullptr;
        replacenode(n, r);
    }
    // A name or constant whose value is already in a register needs no further translation.
    if ((n->op == tname || n->op == tint_) && !isfloating(n->type) && fromcache(n)) {
        if (!n->parent)
            freeop(n);
        return n;
    }
    // Conversions from floating to integer have an integer type, so they are named here one by
    // one.
    if ((isfloating(n->type) && n->op != mvoid) || n->op == cftol || n->op == cftou || n->op == cdtol ||
        n->op == cdtou) {
        floats(n);
        if (!n->parent)
            freeop(n);
        return n;
    }
    if (isstruct(n->type) && n->op != mvoid) {
        transtrun(n);
        if (!n->parent)
            freeop(n);
        return n;
    }
    if ((n->type & bitfieldflag) || n->op == mbfread) {
        tranbit(n);
        if (!n->parent)
            freeop(n);
        return n;
    }
    switch (n->op) {
    case tname:
        if (isremname(n))
            remoteaddr(n);
        break;
    case tint_:
    case ldreg:
    case lareg:
        break;
    case tstring:
    case taddr:
        // An address that nobody reads produces no code.
        if (n->parent)
            addrxlate(n);
        else if (n->op == taddr)
            n->left->parent = nullptr;
        break;
    case tpreinc:
    case tpredec:
    case tpostinc:
    case tpostdec:
        // The flag is tested on the operand, since the node's own type may lack it; bit-fields
        // flagged on the node itself were taken above.
        if (n->left && (n->left->type & bitfieldflag))
            tranbit(n);
        else
            tranincdec(n);
        break;
    case tnot:
    case tandand:
    case toror:
        tranlogval(n);
        break;
    case tderef:
        indirect(n);
        break;
    case tneg:
    case tcompl:
    case mextbl:
    case 154:
    case 155:
    case 156:
    case mextl:
    case mextw:
        tranunary(n);
        break;
    case tassign:
        if (n->left && (n->left->type & bitfieldflag))
            tranbit(n);
        else
            tranassign(n);
        break;
    case tquest:
        // Pointer results meet in an address register, others in a data register.
        tranquest(n, isptr(n->type) ? toareg : todreg);
        break;
    case tcall:
        trancall(n);
        break;
    case mvoid: {
        exnode *x = n->left;
        // The operand loses its parent so that its value is dropped. n becomes a dummy operand,
        // with its parent link restored for the test at the end.
        x->parent = nullptr;
        tranexp(x);
        exnode *p = n->parent;
        dummyref(n);
        n->parent = p;
        break;
    }
    case 170: case 171: case 172: case 173: case 174: case 175: case 176: case 177: case 178: case 179:
        floats(n);
        break;
    case tasplus: case tasminus: case tastimes: case tasdiv: case tasmod: case tasshr:
    case tasshl: case tasand: case tasor: case tasxor: case tasdivpow2: case tassetbit:
        if (n->left && (n->left->type & bitfieldflag))
            tranbit(n);
        else
            assops(n);
        break;
    default:
        if ((n->op >= tumod && n->op <= tugt) || n->op == mbtst) {
            binaryop(n);
            break;
        }
        comperr(n, "tranexp");
        {
            exnode *p = n->parent;
            dummyref(n);
            n->parent = p;
        }
        break;
    }
    // The root of a tree has no reader, so its registers are released here; the early returns
    // above do the same.
    if (!n->parent)
        freeop(n);
    return n;
}

} // namespace kcc
