// The instruction window, the label rings and the branch references.
#include "kopt.h"

#include "alloc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kopt {

// Holds parsed assembler lines in a ring around the sentinel win, oldest at win.next, and writes
// them to out from that end. readinst and addline append a line, hang the pending labels on it and
// mark with fkeep what an offset or computed jump may reach; emitoldest settles branch sizes,
// prints the oldest line and frees it through delinst. Labels sit in hashed rings and know both
// their line (at) and the branches counted on them (refs), which decides when a record can be
// freed. initlabels and initwindow must run first, since the walks end on coming back to the
// ring's head.
inst win;
int wincount;
// Number of lines in the window that carry fbarrier: addline counts them in, delinst counts them
// out. While it is not zero, makeinst moves no labels from a new bra to its target.
int barriers;
std::FILE *out;

// The index is the condition number that makeinst stores in a branch's flags, so the order
// matters: 0 has to stay "ra". From index 2 on, the entries stand in pairs of opposite conditions.
const char *const condtab[18] = {"ra", "sr", "eq", "ne", "lt", "ge", "le", "gt", "lo",
                                 "hs", "ls", "hi", "pl", "mi", "cc", "cs", "vc", "vs"};

namespace {

// Ring heads, of which just next and prev are used. The size must match the seven bits labhash
// returns.
optlabel labbuckets[128];
int tailcount;

// Tail label names: those the input uses, those made here, and the new
// names of input labels that turned up after a name of theirs was made.
std::unordered_set<std::string> seentails, madetails;
std::unordered_map<std::string, std::string> renamed;

// Lines still to be kept as they arrive: bytes that an offset may reach
// from a line already read, and a table after a computed jump.
long keepahead;
bool tablerun;
// Stands for "everything still to come": a count so large that taking off a few bytes a line does
// not use it up in practice.
constexpr long keepall = 1L << 30;

// Adds the bytes modulo 256 and keeps the low seven bits. "_$1" is 95 + 36 + 49 = 180, which gives
// bucket 52. The unsigned casts keep the index from going negative for bytes above 127.
int labhash(const char *name)
{
    unsigned char sum = 0;
    for (const char *p = name; *p; p++)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(*p));
    return sum & 0x7f;
}

// The zero fill is the starting state the other code counts on: no labels, no references, no
// flags. Records go back through kld::xfree.
template <class T> T *newrec()
{
    auto *p = static_cast<T *>(xmalloc(sizeof(T)));
    std::memset(static_cast<void *>(p), 0, sizeof(T));
    return p;
}

// A label branch keeps the 4 set here as its long size until shorten makes it 2.
inst *newinst()
{
    auto *i = newrec<inst>();
    i->size = 4;
    return i;
}

void put(const char *s)
{
    std::fputs(s, out);
}

// The stream's error state stays set, so one test after several puts also catches a failure in an
// earlier one.
void checkwrite()
{
    if (std::ferror(out))
        writefail();
}

} // namespace

// An empty ring is a head that points at itself; findlabel stops on the head, not on a null
// pointer.
void initlabels()
{
    for (auto &b : labbuckets)
        b.next = b.prev = &b;
    tailcount = 0;
    seentails.clear();
    madetails.clear();
    renamed.clear();
}

void initwindow()
{
    win.next = win.prev = &win;
    wincount = 0;
    barriers = 0;
    keepahead = 0;
    tablerun = false;
}

// Rewrites the line in place. Names starting with "_$" go into seentails, so that genlabel steps
// over them; one that genlabel has handed out already is replaced. If "_$1" was made here and the
// input then uses "_$1", it becomes, say, "_$2" on this line and on later ones.
void notetails(std::string &line)
{
    if (line.find("_$") == std::string::npos)
        return;
    std::string outline;
    char quote = 0;
    for (std::size_t k = 0; k < line.size();) {
        char c = line[k];
        // Quoted text is copied untouched; a quote left open runs to the end of the line.
        if (quote) {
            if (c == quote)
                quote = 0;
            outline += c;
            k++;
            continue;
        }
        if (c == '"') {
            quote = c;
            outline += c;
            k++;
            continue;
        }
        if (!identchar(c)) {
            outline += c;
            k++;
            continue;
        }
        // The whole identifier is taken at once, so a "_$" in the middle of a longer name does not
        // count as a tail label.
        std::size_t e = k;
        while (e < line.size() && identchar(line[e]))
            e++;
        std::string tok = line.substr(k, e - k);
        if (tok.rfind("_$", 0) == 0) {
            // This lookup has to come before the one in madetails: the old name stays in that set,
            // and each further use would otherwise get yet another new name.
            if (auto f = renamed.find(tok); f != renamed.end()) {
                tok = f->second;
            } else if (madetails.count(tok)) {
                // A name this run has given a tail already: the input's own
                // label of that name takes a new one.
                char *fresh = genlabel();
                renamed[tok] = fresh;
                tok = fresh;
                // genlabel returns an allocated string that the caller owns; renamed and tok hold
                // their own copies by now.
                kld::xfree(fresh);
            } else {
                seentails.insert(tok);
            }
        }
        outline += tok;
        k = e;
    }
    line = outline;
}

