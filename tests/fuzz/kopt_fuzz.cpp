// The optimizer's input: compiler-style assembly, with a window size
// that the first byte chooses.
#include "harness.h"
#include "kopt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<std::vector<std::string>> optsets = {
        {}, {"-i=1"}, {"-i=3"}, {"-i=20"}, {"-m=1"}, {"-g"},
    };
    kfuzz::input in = kfuzz::split(data, size, 1);
    std::vector<std::string> args = optsets[in.choice % optsets.size()];
    args.insert(args.end(), {"t.a", "o.a"});
    kfuzz::run(kopt::main, "kopt", args, {{"t.a", in.parts[0]}});
    return 0;
}
