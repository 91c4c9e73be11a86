// The C compiler's shared records, numberings, globals and the routines
// every stage calls. One compilation per run: all state is global and
// lives for the whole run.
#pragma once
#include "target.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kcc {

// ---------------------------------------------------------------- types

// Bits 0-4 base type, bit 5 bit-field flag, bits 6-31 up to 13
// derivations of two bits each, the outermost in bits 6-7.
using typeword = uint32_t;

enum btype : uint32_t {
    tchar = 1, tuchar = 2, tshort = 3, tushort = 4, tint = 5, tunsigned = 6,
    tfloat = 7, tdouble = 8, tlong = 9, tenum = 10, tvoid = 11, tlabel = 12,
    tunion = 13, tstruct = 14, tundeftag = 15,
    tkeyword = 31, // the typeword of a keyword symbol
};

enum derivation : uint32_t { dptr = 1, darray = 2, dfunc = 3 };

inline constexpr typeword bitfieldflag = 0x20;

inline typeword basetype(typeword t) { return t & 0x1f; }
inline bool isptr(typeword t) { return (t & 0xe0) == 0x40; }
inline bool isarray(typeword t) { return (t & 0xe0) == 0x80; }
inline bool isfunc(typeword t) { return (t & 0xe0) == 0xc0; }
inline typeword decref(typeword t) { return ((t >> 2) & ~typeword(0x3f)) + (t & 0x3f); }
inline typeword incref(typeword t) { return ((t & ~typeword(0x3f)) << 2) + (t & 0x3f) + 0x40; }
// A typeword with derivations; a bit-field's upper bits are its placement.
inline bool isderived(typeword t) { return !(t & bitfieldflag) && (t >> 6) != 0; }
inline bool isfloating(typeword t) { return t == tfloat || t == tdouble; }
// The size of a value of type t in an operation: anything derived is an
// address of 4 bytes; structs and unions are sized by their tags instead.
inline int32_t sizeoftype(typeword t)
{
    if (isderived(t))
        return 4;
    switch (t) {
    case tchar: case tuchar: return 1;
    case tshort: case tushort: return 2;
    case tdouble: return 8;
    case tvoid: return 0;
    default: return 4;
    }
}
inline bool isunsigned(uint32_t bt) { return bt == 2 || bt == 4 || bt == 6; }
inline bool isintegral(uint32_t bt) { return bt >= 1 && bt <= 6; }
inline bool isstruct(typeword t) { return t == tunion || t == tstruct; }
inline bool istagged(typeword t) { return t == tenum || t == tunion || t == tstruct; }

// ------------------------------------------------------ storage classes

enum sclass : int16_t {
    ctag = 32, cundecl = 33, cglobal = 34, cauto = 35, cregparam = 36,
    cextern = 37, cstatic = 38, cregister = 39, cmember = 41, ctypedef = 53,
    cdirect = 56, cremext = 57, cremstatic = 58, cremglobal = 59,
    cenumconst = 60, cenumtag = 61,
    cfreg = 203, cdreg = 204, careg = 205,
};

// ---------------------------------------------------------------- tokop
// One numbering for scanner tokens, expression operators, operand
// location kinds and machine operations.
enum tokop : int16_t {
    teof = -1,
    lstack = 12,
    tkey = 31, targ = 33, tcast = 55,
    tsemi = 63, tlbrace = 64, trbrace = 65, tlbrack = 66, trbrack = 67,
    tlparen = 68, trparen = 69, tcolon = 70, tcomma = 71,
    tname = 73, tint_ = 74, lfloat = 75, tdouble_ = 76, tstring = 77, tsizeof = 78,
    tpreinc = 79, tpredec = 80, tpostinc = 81, tpostdec = 82,
    tnot = 83, taddr = 84, tderef = 85, tneg = 86, tcompl = 87, tdot = 88, tarrow = 89,
    tandand = 90, toror = 91,
    tumod = 92, tushr = 93, tudiv = 94,
    tplus = 96, tminus = 97, ttimes = 98, tdiv = 99, tmod = 100, tshr = 101, tshl = 102,
    tand = 103, tor = 104, txor = 105, tdivpow2 = 106, tsetbit = 107,
    teq = 108, tne = 109, tle = 110, tlt = 111, tge = 112, tgt = 113,
    tule = 114, tult = 115, tuge = 116, tugt = 117,
    tassign = 118, tconv = 119, tquest = 120, tcall = 121,
    tbackslash = 122, cquote = 124, cdquote = 125, cletter = 126, cdigit = 127, cblank = 129,
    lpush = 130, lpop = 131, ldpush = 144,
    tasplus = 191, tasminus = 192, tastimes = 193, tasdiv = 194, tasmod = 195,
    tasshr = 196, tasshl = 197, tasand = 198, tasor = 199, tasxor = 200,
    tasdivpow2 = 201, tassetbit = 202,
    lfreg = 203, ldreg = 204, lareg = 205, lcse = 240,
};