bool heldlabels(const inst *i, std::uint16_t which)
{
    for (optlabel *l = i->labels; l; l = l->nextlab)
        if (l->flags & which)
            return true;
    return false;
}

// Compares addresses and does not read through i, since makeinst asks about a record that may have
// been freed.
bool inwindow(const inst *i)
{
    for (const inst *p = win.next; p != &win; p = p->next)
        if (p == i)
            return true;
    return false;
}

// Does not look for an existing record of the same name, so callers try findlabel first. The name
// is copied, and the label goes to the end of its ring.
optlabel *inslabel(const char *name)
{
    if (!name || !*name)
        fatal("inslabel croak");
    auto *l = newrec<optlabel>();
    l->name = kld::xstrdup(name);
    optlabel *ring = &labbuckets[labhash(name)];
    l->next = ring;
    l->prev = ring->prev;
    ring->prev->next = l;
    ring->prev = l;
    return l;
}

// Makes a label that is in no bucket, so findlabel cannot return it. Linked to itself, it can
// still go through the unlinking in droplabel.
optlabel *shadowlabel(const char *name)
{
    auto *l = newrec<optlabel>();
    l->name = kld::xstrdup(name);
    l->next = l->prev = l;
    return l;
}

optlabel *findlabel(const char *name)
{
    if (!name || !*name)
        fatal("findlabel croak");
    optlabel *ring = &labbuckets[labhash(name)];
    for (optlabel *l = ring->next; l != ring; l = l->next)
        if (std::strcmp(l->name, name) == 0)
            return l;
    return nullptr;
}

// Frees the label once it sits on no line, has no branch counted on it and is not waiting for a
// line. Callers cut one of these ties and then call this, so they must not use l afterwards.
void droplabel(optlabel *l)
{
    if (l->at || l->refs || (l->flags & lpending))
        return;
    l->prev->next = l->next;
    l->next->prev = l->prev;
    kld::xfree(l->name);
    kld::xfree(l);
}

// The counter only goes up, so a number is not used twice in a run, and names the input has used
// are passed over: with "_$1" in seentails the first result is "_$2". The caller frees the string.
char *genlabel()
{
    char buf[32];
    do
        std::snprintf(buf, sizeof buf, "_$%d", ++tailcount);
    while (seentails.count(buf));
    madetails.insert(buf);
    return kld::xstrdup(buf);
}

int condindex(const char *name)
{
    for (int k = 0; k < 18; k++)
        if (std::strcmp(condtab[k], name) == 0)
            return k;
    return -1;
}

// Records the reference on the label's side only; the caller sets i->target itself.
void addbref(inst *i, optlabel *l)
{
    auto *r = newrec<bref>();
    r->br = i;
    r->next = l->refs;
    l->refs = r;
}

// May free l, through droplabel. A branch that was never counted is no error: the loop finds
// nothing and the label is still considered for dropping.
void dropbref(inst *i, optlabel *l)
{
    // rp points at the link itself, so the first record and a later one are unhooked in the same
    // way.
    for (bref **rp = &l->refs; *rp; rp = &(*rp)->next) {
        if ((*rp)->br == i) {
            bref *r = *rp;
            *rp = r->next;
            kld::xfree(r);
            break;
        }
    }
    droplabel(l);
}

void movelabels(inst *from, inst *to)
{
    // Without the first test, moving a line's labels onto itself would tie the chain into a loop.
    if (from == to || !from->labels)
        return;
    optlabel *last = nullptr;
    for (optlabel *l = from->labels; l; l = l->nextlab) {
        l->at = to;
        last = l;
    }
    // The moved labels go in front of those already on the target, in their old order.
    last->nextlab = to->labels;
    to->labels = from->labels;
    from->labels = nullptr;
}

