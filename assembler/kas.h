// The assembler's records, its whole state for one run and the routines
// the parts of the program call across files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "target.h"

namespace kas {

enum secstate { STOP, SPSECT, SVSECT, SRVSECT, STOPVSECT };

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i16 = std::int16_t;
using i32 = std::int32_t;

// ---- symbols ----------------------------------------------------------
struct symnode;

// A reference collected in the second pass, or a saved term of an equ.
struct refnode {
    u16 flags;
    u32 offset;
    symnode *sym;
    refnode *next;
};

enum : u16 {
    KMEM = 0, KDAT = 1, KRME = 2, KRDA = 3, KCOD = 4, KSET = 5, KEQU = 6, KMAC = 7,
    KCOMMON = 0x100,
};
enum : u16 {
    FSECT = 0x04, FGLOBAL = 0x08, FRELOC = 0x20, FMULTI = 0x40, FDEF = 0x80, FPASS2 = 0x100,
};

struct symnode {
    u16 type = 0;
    u16 flags = 0;
    i32 value = 0;
    symnode *left = nullptr, *right = nullptr;
    refnode *refs = nullptr;   // references of the second pass
    refnode *saved = nullptr;  // saved terms of a relocatable equ
    int deffile = -1;          // the source file of the run that defined it
    // An equ whose first-pass value came from a symbol defined further
    // down: the second pass may give it its real value, unless a line
    // before its definition already used the first one there.
    bool forward = false;
    bool usedearly = false;
    std::string name;
};

// One relocation term of an expression.
struct term {
    u16 flags; // area kind in bits 0-2, 0x40 subtracted
    symnode *sym;
};

symnode *findsym(std::string_view name);
symnode *inssym(std::string_view name);
int deflabel();
int symref(std::string_view name);
void settype(u16 kind);
void setvalue(i32 value);
void addref(symnode *s, u16 flags, u32 offset);
void walkall(void (*visit)(symnode *));
bool seclabel(const symnode *s);
// A section label of the source file being assembled (its own psect).
bool ownlabel(const symnode *s);

// ---- mnemonic tables --------------------------------------------------
struct mnent {
    const char *name;
    u16 opcode;
    int (*handler)();
    u16 mask;
};

void buildhash();
const mnent *findmnem(const char *name, int table);
// Prepares the lookups of one folded mnemonic (its hashes, once); w0
// and w1 hold its first 16 bytes, zero-padded.
void mnprepare(const char *name, std::size_t len, u64 w0, u64 w1);
void cpucheck(u16 mask);
enum { TTOP, TPSECT, TVSECT, TTOPVSECT, TDIR };

// ---- lexer and expressions --------------------------------------------
enum { TEOL = 0, TNUM = 3, TNAME = 4, TSHL = 5, TSHR = 6, TBLANK = 7 };
int nexttok();
void backtok();
int skipws();
int needcomma();
// Shared by the integer, 68881 and MMU encoders.
int comma();              // a "," or "comma expected"
bool opend();             // the operand field has ended
int suffixletter();       // the size letter after "." (lower case), or 0
extern u16 cmd;           // the coprocessor command word of the line
void putcmd();
int cptrapcc(u16 condition, u16 opbase);
void rewind(const char *p);
int evalexpr();
i32 absoperand();
void absexpr();
i32 codeexpr();
// A small absolute field of an instruction (trap numbers, MMU codes).
int absfield(i32 lo, i32 hi);
int charclass(int c);
bool identchar(int c);

struct savedexpr {
    i32 val = 0;
    bool nonplain = false;
    std::vector<term> terms;
};
void saveexpr(savedexpr &s);
void restoreexpr(const savedexpr &s);

// ---- diagnostics and listing ------------------------------------------
int errline(const char *text);
int errnoline(const char *text);
void warnline(const char *text);
[[noreturn]] void fatal(const char *text);
void interr(const char *tag, u32 value);
void newpage();
void listeol();
void listline();
void listsyms();

// ---- effective addresses ----------------------------------------------
int getea(u32 mask);
int encodeea();
int setea();
const char *parsereg(u32 &bits, const char *text);
u32 reglist();
int getsize(int def, bool floating);
int sizecode(const char *text);

// ---- emission and the object file --------------------------------------
int emitb();
int emitw();
int emitdisp();
int emitl();
struct fieldres {
    i32 value;
    bool symbolic;   // a term stayed and became a reference
    bool nonplain;   // a term was on a symbol that is no plain code label
};
fieldres emitfield(int width, int storeoff, int foldoff);
void storebe(int off, u32 v, int width);
void putcode(const u8 *bytes, int count);
void psecthdr();
void puterrors();
void endobj();
void objopen();
void evenloc(int ctr);
void foldterms(int off);
void phasecheck();
bool psectstarted();
void setsec(secstate s);

// ---- directives and encoders (table handlers) -------------------------
int dodata();
int dodebug();
int docom();
int doends();
int dopsect();
int dotopvsect();
int doend();
int doif();
int doelse();
int douse();
int dotitle();
int dopage();
int dospc();
int dofail();
int doopt();
int doequ();
int dodo();
int doorg();
int domacro();
int doendm();
int dorept();
int doendr();
int dods();

// Integer encoders.
int opnone(); int oprtm(); int opstop(); int group1a(); int opmovea(); int opmovem();
int opmovep(); int opmoveq(); int opmovec(); int opmoves(); int oplink(); int opext();
int opexg(); int opaddx(); int opcmpm(); int opshift(); int optas(); int opjmp();
int optst(); int oparith(); int opimm(); int oplea(); int opbit(); int opchk(); int oppea();
int opbcc(); int opdbcc(); int opscc(); int optrapcc(); int optrap(); int opbkpt();
int opcallm(); int opbf(); int opbfins(); int opcas(); int opcas2(); int opcmp2();
int opmuldiv(); int oppack();
int ctlreg();

// 68881 encoders.
int opfmon(); int opfdy(); int opfsincos(); int opfmove(); int opfmovem(); int opfbcc();
int opfdbcc(); int opfscc(); int opftrapcc(); int opfsave();

// MMU encoders.
int oppbcc(); int oppdbcc(); int oppscc(); int opptrapcc(); int oppflush(); int oppflusha();
int oppflushr(); int oppload(); int oppvalid(); int opptest(); int oppsave(); int oppmove();

// ---- macros and repeat blocks --------------------------------------------
bool macroactive();
void closework();
void macpass();
bool findmacro(const char *name, std::size_t len, void **which);
void saveline();
void endbody();
void callmacro(void *which);
int macline();
void macroline();
long srctell();
void srcseek(long pos);
// Which source or include file the lines come from: a new number for
// every include file opened.
unsigned srcserial();

// ---- driver ------------------------------------------------------------
int doopts(bool cmd);
void pushuse(std::FILE *f);
void popped();
void resettitles();
int skiprest();
int assemble();
int asmmain(int argc, char **argv);

// ---- state of one run ---------------------------------------------------
enum { CCOD, CDAT, CRDA, CSTA, CRST, CDBG, NCTR };

struct optent { char letter; signed char count; };
inline optent opttab[10] = {
    {'C', 0}, {'E', 1}, {'F', 0}, {'G', 0}, {'L', 0},
    {'N', 0}, {'O', 0}, {'S', 0}, {'Q', 0}, {'X', 0},
};

inline int pass = 0;           // 0 first pass, 1 second
inline int cpulevel = defcpulevel;
inline int lpp = 66, pagewidth = 80;
inline bool listreq = false;
inline std::string progname = "kas";
inline std::string objname;
inline std::string srcdir;
inline std::string firstsrc;

// Current line.
inline char linebuf[1024];
inline const char *lineptr = linebuf;
inline int tokkind = 0;
inline i32 tokval = 0;

// The text of a name token (or a mnemonic): a fixed buffer, since every
// token of every line passes through it.
struct namestr {
    char s[sizeof linebuf] = {};
    std::size_t n = 0;
    const char *c_str() const { return s; }
    std::size_t size() const { return n; }
    bool empty() const { return n == 0; }
    char operator[](std::size_t i) const { return s[i]; }
    void clear() { n = 0, s[0] = 0; }
    void assign(const char *p, std::size_t len)
    {
        if (len >= sizeof s) len = sizeof s - 1;
        std::memcpy(s, p, len);
        s[len] = 0;
        n = len;
    }
    namestr &operator+=(char c)
    {
        if (n < sizeof s - 1) s[n++] = c, s[n] = 0;
        return *this;
    }
    operator std::string() const { return std::string(s, n); }
    operator std::string_view() const { return std::string_view(s, n); }
    std::string substr(std::size_t a, std::size_t b) const { return std::string(*this).substr(a, b); }
    int compare(std::size_t pos, std::size_t len, const char *t) const { return std::string(*this).compare(pos, len, t); }
};
inline namestr namebuf;
inline const char *tokstart = linebuf;
inline int pushtok = -1;
inline int srclineno = 0;
inline int filenum = 0;             // the source file of the run being assembled

// Expression result.
inline i32 exprval = 0;
inline std::vector<term> terms;  // terms of the line; [termbase, end) unconsumed
inline std::size_t termbase = 0;
inline bool experr = false;
inline bool exprforward = false;    // first pass: the value named a symbol not yet known
inline bool condexpr = false;       // the expression decides a conditional block
inline bool exprnonplain = false;   // the value named a symbol that is no plain code label      // an error was reported while reading the line's operands

// Symbols.
inline symnode *symroots[64];
inline symnode *cursym = nullptr;
inline symnode psectholder, vsectholder;
inline u16 linekind = 4, lineflags = 0xa0;
inline bool haslabel = false;
inline std::string labeltext;
inline const char *labelend = nullptr;

// Section state and counters.
inline secstate sec = STOP;
inline u32 ctr[NCTR];
inline int locidx = -1;         // counter in use, -1 none
inline int fieldctr = -1;       // counter the line's fields lie in
inline i32 orgctr = 0;
inline u16 linerefs = 0;
inline u16 psectattr = 0;
inline int psectcount = 0;      // psect lines met in this pass

// Line bytes.
inline u8 codebuf[512];
inline int codelen = 0;
inline u16 opword = 0;
inline bool opinbuf = false;    // the first word is the operation word
inline bool nolistbytes = false;
inline bool debugline = false;

// Operand state.
inline u32 eamode = 0, modemask = 0, idxreg = 0;
inline int abssize = -1, indexsize = 128, indexscale = 0;
inline u16 eafield = 0, fullword = 0;
inline int pcadjust = 0;
inline bool dispbefore = false, dispin = false, loneidx = false, memindir = false, hasbd = false;
inline savedexpr dispsave;

// What getea leaves for encodeea besides the expression: an operand read
// before further operands (a ptest level, an fmovem mask) keeps it here.
struct eastate {
    u32 mode = 0, idx = 0;
    int abs = -1, isize = 128, iscale = 0;
    bool before = false, in = false, lone = false, mind = false, bd = false;
    savedexpr disp, expr;
};
void saveea(eastate &s);
void restoreea(const eastate &s);
inline int opsize = 64;
inline const char *suffixptr = nullptr;
inline const mnent *curent = nullptr;
inline bool cpuchecked = false;
inline bool cpuerror = false;      // the line needs a processor the build lacks

// Diagnostics and listing.
inline int hosterr = 0;             // host error number of a failed open or write
inline std::tm starttm{};
inline std::time_t starttime = 0;
inline bool maccallline = false;
inline int nerrors = 0, nwarnings = 0, linenerrs = 0;
inline bool liston = false, passlist = false, lineerrprinted = false;
inline int pagelines = 0, pageno = 0;
inline bool haveaddr = false;
inline u32 listaddr = 0;
inline bool lineext = false;
inline bool linefromfile = true;
// The line names no symbol, location or offset counter: its bytes follow
// from its text, its section and its counter alone.
inline bool linepure = true;
// An error only the second pass reports: the first pass marks the line,
// so that its bytes are made again there.
inline int pass2error(const char *text)
{
    linepure = false;
    return pass == 1 ? errline(text) : 0;
}
inline bool skippedline = false;
inline const char *mnemstart = nullptr;
inline std::size_t mnemlen = 0;      // the mnemonic as written runs from mnemstart
inline const char *opndstart = nullptr;
inline std::string namtext, ttltext;
inline int colcount = 0;

// Conditionals and line-loop states.
inline int ifdepth = 0, skipdepth = 0;
inline bool macdefining = false, reptskip = false;

// Object file.
inline std::FILE *objfile = nullptr;
inline int gdefcount = 0;
inline int extcount = 0, loccount = 0;

inline bool lineskipping() { return skipdepth > 0; }
// Drops the terms not yet consumed; mostly there are none.
inline void dropterms()
{
    if (terms.size() != termbase) terms.resize(termbase);
}
inline int optcount_of(char c)
{
    switch (c) {
    case 'C': return opttab[0].count;
    case 'E': return opttab[1].count;
    case 'F': return opttab[2].count;
    case 'G': return opttab[3].count;
    case 'L': return opttab[4].count;
    case 'N': return opttab[5].count;
    case 'O': return opttab[6].count;
    case 'S': return opttab[7].count;
    case 'Q': return opttab[8].count;
    case 'X': return opttab[9].count;
    default: return 0;
    }
}

} // namespace kas