// Machine operations handed to the instruction writer.
enum machop : int16_t {
    mret = 40, mneg = 86, mnot = 87, mdivul = 92, mlsr = 93, mdivu = 94,
    madd = 96, msub = 97, mmulu = 98, mdivs = 99, mdivsl = 100, masr = 101,
    mlsl = 102, mand = 103, mor = 104, meor = 105, mbset = 107, mcall = 121,
    mnop = 132, mpc = 133, mswap = 134, mexg = 135, mlea = 136, mmovea = 137,
    mbtst = 138, mbclr = 139, msave = 140, mpush = 141, mpea = 142, mbra = 143,
    mbchg = 145, mregmove = 146, mdb = 147, mcmp = 148, mbcc = 149,
    mextbl = 152, mextl = 157, mvoid = 158, mbfread = 159, mbftst = 160,
    maddal = 161, mmulsw = 162, mmuluw = 163, mdivsw = 164, mdivuw = 165,
    mdivsrem = 166, mdivurem = 167, mextw = 168, mmove = 169,
};

// The float conversions, both operators and machine operations.
enum fconvop : int16_t {
    cftod = 170, cdtof = 171, cltof = 172, cutof = 173, cftol = 174,
    cftou = 175, cltod = 176, cdtol = 177, cdtou = 178, cutod = 179,
};

// ------------------------------------------------------------- records

struct symrec;
struct exnode;

struct dimcell {
    int32_t dim; // 0: not given
    dimcell *next;
};

struct memcell {
    memcell *next;
    symrec *member;
};

struct exnode {
    exnode *left;
    exnode *right;
    exnode *parent;        // also the link of the free list
    symrec *member;
    symrec *tag;
    typeword type;
    typeword pendconv;
    int32_t size;
    dimcell *dims;
    int16_t op;
    int16_t note;
    uint8_t condflag;
    int32_t defadd1;
    int32_t defadd2;
    typeword prenarrow;    // read only while defadd1 is not 0
    int16_t narrowoff;
    // The value field: an integer (constant, displacement, float bits),
    // the symbol of a name, or the bytes of a string or double constant.
    int32_t value;
    symrec *sym;
    unsigned char *bytes;
    uint32_t line;
    int32_t col;
    int16_t regneed;
    int32_t offset;
    int32_t eaword;
    exnode *cse;
    int32_t depth;         // levels of the tree below and including it, as parsed
};

struct symrec {
    symrec *next;
    void *back;            // a bucket slot, or the entry hidden / followed
    symrec *nextcopy;
    symrec *owner;
    symrec *tag;
    typeword type;
    int32_t size;
    dimcell *dims;
    int32_t value;
    int16_t sclass;
    // aux: the member list of a tag, the flags of a label, or the typedef
    // that named the type of any other declared name.
    memcell *members;
    int16_t labflags;
    symrec *typedefsym;
    int16_t level;
    int16_t flags;
    uint32_t hash;         // namehash of the name, kept for the table's lookups and growth
    symrec *hashnext;
    char *name;
};

inline constexpr int16_t symeven = 1;   // tag must start at an even address
inline constexpr int16_t symregname = 2; // name spells a register: forced symbol

// --------------------------------------------------- driver and options

inline const char *progname = "kcc";
inline int longpcrel = 0;     // -k
inline int debugopt = 0;      // -g
inline int cseopt = 0;        // -c
inline int profopt = 0;       // -p
inline int nostkcheck = 0;    // -s
inline int nflag = 0;         // -n
inline int cpu020 = 1;        // 0 with -b
inline int mathmode = 0;      // 1 -t, 2 -t881
inline int16_t defclass = cglobal; // cremglobal with -r

inline FILE *srcfile = nullptr;
inline FILE *asmout = nullptr;
inline std::string strpath;    // the strings work file
inline std::string outpath;    // the -o file, empty for standard output
inline bool outisfile = false; // -o names a regular file we may remove
inline uint16_t errcount = 0;