// Unlinks and frees a line together with its texts, its reference to a target and the labels
// nothing else needs. Labels that branches still refer to live on with no line.
void delinst(inst *i)
{
    i->prev->next = i->next;
    i->next->prev = i->prev;
    if (isbranch(i)) {
        // If the branch targets a label on this same line, droplabel leaves it alone here because
        // at is still set; the loop below then frees it.
        if (i->target)
            dropbref(i, i->target);
    } else {
        kld::xfree(i->operand);
    }
    if (i->flags & fbarrier)
        barriers--;
    optlabel *l = i->labels;
    while (l) {
        // The next label is fetched first, as droplabel may free this one; at must be cleared
        // before that call, or the label would not be let go.
        optlabel *n = l->nextlab;
        l->at = nullptr;
        l->nextlab = nullptr;
        droplabel(l);
        l = n;
    }
    kld::xfree(i->opcode);
    kld::xfree(i);
    wincount--;
}

namespace {

// The least number of bytes a line can take, for the reach of offsets.
long minbytes(const inst *i)
{
    // Counting low is deliberate in effect: it makes a reach cover too many lines rather than too
    // few.
    if (i->flags & fdata)
        return i->size == 0 ? 0 : 1;
    return 2;
}

// Counts from the line given, that line included, and leaves the rest in keepahead for lines not
// yet read. With 10 bytes and three instructions left in the window, all three are kept and 4
// bytes carry over, enough for two more instructions.
void keepafter(inst *from, long bytes)
{
    for (inst *p = from; p != &win; p = p->next) {
        if (bytes <= 0)
            return;
        p->flags |= fkeep;
        bytes -= minbytes(p);
    }
    if (bytes > 0)
        keepahead = std::max(keepahead, bytes);
}

// Leaves out the line given. Nothing is carried over at the old end, since lines beyond it are
// already written.
void keepbefore(inst *from, long bytes)
{
    for (inst *p = from->prev; p != &win && bytes > 0; p = p->prev) {
        p->flags |= fkeep;
        bytes -= minbytes(p);
    }
}

void keepwindow()
{
    for (inst *p = win.next; p != &win; p = p->next)
        p->flags |= fkeep;
}

bool tablelabel(const inst *i)
{
    for (optlabel *l = i->labels; l; l = l->nextlab)
        if (l->flags & ltable)
            return true;
    return false;
}

// A line just read: kept when an offset or a computed jump may reach it.
void applykeep(inst *i)
{
    bool keep = false;
    if (keepahead > 0) {
        keep = true;
        keepahead -= minbytes(i);
    }
    // A table run goes on over unlabelled lines and lines with a table label; the first line that
    // has labels but no table label ends it.
    if (tablerun) {
        if (!i->labels || tablelabel(i))
            keep = true;
        else
            tablerun = false;
    }
    for (optlabel *l = i->labels; l; l = l->nextlab) {
        if (l->flags & ltable) {
            keep = true;
            tablerun = true;
        }
        // Reaches that keepreach stored on the label before its line was known are settled here
        // and cleared. This line uses up part of the forward reach: 12 bytes on an instruction
        // leave 10 for the lines after it.
        if (l->keepfwd > 0) {
            keep = true;
            keepahead = std::max(keepahead, l->keepfwd - minbytes(i));
            l->keepfwd = 0;
        }
        if (l->keepback > 0) {
            keepbefore(i, l->keepback);
            l->keepback = 0;
        }
    }
    if (keep)
        i->flags |= fkeep;
}

bool identstart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@';
}

// The operand field up to the first blank or tab.
std::string operandword(const char *operand)
{
    std::string r;
    for (const char *p = operand ? operand : ""; *p && *p != ' ' && *p != '\t'; p++)
        r += *p;
    return r;
}

