// The top level: external definitions, function definitions with their
// parameters, and blocks with their local declarations.
#include "kcc.h"

namespace kcc {

namespace {

bool isextern(int cls) { return cls == cextern || cls == cremext; }

// Argument slots are whole longs, so a char or a short takes 4 bytes too. A struct is rounded up
// to a multiple of 4: 6 bytes give (6 + 3) & ~3 = 8.
int32_t slotsize(const symrec *p)
{
    if (p->type == tdouble)
        return 8;
    if (isstruct(p->type))
        return (objsize(p->type, p->size, p->dims) + 3) & ~3;
    return 4;
}

// Offset of a small value inside its 4-byte slot. The 68000 stores the high byte first, so a char
// passed as a long lies in byte 3 and a short in bytes 2 and 3.
int32_t inslot(typeword t)
{
    if (t == tchar || t == tuchar)
        return 3;
    if (t == tshort || t == tushort)
        return 2;
    return 0;
}

// A file-level name declared again: merges it or reports the conflict;
// true when the new declaration sets the symbol up.
bool redeclare(symrec *s, int cls, typeword t, symrec *tag, dimcell *&dims)
{
    // A typedef name and an object or function name can't stand for each other, whatever their
    // types.
    if ((s->sclass == ctypedef) != (cls == ctypedef)) {
        errnum(52);
        return false;
    }
    if (declmatch(s, t, tag))
        return false;
    int open = dimmatch(s->dims, dims);
    // An extern declaration leaves the symbol as it is, except that its dimensions may replace
    // those on record when dimmatch returns non-zero. They then belong to the symbol, and dims is
    // cleared so that the caller's freelist doesn't free them.
    if (isextern(cls)) {
        if (open) {
            freelist(s->dims);
            s->dims = dims;
            dims = nullptr;
        }
        return false;
    }
    // The name was only extern so far, so this declaration is set up as the real one. Two
    // declarations that are both not extern end in error 52 below.
    if (isextern(s->sclass)) {
        freelist(s->dims);
        s->dims = nullptr;
        return true;
    }
    errnum(52);
    return false;
}

// The type half of a declaration, shared by its declarators.
struct specifier {
    int32_t size;
    dimcell *dims;
    symrec *tag;
    typeword base;
    symrec *typedefsym;
};

// Base type 0 without a typedef name means that no type was written, and int is assumed. The
// caller owns sp.dims and must release it, normally through enddecl.
specifier readspec()
{
    specifier sp;
    sp.base = typespec(sp.size, sp.dims, sp.tag);
    if (sp.base == 0 && !lasttypedef)
        sp.base = tint; // a type may be left out: int
    sp.typedefsym = lasttypedef;
    return sp;
}

// One declarator on the specifier, its dimensions followed by the
// specifier's own.
typeword readdecl(const specifier &sp, symrec **s, dimcell **dims)
{
    *s = nullptr;
    *dims = nullptr;
    typeword t = declarator(s, dims, sp.base);
    // Each declarator gets a copy of the specifier's dimensions, because its list is freed or
    // handed to a symbol on its own. With a typedef for int[4], a declarator x[3] ends up with 3
    // followed by 4.
    dimappend(dims, dimcopy(sp.dims));
    return t;
}

// The ";" after the last declarator.
void enddecl(specifier &sp)
{
    freelist(sp.dims);
    sp.dims = nullptr;
    // A true result from need means the ";" is missing. The rest of the statement is then skipped,
    // along with its ";", so that parsing resumes at the next declaration.
    if (need(tsemi)) {
        skipstmt();
        if (token == tsemi)
            gettok();
    }
}

} // namespace

// Puts the symbol at the head of its list, so the lists run from newest to oldest. The level in
// force decides the list, which localdecl uses to file extern names at level 0 from inside a
// block.
void addscope(symrec *s)
{
    s->level = blocklevel;
    if (blocklevel == 0) {
        s->next = globals;
        globals = s;
    } else {
        s->next = blocklist;
        blocklist = s;
    }
}

// Number of longs a value takes when passed in registers. A struct counts 3, more than the two
// registers funcdef hands out, so it is never passed in them.
int regclass(typeword t)
{
    if (isptr(t))
        return 1;
    if (t >= tchar && t <= tunsigned)
        return 1;
    if (isfloating(t))
        return 2;
    if (isstruct(t))
        return 3;
    return 1;
}

// Picks the storage class for a declared variable. A class other than register comes back
// unchanged; a register request falls back to auto when the type doesn't qualify or lockreg and
// flockreg have nothing left. *reg is written only when a register class is returned.
int regvar(int cls, typeword t, int32_t *reg)
{
    if (cls != cregister)
        return cls;
    int r = -1;
    if ((t >= tchar && t <= tunsigned) || t == tenum) {
        r = lockreg(4);
        if (r >= 0) {
            *reg = r;
            return cdreg;
        }
    } else if (isfloating(t) && has881 && mathmode == 2) {
        r = flockreg(2);
        if (r >= 0) {
            *reg = r;
            return cfreg;
        }
    } else if (isptr(t)) {
        // A pointer tries for an address register first and settles for a data register.
        r = lockreg(8 + 2);
        if (r >= 0) {
            *reg = r;
            return careg;
        }
        r = lockreg(4);
        if (r >= 0) {
            *reg = r;
            return cdreg;
        }
    }
    return cauto;
}

void extdef()
{
    while (token == tsemi || token == trbrace) {
        if (token == trbrace)
            errnum(87);
        gettok();
    }
    if (token == teof)
        return;
    // A block without a function header draws one error but is still parsed, so that its contents
    // don't raise errors of their own. compound stops on the "}", which gettok then passes.
    if (token == tlbrace) {
        errnum(37);
        compound();
        popscope(&labellist);
        gettok();
        return;
    }
    int written = storclass();
    int cls = written;
    if (cls == 0)
        cls = defclass;
    else if (cls == cauto || cls == cregister) {
        errnum(74);
        cls = defclass;
    }
    specifier sp = readspec();
    for (;;) {
        uint32_t line = tokline;
        int32_t col = tokpos;
        symrec *s;
        dimcell *dims;
        typeword t = readdecl(sp, &s, &dims);
        // A declaration without a name is accepted for a tagged type alone, as in "struct s { int
        // a; };".
        if (!s) {
            if (!istagged(basetype(t)))
                errnum(41);
            freelist(dims);
            popscope(&parmlist);
        } else {
            bool fn = isfunc(t);
            int use = cls;
            // A "," or ";" after a function declarator makes it a mere declaration; anything else
            // starts a definition. In both cases the class written is replaced here, and funcdef
            // gets the written one separately.
            if (fn && cls != ctypedef)
                use = (token == tcomma || token == tsemi) ? cextern : cglobal;
            bool setup = true;
            if (s->type != 0)
                setup = redeclare(s, use, t, sp.tag, dims);
            else {
                s->type = t;
                addscope(s);
            }
            if (setup) {
                s->type = t;
                s->sclass = int16_t(use);
                s->tag = sp.tag;
                s->typedefsym = sp.typedefsym;
                freelist(s->dims);
                int32_t size = symsize(s, dims, sp.size);
                // symsize has handed the dimensions to the symbol, so the freelist further down
                // must find nothing here.
                dims = nullptr;
                if (!fn) {
                    if (token == tassign) {
                        initdecl(s, use, t);
                    } else if (size == 0 && !isextern(use) && use != ctypedef) {
                        errnum(9);
                    } else if (use == cglobal || use == cstatic || use == cremstatic || use == cremglobal) {
                        genstorage(s, size, false);
                    }
                    if (debugopt)
                        dbgsym(s);
                    // The change of class waits until storage and debug output are done, since
                    // both still need to see static.
                    if (s->sclass == cstatic)
                        s->sclass = cglobal;
                    else if (s->sclass == cremstatic)
                        s->sclass = cremglobal;
                }
            }
            freelist(dims);
            if (fn) {
                typeword rt = decref(s->type);
                // A function can't return an array, a function or a struct whose size is still 0.
                // After the error it carries on as returning int, so that a body can still be
                // parsed.
                if (isarray(rt) || isfunc(rt) || (isstruct(rt) && (!sp.tag || sp.tag->size == 0))) {
                    errnum(38);
                    s->type = 0xc5;
                    rt = tint;
                }
                // A definition ends the declaration: funcdef reads up to and past the closing "}",
                // and no ";" follows. enddecl is therefore not reached, and the specifier's
                // dimensions are freed here.
                if (use == cglobal && s->sclass == cglobal && setup) {
                    freelist(sp.dims);
                    setsect(0);
                    rettype = rt;
                    rettag = sp.tag;
                    funcdef(s, written, line, col);
                    return;
                }
                popscope(&parmlist);
            } else {
                popscope(&parmlist);
            }
        }
        if (token != tcomma)
            break;
        gettok();
    }
    enddecl(sp);
}

void funcdef(symrec *fn, int written, uint32_t line, int32_t col)
{
    // Parameters live at level 1 and compound raises the level to 2 for the body, so a local with
    // a parameter's name shadows it instead of being a second declaration.
    blocklevel = 1;
    regused = 0;
    stackoff = stacklow = autooff = callroom = 0;
    if (has881)
        fregused = 0;
    symrec *savedblock = blocklist;
    blocklist = nullptr;
    while (token != tlbrace && token != teof)
        paramdecl();
    int32_t proflab = 0;
    if (profopt) {
        proflab = newlabel();
        profname(fn->name, proflab);
    }
    regparams = 0;
    int nreg = 0;
    // Hands out the two argument registers from left to right and stops at the first parameter
    // that doesn't fit. For (int, double, int) the int takes 1, the double would make 3, and so it
    // and the last int go on the stack.
    for (symrec *p = parmlist; p; p = p->next) {
        int rc = regclass(p->type);
        if (regparams + rc > 2)
            break;
        regparams += rc;
        nreg++;
    }
    // The count also has to cover a result returned in registers: a double result makes it 2 even
    // without parameters. nreg stays the number of parameters that really arrive in registers.
    int rc = regclass(rettype);
    if (rc <= 2 && rc > regparams)
        regparams = rc;
    if (!nostkcheck && regparams < 1)
        regparams = 1;
    prologue(fn, written, proflab);

    int32_t off = 0;
    int cls = cregparam;
    int i = 0;
    for (symrec *p = parmlist; p; p = p->next, i++) {
        // Register parameters and stack parameters are counted from separate bases, so the offset
        // starts again at 0 with the first one on the stack.
        if (i == nreg) {
            off = 0;
            cls = cauto;
        }
        switch (p->sclass) {
        case cundecl:
        case cauto:
            p->sclass = int16_t(cls);
            // For (char c, short s), both in registers, c gets 0 + 3 = 3 and s gets 4 + 2 = 6.
            p->value = off + inslot(p->type);
            break;
        case cdreg:
        case careg:
            loadparam(p->sclass, p->value, off, i < nreg ? i : 2);
            break;
        case cfreg:
            if (hasfpregs)
                floadparam(p->value, off, i < nreg ? 0 : 1);
            break;
        default:
            break;
        }
        p->level = 1;
        // The slot is counted even when the parameter was copied into a register variable, because
        // the caller passed it all the same.
        off += slotsize(p);
        if (debugopt)
            dbgsym(p);
    }
    if (debugopt)
        dbgline(line, col);
    if (!nostkcheck)
        stkcheck();
    // The list is taken off parmlist before the body is parsed, and its symbols are freed only
    // after compound has finished with them.
    symrec *params = parmlist;
    parmlist = nullptr;
    retlab = newlabel();
    // A struct result gets one static area per function, not space on the frame, which would be
    // gone after the return.
    if (isstruct(rettype)) {
        retarea = static_cast<symrec *>(xalloc(sizeof(symrec)));
        *retarea = symrec{};
        retarea->type = rettype;
        retarea->tag = rettag;
        retarea->sclass = cstatic;
        retarea->value = newlabel();
        retarea->level = 1;
        retarea->name = xstrdup("");
        retarea->size = rettag ? rettag->size : 0;
        genstorage(retarea, retarea->size, true);
    }
    compound();
    popscope(&params);
    // Labels last for the whole function, as a goto may cross blocks, so they go here and not at
    // the end of a block.
    popscope(&labellist);
    popscope(&blocklist);
    blocklist = savedblock;
    if (lastjump == 40)
        gen(mnop, nullptr, nullptr);
    putlabel(retlab);
    gen(mret, nullptr, nullptr);
    // Must follow the body: the deepest local offset and the registers used are known only once it
    // has been compiled.
    frameequs();
    if (retarea) {
        xfree(retarea->name);
        xfree(retarea);
        // The pointer is also the flag tested above. Left set, it would make the next function
        // free the same area again.
        retarea = nullptr;
    }
    blocklevel = 0;
    if (debugopt)
        dbgblock(false);
    if (token == teof)
        errnum(39);
    else
        gettok();
}

void paramdecl()
{
    int cls = storclass();
    if (cls == 0)
        cls = cauto;
    else if (cls != cregister) {
        errnum(4);
        cls = cauto;
    }
    specifier sp = readspec();
    for (;;) {
        symrec *s;
        dimcell *dims;
        typeword t = readdecl(sp, &s, &dims);
        if (isfunc(t))
            errnum(4);
        // An array parameter is really a pointer to its element, so the first dimension is
        // dropped: a[3][4] becomes a pointer to arrays of 4.
        if (isarray(t)) {
            t = incref(decref(t));
            dimcell *first = dims;
            dims = dims ? dims->next : nullptr;
            if (first)
                xfree(first);
        }
        // Without a prototype a float argument is passed as a double, so the parameter is one.
        if (t == tfloat)
            t = tdouble;
        if (!s) {
            errnum(41);
            // Class cundecl marks a name from the parameter list that has no declaration yet. A
            // name already given a parameter class is declared twice, error 52; others draw error
            // 59. For a register variable, value holds the register until funcdef loads it.
            freelist(dims);
        } else if (s->sclass == cundecl) {
            int32_t reg = 0;
            int c = regvar(cls, t, &reg);
            s->type = t;
            s->sclass = int16_t(c);
            s->tag = sp.tag;
            s->typedefsym = sp.typedefsym;
            s->value = reg;
            if (symsize(s, dims, sp.size) == 0)
                errnum(9);
        } else {
            if (s->sclass == cauto || s->sclass == cfreg || s->sclass == cdreg || s->sclass == careg)
                errnum(52);
            else
                errnum(59);
            freelist(dims);
        }
        // An initializer is not allowed here, but its expression is read and thrown away so that
        // parsing goes on at the "," or ";".
        if (token == tassign) {
            errnum(14);
            gettok();
            freetree(expr(2));
        }
        if (token != tcomma)
            break;
        gettok();
    }
    enddecl(sp);
}

void compound()
{
    if (flushpending)
        flushpending();
    // Blocks nested past all reason would run the recursion out of stack:
    // the too deep block draws one error and is skipped up to its "}".
    static int nest = 0;
    if (nest >= 500) {
        errnum(87);
        skipbraces(false);
        return;
    }
    nest++;
    symrec *saved = blocklist;
    blocklist = nullptr;
    gettok(); // the "{"
    blocklevel++;
    if (debugopt)
        dbgblock(true);
    // Locals are given back at the end of the block, so blocks that follow one another share the
    // same stack space.
    int32_t savedauto = autooff;
    while (isclass() || istypestart())
        localdecl();
    setsect(0);
    // Offsets are negative, so this rounds away from zero to an even depth: -5 becomes -6.
    // stacklow then keeps the deepest offset of the function.
    if (autooff & 1)
        autooff--;
    if (autooff < stacklow)
        stacklow = autooff;
    adjsp(autooff);
    stackoff = autooff;
    // Initializers wait until the stack pointer covers the block's locals. Run earlier, they would
    // store into space not yet reserved.
    autoinits();
    lastjump = 0;
    while (token != trbrace && token != teof)
        statement();
    if (flushpending)
        flushpending();
    popscope(&blocklist);
    blocklist = saved;
    blocklevel--;
    if (debugopt)
        dbgblock(false);
    autooff = savedauto;
    if (lastjump != 40)
        adjsp(autooff);
    stackoff = autooff;
    nest--;
}

void localdecl()
{
    int cls = storclass();
    if (cls == 0)
        cls = cauto;
    else if (cls == cremglobal) {
        errnum(74);
        cls = cauto;
    }
    specifier sp = readspec();
    for (;;) {
        symrec *s;
        dimcell *dims;
        typeword t = readdecl(sp, &s, &dims);
        if (!s) {
            if (!istagged(basetype(t)))
                errnum(41);
            freelist(dims);
        } else if (isfunc(t) || isextern(cls)) {
            if (s->type == 0) {
                s->type = t;
                s->sclass = int16_t(isfunc(t) ? cextern : cls);
                // The level is set to 0 for a moment so that addscope files the name with the
                // globals. It must outlive this block, whose own list is popped at its end.
                int16_t lv = blocklevel;
                blocklevel = 0;
                addscope(s);
                blocklevel = lv;
                s->tag = sp.tag;
                s->typedefsym = sp.typedefsym;
                symsize(s, dims, sp.size);
            } else {
                declmatch(s, t, sp.tag);
                freelist(dims);
            }
        } else {
            int32_t reg = 0;
            int c = regvar(cls, t, &reg);
            // A second declaration in the same block is an error, yet it
            // gets an entry of its own like any other: the block's list
            // then holds each entry once, so its end frees each once.
            if (s->type != 0 && s->level == blocklevel)
                errnum(52);
            if (s->type != 0)
                s = shadow(s);
            s->type = t;
            s->sclass = int16_t(c);
            s->tag = sp.tag;
            addscope(s);
            s->typedefsym = sp.typedefsym;
            int32_t size = symsize(s, dims, sp.size);
            if (size == 0 && token != tassign && c != ctypedef)
                errnum(9);
            if (c == cstatic || c == cremstatic) {
                s->value = newlabel();
            } else if (c == cauto) {
                // Locals grow downwards, and everything but a plain char starts at an even offset.
                // After a char at -1, a 4-byte int first moves to -2 and then takes -6.
                if (t != tchar && t != tuchar && (autooff & 1))
                    autooff--;
                autooff -= size;
                s->value = autooff;
            } else if (c == cdreg || c == careg || c == cfreg) {
                s->value = reg;
            }
            if (token == tassign) {
                if (c == cstatic || c == cremstatic || c == ctypedef) {
                    initdecl(s, c, t);
                } else {
                    gettok();
                    // An automatic array or struct can't be initialized, but the expression is
                    // still parsed and freed to keep the parser in step.
                    if (isarray(t) || isstruct(t)) {
                        errnum(14);
                    }
                    bool brace = token == tlbrace;
                    if (brace)
                        gettok();
                    exnode *e = expr(2);
                    if (!e) {
                        errnum(14);
                    } else if (isarray(t) || isstruct(t)) {
                        freetree(e);
                    } else {
                        // Queued at the tail for autoinits, so that initializers run in the order
                        // written. The queue entry now holds the expression tree.
                        autoinit *a = static_cast<autoinit *>(xalloc(sizeof(autoinit)));
                        a->next = nullptr;
                        a->init = e;
                        a->sym = s;
                        if (autotail)
                            autotail->next = a;
                        else
                            autohead = a;
                        autotail = a;
                    }
                    if (brace)
                        need(trbrace);
                }
            } else if (c == cstatic || c == cremstatic) {
                genstorage(s, size, true);
            }
            if (debugopt)
                dbgsym(s);
        }
        if (token != tcomma)
            break;
        gettok();
    }
    enddecl(sp);
}

} // namespace kcc