[[noreturn]] void errexit();
void usage();
[[noreturn]] void cleanup();
void installsignals();
int runcompiler(int argc, char **argv);

// ----------------------------------------------------------- diagnostics

enum diagkind { derror = 0, dwarning = 1, dcomperr = 2 };

extern const char *const errtab[104];

void report(diagkind kind, uint32_t line, int32_t col, int n, std::string_view arg = {});
void errnum(int n, std::string_view arg = {});
void warning(int n, std::string_view arg = {});
void errorat(const exnode *node, int n, std::string_view arg = {});
void warnat(const exnode *node, int n, std::string_view arg = {});
void comperr(const exnode *node, const char *tag);
[[noreturn]] void fatal(int n, std::string_view arg = {});
std::string chararg(int c);

// ----------------------------------------------- nodes and the allocator

void *xalloc(size_t n);
void *xrealloc(void *p, size_t n);
void xfree(void *p);
char *xstrdup(std::string_view s);
exnode *newnode(int op, exnode *left, exnode *right, int32_t value, uint32_t line, int32_t col);
void freenode(exnode *n);
void freetree(exnode *n);
int need(int tok);
void skipstmt();
void skipbraces(bool takeclose);
bool istypestart();
bool isclass();
bool isremote(const symrec *s);
bool isbinop(int op);
bool isleaf(const exnode *n);
void dummyref(exnode *n);

// -------------------------------------------------------- source input

struct textbuf {
    char *base = nullptr;
    size_t cur = 0;  // the cursor, as an offset from base
    size_t cap = 0;
};

inline textbuf *curline = nullptr;
inline textbuf *prevline = nullptr;
inline int curch = ' ';
inline uint32_t lineno = 0;
inline std::string srcname;
inline bool nlflag = false;

inline constexpr size_t srcnamemax = 127;

void initinput();
void nextch();
void skipblanks();
int getsrcline();
void bufputc(textbuf &b, int c);
void bufputs(textbuf &b, std::string_view s);
void bufgrow(textbuf &b);
bool bufgets(textbuf &b, FILE *f);
void fetchline(textbuf &b);
int32_t readnum(const char *s);
void asmline();
inline int peekch() { return (unsigned char)curline->base[curline->cur]; }

// The hook the statement stage fills in: the deferred expression
// statements.
inline void (*flushpending)() = nullptr;

// --------------------------------------------------------------- lexer

inline int16_t token = 0;
inline int32_t tokval = 0;
inline symrec *toksym = nullptr;          // the symbol of a name token
inline unsigned char *tokdbl = nullptr;   // a floating constant's 8 bytes
inline uint32_t tokline = 0;
inline int32_t tokpos = 0;
inline std::string namebuf;               // the last identifier
inline std::string strbuf;                // the last string constant (no zero)
inline int32_t strsize = 0;               // its length with the zero
inline int nspace = 0;

inline constexpr size_t namemax = 256;

int chclass(int c);  // the scanner class of a character
int prectab(int c);  // the precedence of a one-character operator

inline symrec *dummysym = nullptr;
inline symrec *stkchecksym = nullptr;
inline symrec *globals = nullptr;         // the global list

void gettok();
symrec *symlookup(const std::string &name);
symrec *symfind(int space, const std::string &name);
uint32_t namehash(std::string_view name);
symrec *anontag();
void initkeys();
void addkey(const char *name, int code);
symrec *shadow(symrec *old);
void unshadow(symrec *s);
bool inhashtab(const void *p);
symrec **chainslot(symrec *s);
void popscope(symrec **list);
void freelist(dimcell *d);
bool isregname(std::string_view name);
// Members by their struct or union and name, for finding a struct's own
// member without walking every struct's members of that name; memberof
// takes any entry of the name.
void indexmember(symrec *m);
symrec *memberof(const symrec *tag, const symrec *named);
int escape();
struct mant {
    uint32_t hi = 0, lo = 0;
};
bool mantmul10(mant &m, int digit);
mant mantadd(mant a, mant b);
double manttod(mant m);
double scale10(double v, int64_t d);

// ---------------------------------------------------- registers (locks)

inline exnode *regowner[16] = {};
inline exnode *regcache[16] = {};
inline uint16_t reglock = 0;
inline uint16_t regused = 0;
inline uint8_t fregused = 0;
inline uint8_t freglock = 0;

int lockreg(int start);
void unlockreg(int reg);
bool islocked(int reg);
int flockreg(int start);
void funlockreg(int reg);
// Applies an operand's postponed additions and releases its registers.
void freeop(exnode *n);