// A signed number as the assemblers write one (decimal, $hex, 0x hex);
// false for anything else.
bool offsetnum(const std::string &s, long &n)
{
    // No text at all means offset 0, as for a bare "*". Otherwise a sign is required: "+$1F" gives
    // 31 and "-12" gives -12, while "+" alone or "+12a" is refused.
    if (s.empty()) {
        n = 0;
        return true;
    }
    if (s[0] != '+' && s[0] != '-')
        return false;
    std::size_t k = 1;
    int base = 10;
    if (s.compare(1, 1, "$") == 0) {
        base = 16;
        k = 2;
    } else if (s.compare(1, 2, "0x") == 0 || s.compare(1, 2, "0X") == 0) {
        base = 16;
        k = 3;
    }
    if (k >= s.size())
        return false;
    long v = 0;
    for (; k < s.size(); k++) {
        int d = std::isdigit(static_cast<unsigned char>(s[k])) ? s[k] - '0'
                : std::isxdigit(static_cast<unsigned char>(s[k])) && base == 16
                    ? std::tolower(static_cast<unsigned char>(s[k])) - 'a' + 10
                    : -1;
        if (d < 0 || d >= base || v > 0x10000000)
            return false;
        v = v * base + d;
    }
    n = s[0] == '-' ? -v : v;
    return true;
}

// A branch whose operand is not a plain label: what it may reach is kept.
void keepreach(inst *o, const std::string &word)
{
    // Splits the operand into a base, either "*" or a label with an optional "=" before it, and a
    // signed offset.
    std::string name, rest;
    std::size_t k = 0;
    if (!word.empty() && word[0] == '*') {
        rest = word.substr(1);
    } else {
        if (!word.empty() && word[0] == '=')
            k = 1;
        if (k >= word.size() || !identstart(word[k])) {
            // When the place cannot be worked out, it may be anywhere, so the whole window and the
            // lines to come are kept.
            keepwindow();
            keepahead = keepall;
            return;
        }
        std::size_t e = k;
        while (e < word.size() && identchar(word[e]))
            e++;
        name = word.substr(k, e - k);
        rest = word.substr(e);
    }
    long n;
    if (!offsetnum(rest, n)) {
        keepwindow();
        keepahead = keepall;
        return;
    }
    // The extra 2 covers the instruction at the place itself. An offset of +6 gives 8 forward and
    // 0 back; -4 gives 2 forward and 6 back.
    long fwd = n >= 0 ? n + 2 : 2, back = n < 0 ? 2 - n : 0;
    // With "*" as the base, the offset counts from the line itself.
    if (name.empty()) {
        keepafter(o, fwd);
        keepbefore(o, back);
        return;
    }
    optlabel *l = findlabel(name.c_str());
    if (!l)
        l = inslabel(name.c_str());
    if (l->at) {
        keepafter(l->at, fwd);
        keepbefore(l->at, back);
    } else if (l->flags & lplaced) {
        // Its line is written: what follows it may still be here.
        keepwindow();
        keepahead = std::max(keepahead, fwd);
    } else {
        // The label's line has not arrived, so the reach waits on the label until applykeep sees
        // it. The maximum is taken because several operands may name the same label.
        l->keepfwd = std::max<long>(l->keepfwd, fwd);
        l->keepback = std::max<long>(l->keepback, back);
    }
}

// A jump through a register or an index: the lines after it may be the
// entries of its table.
bool computedjump(const char *opcode, const char *operand)
{
    // Only the part before the dot is compared, in lower case, so "JMP.L" counts as "jmp".
    std::string op;
    for (const char *p = opcode; *p && *p != '.'; p++)
        op += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (op != "jmp")
        return false;
    std::string w = operandword(operand);
    std::size_t open = w.find('(');
    if (open == std::string::npos)
        return false;
    std::string inner = w.substr(open);
    for (auto &c : inner)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "done(pc)" goes to one fixed label and is no table jump; "(a0)" and "tab(pc,d0.w)" are.
    return !(open > 0 && identstart(w[0]) && (inner == "(pc)" || inner == "(pcr)"));
}

void markone(const std::string &name)
{
    optlabel *l = findlabel(name.c_str());
    if (!l)
        l = inslabel(name.c_str());
    // The flag doubles as a mark that the run after this label has been dealt with.
    if (l->flags & ltable)
        return;
    l->flags |= ltable;
    inst *p;
    if (l->at) {
        p = l->at;
        p->flags |= fkeep;
        p = p->next;
    } else if (l->flags & lplaced) {
        // The label's line is written already, so what is left of its table can only start at the
        // oldest line here.
        p = win.next;
    } else {
        // Nothing to mark yet: the flag is enough, as applykeep looks for it when the line
        // arrives.
        return;
    }
    for (; p != &win && (!p->labels || tablelabel(p)); p = p->next)
        p->flags |= fkeep;
    // The run reached the newest line without being ended, so lines still to be read may belong to
    // it.
    if (p == &win)
        tablerun = true;
}

