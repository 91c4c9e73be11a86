// The assemblers' input: a source file and up to two files it may take
// in with "use" (named b.a and c.a), under an option set that the first
// byte chooses; macros, repeat blocks and conditionals come from the
// seeds. A clean run must leave a sound object file.
#include "harness.h"
#include "kas.h"
#include "rofreader.h"

namespace {

std::size_t uses(const std::string &text)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 <= text.size(); ++i)
        if ((text[i] | 0x20) == 'u' && (text[i + 1] | 0x20) == 's' && (text[i + 2] | 0x20) == 'e')
            ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<std::vector<std::string>> optsets = {
        {}, {"-l"}, {"-ls"}, {"-lcgxn"}, {"-m0"}, {"-m1"}, {"-m3"}, {"-q"}, {"-aDEBUG=1"}, {"-l", "-d20", "-w40"},
    };
    kfuzz::input in = kfuzz::split(data, size, 3);
    // An include file that takes in files twice can double the work at
    // each of the twelve levels the nesting limit allows: bounded, and not
    // a fault, but it stalls the fuzzer.
    for (std::size_t i = 1; i < in.parts.size(); ++i)
        if (uses(in.parts[i]) > 1)
            return 0;
    std::vector<std::string> args = optsets[in.choice % optsets.size()];
    args.insert(args.end(), {"-O=t.r", "a.a"});
    kfuzz::filelist files = {{"a.a", in.parts[0]}};
    if (in.parts.size() > 1)
        files.push_back({"b.a", in.parts[1]});
    if (in.parts.size() > 2)
        files.push_back({"c.a", in.parts[2]});
#ifdef KAS020
    const char *prog = "kas020";
#else
    const char *prog = "kas";
#endif
    if (kfuzz::run(kas::asmmain, prog, args, files) == 0) {
        // A clean run writes an object file that the independent reader
        // takes whole, with no errors counted in it.
        std::vector<rof::psect> obj;
        std::string why;
        if (!rof::read(kfuzz::output("t.r"), obj, why))
            kfuzz::fault(("a clean run wrote a bad object file: " + why).c_str());
        for (auto &p : obj)
            if (p.asmerrs)
                kfuzz::fault("a clean run wrote an object file with errors counted");
    }
    return 0;
}
