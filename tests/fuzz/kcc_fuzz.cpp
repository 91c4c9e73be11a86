// The compilers' input: preprocessed C with control records, compiled
// under one of a handful of option sets that the first byte chooses.
#include "harness.h"
#include "kcc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<std::vector<std::string>> optsets = {
        {}, {"-c"}, {"-g"}, {"-t"}, {"-r"}, {"-k", "-p", "-s"}, {"-c", "-g", "-r"},
#if KCC_TARGET020
        {"-t881"}, {"-b"}, {"-c", "-g", "-t881"}, {"-b", "-c", "-k"},
#endif
    };
    kfuzz::input in = kfuzz::split(data, size, 1);
    std::vector<std::string> args = optsets[in.choice % optsets.size()];
    args.insert(args.end(), {"-o=t.a", "t.i"});
    kfuzz::run(kcc::runcompiler, KCC_TARGET020 ? "kcc020" : "kcc", args, {{"t.i", in.parts[0]}});
    return 0;
}