// ----------------------------------------- floating-point writer

inline exnode *fregowner[8] = {}; // the node each fp register holds

const char *mathname(int op, const exnode *src); // null: no routine
void fgen(int op, exnode *src, exnode *dst);
void fcall(const char *name);
bool fismem(const exnode *n);
void frest(exnode *n, int back);
// The 68881 registers, in the 68020 build only.
int ffindreg(int start);
int fgetreg(int start, exnode *node);
void fregfree(int n);
bool fislocked(int n);
bool fisregvar(const exnode *n);
exnode *fregstash(int start);
void fspill(exnode *node, int start);
exnode *fconst(double v, typeword t);

// ------------------------------------------------------- output writer

inline FILE *strfile = nullptr;
inline unsigned inslen = 0;   // 8-bit in the original; never near 256
inline char sizech = 'l';
inline int opbytes = 4;
inline bool asuffix = false;
inline bool isuffix = false;
inline int immlen = 0;
inline bool dataaddr = false;
inline int lastjump = 0;
inline uint16_t lineopen = 0;
inline int32_t strendlab = 0;
inline int32_t labelno = 0;
inline int lastout = '\n';    // the last character written to asmout
// Characters written to asmout: every line is at least as long as the
// code it stands for, so a difference bounds the code between two points.
inline uint32_t asmchars = 0;

inline int32_t stackoff = 0;
inline int32_t stacklow = 0;
inline int32_t callroom = 0;
inline int32_t framelab = 0;
inline int regparams = 0;

inline int32_t newlabel() { return ++labelno; }

void putch(int c);
void putstr(std::string_view s);
void putmnem(std::string_view s);
void putline(std::string_view s);
void putsized(std::string_view name, char c);
void putnl();
void putlong(int32_t n);
void puthex(uint32_t n);
void putregpair(int n);
void putoffset(int32_t n);
void putlabref(int32_t n);
void putlabel(int32_t n);
void putglobal(std::string_view name, bool colon);
void endinst(unsigned len);
const char *regname(int kind, int reg);
int regof(const exnode *n);
char sizeletter(const exnode *n);
int32_t quickval(int32_t v);
const char *condname(int op);
bool iscodelab(const exnode *n);
int16_t putcodelab(exnode *n);
void putea(int mode, int kind, int reg, int32_t disp, int indexreg, int scale);
void putopnd(int kind, exnode *n, int32_t off);
void putstrdata(int32_t label, const unsigned char *bytes, size_t count, FILE *stream);
void spillstr(exnode *n);
void dumpstrings();
void openstrfile();
void writeline(std::string_view s); // a whole line written as it stands

// -------------------------------------------------------- debug records
// Written only under -g; callers test debugopt.

// A file record: name holds the record's name line, which is cut at its
// last blank (the date) and left as the name the record shows.
void dbgfile(std::string &name);
void dbgendfile();
// A line record, for the code that follows it. The statement and
// expression code calls it: before an expression statement when nothing is
// pending; for return, break, continue and goto; at a loop test written
// after its body (the saved condition line); at a for loop's third
// expression; at a switch's dispatch; after the left operand of a comma;
// at the arms of "?" and ":"; before the right operand of "&&".
void dbgline(uint16_t line, int32_t col);
void dbgblock(bool begin);
void dbgsym(symrec *s);
void dbgfunc(symrec *fn, int cls, int32_t movemlab, int32_t fmovemlab);
void dbgtag(symrec *tag);
// A struct's (or an enum's or a typedef's) scope ended: its type records go.
void dbgforget(symrec *s);
void dbgclose();

// ------------------------------------------------------------ sections

inline int cursect = 0;  // 8 bits in the original; 0xFF after the final ends

void setsect(int cls);
void finish();

void genstorage(symrec *s, int32_t size, bool local);
void putalign(typeword t, const symrec *tag);
void profname(const char *name, int32_t lab);
void prologue(symrec *fn, int written, int32_t proflab);
void stkcheck();
void epilogue();
void frameequs();

// --------------------------------------------------- instruction writer

void gen(int op, exnode *src, exnode *dst, int cond = 0);
void genlong(int op, exnode *src, exnode *dst, int cond = 0);
void adjsp(int32_t depth);
void loadparam(int kind, int reg, int32_t offset, int from);
void floadparam(int freg, int32_t offset, int inframe);
void forgetreg(int reg);
int getreg(int start, exnode *owner);
void regfree(int reg);
inline int eamode(const exnode *n) { return (n->eaword >> 8) & 0xf; }

