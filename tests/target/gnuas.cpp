#include "gnuas.h"

#include "runner.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ztest {

std::string libsource(const std::string &name)
{
    std::ifstream f(std::string(ZLIB_DIR) + "/" + name + ".a");
    if (!f)
        throw std::runtime_error("no stand-in source " + name);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

namespace {

bool isnamechar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '@' || c == '.';
}

// Splits an operand field at the commas outside quotes.
std::vector<std::string> items(const std::string &field)
{
    // There is one item from the start, so an empty field gives one empty item. Quotes stay in the
    // text, since dcline tells strings by them: 1,"a,b",2 gives three items.
    std::vector<std::string> v(1);
    char quote = 0;
    for (char c : field) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ',') {
            v.emplace_back();
            continue;
        }
        v.back() += c;
    }
    return v;
}

// Forced symbols ("=name") are plain names to GNU as.
std::string operand(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '=' && i + 1 < s.size() && isnamechar(s[i + 1]))
            continue;
        out += s[i];
    }
    return out;
}

// A dc line: strings as bytes (a backslash takes the next character as it
// is), padded to the item size; everything else as an expression.
std::string dcline(char size, const std::string &field)
{
    std::string out, dir = size == 'b' ? ".byte" : size == 'l' ? ".long" : ".word";
    // Any suffix but b and l means words. dc.w "abc" becomes .even and the bytes 97, 98, 99 and 0.
    int width = size == 'b' ? 1 : size == 'l' ? 4 : 2;
    if (width > 1)
        out += "\t.even\n";
    for (auto &it : items(field)) {
        if (!it.empty() && it[0] == '"') {
            std::string bytes;
            for (std::size_t i = 1; i < it.size() && it[i] != '"'; ++i) {
                if (it[i] == '\\' && i + 1 < it.size())
                    ++i;
                bytes += it[i];
            }
            while (bytes.size() % width)
                bytes += '\0';
            // Decimal numbers need no quoting for GNU as, and unsigned char keeps them in 0 to
            // 255.
            for (unsigned char c : bytes)
                out += "\t.byte " + std::to_string(c) + "\n";
        } else {
            out += "\t" + dir + " " + operand(it) + "\n";
        }
    }
    return out;
}

} // namespace

std::string togas(const std::string &src)
{
    std::istringstream in(src);
    std::string line, out;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        auto fail = [&](const std::string &why) {
            throw std::runtime_error("line " + std::to_string(lineno) + ": " + why + ": " + line);
        };
        if (line.empty() || line[0] == '*' || line.find_first_not_of(" \t") == std::string::npos)
            continue;
        // A label must begin in the first column; after a leading blank it stays empty and the
        // first word is the mnemonic.
        std::size_t p = 0;
        std::string label;
        while (p < line.size() && isnamechar(line[p]))
            label += line[p++];
        if (p < line.size() && line[p] == ':')
            ++p;
        auto skip = [&] {
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
                ++p;
        };
        skip();
        std::string mnem;
        while (p < line.size() && line[p] != ' ' && line[p] != '\t')
            mnem += static_cast<char>(std::tolower(static_cast<unsigned char>(line[p++])));
        skip();
        std::string field;
        // Blanks inside quotes belong to the field. The first blank outside them ends it, and the
        // rest of the line is ignored as a comment.
        char quote = 0;
        while (p < line.size() && (quote || (line[p] != ' ' && line[p] != '\t'))) {
            if (quote && line[p] == quote)
                quote = 0;
            else if (!quote && (line[p] == '"' || line[p] == '\''))
                quote = line[p];
            field += line[p++];
        }
        std::string base = mnem.substr(0, mnem.find('.'));
        char size = mnem.find('.') == std::string::npos ? 'w' : mnem.back();
        // This comes before the label is written, or the name would be defined as an address as
        // well as a value.
        if (base == "equ" || base == "set") {
            if (label.empty())
                fail("label missing");
            out += label + " = " + operand(field) + "\n";
            continue;
        }
        if (!label.empty())
            out += label + ":\n";
        // A label on such a line has been written already, so it keeps its place in the code.
        if (mnem.empty() || base == "nam" || base == "ttl" || base == "psect" || base == "ends" ||
            base == "endsect" || base == "end" || base == "opt" || base == "pag" || base == "page" ||
            base == "spc")
            continue;
        if (base == "vsect" || base == "ds" || base == "com")
            fail("data sections are not supported here");
        if (base == "dc")
            out += dcline(size, field);
        else if (base == "align")
            out += "\t.even\n";
        else if (base == "zorvik")
            out += "\ttrap #0\n\t.word " + operand(field) + "\n";
        else if (base == "tcall") {
            // tcall T$Math1,T$FtoL becomes a trap with the number T$Math1 and a word holding
            // T$FtoL right behind it.
            auto v = items(field);
            if (v.size() != 2)
                fail("tcall needs two operands");
            out += "\ttrap #" + operand(v[0]) + "\n\t.word " + operand(v[1]) + "\n";
        } else
            out += "\t" + mnem + " " + operand(field) + "\n";
    }
    return out;
}

gasout gas(const std::string &gnusrc, bool m68000)
{
    ktest::tempdir dir;
    dir.write("x.s", gnusrc);
    // The sources write registers as d0, without the % that GNU as otherwise expects.
    std::vector<std::string> args = {"--register-prefix-optional"};
    if (m68000)
        args.push_back("-m68000");
    else {
        args.push_back("-m68020");
        args.push_back("-m68881");
    }
    args.insert(args.end(), {"-o", "x.o", "x.s"});
    auto r = ktest::run("/usr/bin/m68k-linux-gnu-as", args, "", dir.path);
    if (r.status != 0)
        throw std::runtime_error("GNU as failed:\n" + r.out + r.err + "\n--- source:\n" + gnusrc);
    // Only the bytes of .text are kept, without headers, so the symbol values read below are also
    // offsets into the code.
    r = ktest::run("/usr/bin/m68k-linux-gnu-objcopy", {"-O", "binary", "-j", ".text", "x.o", "x.bin"}, "",
                   dir.path);
    if (r.status != 0)
        throw std::runtime_error("objcopy failed:\n" + r.out + r.err);
    gasout g;
    g.code = dir.read("x.bin");
    r = ktest::run("/usr/bin/m68k-linux-gnu-nm", {"x.o"}, "", dir.path);
    std::istringstream syms(r.out);
    std::string value, kind, name;
    // Kinds t and T are labels in the code; constants such as those from sysdefs have kind a and
    // are left out.
    while (syms >> value >> kind >> name)
        if (kind == "t" || kind == "T")
            g.syms[name] = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
    return g;
}

gasout gascode(const std::vector<std::string> &sources, bool m68000)
{
    std::string all = togas(libsource("sysdefs"));
    for (auto &s : sources)
        all += togas(s);
    return gas(all, m68000);
}

std::string gasprogram(const std::string &prog, const std::vector<std::string> &libs, bool m68000,
                       ktest::modspec spec, gasout *out)
{
    std::vector<std::string> sources = {libsource("start"), prog};
    for (auto &l : libs)
        sources.push_back(libsource(l));
    gasout g = gascode(sources, m68000);
    spec.code = g.code;
    // The start-up is the first source with code, so execution begins at offset 0.
    spec.entry = 0;
    if (out)
        *out = g;
    return ktest::buildmodule(spec);
}

} // namespace ztest
