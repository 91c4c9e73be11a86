// kopt: peephole optimizer over the compiler's assembly output.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace kopt {

struct optlabel;

// Instruction flag bits.
enum : std::uint16_t {
    fcond = 0x1f,     // index into condtab
    fbranch = 0x20,
    flong = 0x40,     // branch still in long form
    fpinned = 0x80,   // target of a forward branch already written short
    fnofall = 0x100,  // bra or rts: control never falls through
    flabop = 0x200,   // operand is a label node
    fkeep = 0x400,    // may be reached by a computed jump or from an offset:
                      // never removed, threaded, merged or shortened
    fdata = 0x800,    // not an instruction: data, a directive, a macro call
    fverbatim = 0x1000, // written as read, its label field included
    fbarrier = 0x2000,  // conditional assembly or a block of lines repeated
                        // or kept for later: code is not moved across it
};

// The size of a line whose length cannot be told.
constexpr std::uint16_t nosize = 0xffff;

// Kinds of code lines.
enum { kinst, kdata, kequ, kcond, kopen, kclose, kdirective, kmacro };

struct inst {
    inst *next, *prev;
    optlabel *labels;
    std::uint16_t flags;
    std::uint16_t size;  // bytes, or nosize
    char *opcode;
    char *operand;     // text of a non-branch (may be null)
    optlabel *target;  // label of a branch
};

// Marks a label read on a line before its instruction; such a label is
// kept even while nothing refers to it.
constexpr std::uint16_t lpending = 0x8000;
// Marks a label whose address a computed jump may be offset from.
constexpr std::uint16_t ltable = 0x4000;
// Marks a label that has labelled an instruction.
constexpr std::uint16_t lplaced = 0x2000;
// Marks a label that a written line refers to: moved on, it could leave
// the reach of that line.
constexpr std::uint16_t lheld = 0x1000;
// Marks a label that a short branch written as text (bra.s, beq.b: kopt's
// own output read again) goes to: it stays on its line.
constexpr std::uint16_t lshort = 0x0800;

// True when a label of the line must stay on it.
bool heldlabels(const inst *i, std::uint16_t which);

struct bref {
    bref *next;
    inst *br;
};

struct optlabel {
    optlabel *next, *prev;  // hash ring
    inst *at;               // instruction labelled, or null
    optlabel *nextlab;      // next label of the same instruction
    bref *refs;
    std::uint16_t flags;    // bit 0: global; lpending, ltable, lplaced, lheld, lshort
    std::int32_t keepfwd;   // bytes from its line on that an offset may reach
    std::int32_t keepback;  // bytes before its line that an offset may reach
    char *name;
};

// Window and labels.
extern inst win;             // sentinel of the window ring
extern int wincount;
extern std::FILE *out;
extern const char *const condtab[18];
extern int barriers;         // lines with fbarrier in the window

void initlabels();
void initwindow();
optlabel *inslabel(const char *name);
optlabel *findlabel(const char *name);
optlabel *shadowlabel(const char *name);
void droplabel(optlabel *l);
char *genlabel();
inst *addinst(inst *before, const char *opcode, const char *operand, optlabel *&pending);
inst *readinst(const char *opcode, const char *operand, optlabel *&pending);
inst *addline(int kind, const char *opcode, const char *operand, const char *line, optlabel *&pending);
void notetails(std::string &line);
void addbref(inst *i, optlabel *l);
void dropbref(inst *i, optlabel *l);
void movelabels(inst *from, inst *to);
void delinst(inst *i);
void emitoldest();
void shorten(inst *i, int mode);
int condindex(const char *name);
bool inwindow(const inst *i);

// Characters of label and opcode fields.
inline bool identchar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '.' || c == '@';
}

inline int cond(const inst *i) { return i->flags & fcond; }
inline bool isbranch(const inst *i) { return i->flags & fbranch; }
inline bool isbra(const inst *i) { return isbranch(i) && cond(i) == 0; }
inline bool pinned(const inst *i) { return i->flags & fpinned; }
inline bool kept(const inst *i) { return i->flags & (fkeep | fdata); }

// Line kinds and lengths.
int linekind(const char *opcode);
int formsize(const char *opcode, const char *operand);

// Rules.
void initrules();
void foldprev(inst *i);
void invert(inst *c);
void tryrules(inst *i);
void mergerefs(optlabel *l, inst *j);
int mergetails(inst *a, inst *b);
bool sameop(const char *x, const char *y);

// Driver.
[[noreturn]] void fatal(const char *fmt, ...);
[[noreturn]] void writefail();
void *xmalloc(std::size_t n);
void optimize();
void closesect();
const char *getfield(int kind, const char *text, char *&field, bool &global);
int main(int argc, char **argv);

} // namespace kopt
