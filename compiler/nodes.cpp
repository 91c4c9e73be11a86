// Expression nodes, the checked allocator and the small helpers every
// stage shares.
#include "kcc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kcc {

namespace {
exnode *freenodes = nullptr; // the free list, linked through parent
}

// Fresh blocks are filled with 0x75, never zero, so that a field a caller
// forgets to set shows up instead of reading as a plausible 0.
void *xalloc(size_t n)
{
    // A request for zero bytes asks for one, so a null result can only mean that memory ran out.
    void *p = std::malloc(n ? n : 1);
    if (!p)
        fatal(62);
    std::memset(p, 0x75, n);
    return p;
}

void *xrealloc(void *p, size_t n)
{
    // Bytes gained by growing are not filled with 0x75 as in xalloc; their contents are
    // indeterminate until the caller writes them.
    void *q = std::realloc(p, n ? n : 1);
    if (!q)
        fatal(62);
    return q;
}

void xfree(void *p) { std::free(p); }

char *xstrdup(std::string_view s)
{
    char *p = static_cast<char *>(xalloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

exnode *newnode(int op, exnode *left, exnode *right, int32_t value, uint32_t line, int32_t col)
{
    exnode *n = freenodes;
    if (n)
        freenodes = n->parent;
    else
        n = static_cast<exnode *>(xalloc(sizeof(exnode)));
    // These two fields are carried across the clearing below, so they do not start at zero: a
    // recycled node keeps its former values and a fresh one holds the 0x75 fill.
    typeword pre = n->prenarrow;
    int16_t noff = n->narrowoff;
    std::memset(static_cast<void *>(n), 0, sizeof *n);
    n->prenarrow = pre;
    n->narrowoff = noff;
    n->op = int16_t(op);
    n->left = left;
    n->right = right;
    n->value = value;
    n->line = line;
    n->col = col;
    // A leaf has depth 1 and a parent one more than its deeper child. Later changes to the
    // children do not update it.
    n->depth = 1 + std::max(left ? left->depth : 0, right ? right->depth : 0);
    return n;
}

// Frees this node alone; its children stay with the caller. The parent link is lost, because the
// free list runs through it.
void freenode(exnode *n)
{
    if (!n)
        return;
    // The link is cleared before the release, since dropping the last use sends the record through
    // freenode as well.
    if (n->cse) {
        exnode *rec = n->cse;
        n->cse = nullptr;
        cserelease(rec);
    }
    if ((n->op == tdouble_ || n->op == tstring) && n->bytes) {
        xfree(n->bytes);
        n->bytes = nullptr;
    }
    n->parent = freenodes;
    freenodes = n;
}

void freetree(exnode *n)
{
    if (!n)
        return;
    freetree(n->left);
    freetree(n->right);
    freenode(n);
}

// Returns 0 after consuming the wanted token. Otherwise it reports an error, returns 1 and leaves
// the current token in place for the caller to recover from.
int need(int tok)
{
    if (token == tok) {
        gettok();
        return 0;
    }
    // The message names the first character whose class is the wanted token; 128 remains when no
    // single character has that class.
    int c = 128;
    for (int i = 0; i < 128; i++)
        if (chclass(i) == tok) {
            c = i;
            break;
        }
    errnum(1, chararg(c));
    return 1;
}

// The stopping token is not consumed.
void skipstmt()
{
    while (token != tsemi && token != trbrace && token != teof)
        gettok();
}

// Skips a braced part from its "{" to the matching "}" (consumed when
// asked), or to the end of the input when it is never closed.
void skipbraces(bool takeclose)
{
    for (int open = 0; token != teof; gettok()) {
        if (token == tlbrace) {
            open++;
        } else if (token == trbrace && --open == 0) {
            if (takeclose)
                gettok();
            return;
        }
    }
}

bool istypestart()
{
    if (token == tkey)
        return (tokval >= 1 && tokval <= 11) || tokval == 13 || tokval == 14;
    return token == tname && toksym && toksym->sclass == ctypedef;
}

bool isclass()
{
    if (token != tkey)
        return false;
    switch (tokval) {
    case 35: case 37: case 38: case 39: case 53: case 56: case 59:
        return true;
    default:
        return false;
    }
}

bool isremote(const symrec *s)
{
    return s->sclass == cremext || s->sclass == cremstatic || s->sclass == cremglobal;
}

bool isbinop(int op) { return op >= 92 && op <= 117; }

bool isleaf(const exnode *n)
{
    if (!n)
        return false;
    switch (n->op) {
    case tname: case tint_: case tdouble_: case tstring: case lfreg: case ldreg: case lareg:
        return true;
    default:
        return false;
    }
}

// Turns the node into a reference to dummysym in place, so pointers to it stay valid and
// translation can go on after an error. Both operand trees are freed.
void dummyref(exnode *n)
{
    freetree(n->left);
    freetree(n->right);
    n->left = n->right = nullptr;
    if ((n->op == tdouble_ || n->op == tstring) && n->bytes)
        xfree(n->bytes);
    n->bytes = nullptr;
    n->op = tname;
    n->sym = dummysym;
    n->value = 0;
    n->type = dummysym->type;
    n->size = dummysym->size;
    n->regneed = 1;
}

} // namespace kcc
