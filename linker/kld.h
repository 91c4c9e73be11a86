// kld: the records and run-wide state of the linker, shared by its passes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kld {

// Area kinds, the low three bits of a symbol type or of refflags. The
// same numbers index the per-area sizes and bases of a psect.
enum : int { MEM = 0, DAT = 1, RME = 2, RDA = 3, COD = 4, ABS = 6 };
constexpr int DBG = 5; // size index of the debug bytes (not an area kind)

constexpr std::uint16_t symcommon = 0x100;  // common block: value is its size
constexpr std::uint16_t symslot = 0x1000;   // owns a jump-table slot
constexpr std::uint16_t symrefd = 0x2000;   // some psect references it
constexpr std::uint16_t psincluded = 0x2000;

// refflags
constexpr std::uint16_t refarea = 0x07;
constexpr std::uint16_t refsize = 0x18;
constexpr std::uint16_t refbyte = 0x08, refword = 0x10, reflong = 0x18;
constexpr std::uint16_t refcode = 0x20;
constexpr std::uint16_t refneg = 0x40;
constexpr std::uint16_t refpcrel = 0x80;
constexpr std::uint16_t refremote = 0x200;

constexpr std::uint32_t rofsync = 0xDEADFACE;
constexpr std::uint32_t sync6809 = 0x62CD2387;
constexpr int rofmaxver = 9;
constexpr int nhash = 377;

struct psectrec;

// A table of names in one flat array probed in line: a search touches
// the slot and the entry's own name, not a chain of separate nodes.
// keyof(value) gives the name a value is stored under.
template <class V> struct nametable {
    struct slot {
        std::uint64_t hash = 0; // 0: empty
        V value{};
    };
    std::vector<slot> slots;
    std::size_t used = 0;

    static std::uint64_t hashof(std::string_view name)
    {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : name)
            h = (h ^ c) * 0x100000001b3ull;
        h ^= h >> 29;
        return h | 1;
    }
    template <class Key> slot *find(std::string_view name, Key keyof) { return find(name, hashof(name), keyof); }
    template <class Key> slot *find(std::string_view name, std::uint64_t h, Key keyof)
    {
        if (slots.empty())
            return nullptr;
        std::size_t mask = slots.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            slot &s = slots[i];
            if (s.hash == 0)
                return nullptr;
            if (s.hash == h && keyof(s.value) == name)
                return &s;
        }
    }
    // Asks for the slot a search for the hash starts at, ahead of the search.
    void prefetch(std::uint64_t h) const
    {
        if (!slots.empty())
            __builtin_prefetch(&slots[h & (slots.size() - 1)]);
    }
    // The name must not be in the table yet.
    void insert(std::string_view name, V value)
    {
        if (2 * (used + 1) > slots.size())
            grow();
        place(hashof(name), value);
        ++used;
    }
    // Removes a slot found by find, moving later slots of its run back.
    void erase(slot *gone)
    {
        std::size_t mask = slots.size() - 1;
        std::size_t i = static_cast<std::size_t>(gone - slots.data());
        for (std::size_t j = (i + 1) & mask; slots[j].hash; j = (j + 1) & mask) {
            std::size_t home = slots[j].hash & mask;
            // slot j may move to i when i lies on its way from home to j
            if (((j - home) & mask) >= ((j - i) & mask)) {
                slots[i] = slots[j];
                i = j;
            }
        }
        slots[i] = slot{};
        --used;
    }

private:
    void place(std::uint64_t h, V value)
    {
        std::size_t mask = slots.size() - 1;
        std::size_t i = h & mask;
        while (slots[i].hash)
            i = (i + 1) & mask;
        slots[i] = slot{h, value};
    }
    void grow()
    {
        std::vector<slot> old(slots.empty() ? 1024 : 2 * slots.size());
        old.swap(slots);
        for (const slot &s : old)
            if (s.hash)
                place(s.hash, s.value);
    }
};

// One psect's references to a name (one external-reference entry).
struct refby {
    psectrec *psect;
    std::uint16_t count;
};

struct unres;

// One name of the link: its definition (none while it has none) and,
// while it is referenced but undefined, its entry on the unresolved
// ring. Pass 2 takes each external reference's definition from here
// instead of searching by name again.
struct namecell {
    struct symdef *sym = nullptr;
    std::list<unres>::iterator ring{};
    bool unresolved = false;
};

struct symdef {
    symdef *next = nullptr;  // the psect's definition list
    namecell *cell = nullptr; // set once a psect references the name
    std::vector<refby> refs; // oldest first; reports walk it newest first
    psectrec *psect = nullptr;
    std::uint16_t type = 0;
    std::int32_t value = 0;
    std::int32_t slot = 0;
    std::uint16_t uses = 0;
    std::string name;
};

struct unres {
    std::string name;
    psectrec *last = nullptr;
    std::vector<refby> refs;
};

struct rofhdr {
    std::uint32_t sync = 0;
    std::uint16_t typelang = 0, attrrev = 0, asmerrs = 0, rofver = 0;
    unsigned char asmdate[6] = {};
    std::uint16_t edition = 0;
    std::uint32_t memsize = 0, datsize = 0, codsize = 0, stksize = 0;
    std::uint32_t execent = 0, trapent = 0;
    std::uint32_t rmesize = 0, rdasize = 0, dbgsize = 0;
};

struct psectrec {
    std::uint16_t flags = 0;
    std::uint16_t version = 0;
    std::uint16_t typelang = 0;
    std::uint32_t size[6] = {};  // MEM, DAT, RME, RDA, code, debug
    std::int32_t base[5] = {};   // start in each area, set by layout
    std::uint32_t stack = 0;
    std::uint32_t entry = 0;
    std::int32_t trap = -1;
    long long bodyoff = 0;
    symdef *defs = nullptr;
    std::vector<namecell *> exts; // per external-reference entry, in file order
    std::string file;
    std::string name;
    std::int32_t codebase() const { return base[COD]; }
};