// Every label the operand names right before "(pc": code that may be
// reached at an offset from it.
void marktables(const std::string &word)
{
    for (std::size_t k = 0; k < word.size();) {
        if (!identstart(word[k]) || (k > 0 && identchar(word[k - 1]))) {
            k++;
            continue;
        }
        std::size_t e = k;
        while (e < word.size() && identchar(word[e]))
            e++;
        // Comparing three characters matches "(pc)", "(pc,d0.w)" and "(pcr)" alike.
        if (word.compare(e, 3, "(pc") == 0 || word.compare(e, 3, "(PC") == 0)
            markone(word.substr(k, e - k));
        k = e;
    }
}

// The term "*", "*+n" or "*-n" of an operand where "*" is the location
// and no scale factor (d0.w*2), or "" when there is none; a "*" followed
// by anything else comes back as it stands, which reaches anywhere.
std::string herewith(const std::string &word)
{
    for (std::size_t k = 0; k < word.size(); k++) {
        // A "*" is the location at the start or after one of these characters; in "d0.w*2" it
        // follows a letter and is skipped.
        if (word[k] != '*' || (k > 0 && std::strchr("(,+-#/", word[k - 1]) == nullptr))
            continue;
        std::size_t e = k + 1;
        if (e < word.size() && (word[e] == '+' || word[e] == '-')) {
            e++;
            while (e < word.size() && (std::isalnum(static_cast<unsigned char>(word[e])) || word[e] == '$'))
                e++;
        }
        // "*+10(pc)" gives "*+10". For "*+4+x" the added "?" gives "*+4?", which offsetnum
        // refuses, so keepreach keeps everything.
        return word.substr(k, e - k) + (e < word.size() && std::strchr("(),", word[e]) == nullptr ? "?" : "");
    }
    return "";
}

// b<cc>.s and b<cc>.b: a short branch written as text.
bool shortbranch(const char *opcode)
{
    std::size_t n = std::strlen(opcode);
    if (n < 4 || opcode[0] != 'b' || opcode[n - 2] != '.' || (opcode[n - 1] != 's' && opcode[n - 1] != 'b'))
        return false;
    // Takes what lies between the "b" and the dot: "bne.s" has length 5, so two characters, "ne",
    // are looked up.
    return condindex(std::string(opcode + 1, n - 3).c_str()) >= 0;
}

