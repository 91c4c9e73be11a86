// The mnemonic tables, their lookup by section state and the check of
// an instruction against the target processor.
//
// One row a mnemonic: name, operation word (or the sub-code a shared
// handler reads), handler, processor mask (0x01 68000, 0x02 68010,
// 0x04 68020 and the 68881, 0x08 68851 beside a 68020, 0x10 68030).
#include <algorithm>
#include <cstring>
#include <vector>

#include "kas.h"

namespace kas {

namespace {

// Instructions and the directives of a psect.
const mnent mntab1[] = {
    // data and section directives of a psect
    {"align", 6, dodata, 0x01}, {"dc", 1, dodata, 0x01}, {"debug", 0, dodebug, 0x01},
    {"dz", 3, dodata, 0x01}, {"ends", 5, dodata, 0x01}, {"endsect", 5, dodata, 0x01},
    {"tcall", 7, dodata, 0x01}, {"vsect", 0, dodata, 0x01}, {"zorvik", 4, dodata, 0x01},
    // no operands
    {"illegal", 0x4AFC, opnone, 0x01}, {"nop", 0x4E71, opnone, 0x01}, {"reset", 0x4E70, opnone, 0x01},
    {"rte", 0x4E73, opnone, 0x01}, {"rtr", 0x4E77, opnone, 0x01}, {"rts", 0x4E75, opnone, 0x01},
    {"trapv", 0x4E76, opnone, 0x01},
    {"stop", 0x4E72, opstop, 0x01}, {"rtd", 0x4E74, opstop, 0x02}, {"rtm", 0x06C0, oprtm, 0x04},
    // moves
    {"move", 0x0000, group1a, 0x01}, {"movea", 0x0040, opmovea, 0x01}, {"movem", 0x4880, opmovem, 0x01},
    {"movep", 0x0108, opmovep, 0x01}, {"moveq", 0x7000, opmoveq, 0x01}, {"movec", 0x4E7A, opmovec, 0x02},
    {"moves", 0x0E00, opmoves, 0x02},
    // arithmetic and logic
    {"add", 0xD000, oparith, 0x01}, {"adda", 0xD0C0, oparith, 0x01}, {"sub", 0x9000, oparith, 0x01},
    {"suba", 0x90C0, oparith, 0x01}, {"cmp", 0xB000, oparith, 0x01}, {"cmpa", 0xB0C0, oparith, 0x01},
    {"and", 0xC000, oparith, 0x01}, {"or", 0x8000, oparith, 0x01}, {"eor", 0xB100, oparith, 0x01},
    {"ori", 0x0000, opimm, 0x01}, {"andi", 0x0200, opimm, 0x01}, {"subi", 0x0400, opimm, 0x01},
    {"addi", 0x0600, opimm, 0x01}, {"eori", 0x0A00, opimm, 0x01}, {"cmpi", 0x0C00, opimm, 0x01},
    {"addq", 0x5000, opimm, 0x01}, {"subq", 0x5100, opimm, 0x01},
    {"addx", 0xD100, opaddx, 0x01}, {"subx", 0x9100, opaddx, 0x01}, {"abcd", 0xC100, opaddx, 0x01},
    {"sbcd", 0x8100, opaddx, 0x01}, {"cmpm", 0xB108, opcmpm, 0x01},
    {"mulu", 0, opmuldiv, 0x01}, {"muls", 1, opmuldiv, 0x01}, {"divu", 2, opmuldiv, 0x01},
    {"divs", 3, opmuldiv, 0x01}, {"divul", 6, opmuldiv, 0x04}, {"divsl", 7, opmuldiv, 0x04},
    // one operand
    {"tst", 0x4A00, optst, 0x01}, {"neg", 0x4400, optst, 0x01}, {"clr", 0x4200, optst, 0x01},
    {"not", 0x4600, optst, 0x01}, {"negx", 0x4000, optst, 0x01},
    {"tas", 0x4AC0, optas, 0x01}, {"nbcd", 0x4800, optas, 0x01}, {"pea", 0x4840, oppea, 0x01},
    {"jmp", 0x4EC0, opjmp, 0x01}, {"jsr", 0x4E80, opjmp, 0x01}, {"lea", 0x41C0, oplea, 0x01},
    {"chk", 0x4100, opchk, 0x01}, {"exg", 0xC100, opexg, 0x01},
    {"ext", 0x4880, opext, 0x01}, {"swap", 0x4840, opext, 0x01}, {"extb", 0x49C0, opext, 0x04},
    {"link", 0x4E50, oplink, 0x01}, {"unlk", 0x4E58, oplink, 0x01},
    // shifts and rotates: the low two bits are the kind
    {"asr", 0xE000, opshift, 0x01}, {"lsr", 0xE001, opshift, 0x01}, {"roxr", 0xE002, opshift, 0x01},
    {"ror", 0xE003, opshift, 0x01}, {"asl", 0xE100, opshift, 0x01}, {"lsl", 0xE101, opshift, 0x01},
    {"roxl", 0xE102, opshift, 0x01}, {"rol", 0xE103, opshift, 0x01},
    // single bits
    {"btst", 0x0000, opbit, 0x01}, {"bchg", 0x0040, opbit, 0x01}, {"bclr", 0x0080, opbit, 0x01},
    {"bset", 0x00C0, opbit, 0x01},
    // branches: condition in bits 8-11
    {"bra", 0x6000, opbcc, 0x01}, {"bsr", 0x6100, opbcc, 0x01}, {"bhi", 0x6200, opbcc, 0x01},
    {"bls", 0x6300, opbcc, 0x01}, {"bcc", 0x6400, opbcc, 0x01}, {"bhs", 0x6400, opbcc, 0x01},
    {"bcs", 0x6500, opbcc, 0x01}, {"blo", 0x6500, opbcc, 0x01}, {"bne", 0x6600, opbcc, 0x01},
    {"beq", 0x6700, opbcc, 0x01}, {"bvc", 0x6800, opbcc, 0x01}, {"bvs", 0x6900, opbcc, 0x01},
    {"bpl", 0x6A00, opbcc, 0x01}, {"bmi", 0x6B00, opbcc, 0x01}, {"bge", 0x6C00, opbcc, 0x01},
    {"blt", 0x6D00, opbcc, 0x01}, {"bgt", 0x6E00, opbcc, 0x01}, {"ble", 0x6F00, opbcc, 0x01},
    // decrement and branch
    {"dbt", 0x50C8, opdbcc, 0x01}, {"dbf", 0x51C8, opdbcc, 0x01}, {"dbra", 0x51C8, opdbcc, 0x01},
    {"dbhi", 0x52C8, opdbcc, 0x01}, {"dbls", 0x53C8, opdbcc, 0x01}, {"dbcc", 0x54C8, opdbcc, 0x01},
    {"dbhs", 0x54C8, opdbcc, 0x01}, {"dbcs", 0x55C8, opdbcc, 0x01}, {"dbne", 0x56C8, opdbcc, 0x01},
    {"dbeq", 0x57C8, opdbcc, 0x01}, {"dbvc", 0x58C8, opdbcc, 0x01}, {"dbvs", 0x59C8, opdbcc, 0x01},
    {"dbpl", 0x5AC8, opdbcc, 0x01}, {"dbmi", 0x5BC8, opdbcc, 0x01}, {"dbge", 0x5CC8, opdbcc, 0x01},
    {"dblt", 0x5DC8, opdbcc, 0x01}, {"dbgt", 0x5EC8, opdbcc, 0x01}, {"dble", 0x5FC8, opdbcc, 0x01},
    // set on condition
    {"st", 0x50C0, opscc, 0x01}, {"sf", 0x51C0, opscc, 0x01}, {"shi", 0x52C0, opscc, 0x01},
    {"sls", 0x53C0, opscc, 0x01}, {"scc", 0x54C0, opscc, 0x01}, {"shs", 0x54C0, opscc, 0x01},
    {"scs", 0x55C0, opscc, 0x01}, {"slo", 0x55C0, opscc, 0x01}, {"sne", 0x56C0, opscc, 0x01},
    {"seq", 0x57C0, opscc, 0x01}, {"svc", 0x58C0, opscc, 0x01}, {"svs", 0x59C0, opscc, 0x01},
    {"spl", 0x5AC0, opscc, 0x01}, {"smi", 0x5BC0, opscc, 0x01}, {"sge", 0x5CC0, opscc, 0x01},
    {"slt", 0x5DC0, opscc, 0x01}, {"sgt", 0x5EC0, opscc, 0x01}, {"sle", 0x5FC0, opscc, 0x01},
    // trap on condition
    {"trapt", 0x50F8, optrapcc, 0x04}, {"trapf", 0x51F8, optrapcc, 0x04}, {"traphi", 0x52F8, optrapcc, 0x04},
    {"trapls", 0x53F8, optrapcc, 0x04}, {"trapcc", 0x54F8, optrapcc, 0x04}, {"traphs", 0x54F8, optrapcc, 0x04},
    {"trapcs", 0x55F8, optrapcc, 0x04}, {"trapne", 0x56F8, optrapcc, 0x04}, {"trapeq", 0x57F8, optrapcc, 0x04},
    {"trapvc", 0x58F8, optrapcc, 0x04}, {"trapvs", 0x59F8, optrapcc, 0x04}, {"trappl", 0x5AF8, optrapcc, 0x04},
    {"trapmi", 0x5BF8, optrapcc, 0x04}, {"trapge", 0x5CF8, optrapcc, 0x04}, {"traplt", 0x5DF8, optrapcc, 0x04},
    {"trapgt", 0x5EF8, optrapcc, 0x04}, {"traple", 0x5FF8, optrapcc, 0x04},
    {"trap", 0x4E40, optrap, 0x01}, {"bkpt", 0x4848, opbkpt, 0x04}, {"callm", 0x06C0, opcallm, 0x04},
    // bit fields
    {"bftst", 0xE8C0, opbf, 0x04}, {"bfextu", 0xE9C0, opbf, 0x04}, {"bfchg", 0xEAC0, opbf, 0x04},
    {"bfexts", 0xEBC0, opbf, 0x04}, {"bfclr", 0xECC0, opbf, 0x04}, {"bfffo", 0xEDC0, opbf, 0x04},
    {"bfset", 0xEEC0, opbf, 0x04}, {"bfins", 0xEFC0, opbfins, 0x04},
    // the other 68020 additions
    {"cas", 0x08C0, opcas, 0x04}, {"cas2", 0x08FC, opcas2, 0x04}, {"cmp2", 0x00C0, opcmp2, 0x04},
    {"chk2", 0x00C1, opcmp2, 0x04}, {"pack", 0x8140, oppack, 0x04}, {"unpk", 0x8180, oppack, 0x04},
};

// The 68881 instructions, all names starting with "f", hashed apart.
// The general operations carry their opmode, the conditional families
// the predicate; the families are made from the predicate table.
const mnent fpops[] = {
    {"fint", 0x01, opfmon, 0x04}, {"fsinh", 0x02, opfmon, 0x04}, {"fintrz", 0x03, opfmon, 0x04},
    {"fsqrt", 0x04, opfmon, 0x04}, {"flognp1", 0x06, opfmon, 0x04}, {"fetoxm1", 0x08, opfmon, 0x04},
    {"ftanh", 0x09, opfmon, 0x04}, {"fatan", 0x0A, opfmon, 0x04}, {"fasin", 0x0C, opfmon, 0x04},
    {"fatanh", 0x0D, opfmon, 0x04}, {"fsin", 0x0E, opfmon, 0x04}, {"ftan", 0x0F, opfmon, 0x04},
    {"fetox", 0x10, opfmon, 0x04}, {"ftwotox", 0x11, opfmon, 0x04}, {"ftentox", 0x12, opfmon, 0x04},
    {"flogn", 0x14, opfmon, 0x04}, {"flog10", 0x15, opfmon, 0x04}, {"flog2", 0x16, opfmon, 0x04},
    {"fabs", 0x18, opfmon, 0x04}, {"fcosh", 0x19, opfmon, 0x04}, {"fneg", 0x1A, opfmon, 0x04},
    {"facos", 0x1C, opfmon, 0x04}, {"fcos", 0x1D, opfmon, 0x04}, {"fgetexp", 0x1E, opfmon, 0x04},
    {"fgetman", 0x1F, opfmon, 0x04}, {"ftst", 0x3A, opfmon, 0x04},
    {"fdiv", 0x20, opfdy, 0x04}, {"fmod", 0x21, opfdy, 0x04}, {"fadd", 0x22, opfdy, 0x04},
    {"fmul", 0x23, opfdy, 0x04}, {"fsgldiv", 0x24, opfdy, 0x04}, {"frem", 0x25, opfdy, 0x04},
    {"fscale", 0x26, opfdy, 0x04}, {"fsglmul", 0x27, opfdy, 0x04}, {"fsub", 0x28, opfdy, 0x04},
    {"fcmp", 0x38, opfdy, 0x04}, {"fsincos", 0x30, opfsincos, 0x04},
    {"fmove", 0, opfmove, 0x04}, {"fmovecr", 1, opfmove, 0x04}, {"fmovem", 0, opfmovem, 0x04},
    {"fnop", 0x8000, opfbcc, 0x04}, {"fsave", 1, opfsave, 0x04}, {"frestore", 0, opfsave, 0x04},
};

// Condition suffixes of the 68881 with their predicate numbers. makefpu puts each behind each
// prefix of fpfamilies, so "fb" and "eq" give "fbeq" with code 0x01.
const struct {
    const char *name;
    u16 code;
} fppreds[] = {
    {"f", 0x00}, {"eq", 0x01}, {"ogt", 0x02}, {"oge", 0x03}, {"olt", 0x04}, {"ole", 0x05}, {"ogl", 0x06},
    {"or", 0x07}, {"un", 0x08}, {"ueq", 0x09}, {"ugt", 0x0A}, {"uge", 0x0B}, {"ult", 0x0C}, {"ule", 0x0D},
    {"ne", 0x0E}, {"t", 0x0F}, {"sf", 0x10}, {"seq", 0x11}, {"gt", 0x12}, {"ge", 0x13}, {"lt", 0x14},
    {"le", 0x15}, {"gl", 0x16}, {"gle", 0x17}, {"ngle", 0x18}, {"ngl", 0x19}, {"nle", 0x1A}, {"nlt", 0x1B},
    {"nge", 0x1C}, {"ngt", 0x1D}, {"sne", 0x1E}, {"st", 0x1F},
};

// The code of a generated row is the bare predicate, the same in all four families; only the
// handler tells a branch from a set or a trap.
const struct {
    const char *prefix;
    int (*handler)();
} fpfamilies[] = {{"fb", opfbcc}, {"fdb", opfdbcc}, {"fs", opfscc}, {"ftrap", opftrapcc}};

// Builds the 68881 table from the fixed rows and the 4 * 32 = 128 conditional names.
std::vector<mnent> makefpu()
{
    // The rows keep plain pointers into these strings, so the strings must outlive the call and
    // must not move. The reserve covers exactly one run; a reallocation would leave earlier
    // pointers dangling, above all for short names stored inside the string object.
    static std::vector<std::string> names;
    names.reserve(std::size(fppreds) * std::size(fpfamilies));
    std::vector<mnent> t(std::begin(fpops), std::end(fpops));
    for (auto &f : fpfamilies)
        for (auto &p : fppreds) {
            names.push_back(std::string(f.prefix) + p.name);
            t.push_back({names.back().c_str(), p.code, f.handler, 0x04});
        }
    return t;
}

// The hash cells point at the elements of this vector, so it must not be resized or reassigned
// once buildhash has entered them.
std::vector<mnent> mnftab;

// The MMU instructions, searched by halving after a miss in mntab1:
// 0x04 both the external unit and the 68030, 0x08 the external unit
// only, 0x10 the 68030 only.
const mnent mmuops[] = {
    {"pflush", 0, oppflush, 0x04}, {"pflusha", 0, oppflusha, 0x04}, {"ploadr", 0, oppload, 0x04},
    {"ploadw", 0, oppload, 0x04}, {"pmove", 0, oppmove, 0x04}, {"ptestr", 0, opptest, 0x04},
    {"ptestw", 0, opptest, 0x04}, {"pmovefd", 1, oppmove, 0x10},
    {"pflushr", 0, oppflushr, 0x08}, {"pflushs", 0, oppflush, 0x08}, {"prestore", 0xF140, oppsave, 0x08},
    {"psave", 0xF100, oppsave, 0x08}, {"pvalid", 0, oppvalid, 0x08},
};

// Condition suffixes of the external MMU. The code is the condition number 0 to 15, which makemmu
// adds to the family's base.
const struct {
    const char *name;
    u16 code;
} mmuconds[] = {
    {"bs", 0x0}, {"bc", 0x1}, {"ls", 0x2}, {"lc", 0x3}, {"ss", 0x4}, {"sc", 0x5}, {"as", 0x6}, {"ac", 0x7},
    {"ws", 0x8}, {"wc", 0x9}, {"is", 0xA}, {"ic", 0xB}, {"gs", 0xC}, {"gc", 0xD}, {"cs", 0xE}, {"cc", 0xF},
};

// Each base has its low four bits clear, leaving room for the condition: "pb" with "cs" gives
// 0xF080 + 0xE = 0xF08E. "pdb" and "ps" share a base, so only their handlers differ.
const struct {
    const char *prefix;
    u16 base;
    int (*handler)();
} mmufamilies[] = {
    {"pb", 0xF080, oppbcc}, {"pdb", 0xF040, oppdbcc}, {"ps", 0xF040, oppscc}, {"ptrap", 0xF070, opptrapcc},
};

// Works like makefpu, with the same need for strings that stay in place, but stores the finished
// operation word. All generated rows carry 0x08, the mask of the external unit.
std::vector<mnent> makemmu()
{
    static std::vector<std::string> names;
    names.reserve(std::size(mmuconds) * std::size(mmufamilies));
    std::vector<mnent> t(std::begin(mmuops), std::end(mmuops));
    for (auto &f : mmufamilies)
        for (auto &c : mmuconds) {
            names.push_back(std::string(f.prefix) + c.name);
            t.push_back({names.back().c_str(), static_cast<u16>(f.base + c.code), f.handler, 0x08});
        }
    return t;
}

// sortedp points at the elements of this vector, so it too must stay unchanged after buildhash.
std::vector<mnent> mnptab;

// Names valid outside any section. "vsect" is also in mntab1 with another handler, so the table
// number given to findmnem decides which one runs.
const mnent toptab[] = {
    {"end", 0, doend, 0x01}, {"psect", 0, dopsect, 0x01}, {"vsect", 0, dotopvsect, 0x01},
};

// Names valid in the TVSECT state. "ends" and "endsect" go to doends here, but to dodata with
// sub-code 5 in mntab1 and topvstab.
const mnent vstab[] = {
    {"align", 6, dodata, 0x01}, {"com", 0, docom, 0x01}, {"dc", 1, dodata, 0x01},
    {"debug", 0, dodebug, 0x01}, {"ds", 2, dodata, 0x01}, {"dz", 3, dodata, 0x01},
    {"ends", 0, doends, 0x01}, {"endsect", 0, doends, 0x01},
};

const mnent topvstab[] = {
    {"ds", 2, dodata, 0x01}, {"ends", 5, dodata, 0x01}, {"endsect", 5, dodata, 0x01},
};

// Directives allowed everywhere.
const mnent dirtab[] = {
    {"do", 0, dodo, 0x01}, {"else", 1, doelse, 0x01}, {"endc", 0, doelse, 0x01},
    {"endm", 0, doendm, 0x01}, {"endr", 0, doendr, 0x01}, {"equ", KEQU, doequ, 0x01},
    {"fail", 0, dofail, 0x01}, {"ifdef", 7, doif, 0x01}, {"ifeq", 0, doif, 0x01},
    {"ifge", 4, doif, 0x01}, {"ifgt", 5, doif, 0x01}, {"ifle", 3, doif, 0x01},
    {"iflt", 2, doif, 0x01}, {"ifndef", 8, doif, 0x01}, {"ifne", 1, doif, 0x01},
    {"ifp1", 6, doif, 0x01}, {"lo", 1, dodo, 0x01}, {"macro", 0, domacro, 0x01},
    {"nam", 0, dotitle, 0x01}, {"opt", 0, doopt, 0x01}, {"org", 0, doorg, 0x01},
    {"pag", 0, dopage, 0x01}, {"page", 0, dopage, 0x01}, {"rept", 0, dorept, 0x01},
    {"set", KSET, doequ, 0x01}, {"spc", 0, dospc, 0x01}, {"ttl", 1, dotitle, 0x01},
    {"use", 0, douse, 0x01},
};

// A name hashes to one of the first 127 cells; the other 48 are reached only through chains. Space
// is tight: with all masks enabled mntab1 fills 172 cells and the 68881 table 43 + 128 = 171, so a
// few more rows need a larger ncells.
constexpr int ncells = 175, nhome = 127;

// Hash table with chaining inside its own array. next gives the following cell of a chain, -1 at
// the end, and has a meaning only where ent is set. index is where the search for a free cell goes
// on; it only moves up, as cells are never released.
struct hashcells {
    const mnent *ent[ncells] = {};
    std::size_t len[ncells] = {};
    int next[ncells];
    int index = 0;
};

// dircells holds dirtab for speed: cut at the first "." its lookup
// finds exactly what the halving search finds.
hashcells mncells, mnfcells, dircells;
// The first two letters of every dirtab name: most instruction lines
// are known not to be directives without a lookup.
bool dirpair[26][26];

// False only when no directive starts with these two letters, as for "move". The unsigned
// subtraction turns anything below 'a' into a large number, so a one-letter name, whose second
// character is 0, still gets the full lookup.
bool maybedirective(const char *name)
{
    unsigned a = static_cast<unsigned char>(name[0]) - 'a', b = static_cast<unsigned char>(name[1]) - 'a';
    return a >= 26 || b >= 26 || dirpair[a][b];
}
// Pointers to the rows of each table in name order, for sortfind. They are filled once by
// buildhash.
std::vector<const mnent *> sorted1, sortedp, sortedtop, sortedvs, sortedtopvs;

// Home cell of a name. Each step shifts by four bits and folds the top four back into bits 4 to 7,
// so h stays below 0x1000. For "lo": 108 + 62 = 170, then 111 + 170 * 16 + 62 = 2893, and 2893 %
// 127 = 99.
int mnhash(const char *name, std::size_t len)
{
    u16 h = 0;
    for (std::size_t i = 0; i < len; ++i) {
        h = static_cast<u16>(static_cast<unsigned char>(name[i]) + h * 16 + 0x3E);
        u16 d = h & 0xF000;
        if (d) h = static_cast<u16>(h ^ (d >> 8) ^ d);
    }
    return h % nhome;
}

// Enters a row in its home cell, or in the lowest free cell when that one is taken. The free cell
// may be the home of another name; that name then joins the same chain, which hashfind still
// follows correctly from either start.
void hashins(hashcells &c, const mnent *e, const char *overflow)
{
    int home = mnhash(e->name, std::strlen(e->name));
    if (!c.ent[home]) {
        c.ent[home] = e;
        c.len[home] = std::strlen(e->name);
        c.next[home] = -1;
        return;
    }
    int last = home;
    while (c.next[last] >= 0) last = c.next[last];
    while (c.index < ncells && c.ent[c.index]) ++c.index;
    // Must come before the store, since index then lies past the end of the arrays.
    if (c.index >= ncells) fatal(overflow);
    c.ent[c.index] = e;
    c.len[c.index] = std::strlen(e->name);
    c.next[c.index] = -1;
    c.next[last] = c.index;
}

// The name ends at its last "."; the suffix pointer is left there.
// The folded mnemonic of the line: its lengths up to the first and up
// to the last ".", and the home cells of both.
struct mnkey {
    const char *name = nullptr;
    std::size_t firstlen = 0, lastlen = 0;
    int hfirst = 0, hlast = 0;
} key;

// Computes the hashes for both cuts in one pass. At a "." h covers just the characters before it,
// so it equals mnhash of that prefix; the folding step must therefore stay the same in both
// functions. "move.l" gives length 4 twice, "a.b.c" gives 1 and 3.
void prepare(const char *name)
{
    key.name = name;
    u16 h = 0;
    bool dot = false;
    std::size_t i = 0;
    for (; name[i]; ++i) {
        if (name[i] == '.') {
            if (!dot) key.firstlen = i, key.hfirst = h % nhome;
            dot = true;
            key.lastlen = i, key.hlast = h % nhome;
        }
        h = static_cast<u16>(static_cast<unsigned char>(name[i]) + h * 16 + 0x3E);
        u16 d = h & 0xF000;
        if (d) h = static_cast<u16>(h ^ (d >> 8) ^ d);
    }
    // Without a "." both cuts are the whole name.
    if (!dot) key.firstlen = key.lastlen = i, key.hfirst = key.hlast = h % nhome;
}

// Works on the lengths and home cells in key, so prepare must have run for this same name. A hit
// leaves suffixptr at the "." or at the end of the text; a miss leaves it untouched.
const mnent *hashfind(const hashcells &c, const char *name, bool firstdot = false)
{
    std::size_t len = firstdot ? key.firstlen : key.lastlen;
    for (int i = firstdot ? key.hfirst : key.hlast; i >= 0 && c.ent[i]; i = c.next[i]) {
        const char *n = c.ent[i]->name;
        // The stored length is compared first, so "move" cannot match "movea" and memcmp stays
        // within both names.
        if (c.len[i] == len && n[0] == name[0] && std::memcmp(n, name, len) == 0) {
            suffixptr = name + len;
            return c.ent[i];
        }
    }
    return nullptr;
}

// Halving search; an entry matches when the name goes on with "." or
// ends right after it.
const mnent *sortfind(const std::vector<const mnent *> &t, const char *name)
{
    std::size_t lo = 0, hi = t.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        const char *e = t[mid]->name;
        std::size_t i = 0;
        while (e[i] && e[i] == name[i]) ++i;
        // When the entry runs out first and the name goes on, the name sorts after it: "movea"
        // against "move" continues to the right. A "." is below letters and digits, so "add.w"
        // against "adda" goes left, in line with the strcmp order of the table.
        int c;
        if (!e[i])
            c = (name[i] == '.' || name[i] == 0) ? 0 : 1;
        else
            c = static_cast<unsigned char>(name[i]) < static_cast<unsigned char>(e[i]) ? -1 : 1;
        if (c == 0) {
            suffixptr = name + i;
            return t[mid];
        }
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// Collects the rows enabled by tablemasks and sorts them by name. The result points into tab,
// which must therefore outlive it and stay in place.
template <class T> std::vector<const mnent *> sortedof(const T &tab)
{
    std::vector<const mnent *> v;
    for (const mnent &e : tab)
        if (e.mask & tablemasks) v.push_back(&e);
    std::stable_sort(v.begin(), v.end(), [](const mnent *a, const mnent *b) { return std::strcmp(a->name, b->name) < 0; });
    return v;
}

} // namespace

// Prepares all lookups. It must run once, after tablemasks is set and before the first findmnem,
// because rows outside the mask are left out for good.
void buildhash()
{
    for (const mnent &e : mntab1)
        if (e.mask & tablemasks) hashins(mncells, &e, "mntab1 hash overflow");
    // Both generated tables must be complete before anything points at their rows. The 68881 rows
    // are then hashed, while the MMU rows are only sorted.
    mnftab = makefpu();
    mnptab = makemmu();
    for (const mnent &e : mnftab)
        if (e.mask & tablemasks) hashins(mnfcells, &e, "mnftab hash overflow");
    for (const mnent &e : dirtab) {
        hashins(dircells, &e, "dirtab hash overflow");
        // Needs names that begin with two lower-case letters, as all rows of dirtab do; another
        // character would index outside the array.
        dirpair[e.name[0] - 'a'][e.name[1] - 'a'] = true;
    }
    sorted1 = sortedof(mntab1);
    sortedp = sortedof(mnptab);
    sortedtop = sortedof(toptab);
    sortedvs = sortedof(vstab);
    sortedtopvs = sortedof(topvstab);
}

// Lookups of recent mnemonics, by the folded text: a line's result
// depends on its mnemonic alone, and few mnemonics make up most lines.
struct lookcache {
    u64 w[2]; // the name, zero-padded, as two words
    // One answer for each table number up to TDIR. A null pointer is an answer too: the name is
    // known not to be in that table.
    const mnent *res[TDIR + 1];
    // Kept as an offset from the start of the name, because the same mnemonic may stand at another
    // address the next time.
    u8 sufoff[TDIR + 1];
    // Bit n tells that res[n] and sufoff[n] are valid. The table numbers must fit in these eight
    // bits.
    u8 have;
};
lookcache cache[256];
// Entry of the current mnemonic, or null when it is looked up without the cache.
lookcache *curcache = nullptr;

const mnent *findmnem1(const char *name, int table);

// Starts a new mnemonic; findmnem relies on it having run. w0 and w1 must hold the text padded
// with zeros, since they alone identify the name in the cache.
void mnprepare(const char *name, std::size_t len, u64 w0, u64 w1)
{
    curcache = nullptr;
    // findmnem compares only the address of the text. Without this reset a new mnemonic in the
    // same buffer would be looked up with the lengths and hashes of the previous one.
    key.name = nullptr;
    // Empty names and those of 16 characters or more bypass the cache and are hashed at once.
    if (len == 0 || len >= 16) {
        prepare(name);
        return;
    }
    u64 mix = w0 * 0x9E3779B97F4A7C15ull ^ w1;
    // The top eight bits of mix give 0 to 255, and a length below 16 changes only the low four of
    // them, so the index stays inside the 256 entries. A different name in the entry is simply
    // replaced and its answers are forgotten.
    lookcache &c = cache[(mix >> 56) ^ len];
    if (c.w[0] != w0 || c.w[1] != w1) {
        c.w[0] = w0;
        c.w[1] = w1;
        c.have = 0;
    }
    curcache = &c;
}

// Finds a mnemonic in the table of the given section state and sets suffixptr on a hit. Each table
// is searched once for a cached name; later calls replay the stored row and suffix position.
const mnent *findmnem(const char *name, int table)
{
    lookcache *c = curcache;
    if (!c) {
        if (key.name != name) prepare(name);
        return findmnem1(name, table);
    }
    if (c->have & (1u << table)) {
        suffixptr = name + c->sufoff[table];
        return c->res[table];
    }
    // Hashing waits until the cache has no answer, and a second table tried for the same name
    // reuses the key.
    if (key.name != name) prepare(name);
    const mnent *e = findmnem1(name, table);
    c->res[table] = e;
    // Cached names have at most 15 characters, so the offset fits in a byte. On a miss 0 is stored
    // and suffixptr ends up at the start of the name when the answer is replayed.
    c->sufoff[table] = static_cast<u8>(e ? suffixptr - name : 0);
    c->have = static_cast<u8>(c->have | (1u << table));
    return e;
}

// The search behind the cache. Names starting with "f" can only be in the 68881 cells, so the
// first letter picks the hash table.
const mnent *findmnem1(const char *name, int table)
{
    switch (table) {
    case TPSECT: {
        const mnent *e = name[0] == 'f' ? hashfind(mnfcells, name) : hashfind(mncells, name);
        if (e) return e;
        // The hash cuts at the last ".", the halving search at the first: "move.l.x" misses as
        // "move.l" but is found here as "move". With is020 set, the MMU names are tried instead.
        if (!is020) return sortfind(sorted1, name);
        return sortfind(sortedp, name);
    }
    case TTOP: return sortfind(sortedtop, name);
    case TVSECT: return sortfind(sortedvs, name);
    case TTOPVSECT: return sortfind(sortedtopvs, name);
    // Directives are cut at the first ".", and the letter pair test rules out most other names
    // before the hash is used.
    default: return maybedirective(name) ? hashfind(dircells, name, true) : nullptr;
    }
}

// Only the first check of a line counts.
void cpucheck(u16 mask)
{
    if (cpuchecked) return;
    // Set even when the check passes without a message, so a later call for the same line stays
    // silent.
    cpuchecked = true;
    // The levels rise from the 68000 at 0 to the 68030 at 3. A mask of 0x01 passes at each level,
    // and 0x04 passes from level 2 on.
    switch (cpulevel) {
    case 0:
        if (mask & 0x02)
            warnline("68010/68020 instruction");
        else if (mask & 0x1c) {
            // With the 68020 tables in use the instruction is merely reported; otherwise it is an
            // error and cpuerror is raised as well.
            if (is020) {
                warnline("68020 instruction");
            } else {
                errline("68020 instruction");
                cpuerror = true;
            }
        }
        break;
    case 1:
        if (mask & 0x1c) warnline("68020 instruction");
        break;
    // Levels 2 and 3 differ only in the MMU: the first warns about rows of the 68030 alone, the
    // second about rows of the external unit alone.
    case 2:
        if (is020 && (mask & 0x10)) warnline("68030-only instruction");
        break;
    case 3:
        if (is020 && (mask & 0x08)) warnline("68020-only instruction");
        break;
    default: break;
    }
}

} // namespace kas