// ------------------------------------------------------ code generator

// The used-as-condition mark and the memory bit of an address operand.
inline constexpr int32_t eamem = 0x8000;

inline exnode regtemplate{};   // filled by dregstash
inline exnode consttemplate{}; // filled by lconst

// What the condition codes describe after the last instruction: the data
// register and size they were set for, and whether V and C are clear so
// that a signed order against zero may read them. -1: nothing known.
inline int flagreg = -1;
inline char flagsize = 0;
inline bool flagvclr = false;

// A value in a data register, an address register itself, and an address
// computed in an address register but not yet taken as memory.
inline bool isdata(const exnode *n) { return n->op == ldreg && ((n->eaword >> 8) & 0xf) == 1; }
inline bool isplainareg(const exnode *n) { return n->op == lareg && ((n->eaword >> 8) & 0xf) == 1; }
inline bool isaddrcalc(const exnode *n)
{
    return n->op == lareg && ((n->eaword >> 8) & 0xf) != 1 && !(n->eaword & eamem);
}

int findreg(int start);
bool isdregvar(const exnode *n);
bool isaregvar(const exnode *n);
bool isamode(const exnode *n, int mode);
bool isaddress(const exnode *n);
int typesize(typeword t);
exnode *dregstash(int kind, int mode, int start, exnode *node, typeword type);
void spillreg(int reg);
void unspill(exnode *n);
exnode *lconst(int32_t v);
void setloc(exnode *node, exnode *src);
void freeop(exnode *n);
void forgetall();
void todreg(exnode *n);
void tranload(exnode *n);
void replacenode(exnode *node, exnode *child);
void moveage(int from, int to); // a value moved keeps its age
void csetrack(exnode *rec, exnode *node);
bool fromcache(exnode *n);
// Values held outside are pushed until need data registers are free.
void makeroom(int need);
// Pushes the oldest value that can travel on the stack; its register, or -1.
int spilloldest();
void regionbegin();
void regionbranch();
void regionend(const exnode *at);
void spillreset();
int32_t spilldepth();

// effective addresses
void indirect(exnode *n);
void mkindir(exnode *n);
void foldindex(exnode *n);
void addrxlate(exnode *n);
void toareg(exnode *n);
void remoteaddr(exnode *n);
bool isremname(const exnode *n);

// expression translation
exnode *tranexp(exnode *n);
void tranneedier(exnode *l, exnode *r);
void noeffect(exnode *n);
void loadreg(exnode *n, int kind, bool exact, int reg);
void regstash(int kind, exnode *occupant, int reg);
void tranassign(exnode *n);
void tranincdec(exnode *n);
void tranunary(exnode *n);
void tranlogval(exnode *n);
void tranquest(exnode *n, void (*load)(exnode *));
void widenreg(exnode *reg, typeword to);
void unsupported(exnode *n, const char *tag);

// operators
int selectop(int op, typeword lt, typeword rt);
void binaryop(exnode *n);
void assops(exnode *n);
void arith(int mop, exnode *dst, exnode *src, exnode *at);

// conditions
exnode *labnode(int32_t lab);
int negcond(int op);
int revcond(int op);
bool noflags(int op);
bool flagsfor(const exnode *n, int cond);
void trancond(exnode *n, int32_t t, int32_t f, int sense);
void tranrel(int op, exnode *n, int32_t t, int32_t f, int sense);
void trantest(exnode *n);

// bit fields
void tranbit(exnode *n);
uint32_t bitmask(typeword t); // the field within its unit
uint32_t bitsign(typeword t); // the field's top bit within its unit
bool bittest(exnode *n);      // bftst of a field node: false when not written

// floating-point expressions
void floats(exnode *n);
int trandrel(int cond, exnode *first, exnode *second);
void floaddreg(exnode *n, int reg);
void fload(exnode *n, int force, int reg);
int fmathreg(const exnode *n);
void fpairstash(exnode *occ, int start); // a double's register pair moved whole

// calls
void callprep(int need);
void trancall(exnode *n);
int regargs(exnode *list, int *table);

// statements
inline exnode *pending = nullptr;
inline int32_t breaklab = 0, breaklevel = 0, contlab = 0, contlevel = 0;
inline uint16_t condline = 0;
inline int32_t condpos = 0;
void flushpend();
void genexpr(exnode *tree);
void branchon(exnode *cond, int32_t t, int32_t f, int sense);
void resetsp();
void autoinits();