// Links a new line in front of before and takes over all pending labels. It ends up either as text
// with a size or as a label branch with a target. The result is null when a new bra turned out to
// be needless and was removed. read is set for input lines, which also go through the keep rules.
inst *makeinst(inst *before, const char *opcode, const char *operand, optlabel *&pending, bool read)
{
    inst *i = newinst();
    i->labels = pending;
    for (optlabel *l = pending; l; l = l->nextlab) {
        l->at = i;
        l->flags &= static_cast<std::uint16_t>(~lpending);
        l->flags |= lplaced;
    }
    pending = nullptr;

    bool noted = false;
    if (operand) {
        std::size_t n = std::strlen(operand);
        auto dig = [&](std::size_t k) { return std::isdigit(static_cast<unsigned char>(operand[k])) != 0; };
        // One or two digits after a colon at the end of the operand give the size and take the
        // place of formsize: ":4" is 4, ":12" is 12.
        if (n >= 2 && dig(n - 1) && operand[n - 2] == ':') {
            i->size = static_cast<std::uint16_t>(operand[n - 1] - '0');
            noted = true;
        } else if (n >= 3 && dig(n - 1) && dig(n - 2) && operand[n - 3] == ':') {
            i->size = static_cast<std::uint16_t>((operand[n - 2] - '0') * 10 + (operand[n - 1] - '0'));
            noted = true;
        }
    }

    i->next = before;
    i->prev = before->prev;
    before->prev->next = i;
    before->prev = i;
    wincount++;
    // The line must be linked and have its labels by now: keepbefore walks back from it, and the
    // kept tests below rely on the result.
    if (read)
        applykeep(i);

    // "bne" gives 3; "bne.s" and other opcodes starting with b give -1 and are stored as text.
    int c = opcode[0] == 'b' ? condindex(opcode + 1) : -1;
    std::string word = operandword(operand);
    // An empty operand goes the way of a plain label, to findlabel's
    // complaint.
    bool plain = word.empty() || identstart(word[0]);
    for (std::size_t k = 0; plain && k < word.size(); k++)
        plain = identchar(word[k]);
    if (c < 0 || !plain) {
        i->opcode = kld::xstrdup(opcode);
        i->operand = operand ? kld::xstrdup(operand) : nullptr;
        if (!noted) {
            int n = formsize(opcode, operand);
            i->size = n < 0 ? nosize : static_cast<std::uint16_t>(n);
        }
        if (c >= 0) {
            // Kept as written: its target is no label the rules know.
            i->flags |= fkeep;
            if (read)
                keepreach(i, word);
            return i;
        }
        if (std::strcmp(opcode, "rts") == 0)
            i->flags |= fnofall;
        if (read) {
            if (plain && !word.empty() && shortbranch(opcode)) {
                optlabel *l = findlabel(word.c_str());
                if (!l)
                    l = inslabel(word.c_str());
                // Keeps the bra rule below from moving this label to a line that the fixed short
                // form might not reach.
                l->flags |= lshort;
            }
            marktables(word);
            // Set after applykeep has run, so the table starts with the next line and not with the
            // jump.
            if (computedjump(opcode, operand))
                tablerun = true;
            // An operand that counts from the line's own place (lea *+10(pc))
            // reaches as a branch to * plus that offset would.
            if (std::string here = herewith(word); !here.empty()) {
                i->flags |= fkeep;
                keepreach(i, here);
            }
        }
        return i;
    }

    i->flags |= static_cast<std::uint16_t>(c | fbranch | flong);
    i->opcode = kld::xstrdup(condtab[c]);
    optlabel *t = findlabel(word.c_str());
    if (!t)
        t = inslabel(word.c_str());
    i->target = t;

    if (c == 0) {
        // Branches to this bra can go straight to its target, so its labels move there. That is
        // ruled out for a kept line, across a barrier, or when a text short branch uses one of
        // them. foldprev may free i, so i must not be read until inwindow has found it.
        if (t->at && t->at != i && !kept(i) && !barriers && !heldlabels(i, lshort)) {
            movelabels(i, t->at);
            foldprev(t->at);
            // Placed just before its target, the new bra was itself a
            // branch to the next line and is gone.
            if (!inwindow(i))
                return nullptr;
        }
        // With no label and no way to fall into it, the bra cannot be reached. Its reference is
        // not counted yet, but delinst copes with that and also drops a target label made just
        // above.
        if (!i->labels && (i->prev->flags & fnofall) && !kept(i)) {
            delinst(i);
            return nullptr;
        }
        i->flags |= fnofall;
    }
    i->flags |= flabop;
    // Counted only now that the branch is sure to stay; from here on the reference keeps the
    // target's record alive.
    addbref(i, t);
    return i;
}

} // namespace

// Applies no keep rules, unlike readinst. Like it, it may return null, and pending is used up even
// then.
inst *addinst(inst *before, const char *opcode, const char *operand, optlabel *&pending)
{
    return makeinst(before, opcode, operand, pending, false);
}

inst *readinst(const char *opcode, const char *operand, optlabel *&pending)
{
    return makeinst(&win, opcode, operand, pending, true);
}

// Appends a line that is not handled as an instruction. Data, macro calls and label-only lines
// take the pending labels; other kinds are stored whole as text and leave the labels pending for a
// later line.
inst *addline(int kind, const char *opcode, const char *operand, const char *line, optlabel *&pending)
{
    inst *i = newinst();
    i->flags = fdata;
    if (kind == kdata || kind == kmacro || kind == kinst) {
        // Data and macro calls take the labels before them; a line of
        // labels alone (kinst with no opcode) carries them.
        i->labels = pending;
        for (optlabel *l = pending; l; l = l->nextlab) {
            l->at = i;
            l->flags &= static_cast<std::uint16_t>(~lpending);
            l->flags |= lplaced;
        }
        pending = nullptr;
        i->opcode = kld::xstrdup(opcode);
        i->operand = operand ? kld::xstrdup(operand) : nullptr;
        // A macro's length is unknown and a line of labels takes no room; for data, a size after a
        // colon overrides formsize.
        int n = kind == kmacro ? -1 : kind == kinst ? 0 : formsize(opcode, operand);
        if (operand && kind == kdata) {
            std::size_t len = std::strlen(operand);
            auto dig = [&](std::size_t k) { return std::isdigit(static_cast<unsigned char>(operand[k])) != 0; };
            if (len >= 2 && dig(len - 1) && operand[len - 2] == ':')
                n = operand[len - 1] - '0';
            else if (len >= 3 && dig(len - 1) && dig(len - 2) && operand[len - 3] == ':')
                n = (operand[len - 2] - '0') * 10 + (operand[len - 1] - '0');
        }
        i->size = n < 0 ? nosize : static_cast<std::uint16_t>(n);
    } else {
        i->flags |= fverbatim;
        i->opcode = kld::xstrdup(opcode);
        i->operand = kld::xstrdup(line);
        i->size = kind == kequ || kind == kcond ? 0 : nosize;
        if (kind != kequ && !(kind == kdirective && i->size == 0))
            i->flags |= fbarrier;
    }
    i->next = &win;
    i->prev = win.prev;
    win.prev->next = i;
    win.prev = i;
    wincount++;
    if (i->flags & fbarrier)
        barriers++;
    applykeep(i);
    return i;
}

