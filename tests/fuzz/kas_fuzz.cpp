// The assemblers' input: a source file and up to two files it may take
// in with "use" (named b.a and c.a), under an option set that the first
// byte chooses; macros, repeat blocks and conditionals come from the
// seeds.
#include "harness.h"
#include "kas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<std::vector<std::string>> optsets = {
        {}, {"-l"}, {"-ls"}, {"-lcgxn"}, {"-m0"}, {"-m1"}, {"-m3"}, {"-q"}, {"-aDEBUG=1"}, {"-l", "-d20", "-w40"},
    };
    kfuzz::input in = kfuzz::split(data, size, 3);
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
    kfuzz::run(kas::asmmain, prog, args, files);
    return 0;
}
