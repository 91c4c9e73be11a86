// The linker's input: two object files, a library and a -z file of
// further names and options, under an option set that the first byte
// chooses.
#include "harness.h"
#include "kld.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<std::vector<std::string>> optsets = {
        {}, {"-a"}, {"-r=400"}, {"-a", "-g"}, {"-ar"}, {"-m", "-s"}, {"-s", "-w", "-j", "-a"},
        {"-n=named", "-e=7", "-p=555"}, {"-M=4K", "-S"}, {"-g", "-E=3"}, {"-z=d.z"},
    };
    kfuzz::input in = kfuzz::split(data, size, 4);
    in.parts.resize(4);
    std::vector<std::string> args = optsets[in.choice % optsets.size()];
    args.insert(args.end(), {"-o=out", "a.r", "b.r", "-l=c.l"});
    kfuzz::run(kld::kldmain, "kld", args,
               {{"a.r", in.parts[0]}, {"b.r", in.parts[1]}, {"c.l", in.parts[2]}, {"d.z", in.parts[3]}});
    return 0;
}