// switch statements
void doswitch();
void docase();
void dodefault();

// struct and union values
void transtrun(exnode *n);
void strcopy(exnode *dst, exnode *src, bool used);
void strpush(exnode *n);
void retstruct(exnode *e);

// ----------------------------------------------------- constant folding

typeword consttype(int32_t v, bool sign);
void divzero();
int pow2log(int32_t v);
int32_t foldint(int op, int32_t a, int32_t b);
exnode *fold(exnode *n, int *flag);
exnode *foldfloat(exnode *n, int *flag);
double dblconst(const exnode *n);  // a double constant's value
int32_t dtoi(double d);            // truncated toward zero to 32 bits

// ------------------------------------------- conversions and type rules

// One type rule's result: the types the operands are converted to and the
// operation's type; an operand type of 0 marks an illegal combination.
struct typerule {
    typeword left, right, result;
};

bool widens(typeword a, typeword b);
typeword matchsign(typeword a, typeword b);
typeword opndtype(exnode *x);
// The type of x's value: its pending conversion where that changes only
// the sign (int and unsigned), else its own type.
typeword valtype(const exnode *x);
exnode *bintypes(exnode *n, typeword want);
exnode *untypes(exnode *n, typeword want);
exnode *wantconv(exnode *x, typeword t);
void coerce(exnode *n, typeword target, symrec *tag);
typeword bitunit(typeword t);

// ------------------------------------------------- expression typing

exnode *typecheck(exnode *n, typeword want, symrec *wanttag);
void decay(exnode *n);
void lvalcheck(exnode *n);
void argpromote(exnode *n);
exnode *retypefold(exnode *n, typeword t);
void memberref(exnode *n);
void membercheck(exnode *l, exnode *m);
int assigncheck(const exnode *n, typeword want, const symrec *wanttag);
exnode *ptrarith(exnode *n, typeword want);
void sizecheck(int32_t size, typeword t, const exnode *at);
typeword arithtype(const exnode *l, const exnode *r);

// ---------------------------------------------------- tree preparation

exnode *prepexp(exnode *n);
exnode *optexp(exnode *n);
exnode *rewrite(exnode *n);
bool samenode(const exnode *a, const exnode *b);
void labeltree(exnode *n);
void regneed(exnode *n);
void cserelease(exnode *rec);

// ---------------------------------------------------- expression parser

exnode *expr(int min);
exnode *unary();
int32_t constexp(int min);
exnode *typenode();
int32_t sizeofexpr(exnode *&n);

// ------------------------------------------------------- declarations

inline symrec *lasttypedef = nullptr;
inline symrec *parmlist = nullptr;

int storclass();
typeword typespec(int32_t &size, dimcell *&dims, symrec *&tag);
typeword declarator(symrec **name, dimcell **dims, typeword base);
typeword mergetype(typeword inner, typeword d);
int32_t symsize(symrec *s, dimcell *dims, int32_t specsize);
int32_t objsize(typeword t, int32_t elsize, const dimcell *dims);
int32_t basesize(typeword t, const symrec *tag);
bool evenalign(typeword t, const symrec *tag);
dimcell *dimcopy(const dimcell *d);
void dimappend(dimcell **list, dimcell *more);
int dimmatch(const dimcell *a, const dimcell *b);
int declmatch(const symrec *s, typeword t, const symrec *tag);
int paramnames(symrec **list, const symrec *declared = nullptr);
int ndecl(typeword t); // how many derivations a typeword holds

// ------------------------------------------------- external definitions

inline int16_t blocklevel = 0;
inline symrec *blocklist = nullptr;
inline symrec *labellist = nullptr;
inline int32_t autooff = 0;
inline typeword rettype = 0;
inline symrec *rettag = nullptr;
inline int32_t retlab = 0;
inline symrec *retarea = nullptr;

struct autoinit {
    autoinit *next;
    exnode *init;
    symrec *sym;
};
inline autoinit *autohead = nullptr;
inline autoinit *autotail = nullptr;

void initdecl(symrec *s, int cls, typeword t);
void extdef();
void funcdef(symrec *fn, int written, uint32_t line, int32_t col);
void compound();
void localdecl();
void paramdecl();
int regclass(typeword t);
int regvar(int cls, typeword t, int32_t *reg);
void addscope(symrec *s);
void statement();

} // namespace kcc