// Mode 4 tries to make b itself short, towards a target further on; other modes shorten later
// branches that go back to b. Kept branches are left as they are.
void shorten(inst *b, int mode)
{
    if (mode == 4) {
        inst *t = b->target && !kept(b) ? b->target->at : nullptr;
        if (!t)
            return;
        int sum = 0;
        for (inst *p = b->next; p != &win; p = p->next) {
            if (p == t) {
                // A short branch to the very next instruction would have a
                // zero displacement, which is the long form's encoding.
                if (sum > 0 && sum < 126) {
                    // sum is the length of the lines between, which is also the displacement, as
                    // that counts from 2 bytes past the branch's start. Three 4-byte lines give
                    // 12, so the branch takes the 2-byte form.
                    b->flags &= static_cast<std::uint16_t>(~flong);
                    b->size = 2;
                    t->flags |= fpinned;
                }
                return;
            }
            sum += p->size;
            if (sum >= 126)
                return;
        }
        return;
    }
    // Backward: branches after b to one of its labels.
    int sum = b->size;
    // sum is the distance from b to p, so p's displacement is -(sum + 2); at 126 that is -128, the
    // lowest a signed byte holds.
    for (inst *p = b->next; p != &win && sum <= 126; p = p->next) {
        if (isbranch(p) && (p->flags & flong) && !kept(p) && p->target && p->target->at == b) {
            p->flags &= static_cast<std::uint16_t>(~flong);
            p->size = 2;
        }
        sum += p->size;
    }
}

// Branch sizes are settled this late because the lines that follow are then in the window and can
// be measured.
void emitoldest()
{
    if (win.next == &win)
        fatal("removing too many instructions");
    inst *i = win.next;
    if (isbranch(i) && (i->flags & flong))
        shorten(i, 4);
    // The last chance for branches back to this line: once it is deleted, its labels have no line
    // to measure from.
    if (i->labels)
        shorten(i, 5);
    for (optlabel *l = i->labels; l; l = l->nextlab) {
        put(l->name);
        if (l->flags & 1u)
            put(":");
        // Labels before the last get a line of their own; the last shares its line with the
        // instruction.
        if (l->nextlab)
            put("\n");
        checkwrite();
    }
    if (i->flags & fverbatim) {
        put(i->operand);
    } else if (!*i->opcode) {
        // A line of labels alone.
    } else if (isbranch(i)) {
        put(" ");
        std::fprintf(out, "b%s%s %s", i->opcode, (i->flags & flong) ? "" : ".s", i->target->name);
    } else {
        put(" ");
        put(i->opcode);
        if (i->operand) {
            put(" ");
            put(i->operand);
        }
    }
    put("\n");
    checkwrite();
    if (isbranch(i)) {
        // Has to be done before delinst, which may free the target with its last reference.
        i->target->flags |= lheld;
    } else if (i->operand) {
        // Any label the line names (a table entry, an address taken).
        const char *p = i->operand;
        while (*p) {
            if (!identstart(*p)) {
                p++;
                continue;
            }
            std::string name;
            while (identchar(*p))
                name += *p++;
            // Names with no label record are passed over; none is created for them.
            if (optlabel *l = findlabel(name.c_str()))
                l->flags |= lheld;
        }
    }
    delinst(i);
}

} // namespace kopt