// Settings made by the options.
struct settings {
    int jumptab = 0;
    std::uint16_t edition = 0;
    int debug = 0;
    int jmap = 0;
    std::vector<std::string> libs;
    int map = 0;
    std::uint32_t extrastack = 0;
    std::string modname;
    bool nameset = false;
    std::string outpath;
    bool outset = false;
    std::string outmode = "w+b";
    std::uint16_t perm = 0x555;
    int quiet = 0;
    int raw = 0;
    std::uint32_t rbase = 0;
    int syms = 0;
    std::uint16_t sticky = 0;
    int alpha = 0;
    int xref = 0;
    std::vector<std::string> files;
};

// The pointer fields of one kind in initialised data, as unbiased
// data-area offsets in the order they were found.
using dreflist = std::vector<std::uint32_t>;

struct linker {
    settings opt;

    // pass 1
    std::deque<psectrec> psects;
    psectrec *root = nullptr;
    std::uint16_t roottypelang = 0, rootattr = 0, rootedition = 0;
    bool trapmod = false, progortrap = false, objcode = false;
    std::string curfile;
    std::FILE *in = nullptr;
    std::string infile; // the file the input stream is open on
    std::uint32_t codeptrs = 0, dataptrs = 0;

    // symbol table
    // The chains of symhash and the index of the unresolved ring, held
    // in one table hashed by the whole name: names whose character sums
    // crowd into a few chains stay fast, and one search tells whether a
    // name is defined, unresolved or new.
    nametable<namecell *> names;
    std::deque<symdef> symstore;
    std::deque<namecell> cells;
    std::list<unres> ring; // newest first
    std::list<symdef *> commlist; // newest first
    int duplicates = 0;

    // linker-defined symbols
    symdef *s_etext = nullptr, *s_btext = nullptr, *s_end = nullptr, *s_bname = nullptr;
    symdef *s_jmptbl = nullptr, *s_edata = nullptr, *s_dsize = nullptr;

    // layout
    std::uint32_t tot[6] = {}; // area totals, each psect placed at an even offset
    std::uint32_t stacktot = 0;
    unsigned long long linkbufsize = 0;
    std::uint32_t lastpad[2] = {}; // pad of the last MEM and DAT placed
    std::uint16_t guess = 0;
    std::uint32_t namelen = 0;
    std::int32_t codestart = 0, nameoff = 0;
    std::int32_t bias = 0;
    std::int32_t areabase[4] = {}; // MEM, DAT, RME, RDA
    std::int32_t jtbase = 0;

    // pass 2 and output
    std::vector<unsigned char> linkbuf;
    std::vector<symdef *> slots;
    int actual = 0;
    std::int32_t jtcounter = 0;
    dreflist coderefs, datarefs;
    std::vector<unsigned char> image; // the module or raw image being built
    std::size_t codepos = 0, datpos = 0, rdapos = 0;
    std::FILE *out = nullptr;
    std::FILE *dbg = nullptr;
    std::uint32_t crcacc = 0xFFFFFFFF;
    std::uint32_t modcrc = 0xFFFFFFFF;
    // header values the symbol data module repeats
    std::uint32_t owner = 0;
    std::uint16_t perm = 0, edition = 0;
};

extern linker ld;
extern volatile int outopen; // the module output file is open (for onintr)

// driver
[[noreturn]] void fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void onintr(int);
void doarg(const std::string &arg);
std::uint32_t hexnum(const char *text);
char hexdigit(int c);
std::uint32_t getkbytes(const char *text);
std::int32_t decnum(const char *text);
std::string lastpart(const std::string &path);
int kldmain(int argc, char **argv);

// symbol table
int symhash(const std::string &name);
symdef *lookup(const std::string &name);
symdef *install(symdef *s);
symdef *newsym();
unres *findunreskeep(const std::string &name);
unres *addunres(const std::string &name);
void installdefs(psectrec *p, symdef *found);
void addref(const std::string &name, psectrec *p, std::uint16_t count);
// The external references of one psect, each name with its count.
struct extref {
    std::string name;
    std::uint16_t count;
    std::uint64_t hash;
};
void addrefs(std::vector<extref> &refs, psectrec *p);
int unresolved();

// reader
bool readhdr(rofhdr &h, bool first);
std::string readname();
// Checked reads of the current object file.
[[noreturn]] void readerror();
std::uint16_t rd2();
std::uint32_t rd4();
void pass1();
void openin(const std::string &path, const char *failmsg);

// layout
void commons();
void layoutcode();
void layoutdata();
void codebase();
void database();
inline std::uint32_t even(std::uint32_t n) { return n + (n & 1); }

// relocation
void linkpsect(psectrec *p);

// output
void writemod();
std::uint32_t crcfile(std::FILE *f, std::uint32_t length, std::uint32_t acc);
std::uint32_t drefspace();
std::uint32_t parseowner(const char *grpuser);
std::uint16_t sysident();
std::FILE *openaux(const std::string &path, const std::string &mode, const std::string &suffix);
void putdrefs(std::vector<unsigned char> &img, std::size_t &pos, const dreflist &list);

// map and symbol files
std::vector<symdef *> sortsyms(symdef *list, int *relocatable);
bool symbefore(const symdef *a, const symdef *b);
const char *areatag(std::uint16_t type);
void printmap();
void writestb();

} // namespace kld
